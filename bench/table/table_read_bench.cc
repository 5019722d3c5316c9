// nodeloom-table-bench [SIZE] [REPEATS]: how fast a similarity table is read
// from text, next to two floors measured in the same run on the same bytes.
//
// Writes a SIZE x SIZE similarity text (default 6,000; values with six
// decimals, 1.000000 on the diagonal) to a temporary file, loads it into a
// TTextList as the program does, and times, best of REPEATS (default 3):
//   fields floor   memchr for the commas of every line (the line ends are
//                  already found by the loaded list, for the reader too);
//   parse floor    the same plus std::from_chars for every value field;
//   constructor    TZelkPrimitiveTable from the loaded list, on one thread
//                  and with the thread count the reader chooses (one per
//                  megabyte of text, up to the processors the process may
//                  use: pin it with taskset to see fewer).
// Then, on the table read: bytes per cell held, GetRankedRowCells on full
// rows (and the ranking cut at 11 entries over a row's values, what a
// neighbour size of 10 keeps), and 3,000 DeleteRowByName plus 3,000
// DeleteColumnByName (every second name).
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/text_list.h"
#include "table/TZelkPrimitiveTable.h"
#include "table/ranking.h"

namespace {

using TClock = std::chrono::steady_clock;

double SecondsSince(TClock::time_point start) {
  return std::chrono::duration<double>(TClock::now() - start).count();
}

// The text: a header of names, then SIZE lines of a name and SIZE values.
std::string MakeSimilarityText(int size) {
  std::mt19937_64 random(42);
  std::string text;
  text.reserve(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 9 + 1024);
  for (int column = 0; column < size; ++column) {
    text += ",user";
    text += std::to_string(column);
  }
  text += "\r\n";
  char value[9] = {'0', '.', '0', '0', '0', '0', '0', '0', ','};
  for (int row = 0; row < size; ++row) {
    text += "user";
    text += std::to_string(row);
    for (int column = 0; column < size; ++column) {
      text += ',';
      if (column == row) {
        text.append("1.000000");
        continue;
      }
      unsigned micro = static_cast<unsigned>(random() % 1000000);
      for (int digit = 7; digit >= 2; --digit) {
        value[digit] = static_cast<char>('0' + micro % 10);
        micro /= 10;
      }
      text.append(value, 8);
    }
    text += "\r\n";
  }
  return text;
}

std::size_t TextBytes(const TTextList& lines) {
  std::size_t bytes = 0;
  for (int i = 0; i < lines.Count(); ++i) bytes += lines[i].size();
  return bytes;
}

// Fields floor: the position of every comma of every line.
std::size_t FindEveryField(const TTextList& lines) {
  std::size_t fields = 0;
  for (int i = 0; i < lines.Count(); ++i) {
    std::string_view line = lines[i];
    const char* p = line.data();
    const char* end = p + line.size();
    ++fields;
    while (const void* comma = std::memchr(p, ',', static_cast<std::size_t>(end - p))) {
      p = static_cast<const char*>(comma) + 1;
      ++fields;
    }
  }
  return fields;
}

// Parse floor: every field found, every value field converted.
double ParseEveryField(const TTextList& lines) {
  double sum = 0;
  for (int i = 1; i < lines.Count(); ++i) {
    std::string_view line = lines[i];
    const char* end = line.data() + line.size();
    const char* p = static_cast<const char*>(std::memchr(line.data(), ',', line.size()));
    while (p != nullptr) {
      const char* field = p + 1;
      const char* next = static_cast<const char*>(std::memchr(field, ',', static_cast<std::size_t>(end - field)));
      const char* fieldEnd = next != nullptr ? next : end;
      double value = 0;
      std::from_chars(field, fieldEnd, value);
      sum += value;
      p = next;
    }
  }
  return sum;
}

template <typename TWork>
double BestSeconds(int repeats, TWork&& work) {
  double best = 1e300;
  for (int i = 0; i < repeats; ++i) {
    TClock::time_point start = TClock::now();
    work();
    best = std::min(best, SecondsSince(start));
  }
  return best;
}

void Report(const char* what, double seconds, std::size_t bytes, double cells) {
  std::printf("%-22s %8.3f s  %8.1f MB/s  %6.2f ns/cell\n", what, seconds, static_cast<double>(bytes) / 1e6 / seconds,
              seconds * 1e9 / cells);
}

}  // namespace

