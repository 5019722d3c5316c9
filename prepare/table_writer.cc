#include "prepare/table_writer.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>

#include "platform/parallel.h"
#include "prepare/names.h"

namespace {

// Rows of one block hold about this many bytes.
constexpr std::size_t kBlockBytes = 1 << 19;

void AppendHeader(std::string& text, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    text.push_back(',');
    text += NameField(name);
  }
  text += "\r\n";
}

}  // namespace

namespace {

constexpr std::uint64_t kPowersOfTen[] = {1ULL,
                                          10ULL,
                                          100ULL,
                                          1000ULL,
                                          10000ULL,
                                          100000ULL,
                                          1000000ULL,
                                          10000000ULL,
                                          100000000ULL,
                                          1000000000ULL,
                                          10000000000ULL,
                                          100000000000ULL,
                                          1000000000000ULL,
                                          10000000000000ULL,
                                          100000000000000ULL,
                                          1000000000000000ULL};

// value's magnitude times 10^decimals rounded to an integer, correctly
// (ties to even on the exact binary value), for |value| <= 1 and decimals
// <= 15. The product p = |value|·10^decimals is held exactly as the double
// s = fl(p) and its error e = p - s (one fma), and s < 2^50, so the
// fraction f = s - floor(s) and f - 1/2 are exact multiples of ulp(s) while
// |e| <= ulp(s)/2: the sign of f - 1/2 decides, and e only where it is 0.
std::uint64_t ScaledRounded(double magnitude, int decimals) {
  const double scale = static_cast<double>(kPowersOfTen[decimals]);
  const double scaled = magnitude * scale;
  const double error = std::fma(magnitude, scale, -scaled);
  const double whole = std::floor(scaled);
  const double beyondHalf = (scaled - whole) - 0.5;
  auto rounded = static_cast<std::uint64_t>(whole);
  if (beyondHalf > 0 || (beyondHalf == 0 && (error > 0 || (error == 0 && (rounded & 1) != 0)))) ++rounded;
  return rounded;
}

}  // namespace

char* FormatFixed(double value, int decimals, char* out) {
  if (decimals <= 15 && value >= -1.0 && value <= 1.0) {
    const std::uint64_t rounded = ScaledRounded(std::fabs(value), decimals);
    if (rounded != 0 && value < 0) *out++ = '-';
    const std::uint64_t unit = kPowersOfTen[decimals];
    *out++ = static_cast<char>('0' + rounded / unit);
    *out++ = '.';
    std::uint64_t fraction = rounded % unit;
    for (int k = decimals - 1; k >= 0; --k) {
      out[k] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    return out + decimals;
  }
  char* end = std::to_chars(out, out + kMaxNumberText, value, std::chars_format::fixed, decimals).ptr;
  if (out[0] == '-') {
    bool zero = true;
    for (const char* p = out + 1; p < end; ++p) zero &= *p == '0' || *p == '.';
    if (zero) {
      std::memmove(out, out + 1, static_cast<std::size_t>(end - out - 1));
      --end;
    }
  }
  return end;
}

double WrittenValue(double value, int decimals) {
  if (decimals <= 15 && value >= -1.0 && value <= 1.0) {
    // The rounded integer and 10^decimals are both below 2^53, so exact,
    // and one division rounds their quotient correctly, as reading does.
    const std::uint64_t rounded = ScaledRounded(std::fabs(value), decimals);
    const double number = static_cast<double>(rounded) / static_cast<double>(kPowersOfTen[decimals]);
    return value < 0 ? -number : number;
  }
  char text[kMaxNumberText];
  const char* end = FormatFixed(value, decimals, text);
  double number = 0;
  std::from_chars(text, end, number);
  return number;
}

char* FormatShortest(double value, char* out) {
  return std::to_chars(out, out + kMaxNumberText, value).ptr;
}

void WriteRowsInOrder(TAtomicFile& file, int rowCount, int threads, std::size_t rowBytes,
                      const std::function<void(int thread, int row, std::string& text)>& format) {
  const int rowsPerBlock = static_cast<int>(std::max<std::size_t>(1, kBlockBytes / std::max<std::size_t>(rowBytes, 1)));
  const int blockCount = (rowCount + rowsPerBlock - 1) / rowsPerBlock;
  const int workers = std::max(1, std::min(threads, blockCount));
  // Blocks are formatted up to `window` ahead of the one to be written
  // next, so a thread that is slow with its block holds the others up only
  // once the window is full. Whichever thread finds the next block ready
  // writes it, and every ready one after it, outside the lock.
  const int window = 2 * workers + 2;
  std::mutex mutex;
  std::condition_variable changed;
  int turn = 0;          // the block to be written next
  int nextBlock = 0;     // the block to be formatted next
  bool writing = false;  // a thread is writing ready blocks
  bool failed = false;
  std::exception_ptr failure;
  std::map<int, std::string> ready;  // formatted blocks waiting for their turn
  std::vector<std::string> spare;    // buffers of written blocks, for reuse

  auto work = [&](int thread) {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return failed || nextBlock >= blockCount || nextBlock < turn + window; });
      if (failed || nextBlock >= blockCount) return;
      const int block = nextBlock++;
      std::string text;
      if (!spare.empty()) {
        text = std::move(spare.back());
        spare.pop_back();
      }
      lock.unlock();
      try {
        text.clear();
        const int last = std::min(rowCount, (block + 1) * rowsPerBlock);
        for (int row = block * rowsPerBlock; row < last; ++row) format(thread, row, text);
        lock.lock();
        ready.emplace(block, std::move(text));
        if (writing) continue;
        writing = true;
        while (!failed && !ready.empty() && ready.begin()->first == turn) {
          std::string bytes = std::move(ready.begin()->second);
          ready.erase(ready.begin());
          lock.unlock();
          file.Write(bytes);
          lock.lock();
          spare.push_back(std::move(bytes));
          ++turn;
          changed.notify_all();
        }
        writing = false;
      } catch (...) {
        if (!lock.owns_lock()) lock.lock();
        if (!failed) failure = std::current_exception();
        failed = true;
        writing = false;
        changed.notify_all();
        return;
      }
    }
  };
  // A thread that cannot start leaves its blocks to the others, which take
  // them from nextBlock all the same.
  RunWorkers(workers, work);
  if (failure) std::rethrow_exception(failure);
}

