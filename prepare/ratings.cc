#include "prepare/ratings.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "platform/ascii_case.h"
#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/message_text.h"
#include "platform/parallel.h"
#include "platform/xml_text.h"

namespace {

// Chunks below this size are not worth a thread of their own.
constexpr std::size_t kMinChunkBytes = 1 << 20;

// The smallest chunk; tests make it smaller, so small texts are cut too.
std::atomic<std::size_t> minChunkBytes{kMinChunkBytes};

// A problem of one line, found by the thread reading its chunk.
struct TLineProblem {
  std::uint64_t lineEnds;  // line ends of the chunk before the line
  std::string message;     // what is wrong, without file and line
};

// What one chunk of the file yields.
struct TChunk {
  std::size_t begin = 0;                  // first byte of the chunk
  std::size_t end = 0;                    // one past its last byte
  std::uint64_t lineEnds = 0;             // line ends inside the chunk
  std::vector<std::uint32_t> users;       // chunk-local user of each rating
  std::vector<std::uint32_t> items;       // chunk-local item of each rating
  std::vector<double> values;             // value of each rating
  std::vector<std::string_view> userIds;  // text of each chunk-local user
  std::vector<std::string_view> itemIds;  // text of each chunk-local item
  std::deque<std::string> ownedIds;       // texts of quoted ids with doubled quotes
  std::optional<TLineProblem> problem;    // the chunk's first faulty line
  // Each run of blank lines as the ratings before it and its length, so the
  // line of every rating is known without the text (every other line of a
  // chunk read whole is a rating).
  std::vector<std::pair<std::uint64_t, std::uint64_t>> blankRuns;

  // The chunk-local line ends before the line of rating k.
  std::uint64_t LineEndsBefore(std::size_t k) const {
    std::uint64_t lines = k;
    for (const auto& [ratingsBefore, blanks] : blankRuns) {
      if (ratingsBefore > k) break;
      lines += blanks;
    }
    return lines;
  }
};

// Interns the ids of one chunk.
class TIdMap {
 public:
  explicit TIdMap(std::vector<std::string_view>& texts) : ids(texts) {}
  // Returns the id's number in order of first appearance: "a", "b", "a" gives 0, 1, 0. The map's
  // keys are the views passed in, so their text must outlive the map.
  std::uint32_t Intern(std::string_view id) {
    // A run of lines with the same id skips the hash lookup. The test for empty comes first
    // because last means nothing before the first id.
    if (!ids.empty() && id == ids[last]) return last;
    auto [it, added] = map.try_emplace(id, static_cast<std::uint32_t>(ids.size()));
    if (added) ids.push_back(id);
    last = it->second;
    return last;
  }

 private:
  std::vector<std::string_view>& ids;
  std::unordered_map<std::string_view, std::uint32_t> map;
  std::uint32_t last = 0;
};

// The problem of an id, or an empty text when it is good.
std::string IdProblem(std::string_view id, const char* kind) {
  if (id.empty()) return std::string("the ") + kind + " id is empty";
  for (char ch : id) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) {
      return std::string("the ") + kind + " id holds the control byte " + Hex(c);
    }
  }
  // Ids become names in nodeloom's documents, which refuse what XML cannot
  // hold (bytes that are not UTF-8 where it needs UTF-8, overlong forms,
  // U+FFFE); refused here, at their line, rather than by nodeloom at a line
  // of the matrix written from them. ASCII needs no more than the above.
  if (std::any_of(id.begin(), id.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; })) {
    // "it holds ..." becomes "the user id holds ...".
    if (const std::optional<std::string> fault = FindXmlTextFault(id)) {
      return std::string("the ") + kind + " id " + fault->substr(3);
    }
  }
  return {};
}

