#include "table/list_table.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <exception>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>

#include "platform/decimal_separator.h"
#include "platform/exceptions.h"
#include "platform/message_text.h"
#include "platform/page_release.h"
#include "platform/parallel.h"
#include "platform/xml_text.h"
#include "table/field_rules.h"
#include "table/number_text.h"

namespace {

constexpr int kNoLine = std::numeric_limits<int>::max();

// The line of a neighbour list's diagonal cell that no line lists.
constexpr std::int32_t kUnlistedLine = -1;

// Lines per reading thread below which another thread costs more than it
// saves.
constexpr int kLinesPerThread = 1 << 16;

using table_fields::IsBlank;
using table_fields::ReadField;

std::string CountText(int count, const char* singular, const char* plural) {
  return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

// The fields of one list line, cut by the table text's rules. The first
// three are kept; count is how many the line has.
struct TFields {
  std::string_view field[3];
  int count = 0;
};

// Cuts line into fields. A line without quotes and blanks, the common case,
// is cut at its commas in place; any other goes by the general rules, its
// fields kept in storage.
void SplitFields(std::string_view line, TFields& fields, std::string storage[3]) {
  bool plain = true;
  for (char c : line) {
    if (c == '"' || IsBlank(c)) {
      plain = false;
      break;
    }
  }
  fields.count = 0;
  if (plain) {
    std::size_t begin = 0;
    for (;;) {
      const std::size_t comma = line.find(',', begin);
      const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
      if (fields.count < 3) fields.field[fields.count] = line.substr(begin, end - begin);
      ++fields.count;
      if (comma == std::string_view::npos) return;
      begin = comma + 1;
    }
  }
  std::string scratch;
  const char* p = line.data();
  const char* end = p + line.size();
  for (;;) {
    p = ReadField(p, end, fields.count < 3 ? storage[fields.count] : scratch);
    ++fields.count;
    if (p == end) break;
    ++p;
  }
  for (int k = 0; k < std::min(fields.count, 3); ++k) fields.field[k] = storage[k];
}

// One line as read: its two names (ids local to its chunk until the chunks
// are merged, then the table's) and its value; a line at fault has a = -1.
struct TRecord {
  std::int32_t a;
  std::int32_t b;
  double value;
};

// The earliest fault found: its line (from 0, after the header) and message.
struct TFault {
  int line = kNoLine;
  std::string message;

  void Offer(int atLine, std::string text) {
    if (atLine < line) {
      line = atLine;
      message = std::move(text);
    }
  }
};

// The names that one chunk of lines meets, in order of first appearance.
struct TChunkNames {
  std::unordered_map<std::string_view, std::int32_t> ids;  // name to local id
  std::vector<std::string_view> names;                     // by local id
  std::vector<int> firstLines;                             // each name's first line
  std::vector<std::int32_t> global;                        // each name's id in the table, once merged

  // The id of name, the field-th of a line (0 or 1).
  std::int32_t IdOf(std::string_view name, int line, int field) {
    // Lists come grouped by their first name, as a writer walks its rows:
    // a field's name of the line before is asked for again most of the time.
    std::int32_t& lastId = lastIds[field];
    if (lastId >= 0 && name == names[static_cast<std::size_t>(lastId)]) return lastId;
    auto [found, added] = ids.try_emplace(name, static_cast<std::int32_t>(names.size()));
    if (added) {
      names.push_back(name);
      firstLines.push_back(line);
    }
    lastId = found->second;
    return lastId;
  }

  std::int32_t lastIds[2] = {-1, -1};  // the id IdOf gave last for each field
};

// One listed cell while the table is built.
struct TCell {
  std::int32_t column;  // its column
  std::int32_t line;    // the line that listed it, from 0; kUnlistedLine for a diagonal no line lists
  double value;         // its value
};

// A run of consecutive lines read by one thread.
struct TChunk {
  int first = 0;                 // first line, from 0 after the header
  int last = 0;                  // one past its last line
  TChunkNames names[2];          // users and items; a neighbour list uses names[0] alone
  std::deque<std::string> kept;  // names that are not views into the text
  TFault fault;                  // the chunk's first faulty line
};

// Refuses a name that no XML document can hold, as the table text does.
std::optional<std::string> XmlNameFault(const char* kind, std::string_view name) {
  if (std::optional<std::string> fault = FindXmlTextFault(name)) {
    return std::string("The ") + kind + " name " + QuotedForMessage(name) +
           " cannot stand in an XML document: " + *fault + ".";
  }
  return std::nullopt;
}

}  // namespace

bool FileHasTableHeader(const std::string& path, int skipLines, std::string_view header, int linesAfter) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  // Lines whose end was read, the bytes of the header line so far, and
  // whether the last byte read was a CR (whose LF then ends no line).
  int lineEnds = 0;
  std::string current;
  bool afterCr = false;
  bool partial = false;  // bytes read after the last line end
  bool decided = false;
  bool verdict = false;
  const int needed = skipLines + 1 + linesAfter;
  char buffer[1 << 16];
  while (!decided) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
    if (got == 0) break;
    for (std::size_t k = 0; k < got && !decided; ++k) {
      const char c = buffer[k];
      if (afterCr && c == '\n') {
        afterCr = false;
        continue;
      }
      afterCr = c == '\r';
      if (c == '\r' || c == '\n') {
        if (lineEnds == skipLines && current != header) {
          decided = true;
          break;
        }
        ++lineEnds;
        partial = false;
        if (lineEnds >= needed) {
          decided = true;
          verdict = true;
        }
        continue;
      }
      partial = true;
      if (lineEnds == skipLines) {
        current.push_back(c);
        if (current.size() > header.size()) decided = true;
      }
    }
  }
  std::fclose(file);
  if (decided) return verdict;
  // The end of the file: its last line need not end in a line break.
  if (partial && lineEnds == skipLines && current != header) return false;
  return lineEnds > skipLines - (partial ? 1 : 0) && lineEnds + (partial ? 1 : 0) >= needed;
}