int main(int argc, char** argv) {
  const int size = argc > 1 ? std::atoi(argv[1]) : 6000;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  if (size < 2 || repeats < 1) {
    std::fprintf(stderr, "usage: nodeloom-table-bench [SIZE >= 2] [REPEATS >= 1]\n");
    return 2;
  }
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("nodeloom-table-bench-" + std::to_string(getpid()) + ".csv");
  try {
    SaveFileAtomically(path.string(), MakeSimilarityText(size));
    TTextList lines;
    TClock::time_point loadStart = TClock::now();
    lines.LoadFromFile(path.string());
    double loadSeconds = SecondsSince(loadStart);
    std::filesystem::remove(path);

    const std::size_t bytes = TextBytes(lines);
    const double cells = static_cast<double>(size) * size;
    std::printf("similarity text: %d x %d cells, %.1f MB in %d lines (loaded in %.3f s)\n", size, size,
                static_cast<double>(bytes) / 1e6, lines.Count(), loadSeconds);

    std::size_t fields = 0;
    double fieldsSeconds = BestSeconds(repeats, [&] { fields = FindEveryField(lines); });
    double sum = 0;
    double parseSeconds = BestSeconds(repeats, [&] { sum = ParseEveryField(lines); });
    double tableSum = 0;
    double readSeconds = BestSeconds(repeats, [&] {
      TZelkPrimitiveTable table(lines, 1);
      tableSum = table.FastValue(size - 1, size - 2);
    });
    double threadedSum = 0;
    double threadedSeconds = BestSeconds(repeats, [&] {
      TZelkPrimitiveTable table(lines);
      threadedSum = table.FastValue(size - 1, size - 2);
    });
    Report("fields floor (memchr)", fieldsSeconds, bytes, cells);
    Report("parse floor (from_chars)", parseSeconds, bytes, cells);
    Report("constructor, 1 thread", readSeconds, bytes, cells);
    Report("constructor, chosen", threadedSeconds, bytes, cells);
    std::printf("constructor / parse floor: %.2f on 1 thread, %.2f chosen   (fields %zu, checksums %.3f %.6f %.6f)\n",
                readSeconds / parseSeconds, threadedSeconds / parseSeconds, fields, sum, tableSum, threadedSum);

    TZelkPrimitiveTable table(lines);
    std::printf("table memory: %.3f bytes/cell for cells and index maps, %.1f KB of names\n",
                static_cast<double>(table.CellStorageBytes()) / cells,
                static_cast<double>(table.RowNames().MemoryBytes() + table.ColumnNames().MemoryBytes()) / 1e3);

    // Ranking: every row of the intact table, one list reused.
    TZelkCellList list;
    const int rankedRows = std::min(size, 2000);
    TClock::time_point rankStart = TClock::now();
    for (int row = 0; row < rankedRows; ++row) table.GetRankedRowCells(row, list);
    double rankSeconds = SecondsSince(rankStart);
    std::printf("GetRankedRowCells on a %d-cell row: %.1f us per row (%d rows)\n", size, rankSeconds * 1e6 / rankedRows,
                rankedRows);
    // The cut: a row's values and columns, copied and ranked as far as the
    // 11 strongest need.
    struct TEntry {
      double value;
      int column;
    };
    std::vector<TEntry> entries(static_cast<std::size_t>(size));
    std::vector<double> rowValues(static_cast<std::size_t>(size));
    TClock::time_point cutStart = TClock::now();
    double cutSum = 0;
    for (int row = 0; row < rankedRows; ++row) {
      table.ReadRow(row, rowValues.data(), nullptr);
      for (int column = 0; column < size; ++column) {
        entries[static_cast<std::size_t>(column)] = {rowValues[static_cast<std::size_t>(column)], column};
      }
      Rank(
          std::span<TEntry>(entries), [](const TEntry& entry) { return entry.value; }, TRankingPart::Cut(11));
      cutSum += entries[0].value;
    }
    double cutSeconds = SecondsSince(cutStart);
    std::printf("ranking cut at the first 11 entries: %.1f us per row (checksum %.6f)\n", cutSeconds * 1e6 / rankedRows,
                cutSum);

    const int deletions = size / 2;
    std::vector<std::string> names;
    for (int i = 0; i < size; i += 2) names.emplace_back(table.RowNames()[i]);
    TClock::time_point deleteStart = TClock::now();
    for (int i = 0; i < deletions; ++i) table.DeleteRowByName(names[static_cast<std::size_t>(i)]);
    for (int i = 0; i < deletions; ++i) table.DeleteColumnByName(names[static_cast<std::size_t>(i)]);
    double deleteSeconds = SecondsSince(deleteStart);
    std::printf("%d DeleteRowByName + %d DeleteColumnByName: %.1f ms (%.2f us each); %d x %d left\n", deletions,
                deletions, deleteSeconds * 1e3, deleteSeconds * 1e6 / (2.0 * deletions), table.RowCount(),
                table.ColumnCount());
  } catch (const std::exception& error) {
    std::filesystem::remove(path);
    std::fprintf(stderr, "nodeloom-table-bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