// A value field without the blanks that quotes may hold around a number.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The value of a value field, or nullopt when it is not a finite number.
std::optional<double> ParseValue(std::string_view text) {
  text = TrimBlanks(text);
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
  }
  double value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error == std::errc::result_out_of_range && stop == end) {
    // From_chars leaves out of range both a value beyond the largest double
    // and one so close to 0 that it underflows (1e-400). The first is no
    // finite number; the second is finite and reads as the double nearest
    // to it, as strtod rounds it (0, or a subnormal), in the "C" locale so
    // that the syntax is the one from_chars accepted.
    static const locale_t kC = ::newlocale(LC_ALL_MASK, "C", nullptr);
    const std::string copy(text);
    const double rounded = ::strtod_l(copy.c_str(), nullptr, kC);
    if (std::isfinite(rounded) && std::fabs(rounded) <= std::numeric_limits<double>::min()) return rounded;
    return std::nullopt;
  }
  if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Whether a first line's value field reads as an attempt at a number, so
// the line is data (and an error when the number is bad) rather than a
// header: after the blanks and one sign, it starts with a digit or with a
// full stop and a digit, or it is nan, inf or infinity in any letter case.
bool IsNumberLike(std::string_view text) {
  text = TrimBlanks(text);
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!text.empty() && digit(text[0])) return true;
  if (text.size() >= 2 && text[0] == '.' && digit(text[1])) return true;
  const std::string folded = AsciiLowercase(text);
  return folded == "nan" || folded == "inf" || folded == "infinity";
}

class TChunkReader {
 public:
  TChunkReader(const char* bytes, TSeparator by, const TRatingsOptions& chosen)
      : data(bytes), separator(by), options(chosen) {
    // With columns 1, 2, 3 a line must have 3 fields in explicit mode but only 2 in implicit mode,
    // where a third is still cut if present.
    fieldsNeeded = std::max(options.userColumn, options.itemColumn);
    fieldsWanted = std::max(fieldsNeeded, options.valueColumn);
    if (!options.implicit) fieldsNeeded = fieldsWanted;
  }

  // Reads the chunk's lines.
  void Read(TChunk& chunk) const {
    TIdMap users(chunk.userIds);
    TIdMap items(chunk.itemIds);
    std::size_t position = chunk.begin;
    std::uint64_t lineEnds = 0;
    std::string scratch;
    while (position < chunk.end) {
      std::size_t next = 0;
      const std::size_t length = LineLength(data + position, chunk.end - position, &next);
      const std::string_view line(data + position, length);
      if (IsBlankLine(line)) {
        const std::uint64_t before = chunk.values.size();
        if (chunk.blankRuns.empty() || chunk.blankRuns.back().first != before) chunk.blankRuns.emplace_back(before, 0);
        ++chunk.blankRuns.back().second;
      } else {
        std::string problem = ReadLine(line, chunk, users, items, scratch);
        if (!problem.empty()) {
          chunk.problem = TLineProblem{lineEnds, std::move(problem)};
          return;
        }
      }
      if (next > length) ++lineEnds;
      position += next;
    }
    chunk.lineEnds = lineEnds;
  }

  // The fields of a line; false with problem set when it has too few.
  bool CutFields(std::string_view line, TField& user, TField& item, TField& value, bool& haveValue,
                 std::string& problem) const {
    TFieldCutter cutter(line, separator);
    TField field;
    int count = 0;
    haveValue = false;
    // The count is tested first, so nothing past the last wanted column is cut, and quoting faults
    // further right go unnoticed.
    while (count < fieldsWanted && cutter.Next(field)) {
      ++count;
      if (count == options.userColumn) user = field;
      if (count == options.itemColumn) item = field;
      if (count == options.valueColumn) {
        value = field;
        haveValue = true;
      }
    }
    // A quoting fault is reported ahead of a shortage of fields, which it may itself have caused.
    if (!cutter.Problem().empty()) {
      problem = std::string(cutter.Problem());
      return false;
    }
    if (count < fieldsNeeded) {
      problem = "expected at least " + std::to_string(fieldsNeeded) + " fields, found " + std::to_string(count);
      return false;
    }
    return true;
  }