void WriteRatingsTable(TAtomicFile& file, const TRatings& ratings, const std::vector<std::string>& userNames,
                       const std::vector<std::string>& itemNames, int threads) {
  std::string header;
  AppendHeader(header, itemNames);
  file.Write(header);
  const std::size_t items = itemNames.size();
  const std::size_t rowBytes =
      items + 16 + ratings.byUser.EntryCount() * 4 / std::max<std::size_t>(userNames.size(), 1);
  WriteRowsInOrder(file, static_cast<int>(userNames.size()), threads, rowBytes, [&](int, int user, std::string& text) {
    text += NameField(userNames[static_cast<std::size_t>(user)]);
    std::span<const std::uint32_t> columns = ratings.byUser.Columns(user);
    std::span<const double> values = ratings.byUser.Values(user);
    char number[kMaxNumberText];
    std::size_t done = 0;  // item fields begun so far
    for (std::size_t k = 0; k < columns.size(); ++k) {
      text.append(columns[k] + 1 - done, ',');
      done = columns[k] + 1;
      text.append(number, FormatShortest(values[k], number));
    }
    text.append(items - done, ',');
    text += "\r\n";
  });
}

void WriteSimilarityTable(TAtomicFile& file, const TSimilarityRows& rows, const std::vector<std::string>& names,
                          std::string_view title, int decimals, int threads) {
  std::string head(title);
  head += "\r\n\r\n";
  AppendHeader(head, names);
  file.Write(head);
  const int n = rows.RowCount();
  const int workers = std::max(1, threads);
  std::vector<TSimilarityRows::TWorkspace> workspaces;
  std::vector<std::vector<double>> values(static_cast<std::size_t>(workers));
  for (int t = 0; t < workers; ++t) workspaces.push_back(rows.MakeWorkspace());
  char zero[kMaxNumberText], one[kMaxNumberText];
  const std::size_t zeroLength = static_cast<std::size_t>(FormatFixed(0.0, decimals, zero) - zero);
  const std::size_t oneLength = static_cast<std::size_t>(FormatFixed(1.0, decimals, one) - one);
  const std::size_t cellBytes = static_cast<std::size_t>(decimals) + 4;
  WriteRowsInOrder(file, n, workers, static_cast<std::size_t>(n) * cellBytes + 32,
                   [&](int thread, int row, std::string& text) {
                     std::vector<double>& cells = values[static_cast<std::size_t>(thread)];
                     cells.resize(static_cast<std::size_t>(n));
                     rows.Compute(row, workspaces[static_cast<std::size_t>(thread)], cells.data());
                     text += NameField(names[static_cast<std::size_t>(row)]);
                     std::size_t size = text.size();
                     text.resize(size + static_cast<std::size_t>(n) * (cellBytes + 1) + 2);
                     char* out = text.data() + size;
                     for (double value : cells) {
                       *out++ = ',';
                       if (value == 0) {
                         std::memcpy(out, zero, zeroLength);
                         out += zeroLength;
                       } else if (value == 1) {
                         std::memcpy(out, one, oneLength);
                         out += oneLength;
                       } else {
                         out = FormatFixed(value, decimals, out);
                       }
                     }
                     *out++ = '\r';
                     *out++ = '\n';
                     text.resize(static_cast<std::size_t>(out - text.data()));
                   });
  file.Write("\r\n# end\r\n");
}