std::unique_ptr<TListTable> TListTable::ReadRatings(const TTextList& lines, const std::string& path) {
  std::unique_ptr<TListTable> table(new TListTable(TKind::kRatings, path));
  table->Read(lines, 0, lines.Count(), 1);
  return table;
}

std::unique_ptr<TListTable> TListTable::ReadNeighbours(const TTextList& lines, const std::string& path) {
  std::unique_ptr<TListTable> table(new TListTable(TKind::kNeighbours, path));
  table->Read(lines, 2, lines.Count() - 2, 3);
  return table;
}

// Reading runs in four steps:
//   1. threads cut their chunk's lines into fields and values and give the
//      names ids local to the chunk, in order of first appearance;
//   2. this thread merges the chunks' names in chunk order, which is the
//      order of first appearance in the file, checking each new name;
//   3. threads turn local ids into the table's and count each row's cells,
//      then place the cells, each chunk in its own part of each row;
//   4. threads sort each row by column and then line, and merge cells that
//      a pair listed twice (refusing two values), and this thread closes the
//      gaps that left.
// Every fault is kept with its line and the earliest is raised, so the
// error does not depend on the number of threads.
void TListTable::Read(const TTextList& lines, int headerIndex, int endIndex, int headerNumber) {
  const bool neighbours = kind == TKind::kNeighbours;
  const int firstData = headerIndex + 1;
  const int lineCount = std::max(0, endIndex - firstData);
  const char separator = DecimalSeparator();
  auto place = [&](int line) { return AtLine(sourceName, static_cast<std::uint64_t>(headerNumber + 1 + line)); };

  const int threads = std::max(1, std::min(UsableProcessorCount(), lineCount / kLinesPerThread + 1));
  std::vector<TChunk> chunks(static_cast<std::size_t>(threads));
  for (int t = 0; t < threads; ++t) {
    chunks[static_cast<std::size_t>(t)].first = static_cast<int>(static_cast<std::int64_t>(lineCount) * t / threads);
    chunks[static_cast<std::size_t>(t)].last =
        static_cast<int>(static_cast<std::int64_t>(lineCount) * (t + 1) / threads);
  }
  std::vector<TRecord> records(static_cast<std::size_t>(lineCount));

  // Step 1.
  ParallelFor(static_cast<std::size_t>(threads), threads, [&](std::size_t part) {
    const int t = static_cast<int>(part);
    TChunk& chunk = chunks[static_cast<std::size_t>(t)];
    TFields fields;
    std::string storage[3];
    for (int line = chunk.first; line < chunk.last; ++line) {
      TRecord& record = records[static_cast<std::size_t>(line)];
      record.a = -1;
      if (line > chunk.fault.line) continue;
      SplitFields(lines[firstData + line], fields, storage);
      if (fields.count != 3) {
        chunk.fault.Offer(line, place(line) + "The line has " + CountText(fields.count, "field", "fields") +
                                    (neighbours ? "; a neighbour needs 3: source, target and similarity."
                                                : "; a rating needs 3: user, item and value."));
        continue;
      }
      const std::optional<double> value = ParseNumberText(fields.field[2], separator);
      if (!value) {
        chunk.fault.Offer(line, place(line) + (neighbours ? "The similarity " : "The value ") +
                                    QuotedForMessage(fields.field[2]) + " is not a number.");
        continue;
      }
      std::string_view names[2] = {fields.field[0], fields.field[1]};
      for (int k = 0; k < 2; ++k) {
        // A name cut from quotes or blanks lives in storage, which the next
        // line reuses; the chunk keeps a copy of the first such occurrence.
        const std::string_view text = lines[firstData + line];
        if (names[k].data() < text.data() || names[k].data() >= text.data() + text.size() + 1) {
          TChunkNames& space = chunk.names[neighbours ? 0 : k];
          auto found = space.ids.find(names[k]);
          if (found == space.ids.end()) names[k] = chunk.kept.emplace_back(names[k]);
        }
      }
      record.a = chunk.names[0].IdOf(names[0], line, 0);
      record.b = chunk.names[neighbours ? 0 : 1].IdOf(names[1], line, 1);
      record.value = *value;
    }
  });

  // Step 2.
  TFault fault;
  for (const TChunk& chunk : chunks) fault.Offer(chunk.fault.line, chunk.fault.message);
  const int spaces = neighbours ? 1 : 2;
  for (int space = 0; space < spaces; ++space) {
    TZelkNameList& list = space == 0 ? rowNames : columnNames;
    // Ratings name users as rows and items as columns; a neighbour list's
    // nodes are the columns of the matrix it denotes, whose header names
    // them first.
    const char* kindName = space == 0 && !neighbours ? "row" : "column";
    std::unordered_map<std::string_view, std::int32_t> ids;
    for (TChunk& chunk : chunks) {
      TChunkNames& names = chunk.names[space];
      names.global.resize(names.names.size());
      for (std::size_t k = 0; k < names.names.size(); ++k) {
        const std::string_view name = names.names[k];
        auto [found, added] = ids.try_emplace(name, static_cast<std::int32_t>(ids.size()));
        names.global[k] = found->second;
        if (!added) continue;
        const int line = names.firstLines[k];
        if (line < fault.line) {
          if (std::optional<std::string> xml = XmlNameFault(kindName, name)) {
            fault.Offer(line, place(line) + *xml);
          } else if (list.IndexOf(name) >= 0) {
            fault.Offer(line,
                        place(line) + "The " + kindName + " named \"" + std::string(name) + "\" was already existing.");
          }
        }
        list.Append(name);
      }
    }
  }
  // Names are copied into the lists: the text is not read again.
  if (lines.ReleaseWhileReadAllowed() && lineCount > 0) {
    const std::string_view first = lines[firstData];
    const std::string_view last = lines[endIndex - 1];
    ReleaseWholePages(first.data(), last.data() + last.size());
  }

  // Step 3.
  const int rows = rowNames.Count();
  const std::size_t rowCount = static_cast<std::size_t>(rows);
  std::vector<std::vector<std::int64_t>> counts(static_cast<std::size_t>(threads));
  ParallelFor(static_cast<std::size_t>(threads), threads, [&](std::size_t part) {
    const int t = static_cast<int>(part);
    TChunk& chunk = chunks[static_cast<std::size_t>(t)];
    std::vector<std::int64_t>& count = counts[static_cast<std::size_t>(t)];
    count.assign(rowCount, 0);
    const std::vector<std::int32_t>& first = chunk.names[0].global;
    const std::vector<std::int32_t>& second = chunk.names[neighbours ? 0 : 1].global;
    for (int line = chunk.first; line < chunk.last; ++line) {
      TRecord& record = records[static_cast<std::size_t>(line)];
      if (record.a < 0) continue;
      record.a = first[static_cast<std::size_t>(record.a)];
      record.b = second[static_cast<std::size_t>(record.b)];
      ++count[static_cast<std::size_t>(record.a)];
      if (neighbours && record.b != record.a) ++count[static_cast<std::size_t>(record.b)];
    }
  });
  // Where each chunk's cells of each row begin; a neighbour list's rows end
  // with a place for their diagonal.
  rowStarts.assign(rowCount + 1, 0);
  for (std::size_t row = 0; row < rowCount; ++row) {
    std::int64_t at = rowStarts[row];
    for (int t = 0; t < threads; ++t) {
      const std::int64_t here = counts[static_cast<std::size_t>(t)][row];
      counts[static_cast<std::size_t>(t)][row] = at;
      at += here;
    }
    rowStarts[row + 1] = at + (neighbours ? 1 : 0);
  }
  std::vector<TCell> cells(static_cast<std::size_t>(rowStarts[rowCount]));
  if (neighbours) {
    for (std::size_t row = 0; row < rowCount; ++row) {
      cells[static_cast<std::size_t>(rowStarts[row + 1] - 1)] = {static_cast<std::int32_t>(row), kUnlistedLine, 1.0};
    }
  }
  ParallelFor(static_cast<std::size_t>(threads), threads, [&](std::size_t part) {
    const int t = static_cast<int>(part);
    TChunk& chunk = chunks[static_cast<std::size_t>(t)];
    std::vector<std::int64_t>& next = counts[static_cast<std::size_t>(t)];
    for (int line = chunk.first; line < chunk.last; ++line) {
      const TRecord& record = records[static_cast<std::size_t>(line)];
      if (record.a < 0) continue;
      cells[static_cast<std::size_t>(next[static_cast<std::size_t>(record.a)]++)] = {record.b, line, record.value};
      if (neighbours && record.b != record.a) {
        cells[static_cast<std::size_t>(next[static_cast<std::size_t>(record.b)]++)] = {record.a, line, record.value};
      }
    }
  });
  counts.clear();
  counts.shrink_to_fit();

  // Step 4.
  std::vector<std::int64_t> lengths(rowCount, 0);
  // Per thread, the earliest line that gives a listed pair again (with
  // another value, for a neighbour list) and the line that gave it first.
  struct TPairFault {
    int line = kNoLine;
    int earlier = 0;
  };
  std::vector<TPairFault> pairFaults(static_cast<std::size_t>(threads));
  ParallelFor(static_cast<std::size_t>(threads), threads, [&](std::size_t part) {
    const int t = static_cast<int>(part);
    TPairFault& pairFault = pairFaults[static_cast<std::size_t>(t)];
    const std::size_t firstRow = rowCount * static_cast<std::size_t>(t) / static_cast<std::size_t>(threads);
    const std::size_t lastRow = rowCount * static_cast<std::size_t>(t + 1) / static_cast<std::size_t>(threads);
    auto before = [](const TCell& x, const TCell& y) {
      return x.column != y.column ? x.column < y.column : x.line < y.line;
    };
    for (std::size_t row = firstRow; row < lastRow; ++row) {
      TCell* begin = cells.data() + rowStarts[row];
      TCell* end = cells.data() + rowStarts[row + 1];
      if (!std::is_sorted(begin, end, before)) std::sort(begin, end, before);
      TCell* out = begin;
      for (TCell* group = begin; group != end;) {
        TCell* groupEnd = group + 1;
        while (groupEnd != end && groupEnd->column == group->column) ++groupEnd;
        // An unlisted diagonal sorts first and gives way to a listed one.
        TCell* listed = group->line == kUnlistedLine && groupEnd - group > 1 ? group + 1 : group;
        for (TCell* other = listed + 1; other != groupEnd; ++other) {
          if (!neighbours || other->value != listed->value) {
            if (other->line < pairFault.line) pairFault = {other->line, listed->line};
            break;
          }
        }
        *out++ = *listed;
        group = groupEnd;
      }
      lengths[row] = out - begin;
    }
  });
  for (const TPairFault& pairFault : pairFaults) {
    if (pairFault.line >= fault.line) continue;
    const TRecord& record = records[static_cast<std::size_t>(pairFault.line)];
    const int earlier = pairFault.earlier;
    const std::string where = place(pairFault.line);
    if (neighbours) {
      fault.Offer(pairFault.line, where + "The pair " + QuotedForMessage(rowNames[record.a]) + " and " +
                                      QuotedForMessage(rowNames[record.b]) + " was given another similarity at line " +
                                      std::to_string(headerNumber + 1 + earlier) + ".");
    } else {
      fault.Offer(pairFault.line, where + "The user " + QuotedForMessage(rowNames[record.a]) + " rated the item " +
                                      QuotedForMessage(columnNames[record.b]) + " already at line " +
                                      std::to_string(headerNumber + 1 + earlier) + ".");
    }
  }
  records.clear();
  records.shrink_to_fit();
  if (fault.line != kNoLine) throw Exception(fault.message);

  // The merged rows, without the gaps that merged cells left.
  std::size_t total = 0;
  for (std::size_t row = 0; row < rowCount; ++row) total += static_cast<std::size_t>(lengths[row]);
  columns.resize(total);
  values.resize(total);
  std::size_t kept = 0;
  for (std::size_t row = 0; row < rowCount; ++row) {
    const std::size_t begin = static_cast<std::size_t>(rowStarts[row]);
    const std::size_t length = static_cast<std::size_t>(lengths[row]);
    rowStarts[row] = static_cast<std::int64_t>(kept);
    for (std::size_t k = begin; k < begin + length; ++k, ++kept) {
      columns[kept] = cells[k].column;
      values[kept] = cells[k].value;
    }
  }
  rowStarts[rowCount] = static_cast<std::int64_t>(kept);
}