 private:
  std::string ReadLine(std::string_view line, TChunk& chunk, TIdMap& users, TIdMap& items, std::string& scratch) const {
    TField user, item, value;
    bool haveValue = false;
    std::string problem;
    if (!CutFields(line, user, item, value, haveValue, problem)) return problem;
    std::string_view userId = IdText(user, chunk);
    std::string_view itemId = IdText(item, chunk);
    if (std::string p = IdProblem(userId, "user"); !p.empty()) return p;
    if (std::string p = IdProblem(itemId, "item"); !p.empty()) return p;
    double number = 1.0;
    if (!options.implicit) {
      std::string_view text = value.raw;
      if (value.doubledQuotes) {
        scratch = value.Text();
        text = scratch;
      }
      std::optional<double> parsed = ParseValue(text);
      if (!parsed) return "the value " + QuotedForMessage(text) + " is not a finite number";
      number = *parsed;
    }
    chunk.users.push_back(users.Intern(userId));
    chunk.items.push_back(items.Intern(itemId));
    chunk.values.push_back(number);
    return {};
  }

  // The view points into the file's bytes, or into ownedIds when the text had to be rebuilt, so it
  // is good only while both exist.
  static std::string_view IdText(const TField& field, TChunk& chunk) {
    if (!field.doubledQuotes) return field.raw;
    return chunk.ownedIds.emplace_back(field.Text());
  }

  const char* data;
  TSeparator separator;
  const TRatingsOptions& options;
  int fieldsNeeded = 0;  // fields a line must have
  int fieldsWanted = 0;  // fields worth cutting
};

// Offsets that cut [begin, end) into about `count` pieces at line ends.
std::vector<std::size_t> ChunkBounds(const char* data, std::size_t begin, std::size_t end, std::size_t count) {
  std::vector<std::size_t> bounds{begin};
  // The added 1 keeps the step above zero and the targets few: 10 bytes in 4 pieces give step 3
  // and targets 3, 6 and 9.
  const std::size_t step = (end - begin) / std::max<std::size_t>(count, 1) + 1;
  for (std::size_t target = begin + step; target < end; target += step) {
    // A long line can carry the previous cut beyond this target; starting from that cut keeps the
    // bounds ascending.
    std::size_t p = std::max(target, bounds.back());
    while (p < end && data[p] != '\n' && data[p] != '\r') ++p;
    if (p < end) {
      // A carriage return and its line feed stay in one piece; split apart, they would count as
      // two line ends and shift the line numbers in errors.
      p += (data[p] == '\r' && p + 1 < end && data[p + 1] == '\n') ? 2 : 1;
    }
    if (p >= end) break;
    if (p > bounds.back()) bounds.push_back(p);
  }
  // The end is added even for an empty range, so there is at least one piece, possibly an empty
  // one.
  bounds.push_back(end);
  return bounds;
}

// Sorted order of ids and, for each id, its position in that order.
std::vector<std::uint32_t> SortIds(const std::vector<std::string_view>& ids, std::vector<std::string>& sorted) {
  // A single id that is not an integer switches the whole list to byte order; mixing both rules
  // would not give a consistent order.
  const bool numeric = std::all_of(ids.begin(), ids.end(), IsIntegerId);
  std::vector<std::uint32_t> order(ids.size());
  for (std::uint32_t k = 0; k < order.size(); ++k) order[k] = k;
  // The ids are distinct and IdLess breaks numeric ties by bytes, so the order does not depend on
  // how the ids came in.
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return IdLess(ids[a], ids[b], numeric); });
  std::vector<std::uint32_t> rank(ids.size());
  sorted.clear();
  sorted.reserve(ids.size());
  for (std::uint32_t k = 0; k < order.size(); ++k) {
    // rank is the inverse of order: for "10", "2", "7" order is 1, 2, 0 and rank is 2, 0, 1, so
    // old index 0 moves to position 2.
    rank[order[k]] = k;
    sorted.emplace_back(ids[order[k]]);
  }
  return rank;
}

