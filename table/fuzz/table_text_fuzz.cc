// Fuzz target for the table text reader and the number conversion.
//
// The first byte picks the decimal separator and the lead-byte rule; the
// rest is a table text. Each input is checked three ways:
//   - the fast reader builds the same table (or raises the same error) as
//     the plain reading of the rules (ReadByTheRules), on one thread and on
//     three;
//   - every table built keeps the table's invariants: as many names as rows
//     and columns, names unique ignoring case, every cell readable through
//     each access path and consistent between them;
//   - every line, taken as one number text, converts as an independent
//     reading of the syntax and strtod in the "C" locale say it must.
// Then rows and columns named by the input are deleted, rows are ranked (in
// full against the ranking's steps run as its header gives them, and for
// their head and cut) and cut as the similarity loader does, and the
// invariants are checked again. Last, the reading that skips the fields
// left of the diagonal is checked against the full reading, and so is a
// reading through a sink (TReadRowSink) at a floor that the first byte
// picks, fixed or right at a value of the text: the sink must be handed
// every row's availability and exactly its cells not below the floor, and
// a sink that stops the reading must leave the full reading's table or
// error.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/decimal_separator.h"
#include "platform/exceptions.h"
#include "platform/multibyte.h"
#include "platform/text_list.h"
#include "table/TZelkPrimitiveTable.h"
#include "table/number_text.h"
#include "table/ranking.h"
#include "table/ranking_test_util.h"
#include "table/table_test_util.h"

namespace {

void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "invariant broken: %s\n%s\n", what, detail.c_str());
  std::abort();
}

void CheckInvariants(const TZelkPrimitiveTable& table) {
  const TZelkNameList& rows = table.RowNames();
  const TZelkNameList& columns = table.ColumnNames();
  if (rows.Count() != table.RowCount()) Fail("row names and rows", "");
  if (columns.Count() != table.ColumnCount()) Fail("column names and columns", "");
  // IndexOf yields the highest matching position, so every name finding
  // itself means no two names match.
  for (int i = 0; i < rows.Count(); ++i) {
    if (rows.IndexOf(rows[i]) != i) Fail("row names unique", std::string(rows[i]));
  }
  for (int i = 0; i < columns.Count(); ++i) {
    if (columns.IndexOf(columns[i]) != i) Fail("column names unique", std::string(columns[i]));
  }
  std::vector<double> values(static_cast<std::size_t>(table.ColumnCount()));
  std::vector<std::uint8_t> available(values.size());
  for (int row = 0; row < table.RowCount(); ++row) {
    table.ReadRow(row, values.data(), available.data());
    int count = 0;
    for (int column = 0; column < table.ColumnCount(); ++column) {
      bool isAvailable = table.IsAvailable(row, column);
      if (isAvailable != (available[static_cast<std::size_t>(column)] != 0) ||
          isAvailable != table.FastIsAvailable(row, column)) {
        Fail("availability paths agree", "");
      }
      if (isAvailable) {
        double value = table.GetValue(row, column);
        if (std::memcmp(&value, &values[static_cast<std::size_t>(column)], sizeof value) != 0) {
          Fail("value paths agree", "");
        }
        ++count;
      }
    }
    if (count != table.CountAvailableInRow(row)) Fail("available count", "");
  }
}

// An independent reading of the number syntax: the text strtod must see, or
// nullopt when the syntax refuses the text.
std::optional<std::string> StrtodForm(const std::string& text, char separator) {
  std::size_t i = 0, n = text.size();
  while (i < n && text[i] == ' ') ++i;
  std::string form;
  if (i < n && (text[i] == '+' || text[i] == '-')) form += text[i++];
  std::string integer, fraction;
  while (i < n && text[i] >= '0' && text[i] <= '9') integer += text[i++];
  bool hasSeparator = i < n && (text[i] == separator || text[i] == '.');
  if (hasSeparator) {
    ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') fraction += text[i++];
  }
  if (integer.empty() && !hasSeparator) return std::nullopt;
  form += (integer.empty() ? "0" : integer) + "." + fraction + "0";
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    std::string sign;
    if (i < n && (text[i] == '+' || text[i] == '-')) sign = text[i++];
    long exponent = 0;
    std::string digits;
    while (i < n && text[i] >= '0' && text[i] <= '9' && exponent < 500) {
      exponent = exponent * 10 + (text[i] - '0');
      digits += text[i++];
    }
    if (!digits.empty()) form += "e" + sign + digits;
  }
  while (i < n && text[i] == ' ') ++i;
  if (i != n) return std::nullopt;
  return form;
}

void CheckNumber(const std::string& text, char separator, locale_t cLocale) {
  std::optional<double> actual = ParseNumberText(text, separator);
  std::optional<std::string> form = StrtodForm(text, separator);
  if (!form) {
    if (actual) Fail("number refused by the syntax", text);
    return;
  }
  errno = 0;
  double expected = strtod_l(form->c_str(), nullptr, cLocale);
  bool overflow = errno == ERANGE && std::isinf(expected);
  if (overflow != !actual.has_value()) Fail("number range", text);
  if (actual && std::memcmp(&*actual, &expected, sizeof expected) != 0) Fail("number value", text);
}

