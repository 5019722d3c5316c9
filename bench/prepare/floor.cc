// nodeloom-prepare-floor: the floor of nodeloom-prepare's writing. It formats
// and writes files of the same shape as the three that nodeloom-prepare
// writes (the same number of cells, the same decimals, the same framing)
// through std::to_chars on all cores, computing nothing: every similarity
// cell is a cheap hash of its row and column in (-1, 1), every rating a
// whole number from 1 to 5. Blocks of rows are formatted in parallel, a
// batch at a time, and written in order through the same atomic file as
// the program (platform/file_io.h).
//
//   nodeloom-prepare-floor USERS ITEMS RATINGS DECIMALS PREFIX [THREADS]
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/exceptions.h"
#include "platform/file_io.h"

namespace {

constexpr std::size_t kBlockBytes = 1 << 19;

// A value in (-1, 1) from a row and a column, the same for (a, b) and (b, a).
double CellValue(std::uint64_t a, std::uint64_t b) {
  if (a > b) std::swap(a, b);
  std::uint64_t x = (a * 0x9E3779B97F4A7C15ULL) ^ (b + 0x632BE59BD9B4E019ULL);
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 29;
  return static_cast<double>(x >> 11) / static_cast<double>(1ULL << 53) * 2.0 - 1.0;
}

// Writes rows 0 .. rows-1, formatted by format(row, text), in batches of
// one block per thread.
template <typename TFormat>
void WriteRows(TAtomicFile& file, std::size_t rows, std::size_t rowBytes, unsigned threads, TFormat format) {
  const std::size_t rowsPerBlock = std::max<std::size_t>(1, kBlockBytes / rowBytes);
  std::vector<std::string> blocks(threads);
  for (std::size_t first = 0; first < rows; first += rowsPerBlock * threads) {
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
      pool.emplace_back([&, t] {
        blocks[t].clear();
        const std::size_t begin = first + t * rowsPerBlock;
        for (std::size_t row = begin; row < std::min(rows, begin + rowsPerBlock); ++row) format(row, blocks[t]);
      });
    }
    for (std::thread& thread : pool) thread.join();
    for (const std::string& block : blocks) file.Write(block);
  }
}

void AppendHeader(std::string& text, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    text += ',';
    text += std::to_string(k + 1);
  }
  text += "\r\n";
}

void WriteSquare(const std::string& path, std::size_t n, int decimals, unsigned threads) {
  TAtomicFile file(path);
  std::string head = "# similarities\r\n\r\n";
  AppendHeader(head, n);
  file.Write(head);
  WriteRows(file, n, n * (static_cast<std::size_t>(decimals) + 4), threads, [&](std::size_t row, std::string& text) {
    text += std::to_string(row + 1);
    const std::size_t start = text.size();
    text.resize(start + n * (static_cast<std::size_t>(decimals) + 5) + 2);
    char* out = text.data() + start;
    for (std::size_t column = 0; column < n; ++column) {
      *out++ = ',';
      const double value = row == column ? 1.0 : CellValue(row, column);
      out = std::to_chars(out, out + 32, value, std::chars_format::fixed, decimals).ptr;
    }
    *out++ = '\r';
    *out++ = '\n';
    text.resize(static_cast<std::size_t>(out - text.data()));
  });
  file.Write("\r\n# end\r\n");
  file.Commit();
}

void WriteMatrix(const std::string& path, std::size_t users, std::size_t items, std::size_t ratings, unsigned threads) {
  TAtomicFile file(path);
  std::string head;
  AppendHeader(head, items);
  file.Write(head);
  const std::size_t perUser = std::max<std::size_t>(1, ratings / users);
  const std::size_t step = std::max<std::size_t>(1, items / perUser);
  WriteRows(file, users, items + perUser * 2, threads, [&](std::size_t row, std::string& text) {
    text += std::to_string(row + 1);
    char number[32];
    for (std::size_t column = 0; column < items; ++column) {
      text += ',';
      if ((column + row) % step == 0) {
        text.append(number,
                    std::to_chars(number, number + sizeof number, static_cast<double>((row + column) % 5 + 1)).ptr);
      }
    }
    text += "\r\n";
  });
  file.Commit();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || argc > 7) {
    std::fprintf(stderr, "usage: nodeloom-prepare-floor USERS ITEMS RATINGS DECIMALS PREFIX [THREADS]\n");
    return 1;
  }
  const std::size_t users = std::strtoull(argv[1], nullptr, 10);
  const std::size_t items = std::strtoull(argv[2], nullptr, 10);
  const std::size_t ratings = std::strtoull(argv[3], nullptr, 10);
  const int decimals = std::atoi(argv[4]);
  const std::string prefix = argv[5];
  const unsigned threads =
      argc == 7 ? static_cast<unsigned>(std::atoi(argv[6])) : std::max(1U, std::thread::hardware_concurrency());
  try {
    WriteMatrix(prefix + "-matrix.csv", users, items, ratings, threads);
    WriteSquare(prefix + "-users.csv", users, decimals, threads);
    WriteSquare(prefix + "-items.csv", items, decimals, threads);
  } catch (const Exception& e) {
    std::fprintf(stderr, "nodeloom-prepare-floor: error: %s\n", e.what());
    return 2;
  }
  return 0;
}