// Sorts every row's entries by column; returns true when a row names a column twice.
bool SortRows(TSparseRows& rows, int threads) {
  std::atomic<bool> repeated{false};
  const std::size_t rowCount = static_cast<std::size_t>(rows.RowCount());
  // Rows are handed out in blocks of 256, rounded up: 600 rows make 3 blocks. Blocks cover
  // separate stretches of columns and values, so the threads share only the atomic flag.
  const std::size_t blocks = (rowCount + 255) / 256;
  ParallelFor(blocks, threads, [&](std::size_t block) {
    std::vector<TSparseEntry> entries;
    for (std::size_t r = block * 256; r < std::min(rowCount, block * 256 + 256); ++r) {
      const std::size_t b = rows.starts[r], e = rows.starts[r + 1];
      std::uint32_t* columns = rows.columns.data();
      if (!std::is_sorted(columns + b, columns + e)) {
        entries.clear();
        for (std::size_t k = b; k < e; ++k) entries.push_back({columns[k], rows.values[k]});
        // Stable, so entries of a repeated column keep the order they came in and the first one
        // stays first, which WithoutRepeats relies on.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const TSparseEntry& x, const TSparseEntry& y) { return x.column < y.column; });
        for (std::size_t k = b; k < e; ++k) {
          columns[k] = entries[k - b].column;
          rows.values[k] = entries[k - b].value;
        }
      }
      // Once a row is sorted, equal columns are neighbours, so one pass over adjacent pairs finds
      // a repeat.
      if (std::adjacent_find(columns + b, columns + e) != columns + e) repeated = true;
    }
  });
  return repeated;
}

// Rows with every repeated column kept once (its first entry).
TSparseRows WithoutRepeats(const TSparseRows& rows) {
  TSparseRows unique;
  unique.starts.reserve(rows.starts.size());
  unique.columns.reserve(rows.columns.size());
  unique.values.reserve(rows.values.size());
  unique.starts.push_back(0);
  for (int r = 0; r < rows.RowCount(); ++r) {
    const std::size_t b = rows.starts[static_cast<std::size_t>(r)], e = rows.starts[static_cast<std::size_t>(r) + 1];
    for (std::size_t k = b; k < e; ++k) {
      // Rows must be sorted already. The test k > b keeps a row's first entry from being compared
      // with the last entry of the row before, which may have the same column.
      if (k > b && rows.columns[k] == rows.columns[k - 1]) continue;
      unique.columns.push_back(rows.columns[k]);
      unique.values.push_back(rows.values[k]);
    }
    unique.starts.push_back(unique.columns.size());
  }
  return unique;
}

}  // namespace

void SetMinChunkBytesForTesting(std::size_t bytes) {
  minChunkBytes = bytes == 0 ? kMinChunkBytes : bytes;
}