void WriteRatingList(TAtomicFile& file, const TRatings& ratings, const std::vector<std::string>& userNames,
                     const std::vector<std::string>& itemNames, int threads) {
  file.Write("user,item,value\r\n");
  std::vector<std::string> itemFields(itemNames.size());
  std::size_t itemBytes = 0;
  for (std::size_t i = 0; i < itemNames.size(); ++i) {
    itemFields[i] = NameField(itemNames[i]);
    itemBytes += itemFields[i].size();
  }
  const std::size_t users = std::max<std::size_t>(userNames.size(), 1);
  const std::size_t lineBytes = 16 + itemBytes / std::max<std::size_t>(itemNames.size(), 1);
  const std::size_t rowBytes = lineBytes * (ratings.byUser.EntryCount() / users + 1);
  WriteRowsInOrder(file, static_cast<int>(userNames.size()), threads, rowBytes, [&](int, int user, std::string& text) {
    const std::string userField = NameField(userNames[static_cast<std::size_t>(user)]);
    std::span<const std::uint32_t> columns = ratings.byUser.Columns(user);
    std::span<const double> values = ratings.byUser.Values(user);
    char number[kMaxNumberText];
    for (std::size_t k = 0; k < columns.size(); ++k) {
      text += userField;
      text.push_back(',');
      text += itemFields[columns[k]];
      text.push_back(',');
      text.append(number, FormatShortest(values[k], number));
      text += "\r\n";
    }
  });
}

void WriteNeighbourList(TAtomicFile& file, const TNeighbourLists& lists, const std::vector<std::string>& names,
                        std::string_view title, int decimals, int threads) {
  std::string head(title);
  head += "\r\n\r\nsource,target,similarity\r\n";
  file.Write(head);
  std::vector<std::string> fields(names.size());
  std::size_t nameBytes = 0;
  for (std::size_t r = 0; r < names.size(); ++r) {
    fields[r] = NameField(names[r]);
    nameBytes += fields[r].size();
  }
  char one[kMaxNumberText];
  const std::size_t oneLength = static_cast<std::size_t>(FormatFixed(1.0, decimals, one) - one);
  const int n = static_cast<int>(names.size());
  const std::size_t lineBytes =
      2 * nameBytes / std::max<std::size_t>(names.size(), 1) + static_cast<std::size_t>(decimals) + 8;
  const std::size_t rowBytes = lineBytes * (lists.entries.size() / static_cast<std::size_t>(std::max(n, 1)) + 1);
  // Every node's diagonal line first, in the sorted order, so that the
  // order of first appearance, which is the node order the list denotes,
  // is the sorted order whatever partners the blocks name.
  WriteRowsInOrder(file, n, threads, 2 * lineBytes, [&](int, int row, std::string& text) {
    const std::string& source = fields[static_cast<std::size_t>(row)];
    text += source;
    text.push_back(',');
    text += source;
    text.push_back(',');
    text.append(one, oneLength);
    text += "\r\n";
  });
  WriteRowsInOrder(file, n, threads, rowBytes, [&](int, int row, std::string& text) {
    const std::string& source = fields[static_cast<std::size_t>(row)];
    char number[kMaxNumberText];
    for (std::size_t k = lists.starts[static_cast<std::size_t>(row)];
         k < lists.starts[static_cast<std::size_t>(row) + 1]; ++k) {
      const TSimilarityRows::TPartner& partner = lists.entries[k];
      text += source;
      text.push_back(',');
      text += fields[partner.row];
      text.push_back(',');
      text.append(number, FormatFixed(partner.value, decimals, number));
      text += "\r\n";
    }
  });
  file.Write("\r\n# end\r\n");
}