void CheckRanking(TZelkPrimitiveTable& table, int row, const TZelkCellList& list) {
  // The header's steps on the row's available values, in column order.
  std::vector<double> values;
  std::vector<int> availableColumns;
  for (int column = 0; column < table.ColumnCount(); ++column) {
    if (!table.IsAvailable(row, column)) continue;
    values.push_back(table.GetValue(row, column));
    availableColumns.push_back(column);
  }
  std::vector<int> expected;
  for (int position : ReferenceRanking(values, TRankingPart::Whole())) {
    expected.push_back(availableColumns[static_cast<std::size_t>(position)]);
  }
  std::vector<int> actual;
  for (const TZelkCellRef& cell : list) {
    for (int column = 0; column < table.ColumnCount(); ++column) {
      if (cell == table.GetCell(row, column)) actual.push_back(column);
    }
  }
  if (actual != expected) Fail("ranked list order", "");
}

// The parts of one ranking, over the values of a ranked list and their
// positions in it: the head of three holds the whole ranking's first three
// entries in its order, the cut at three the same entries in some order.
void CheckRankingParts(const TZelkCellList& list) {
  struct TEntry {
    double value;
    std::size_t position;
  };
  std::vector<TEntry> whole;
  for (std::size_t k = 0; k < list.size(); ++k) whole.push_back({list[k].GetValue(), k});
  auto valueOf = [](const TEntry& entry) { return entry.value; };
  std::vector<TEntry> head = whole;
  std::vector<TEntry> cut = whole;
  Rank(std::span<TEntry>(whole), valueOf);
  Rank(std::span<TEntry>(head), valueOf, TRankingPart::Head(3));
  Rank(std::span<TEntry>(cut), valueOf, TRankingPart::Cut(3));
  std::vector<std::size_t> wholeHead, cutHead;
  for (std::size_t k = 0; k < 3 && k < whole.size(); ++k) {
    if (head[k].position != whole[k].position) Fail("ranked head", "");
    wholeHead.push_back(whole[k].position);
    cutHead.push_back(cut[k].position);
  }
  std::sort(wholeHead.begin(), wholeHead.end());
  std::sort(cutHead.begin(), cutHead.end());
  if (wholeHead != cutHead) Fail("ranked cut", "");
}