// "-" alone and "+5" are refused, "-0" and "007" are accepted. There is no limit on the number of
// digits, since nothing is converted.
bool IsIntegerId(std::string_view id) {
  if (!id.empty() && id[0] == '-') id.remove_prefix(1);
  if (id.empty()) return false;
  return std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IdLess(std::string_view a, std::string_view b, bool numeric) {
  // The numeric branch reads a[0] and b[0], so both ids must have passed IsIntegerId. Values are
  // compared as digit text, so an id too long for any integer type cannot overflow.
  if (!numeric) return a < b;
  const bool negativeA = a[0] == '-', negativeB = b[0] == '-';
  std::string_view digitsA = a.substr(negativeA ? 1 : 0), digitsB = b.substr(negativeB ? 1 : 0);
  // For all zeros the search returns npos, which the minimum turns into the full size: "007"
  // becomes "7" and "000" becomes empty.
  digitsA.remove_prefix(std::min(digitsA.find_first_not_of('0'), digitsA.size()));
  digitsB.remove_prefix(std::min(digitsB.find_first_not_of('0'), digitsB.size()));
  const bool zeroA = digitsA.empty(), zeroB = digitsB.empty();
  // -0 and 0 are the same number.
  const int signA = zeroA ? 0 : (negativeA ? -1 : 1), signB = zeroB ? 0 : (negativeB ? -1 : 1);
  if (signA != signB) return signA < signB;
  int magnitude = 0;  // -1, 0, 1 as |a| is below, equal to, above |b|
  // Without leading zeros the longer number is the larger, and at equal length byte order is
  // numeric order.
  if (digitsA.size() != digitsB.size()) {
    magnitude = digitsA.size() < digitsB.size() ? -1 : 1;
  } else if (digitsA != digitsB) {
    magnitude = digitsA < digitsB ? -1 : 1;
  }
  // Below zero the larger magnitude is the smaller number: for -10 and -9 magnitude is 1 and the
  // sign is negative, so -10 comes first.
  if (magnitude != 0) return signA > 0 ? magnitude < 0 : magnitude > 0;
  // Equal values written differently fall back to bytes, so "01" comes before "1" and only
  // identical ids tie.
  return a < b;
}

TSparseRows TransposeRows(const TSparseRows& rows, int columnCount) {
  TSparseRows transposed;
  transposed.starts.assign(static_cast<std::size_t>(columnCount) + 1, 0);
  // Counts go one place to the right so that the running sum turns them into starts: columns 0, 2,
  // 0 with columnCount 3 give 0, 2, 0, 1 and then 0, 2, 2, 3. Each column must be below
  // columnCount.
  for (std::uint32_t column : rows.columns) ++transposed.starts[column + 1];
  for (std::size_t c = 0; c < static_cast<std::size_t>(columnCount); ++c) {
    transposed.starts[c + 1] += transposed.starts[c];
  }
  transposed.columns.resize(rows.columns.size());
  transposed.values.resize(rows.values.size());
  // The next free place of each row, kept apart so that starts stays intact.
  std::vector<std::size_t> fill(transposed.starts.begin(), transposed.starts.end() - 1);
  // Source rows are visited in ascending order, so the entries of each transposed row come out
  // ascending without a sort.
  for (int r = 0; r < rows.RowCount(); ++r) {
    for (std::size_t k = rows.starts[static_cast<std::size_t>(r)]; k < rows.starts[static_cast<std::size_t>(r) + 1];
         ++k) {
      const std::size_t place = fill[rows.columns[k]]++;
      transposed.columns[place] = static_cast<std::uint32_t>(r);
      transposed.values[place] = rows.values[k];
    }
  }
  return transposed;
}

TRatings ReadRatings(const std::string& path, const TRatingsOptions& options) {
  const bool standardInput = path == kRatingsFromStandardInput;
  const std::string shown = standardInput ? "(standard input)" : path;
  // Read once, whatever it is: a pipe or a FIFO has no second reading.
  TFileBytes file = standardInput ? ReadStandardInput() : ReadWholeFile(path);
  const char* data = file.data.get();
  const std::size_t size = file.size;
  std::size_t start = 0;
  if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) start = 3;

  // The first line that is not blank tells the separator and may be a header.
  std::uint64_t firstLine = 1;
  std::size_t position = start;
  std::optional<TSeparator> separator = options.separator;
  while (position < size) {
    std::size_t next = 0;
    const std::size_t length = LineLength(data + position, size - position, &next);
    const std::string_view line(data + position, length);
    if (!IsBlankLine(line)) {
      if (!separator) separator = DetectSeparator(line);
      TChunkReader reader(data, *separator, options);
      TField user, item, value;
      bool haveValue = false;
      std::string problem;
      const bool cut = reader.CutFields(line, user, item, value, haveValue, problem);
      // A value field that is no attempt at a number ("rating") makes a
      // header; a bad number (1e400, nan, 3x) is an error at line 1 as it
      // would be on any other line, never a rating dropped without a word.
      bool header = cut && haveValue && !IsNumberLike(value.doubledQuotes ? value.Text() : std::string(value.raw));
      // With --implicit the value field may hold any text ("click"), so two
      // integer ids before it make the line data rather than a header.
      if (header && options.implicit && IsIntegerId(user.Text()) && IsIntegerId(item.Text())) header = false;
      if (cut && !haveValue && !IsIntegerId(user.Text()) && !IsIntegerId(item.Text())) {
        // Pairs without a value field (implicit mode): a first line of two
        // names over a line of two integer ids is a header.
        for (std::size_t p = position + next; p < size;) {
          std::size_t after = 0;
          const std::size_t secondLength = LineLength(data + p, size - p, &after);
          const std::string_view second(data + p, secondLength);
          p += after;
          if (IsBlankLine(second)) continue;
          TField secondUser, secondItem, secondValue;
          bool secondHasValue = false;
          header = reader.CutFields(second, secondUser, secondItem, secondValue, secondHasValue, problem) &&
                   IsIntegerId(secondUser.Text()) && IsIntegerId(secondItem.Text());
          break;
        }
      }
      if (header) {
        position += next;
        if (next > length) ++firstLine;
      }
      break;
    }
    position += next;
    if (next > length) ++firstLine;
  }
  if (!separator) separator = TSeparator::kComma;

  const int threads = std::max(options.threads, 1);
  const std::size_t chunkCount = std::min<std::size_t>(
      static_cast<std::size_t>(threads) * 4, (size - position) / std::max<std::size_t>(minChunkBytes.load(), 1) + 1);
  const std::vector<std::size_t> bounds = ChunkBounds(data, position, size, chunkCount);
  std::vector<TChunk> chunks(bounds.size() - 1);
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    chunks[c].begin = bounds[c];
    chunks[c].end = bounds[c + 1];
  }
  // Each chunk's arrays are reserved for its share of the lines, from the
  // length of the first lines, so they are not grown by doubling (which
  // would hold up to twice their bytes at the peak).
  std::size_t sampleLines = 0;
  const std::size_t sampleEnd = std::min(size, position + (std::size_t{1} << 16));
  for (std::size_t p = position; p < sampleEnd; ++p) sampleLines += data[p] == '\n' || data[p] == '\r';
  const double bytesPerLine =
      sampleLines == 0 ? 64.0 : static_cast<double>(sampleEnd - position) / static_cast<double>(sampleLines);
  const TChunkReader reader(data, *separator, options);
  ParallelFor(chunks.size(), threads, [&](std::size_t c) {
    const auto expected =
        static_cast<std::size_t>(static_cast<double>(chunks[c].end - chunks[c].begin) / bytesPerLine * 1.02) + 16;
    chunks[c].users.reserve(expected);
    chunks[c].items.reserve(expected);
    chunks[c].values.reserve(expected);
    reader.Read(chunks[c]);
  });

  std::uint64_t linesBefore = firstLine;
  for (const TChunk& chunk : chunks) {
    if (chunk.problem) {
      throw Exception(AtLine(shown, linesBefore + chunk.problem->lineEnds) + chunk.problem->message);
    }
    linesBefore += chunk.lineEnds;
  }

  // Chunk-local ids become global ones, then positions in the sorted order.
  std::vector<std::string_view> userIds, itemIds;
  std::vector<std::vector<std::uint32_t>> userOf(chunks.size()), itemOf(chunks.size());
  {
    std::unordered_map<std::string_view, std::uint32_t> users, items;
    for (std::size_t c = 0; c < chunks.size(); ++c) {
      for (std::string_view id : chunks[c].userIds) {
        auto [it, added] = users.try_emplace(id, static_cast<std::uint32_t>(userIds.size()));
        if (added) userIds.push_back(id);
        userOf[c].push_back(it->second);
      }
      for (std::string_view id : chunks[c].itemIds) {
        auto [it, added] = items.try_emplace(id, static_cast<std::uint32_t>(itemIds.size()));
        if (added) itemIds.push_back(id);
        itemOf[c].push_back(it->second);
      }
    }
  }
  TRatings ratings;
  const std::vector<std::uint32_t> userRank = SortIds(userIds, ratings.userIds);
  const std::vector<std::uint32_t> itemRank = SortIds(itemIds, ratings.itemIds);
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    for (std::uint32_t& u : userOf[c]) u = userRank[u];
    for (std::uint32_t& i : itemOf[c]) i = itemRank[i];
  }

  // The ids are copied; the file's bytes are not needed any more.
  for (TChunk& chunk : chunks) {
    std::vector<std::string_view>().swap(chunk.userIds);
    std::vector<std::string_view>().swap(chunk.itemIds);
  }
  file = TFileBytes{};

  std::size_t total = 0;
  for (const TChunk& chunk : chunks) total += chunk.values.size();
  if (total == 0) throw Exception(shown + ": holds no ratings");

  TSparseRows& byUser = ratings.byUser;
  byUser.starts.assign(ratings.userIds.size() + 1, 0);
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    for (std::uint32_t u : chunks[c].users) ++byUser.starts[userOf[c][u] + 1];
  }
  for (std::size_t u = 0; u < ratings.userIds.size(); ++u) byUser.starts[u + 1] += byUser.starts[u];
  byUser.columns.resize(total);
  byUser.values.resize(total);
  {
    std::vector<std::size_t> fill(byUser.starts.begin(), byUser.starts.end() - 1);
    // Each chunk's values are released once they are in byUser, so the two
    // forms are never held whole together. Its users and items (8 bytes a
    // rating, less than the text and the values held while parsing) stay
    // until the rows are sorted: a repeated pair is found in file order
    // from them, without the text.
    for (std::size_t c = 0; c < chunks.size(); ++c) {
      TChunk& chunk = chunks[c];
      for (std::size_t k = 0; k < chunk.values.size(); ++k) {
        const std::size_t place = fill[userOf[c][chunk.users[k]]]++;
        byUser.columns[place] = itemOf[c][chunk.items[k]];
        byUser.values[place] = chunk.values[k];
      }
      std::vector<double>().swap(chunk.values);
    }
  }

  if (SortRows(byUser, threads)) {
    if (options.implicit) {
      byUser = WithoutRepeats(byUser);
    } else {
      // The first line that repeats the pair of an earlier one, in file order.
      std::unordered_set<std::uint64_t> repeatedPairs;
      for (int u = 0; u < byUser.RowCount(); ++u) {
        std::span<const std::uint32_t> columns = byUser.Columns(u);
        for (std::size_t k = 1; k < columns.size(); ++k) {
          if (columns[k] == columns[k - 1])
            repeatedPairs.insert((std::uint64_t{static_cast<std::uint32_t>(u)} << 32) | columns[k]);
        }
      }
      // The line of rating k of chunk c.
      auto lineOf = [&](std::size_t c, std::size_t k) {
        std::uint64_t before = firstLine;
        for (std::size_t d = 0; d < c; ++d) before += chunks[d].lineEnds;
        return before + chunks[c].LineEndsBefore(k);
      };
      std::unordered_map<std::uint64_t, std::pair<std::size_t, std::size_t>> firstSeen;  // chunk, rating
      for (std::size_t c = 0; c < chunks.size(); ++c) {
        const TChunk& chunk = chunks[c];
        for (std::size_t k = 0; k < chunk.users.size(); ++k) {
          const std::uint32_t user = userOf[c][chunk.users[k]], item = itemOf[c][chunk.items[k]];
          const std::uint64_t key = (std::uint64_t{user} << 32) | item;
          if (repeatedPairs.count(key) == 0) continue;
          auto [it, added] = firstSeen.try_emplace(key, c, k);
          if (added) continue;
          throw Exception(AtLine(shown, lineOf(c, k)) + "user " + QuotedForMessage(ratings.userIds[user]) +
                          " rated item " + QuotedForMessage(ratings.itemIds[item]) + " already on line " +
                          std::to_string(lineOf(it->second.first, it->second.second)));
        }
      }
    }
  }
  chunks.clear();
  chunks.shrink_to_fit();
  userOf.clear();
  itemOf.clear();
  ratings.byItem = TransposeRows(byUser, static_cast<int>(ratings.itemIds.size()));
  return ratings;
}