std::int64_t TListTable::FindCell(int row, int column) const {
  const std::span<const std::int32_t> columnsOfRow = Columns(row);
  auto found = std::lower_bound(columnsOfRow.begin(), columnsOfRow.end(), column);
  if (found == columnsOfRow.end() || *found != column) return -1;
  return static_cast<std::int64_t>(FirstCell(row) + static_cast<std::size_t>(found - columnsOfRow.begin()));
}

void TListTable::ReleaseValues() {
  values.clear();
  values.shrink_to_fit();
  transposedStarts.clear();
  transposedStarts.shrink_to_fit();
  transposedRows.clear();
  transposedRows.shrink_to_fit();
}

const std::vector<std::int64_t>& TListTable::TransposedStarts() const {
  if (transposedStarts.empty()) {
    const std::size_t columnCount = static_cast<std::size_t>(ColumnCount());
    transposedStarts.assign(columnCount + 1, 0);
    for (std::int32_t column : columns) ++transposedStarts[static_cast<std::size_t>(column) + 1];
    for (std::size_t c = 0; c < columnCount; ++c) transposedStarts[c + 1] += transposedStarts[c];
    std::vector<std::int64_t> next(transposedStarts.begin(), transposedStarts.end() - 1);
    transposedRows.resize(columns.size());
    for (int row = 0; row < RowCount(); ++row) {
      for (std::int32_t column : Columns(row)) {
        transposedRows[static_cast<std::size_t>(next[static_cast<std::size_t>(column)]++)] = row;
      }
    }
  }
  return transposedStarts;
}

const std::vector<std::int32_t>& TListTable::TransposedRows() const {
  (void)TransposedStarts();
  return transposedRows;
}

void TListTable::ThrowMissingName(bool rowMissing, std::string_view rowName, std::string_view columnName) const {
  const std::string where =
      sourceName + (rowMissing ? ": row \"" : ": column \"") + std::string(rowMissing ? rowName : columnName) + "\": ";
  try {
    ThrowListIndexError(-1, rowMissing ? RowCount() : ColumnCount());
  } catch (const EListError&) {
    RethrowWithPlace(std::current_exception(), where);
  }
}

std::size_t TListTable::CellStorageBytes() const {
  return columns.capacity() * sizeof(std::int32_t) + values.capacity() * sizeof(double) +
         rowStarts.capacity() * sizeof(std::int64_t) + transposedStarts.capacity() * sizeof(std::int64_t) +
         transposedRows.capacity() * sizeof(std::int32_t);
}