// What a sink at floor must be handed for each row of table, the full
// reading of the same text: every cell's availability, and from the row's
// first read column on the cells whose value is not below floor, with the
// very doubles of the table, and whether any value there is a NaN or beyond
// 1e6 in magnitude.
void CheckSinkRows(const TZelkPrimitiveTable& table, const TRecordingSink& sink) {
  if (static_cast<int>(sink.rows.size()) != table.RowCount() || sink.columns != table.ColumnCount()) {
    Fail("sink sees the table's shape", "");
  }
  for (int row = 0; row < table.RowCount(); ++row) {
    const TRecordingSink::TRow& read = sink.rows[static_cast<std::size_t>(row)];
    if (!read.taken) Fail("sink handed every row", std::to_string(row));
    if (read.firstColumn != std::min(row, table.ColumnCount())) Fail("sink's first read column", "");
    std::vector<TReadCell> expected;
    bool unsafe = false;
    for (int column = 0; column < table.ColumnCount(); ++column) {
      const bool available = table.IsAvailable(row, column);
      if (available != (read.available[static_cast<std::size_t>(column)] != 0)) {
        Fail("sink's availability", std::to_string(row) + "," + std::to_string(column));
      }
      if (!available || column < read.firstColumn) continue;
      const double value = table.GetValue(row, column);
      if (!(std::fabs(value) <= 1e6)) unsafe = true;
      if (!(value < sink.floor)) expected.push_back({value, column});
    }
    if (unsafe != read.unsafe) Fail("sink's unsafe flag", std::to_string(row));
    if (expected.size() != read.cells.size()) Fail("sink's cells at its floor", std::to_string(row));
    for (std::size_t k = 0; k < expected.size(); ++k) {
      if (expected[k].column != read.cells[k].column ||
          std::memcmp(&expected[k].value, &read.cells[k].value, sizeof(double)) != 0) {
        Fail("sink's cell values", std::to_string(row));
      }
    }
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (size == 0) return 0;
  const char separator = (data[0] & 1) ? ',' : '.';
  SetDecimalSeparator(separator);
  SetLeadByteRule((data[0] & 2) ? TLeadByteRule::kShiftJis : TLeadByteRule::kNone);
  TTextList text;
  text.SetText(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  std::vector<std::string> lines;
  for (int i = 0; i < text.Count(); ++i) lines.emplace_back(text[i]);

  for (const std::string& line : lines) {
    if (line.size() <= 4096) CheckNumber(line, separator, cLocale);
  }

  std::string expected;
  try {
    expected = ReadByTheRules(lines);
  } catch (const Exception& error) {
    expected = std::string("error: ") + error.what();
  }
  try {
    TZelkPrimitiveTable threaded(text, 3);
    std::string actual = DumpTable(threaded);
    if (actual != expected) Fail("threaded reader agrees with the rules", actual + "\n----\n" + expected);
  } catch (const Exception& error) {
    if (expected != std::string("error: ") + error.what()) Fail("same error on three threads", error.what());
  }
  try {
    TZelkPrimitiveTable table(text, 1);
    std::string actual = DumpTable(table);
    if (actual != expected) Fail("reader agrees with the rules", actual + "\n----\n" + expected);
    CheckInvariants(table);

    // Delete what the last line names, as node selection does, then rank
    // and cut every row as the similarity loader does.
    if (!lines.empty()) {
      std::vector<std::string> fields;
      table.SplitLine(lines.back(), fields);
      for (const std::string& name : fields) {
        if (table.RowNames().IndexOf(name) >= 0) table.DeleteRowByName(name);
        if (table.ColumnNames().IndexOf(name) >= 0) table.DeleteColumnByName(name);
      }
    }
    TZelkCellList list;
    for (int row = 0; row < table.RowCount(); ++row) {
      table.GetRankedRowCells(row, list);
      if (table.ColumnCount() <= 64) CheckRanking(table, row, list);
      CheckRankingParts(list);
      for (std::size_t k = 2; k < list.size(); ++k) list[k].SetValue(-1.0);
    }
    CheckInvariants(table);
  } catch (const Exception& error) {
    if (expected != std::string("error: ") + error.what()) Fail("same error", error.what());
  }

  // The reading that finds the fields left of the diagonal without
  // converting them, against the full reading with each such cell whose
  // field is present made an available 0.0; the same error otherwise.
  const TTextSource source{"fuzz.csv", 1};
  std::string full;
  try {
    TZelkPrimitiveTable table(text, source);
    std::vector<std::string> fields;
    for (int row = 0; row < table.RowCount(); ++row) {
      fields.clear();
      table.SplitLine(lines[static_cast<std::size_t>(row) + 1], fields);
      const int present = static_cast<int>(fields.size()) - 1;
      for (int column = 0; column < std::min({row, present, table.ColumnCount()}); ++column) {
        table.SetValue(row, column, 0.0);
      }
    }
    full = DumpTable(table);
  } catch (const Exception& error) {
    full = std::string("error: ") + error.what();
  }
  std::string skipped;
  // A value of the text, for a floor that sits right at one.
  double valueNearFloor = 0.6;
  try {
    const TZelkPrimitiveTable table(text, source, [](int) { return true; });
    skipped = DumpTable(table);
    const int last = table.RowCount() - 1;
    for (int column = std::max(last, 0); column < table.ColumnCount() && last >= 0; ++column) {
      if (table.IsAvailable(last, column)) {
        valueNearFloor = table.GetValue(last, column);
        break;
      }
    }
  } catch (const Exception& error) {
    skipped = std::string("error: ") + error.what();
  }
  if (skipped != full) Fail("skipped fields left of the diagonal", skipped + "\n----\n" + full);

  // A sink's reading hands over the cells at its floor as the full reading
  // reads them, and raises the same error; one that stops the reading
  // leaves the table of the full reading.
  // Fixed floors, or one at, just above or just below a value of the text
  // (the first available one of the last row from its diagonal on).
  constexpr double kFloors[] = {0.5999, 0.0, -0.9901, 1.0, 1e6, -5.0, 0.14990, 12.5};
  constexpr double kNearOffsets[] = {0.0, 1e-9, -1e-9, 1e-4, -1e-4, 0.004, -0.004, 0.011};
  const int floorChoice = (data[0] >> 2) & 7;
  const double floor = (data[0] & 0x80) != 0 ? kFloors[floorChoice] : valueNearFloor + kNearOffsets[floorChoice];
  const int stopAt = ((data[0] >> 5) & 3) == 0 ? -1 : ((data[0] >> 5) & 3) - 1;
  TRecordingSink sink(floor, stopAt);
  std::string sunk;
  try {
    TZelkPrimitiveTable table(
        text, source, [](int) { return true; }, sink);
    const bool stopped = stopAt >= 0 && stopAt < table.RowCount();
    if (stopped) {
      sunk = DumpTable(table);
    } else if (skipped.rfind("error: ", 0) == 0) {
      sunk = "no error";
    } else {
      CheckSinkRows(TZelkPrimitiveTable(text, source, [](int) { return true; }), sink);
      sunk = skipped;
    }
  } catch (const Exception& error) {
    sunk = std::string("error: ") + error.what();
  }
  if (sunk != skipped) Fail("a sink's reading agrees with the full reading", sunk + "\n----\n" + skipped);

  ResetDecimalSeparator();
  ResetLeadByteRule();
  return 0;
}