// The limits are not applied again after users go: an item that just met minItemRatings can end up
// below it once some of its users are dropped.
TRatings DropSparseRatings(const TRatings& ratings, int minItemRatings, int minUserRatings) {
  const int itemCount = static_cast<int>(ratings.itemIds.size());
  // Holds -1 for a dropped item and 0 for one that passed the item limit; the renumbering loop
  // then replaces the 0 with the item's new index.
  std::vector<std::int64_t> itemIndex(static_cast<std::size_t>(itemCount), -1);
  TRatings kept;
  for (int i = 0; i < itemCount; ++i) {
    // The limit is at least 1, so an item without ratings goes even when minItemRatings is zero or
    // negative.
    if (ratings.byItem.RowSize(i) >= static_cast<std::size_t>(std::max(minItemRatings, 1))) {
      itemIndex[static_cast<std::size_t>(i)] = 0;
    }
  }
  // Users with enough ratings among the items kept.
  std::vector<bool> userKept(ratings.userIds.size(), false);
  std::vector<bool> itemUsed(static_cast<std::size_t>(itemCount), false);
  for (int u = 0; u < static_cast<int>(ratings.userIds.size()); ++u) {
    std::size_t count = 0;
    for (std::uint32_t i : ratings.byUser.Columns(u)) count += itemIndex[i] >= 0;
    if (count >= static_cast<std::size_t>(std::max(minUserRatings, 1))) {
      userKept[static_cast<std::size_t>(u)] = true;
      for (std::uint32_t i : ratings.byUser.Columns(u)) {
        // Marks items that still have a kept user; an item whose users were all dropped would
        // otherwise remain as an empty row.
        if (itemIndex[i] >= 0) itemUsed[i] = true;
      }
    }
  }
  std::int64_t nextItem = 0;
  for (int i = 0; i < itemCount; ++i) {
    if (itemIndex[static_cast<std::size_t>(i)] >= 0 && itemUsed[static_cast<std::size_t>(i)]) {
      // New indexes close the gaps in the old order: of four items with the second dropped, the
      // indexes are 0, -1, 1, 2. The ids therefore stay sorted.
      itemIndex[static_cast<std::size_t>(i)] = nextItem++;
      kept.itemIds.push_back(ratings.itemIds[static_cast<std::size_t>(i)]);
    } else {
      itemIndex[static_cast<std::size_t>(i)] = -1;
    }
  }
  kept.byUser.starts.push_back(0);
  for (int u = 0; u < static_cast<int>(ratings.userIds.size()); ++u) {
    if (!userKept[static_cast<std::size_t>(u)]) continue;
    kept.userIds.push_back(ratings.userIds[static_cast<std::size_t>(u)]);
    std::span<const std::uint32_t> columns = ratings.byUser.Columns(u);
    std::span<const double> values = ratings.byUser.Values(u);
    for (std::size_t k = 0; k < columns.size(); ++k) {
      if (itemIndex[columns[k]] < 0) continue;
      // Renumbering preserves order, so the columns stay ascending and the row needs no sort.
      kept.byUser.columns.push_back(static_cast<std::uint32_t>(itemIndex[columns[k]]));
      kept.byUser.values.push_back(values[k]);
    }
    // Closes the user's row. A kept user has at least one kept item, so the row is not empty.
    kept.byUser.starts.push_back(kept.byUser.columns.size());
  }
  kept.byItem = TransposeRows(kept.byUser, static_cast<int>(kept.itemIds.size()));
  return kept;
}
