#include "table/TZelkPrimitiveTable.h"

#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
#include <thread>
#include <typeinfo>
#include <utility>

#include "platform/decimal_separator.h"
#include "platform/exceptions.h"
#include "table/number_scan.h"
#include "table/number_text.h"
#include "toolkit/TZelkToolkit.h"

namespace {

constexpr double kRankingTolerance = 0.000001;

// The last position to sort when the whole list is wanted.
constexpr int kWholeList = std::numeric_limits<int>::max();

int WordsFor(int slots) { return (slots + 63) / 64; }

// For each byte of availability bits, the eight bytes 0 or 1 that ReadRow
// writes for it, lowest bit first (in memory order on a little-endian
// machine).
constexpr std::array<std::uint64_t, 256> MakeBitsAsBytes() {
  std::array<std::uint64_t, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    for (unsigned bit = 0; bit < 8; ++bit) {
      if ((byte >> bit) & 1U) table[byte] |= std::uint64_t{1} << (8 * bit);
    }
  }
  return table;
}
constexpr std::array<std::uint64_t, 256> kBitsAsBytes = MakeBitsAsBytes();
static_assert(std::endian::native == std::endian::little, "kBitsAsBytes is laid out for little-endian bytes");

// Grows a vector's capacity geometrically ahead of one more element, so the
// push_back that follows cannot throw.
template <typename TVector>
void ReserveOneMore(TVector& vector) {
  if (vector.size() == vector.capacity()) vector.reserve(vector.capacity() * 2 + 16);
}

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads one field of a line by the splitting rules, starting at p; leaves
// the field's bytes in field and returns where it ended: at the comma that
// closes it, or at end.
const char* ReadField(const char* p, const char* end, std::string& field) {
  field.clear();
  bool quoted = false;
  for (; p < end; ++p) {
    char c = *p;
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (!quoted) {
      if (c == ',') break;
      if (IsBlank(c)) continue;
    }
    field.push_back(c);
  }
  return p;
}

int LineCount(const TTextList& lines) { return lines.Count(); }
int LineCount(const std::vector<std::string>& lines) { return static_cast<int>(lines.size()); }
std::string_view LineAt(const TTextList& lines, int index) { return lines[index]; }
std::string_view LineAt(const std::vector<std::string>& lines, int index) {
  return lines[static_cast<std::size_t>(index)];
}

[[noreturn]] void ThrowDuplicate(const char* kind, std::string_view name) {
  throw Exception(std::string("The ") + kind + " named \"" + std::string(name) +
                  "\" was already existing.");
}

[[noreturn]] void ThrowMissing(const char* kind, std::string_view name) {
  throw Exception(std::string("The ") + kind + " named \"" + std::string(name) +
                  "\" was not existing.");
}

// The quicksort of the ranked lists, step for step (see the class comment):
// the pivot is the handle first found at the middle and stays that cell; the
// left part recurses, the right part continues in this call. Positions above
// lastNeeded are left unsorted: a range once partitioned is never touched
// from outside again, so skipping a range that lies wholly above lastNeeded
// leaves every position up to lastNeeded exactly as the full sort does.
template <typename TCompare>
void QuickSort(TZelkCellRef* list, int left, int right, int lastNeeded, const TCompare& compare) {
  int i;
  do {
    i = left;
    int j = right;
    const TZelkCellRef pivot = list[(left + right) / 2];
    do {
      while (compare(list[i], pivot) < 0) ++i;
      while (compare(list[j], pivot) > 0) --j;
      if (i <= j) {
        if (i != j) std::swap(list[i], list[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (left < j) QuickSort(list, left, j, lastNeeded, compare);
    left = i;
  } while (i < right && i <= lastNeeded);
}

}  // namespace

// ---- Index operations -------------------------------------------------------

int TZelkPrimitiveTable::RowCount() const { return rowNames.Count(); }

int TZelkPrimitiveTable::ColumnCount() const { return columnNames.Count(); }

double TZelkPrimitiveTable::GetValueByName(std::string_view rowName,
                                           std::string_view columnName) const {
  int column = ColumnNames().IndexOf(columnName);
  return GetValue(RowNames().IndexOf(rowName), column);
}

bool TZelkPrimitiveTable::IsAvailableByName(std::string_view rowName,
                                            std::string_view columnName) const {
  int column = ColumnNames().IndexOf(columnName);
  return IsAvailable(RowNames().IndexOf(rowName), column);
}

double TZelkPrimitiveTable::GetValue(int row, int column) const {
  return GetCell(row, column).GetValue();
}

bool TZelkPrimitiveTable::IsAvailable(int row, int column) const {
  return GetCell(row, column).IsAvailable();
}

void TZelkPrimitiveTable::SetValueByName(std::string_view rowName, std::string_view columnName,
                                         double value) {
  int column = ColumnNames().IndexOf(columnName);
  SetValue(RowNames().IndexOf(rowName), column, value);
}

void TZelkPrimitiveTable::SetValue(int row, int column, double value) {
  GetCell(row, column).SetValue(value);
}

void TZelkPrimitiveTable::ClearByName(std::string_view rowName, std::string_view columnName) {
  int column = ColumnNames().IndexOf(columnName);
  Clear(RowNames().IndexOf(rowName), column);
}

void TZelkPrimitiveTable::Clear(int row, int column) { GetCell(row, column).SetAvailable(false); }

TZelkCellRef TZelkPrimitiveTable::GetCellByName(std::string_view rowName,
                                                std::string_view columnName) {
  int column = ColumnNames().IndexOf(columnName);
  return GetCell(RowNames().IndexOf(rowName), column);
}

TZelkConstCellRef TZelkPrimitiveTable::GetCellByName(std::string_view rowName,
                                                     std::string_view columnName) const {
  int column = ColumnNames().IndexOf(columnName);
  return GetCell(RowNames().IndexOf(rowName), column);
}

TZelkCellRef TZelkPrimitiveTable::GetCell(int row, int column) {
  CheckRow(row);
  CheckColumn(column);
  return TZelkCellRef(this, rowSlots[static_cast<std::size_t>(row)],
                      columnSlots[static_cast<std::size_t>(column)]);
}

TZelkConstCellRef TZelkPrimitiveTable::GetCell(int row, int column) const {
  CheckRow(row);
  CheckColumn(column);
  return TZelkConstCellRef(this, rowSlots[static_cast<std::size_t>(row)],
                           columnSlots[static_cast<std::size_t>(column)]);
}

void TZelkPrimitiveTable::PutCellByName(std::string_view rowName, std::string_view columnName,
                                        std::unique_ptr<TZelkCell> cell) {
  int column = ColumnNames().IndexOf(columnName);
  PutCell(RowNames().IndexOf(rowName), column, std::move(cell));
}

void TZelkPrimitiveTable::PutCell(int row, int column, std::unique_ptr<TZelkCell> cell) {
  TZelkCellRef target = GetCell(row, column);
  if (cell) target.Assign(*cell);
}

void TZelkPrimitiveTable::PutCell(int row, int column, const TZelkConstCellRef& cell) {
  GetCell(row, column).Assign(cell);
}

const TZelkNameList& TZelkPrimitiveTable::RowNames() const { return rowNames; }

const TZelkNameList& TZelkPrimitiveTable::ColumnNames() const { return columnNames; }

// ---- Construction -----------------------------------------------------------

TZelkPrimitiveTable::TZelkPrimitiveTable() = default;

TZelkPrimitiveTable::TZelkPrimitiveTable(const std::vector<std::string>& rowNamesToAdd,
                                         const std::vector<std::string>& columnNamesToAdd) {
  for (const std::string& name : columnNamesToAdd) TZelkPrimitiveTable::AddColumn(name);
  ReserveRows(static_cast<int>(rowNamesToAdd.size()));
  for (const std::string& name : rowNamesToAdd) TZelkPrimitiveTable::AddRow(name);
}

TZelkPrimitiveTable::TZelkPrimitiveTable(const TTextList& lines) { ReadText(lines, 0); }

TZelkPrimitiveTable::TZelkPrimitiveTable(const std::vector<std::string>& lines) {
  ReadText(lines, 0);
}

TZelkPrimitiveTable::TZelkPrimitiveTable(const TTextList& lines, int threadCount) {
  ReadText(lines, threadCount);
}

TZelkPrimitiveTable::TZelkPrimitiveTable(const std::vector<std::string>& lines, int threadCount) {
  ReadText(lines, threadCount);
}

TZelkPrimitiveTable::~TZelkPrimitiveTable() = default;

namespace {

// Text per reading thread when the count is chosen: below it a thread costs
// more to start than it saves.
constexpr std::size_t kBytesPerReadThread = std::size_t{1} << 20;

// Reads the value fields of one row line, from the comma after its name at
// p (or end) up to end, into the row's stride values, which it first sets to
// 0.0, and its availability bits, which must be clear. Throws EListError for
// a non-empty field beyond the last column.
void ReadValueFields(const char* p, const char* end, double* rowValues, std::uint64_t* rowBits,
                     int stride, int columnCount, int inPlaceSeparator, char decimalSeparator,
                     std::string& field) {
  std::fill_n(rowValues, stride, 0.0);
  int column = 0;
  while (p != end) {
    ++p;  // past the comma that ended the previous field
    if (p == end || *p == ',') {  // an empty field
      ++column;
      continue;
    }
    double value = 0.0;
    bool isNumber = ScanPlainDecimal(p, end, inPlaceSeparator, value);
    if (!isNumber) {
      TNumberScan scan = ScanNumber(p, end, inPlaceSeparator);
      if (scan.stop == end || *scan.stop == ',') {
        // The scan took the whole field, so its verdict is the field's.
        p = scan.stop;
        value = scan.value;
        isNumber = scan.isNumber;
      } else {
        p = ReadField(p, end, field);
        if (field.empty()) {
          ++column;
          continue;
        }
        std::optional<double> number = ParseNumberText(field, decimalSeparator);
        value = number.value_or(0.0);
        isNumber = number.has_value();
      }
    }
    // The cell is fetched before its field counts as a number, so a stray
    // field beyond the last column fails whatever it holds.
    if (column >= columnCount) ThrowListIndexError(column, columnCount);
    if (isNumber) {
      rowValues[column] = value;
      rowBits[column / 64] |= std::uint64_t{1} << (column % 64);
    }
    ++column;
  }
}

// The processors this process may run on: a run pinned to one core reads
// on one thread.
std::size_t UsableProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
  return std::max(1U, std::thread::hardware_concurrency());
}

// How many threads read rowCount rows of textBytes bytes: requested when it
// is positive, otherwise one per kBytesPerReadThread up to the usable
// processors; never more than the rows, never fewer than one.
int ReadThreadCount(int requested, std::size_t textBytes, int rowCount) {
  std::size_t threads = static_cast<std::size_t>(std::max(requested, 0));
  if (threads == 0) threads = std::min(UsableProcessors(), textBytes / kBytesPerReadThread + 1);
  return static_cast<int>(std::max<std::size_t>(1, std::min<std::size_t>(threads, static_cast<std::size_t>(rowCount))));
}

// The first error a reading thread met: its row and what it raised.
struct TReadFailure {
  int row = std::numeric_limits<int>::max();
  std::exception_ptr error;
};

}  // namespace

// The reader runs the splitting rules and the number syntax in one pass over
// each line. The common field, an unquoted number without blanks that ends
// at a comma or at the line's end, is converted in place; any other field is
// gathered by ReadField and converted by ParseNumberText, which gives the
// same result the general rules give. Columns come first, so the row stride
// is exact, and the rows are reserved up front.
//
// Rows are added first, on this thread and in line order, with AddRow's
// duplicate check; their values are left unset. Then the value fields of
// all rows are read, by one or more threads that take runs of rows from a
// shared counter; each row is written by one thread only, which also first
// touches its memory. A thread that meets an error keeps it with its row
// and stops. So the first error in line order is the one the sequential
// reading raises: a failed row before the first duplicate name, else the
// duplicate.
template <typename TLines>
void TZelkPrimitiveTable::ReadText(const TLines& lines, int threadCount) {
  const int lineCount = LineCount(lines);
  if (lineCount == 0) return;
  const char decimalSeparator = DecimalSeparator();
  // A comma outside quotes always ends a field, so in place it never acts as
  // the separator; a quoted "1,5" goes the general way.
  const int inPlaceSeparator =
      decimalSeparator == ',' ? -1 : static_cast<unsigned char>(decimalSeparator);
  std::string field;

  std::string_view header = LineAt(lines, 0);
  const char* end = header.data() + header.size();
  const char* p = ReadField(header.data(), end, field);  // the corner field
  while (p != end) {
    p = ReadField(p + 1, end, field);
    TZelkPrimitiveTable::AddColumn(field);
  }
  const int columnCount = ColumnCount();
  ReserveRows(lineCount - 1);

  std::vector<const char*> valueFields;  // where each row's fields after its name begin
  valueFields.reserve(static_cast<std::size_t>(lineCount - 1));
  std::exception_ptr duplicateError;  // what adding the first row that failed raised
  std::size_t textBytes = 0;
  for (int lineIndex = 1; lineIndex < lineCount; ++lineIndex) {
    std::string_view line = LineAt(lines, lineIndex);
    p = line.data();
    end = p + line.size();
    textBytes += line.size();
    const char* nameEnd = p;
    while (nameEnd < end && *nameEnd != ',' && *nameEnd != '"' && !IsBlank(*nameEnd)) ++nameEnd;
    try {
      if (nameEnd == end || *nameEnd == ',') {
        AppendRow(std::string_view(p, static_cast<std::size_t>(nameEnd - p)), false);
        p = nameEnd;
      } else {
        p = ReadField(p, end, field);
        AppendRow(field, false);
      }
    } catch (...) {
      duplicateError = std::current_exception();
      break;
    }
    valueFields.push_back(p);
  }

  // A table being read has its columns in slots 0, 1, ... and no deleted
  // ones, so column j lives in slot j.
  const int rowCount = static_cast<int>(valueFields.size());
  const int threads = ReadThreadCount(threadCount, textBytes, rowCount);
  const int rowsPerTake = std::max(1, rowCount / (threads * 16));
  std::atomic<int> nextRow{0};
  std::atomic<int> firstFailedRow{std::numeric_limits<int>::max()};
  auto readRows = [&](TReadFailure& failure) noexcept {
    std::string threadField;
    for (;;) {
      const int first = nextRow.fetch_add(rowsPerTake, std::memory_order_relaxed);
      // Rows after a failed one are never needed.
      if (first >= rowCount || first > firstFailedRow.load(std::memory_order_relaxed)) return;
      const int last = std::min(rowCount, first + rowsPerTake);
      for (int row = first; row < last; ++row) {
        std::string_view line = LineAt(lines, row + 1);
        const std::int32_t physicalRow = rowSlots[static_cast<std::size_t>(row)];
        try {
          ReadValueFields(valueFields[static_cast<std::size_t>(row)], line.data() + line.size(),
                          cellValues.data() + Slot(physicalRow, 0),
                          availableBits.data() + static_cast<std::size_t>(physicalRow) *
                                                     static_cast<std::size_t>(wordsPerRow),
                          stride, columnCount, inPlaceSeparator, decimalSeparator, threadField);
        } catch (...) {
          failure = {row, std::current_exception()};
          int seen = firstFailedRow.load(std::memory_order_relaxed);
          while (row < seen && !firstFailedRow.compare_exchange_weak(seen, row, std::memory_order_relaxed)) {
          }
          return;
        }
      }
    }
  };

  std::vector<TReadFailure> failures(static_cast<std::size_t>(threads));
  std::vector<std::thread> helpers;
  helpers.reserve(static_cast<std::size_t>(threads - 1));
  try {
    for (int t = 1; t < threads; ++t) helpers.emplace_back(readRows, std::ref(failures[static_cast<std::size_t>(t)]));
  } catch (...) {
    // A helper that cannot start leaves its share to the others: the rows
    // are taken from the shared counter all the same.
  }
  readRows(failures[0]);
  for (std::thread& helper : helpers) helper.join();

  const TReadFailure* firstFailure = &failures[0];
  for (const TReadFailure& failure : failures) {
    if (failure.row < firstFailure->row) firstFailure = &failure;
  }
  if (firstFailure->error) std::rethrow_exception(firstFailure->error);
  if (duplicateError) std::rethrow_exception(duplicateError);
}

// ---- Adding and deleting rows and columns -----------------------------------

void TZelkPrimitiveTable::DeleteRowByName(std::string_view name) {
  int row = RowNames().IndexOf(name);
  if (row < 0) ThrowMissing("row", name);
  DeleteRow(row);
}

void TZelkPrimitiveTable::DeleteRow(int row) {
  CheckRow(row);
  std::int32_t physicalRow = rowSlots[static_cast<std::size_t>(row)];
  rowNames.Delete(row);
  rowSlots.erase(rowSlots.begin() + row);
  ForgetAuxValuesOfRow(physicalRow);
  freeRowSlots.push_back(physicalRow);  // capacity reserved when the slot was made
}

void TZelkPrimitiveTable::DeleteColumnByName(std::string_view name) {
  int column = ColumnNames().IndexOf(name);
  if (column < 0) ThrowMissing("column", name);
  DeleteColumn(column);
}

void TZelkPrimitiveTable::DeleteColumn(int column) {
  CheckColumn(column);
  std::int32_t physicalColumn = columnSlots[static_cast<std::size_t>(column)];
  if (column != ColumnCount() - 1) columnSlotsInOrder = false;
  columnNames.Delete(column);
  columnSlots.erase(columnSlots.begin() + column);
  ForgetAuxValuesOfColumn(physicalColumn);
  freeColumnSlots.push_back(physicalColumn);  // capacity reserved when the slot was made
}

int TZelkPrimitiveTable::AddRow(std::string_view name) { return AppendRow(name, true); }

int TZelkPrimitiveTable::AppendRow(std::string_view name, bool clearValues) {
  if (RowNames().IndexOf(name) >= 0) ThrowDuplicate("row", name);
  ReserveOneMore(rowSlots);
  std::int32_t physicalRow = TakeRowSlot(clearValues);
  try {
    rowNames.Append(name);
  } catch (...) {
    freeRowSlots.push_back(physicalRow);
    throw;
  }
  rowSlots.push_back(physicalRow);
  return RowCount() - 1;
}

int TZelkPrimitiveTable::AddColumn(std::string_view name) {
  if (ColumnNames().IndexOf(name) >= 0) ThrowDuplicate("column", name);
  ReserveOneMore(columnSlots);
  std::int32_t physicalColumn = TakeColumnSlot();
  try {
    columnNames.Append(name);
  } catch (...) {
    freeColumnSlots.push_back(physicalColumn);
    throw;
  }
  if (physicalColumn != static_cast<std::int32_t>(columnSlots.size())) columnSlotsInOrder = false;
  columnSlots.push_back(physicalColumn);
  return ColumnCount() - 1;
}

// ---- Copying and merging ----------------------------------------------------

void TZelkPrimitiveTable::CopyFrom(const TZelkPrimitiveTable& other) {
  const TZelkNameList& otherColumns = other.ColumnNames();
  for (int i = 0; i < otherColumns.Count(); ++i) {
    if (i < ColumnCount()) {
      columnNames.Replace(i, otherColumns[i]);
    } else {
      AddColumn(otherColumns[i]);
    }
  }
  // The last column's name finds the last column, since a lookup yields the
  // highest matching position even while replaced names repeat one another.
  while (ColumnCount() > otherColumns.Count()) {
    DeleteColumnByName(std::string(ColumnNames()[ColumnCount() - 1]));
  }
  const TZelkNameList& otherRows = other.RowNames();
  for (int i = 0; i < otherRows.Count(); ++i) {
    if (i < RowCount()) {
      rowNames.Replace(i, otherRows[i]);
    } else {
      AddRow(otherRows[i]);
    }
  }
  while (RowCount() > otherRows.Count()) {
    DeleteRowByName(std::string(RowNames()[RowCount() - 1]));
  }
  for (int row = 0; row < RowCount(); ++row) {
    for (int column = 0; column < ColumnCount(); ++column) {
      GetCell(row, column).Assign(other.GetCell(row, column));
    }
  }
}

void TZelkPrimitiveTable::CopyTransposedFrom(const TZelkPrimitiveTable& other) {
  const TZelkNameList& otherRows = other.RowNames();
  for (int i = 0; i < otherRows.Count(); ++i) {
    if (i < ColumnCount()) {
      columnNames.Replace(i, otherRows[i]);
    } else {
      AddColumn(otherRows[i]);
    }
  }
  while (ColumnCount() > otherRows.Count()) {
    DeleteColumnByName(std::string(ColumnNames()[ColumnCount() - 1]));
  }
  const TZelkNameList& otherColumns = other.ColumnNames();
  for (int i = 0; i < otherColumns.Count(); ++i) {
    if (i < RowCount()) {
      rowNames.Replace(i, otherColumns[i]);
    } else {
      AddRow(otherColumns[i]);
    }
    for (int j = 0; j < ColumnCount(); ++j) GetCell(i, j).Assign(other.GetCell(j, i));
  }
  while (RowCount() > otherColumns.Count()) {
    DeleteRowByName(std::string(RowNames()[RowCount() - 1]));
  }
}

void TZelkPrimitiveTable::CopyCell(const TZelkPrimitiveTable& source, int sourceRow,
                                   int sourceColumn, int targetRow, int targetColumn) {
  TZelkConstCellRef cell = source.GetCell(sourceRow, sourceColumn);
  if (cell.IsAvailable()) {
    SetValue(targetRow, targetColumn, cell.GetValue());
  } else {
    Clear(targetRow, targetColumn);
  }
}

int TZelkPrimitiveTable::MergeRowFrom(const TZelkPrimitiveTable& other, int otherRow,
                                      bool addMissing) {
  std::string_view name = other.RowNames()[otherRow];
  int target = RowNames().IndexOf(name);
  if (target < 0) target = AddRow(name);
  for (int column = 0; column < other.ColumnCount(); ++column) {
    std::string_view crossing = other.ColumnNames()[column];
    int matched = ColumnNames().IndexOf(crossing);
    if (matched < 0) {
      if (!addMissing) continue;
      matched = AddColumn(crossing);
    }
    CopyCell(other, otherRow, column, target, matched);
  }
  return target;
}

int TZelkPrimitiveTable::MergeRowAsColumnFrom(const TZelkPrimitiveTable& other, int otherRow,
                                              bool addMissing) {
  std::string_view name = other.RowNames()[otherRow];
  int target = ColumnNames().IndexOf(name);
  if (target < 0) target = AddColumn(name);
  for (int column = 0; column < other.ColumnCount(); ++column) {
    std::string_view crossing = other.ColumnNames()[column];
    int matched = RowNames().IndexOf(crossing);
    if (matched < 0) {
      if (!addMissing) continue;
      matched = AddRow(crossing);
    }
    CopyCell(other, otherRow, column, matched, target);
  }
  return target;
}

int TZelkPrimitiveTable::MergeColumnFrom(const TZelkPrimitiveTable& other, int otherColumn,
                                         bool addMissing) {
  std::string_view name = other.ColumnNames()[otherColumn];
  int target = ColumnNames().IndexOf(name);
  if (target < 0) target = AddColumn(name);
  for (int row = 0; row < other.RowCount(); ++row) {
    std::string_view crossing = other.RowNames()[row];
    int matched = RowNames().IndexOf(crossing);
    if (matched < 0) {
      if (!addMissing) continue;
      matched = AddRow(crossing);
    }
    CopyCell(other, row, otherColumn, matched, target);
  }
  return target;
}

int TZelkPrimitiveTable::MergeColumnAsRowFrom(const TZelkPrimitiveTable& other, int otherColumn,
                                              bool addMissing) {
  std::string_view name = other.ColumnNames()[otherColumn];
  int target = RowNames().IndexOf(name);
  if (target < 0) target = AddRow(name);
  for (int row = 0; row < other.RowCount(); ++row) {
    std::string_view crossing = other.RowNames()[row];
    int matched = ColumnNames().IndexOf(crossing);
    if (matched < 0) {
      if (!addMissing) continue;
      matched = AddColumn(crossing);
    }
    CopyCell(other, row, otherColumn, target, matched);
  }
  return target;
}

// ---- Counts, ranked lists and value lists -----------------------------------

int TZelkPrimitiveTable::CountAvailableInRow(int row) const {
  CheckRow(row);
  std::int32_t physicalRow = rowSlots[static_cast<std::size_t>(row)];
  int count = 0;
  for (std::int32_t physicalColumn : columnSlots) count += IsSlotAvailable(physicalRow, physicalColumn);
  return count;
}

int TZelkPrimitiveTable::CountAvailableInColumn(int column) const {
  CheckColumn(column);
  std::int32_t physicalColumn = columnSlots[static_cast<std::size_t>(column)];
  int count = 0;
  for (std::int32_t physicalRow : rowSlots) count += IsSlotAvailable(physicalRow, physicalColumn);
  return count;
}

void TZelkPrimitiveTable::GetPairedRowCells(int firstRow, int secondRow, TZelkCellList& firstList,
                                            TZelkCellList& secondList) {
  firstList.clear();
  secondList.clear();
  CheckRow(firstRow);
  CheckRow(secondRow);
  std::int32_t first = rowSlots[static_cast<std::size_t>(firstRow)];
  std::int32_t second = rowSlots[static_cast<std::size_t>(secondRow)];
  for (std::int32_t physicalColumn : columnSlots) {
    if (IsSlotAvailable(first, physicalColumn) && IsSlotAvailable(second, physicalColumn)) {
      firstList.push_back(TZelkCellRef(this, first, physicalColumn));
      secondList.push_back(TZelkCellRef(this, second, physicalColumn));
    }
  }
  RankCells(firstList, kWholeList);
  RankCells(secondList, kWholeList);
}

void TZelkPrimitiveTable::GetRankedRowCells(int row, TZelkCellList& list) {
  RankRowHead(row, kWholeList, list);
}

void TZelkPrimitiveTable::RankRowHead(int row, int headCount, TZelkCellList& list) {
  list.clear();
  CheckRow(row);
  std::int32_t physicalRow = rowSlots[static_cast<std::size_t>(row)];
  list.reserve(columnSlots.size());
  for (std::int32_t physicalColumn : columnSlots) {
    if (IsSlotAvailable(physicalRow, physicalColumn)) {
      list.push_back(TZelkCellRef(this, physicalRow, physicalColumn));
    }
  }
  RankCells(list, headCount - 1);
}

void TZelkPrimitiveTable::GetRankedColumnCells(int column, TZelkCellList& list) {
  list.clear();
  CheckColumn(column);
  std::int32_t physicalColumn = columnSlots[static_cast<std::size_t>(column)];
  list.reserve(rowSlots.size());
  for (std::int32_t physicalRow : rowSlots) {
    if (IsSlotAvailable(physicalRow, physicalColumn)) {
      list.push_back(TZelkCellRef(this, physicalRow, physicalColumn));
    }
  }
  RankCells(list, kWholeList);
}

void TZelkPrimitiveTable::ClearAll() {
  // Free slots are reset when reused, so clearing every word is the same as
  // clearing every cell of the table.
  std::fill(availableBits.begin(), availableBits.end(), std::uint64_t{0});
}

void TZelkPrimitiveTable::GetRowValues(int row, std::vector<double>& values) const {
  CheckRow(row);
  std::int32_t physicalRow = rowSlots[static_cast<std::size_t>(row)];
  for (std::int32_t physicalColumn : columnSlots) {
    if (IsSlotAvailable(physicalRow, physicalColumn)) {
      values.push_back(cellValues[Slot(physicalRow, physicalColumn)]);
    }
  }
}

void TZelkPrimitiveTable::GetColumnValues(int column, std::vector<double>& values) const {
  CheckColumn(column);
  std::int32_t physicalColumn = columnSlots[static_cast<std::size_t>(column)];
  for (std::int32_t physicalRow : rowSlots) {
    if (IsSlotAvailable(physicalRow, physicalColumn)) {
      values.push_back(cellValues[Slot(physicalRow, physicalColumn)]);
    }
  }
}

void TZelkPrimitiveTable::SplitLine(std::string_view line, std::vector<std::string>& fields) const {
  const char* p = line.data();
  const char* end = p + line.size();
  std::string field;
  for (;;) {
    p = ReadField(p, end, field);
    fields.push_back(field);
    if (p == end) break;
    ++p;
  }
}

// ---- Whole-row access -------------------------------------------------------

void TZelkPrimitiveTable::ReadRow(int row, double* values, std::uint8_t* available) const {
  CheckRow(row);
  std::int32_t physicalRow = rowSlots[static_cast<std::size_t>(row)];
  const int columnCount = ColumnCount();
  if (values != nullptr) {
    const double* stored = cellValues.data() + Slot(physicalRow, 0);
    if (columnSlotsInOrder) {
      if (columnCount > 0) std::memcpy(values, stored, sizeof(double) * static_cast<std::size_t>(columnCount));
    } else {
      for (int column = 0; column < columnCount; ++column) {
        values[column] = stored[columnSlots[static_cast<std::size_t>(column)]];
      }
    }
  }
  if (available != nullptr) {
    const std::uint64_t* bits =
        availableBits.data() + static_cast<std::size_t>(physicalRow) * static_cast<std::size_t>(wordsPerRow);
    int column = 0;
    if (columnSlotsInOrder) {
      // Eight bits at a time, each spread to its byte through the table.
      for (; column + 8 <= columnCount; column += 8) {
        unsigned byte = static_cast<unsigned>(bits[column / 64] >> (column % 64)) & 0xFFU;
        std::memcpy(available + column, &kBitsAsBytes[byte], 8);
      }
    }
    for (; column < columnCount; ++column) {
      std::int32_t slot = columnSlotsInOrder ? column : columnSlots[static_cast<std::size_t>(column)];
      available[column] = static_cast<std::uint8_t>((bits[slot / 64] >> (slot % 64)) & 1U);
    }
  }
}

void TZelkPrimitiveTable::WriteRow(int row, const double* values) {
  CheckRow(row);
  std::int32_t physicalRow = rowSlots[static_cast<std::size_t>(row)];
  const int columnCount = ColumnCount();
  double* stored = cellValues.data() + Slot(physicalRow, 0);
  std::uint64_t* bits =
      availableBits.data() + static_cast<std::size_t>(physicalRow) * static_cast<std::size_t>(wordsPerRow);
  if (columnSlotsInOrder) {
    if (columnCount > 0) std::memcpy(stored, values, sizeof(double) * static_cast<std::size_t>(columnCount));
    int fullWords = columnCount / 64;
    for (int word = 0; word < fullWords; ++word) bits[word] = ~std::uint64_t{0};
    if (columnCount % 64 != 0) bits[fullWords] |= (std::uint64_t{1} << (columnCount % 64)) - 1;
  } else {
    for (int column = 0; column < columnCount; ++column) {
      std::int32_t slot = columnSlots[static_cast<std::size_t>(column)];
      stored[slot] = values[column];
      bits[slot / 64] |= std::uint64_t{1} << (slot % 64);
    }
  }
}

std::size_t TZelkPrimitiveTable::CellStorageBytes() const {
  // An unordered_map node holds the key, the value and a next pointer (and
  // libstdc++ caches no hash for integer keys); each bucket is one pointer.
  std::size_t auxBytes = auxValues.size() * (sizeof(void*) + sizeof(std::uint64_t) + sizeof(double)) +
                         auxValues.bucket_count() * sizeof(void*);
  return cellValues.capacity() * sizeof(double) + availableBits.capacity() * sizeof(std::uint64_t) +
         auxBytes +
         (rowSlots.capacity() + columnSlots.capacity() + freeRowSlots.capacity() +
          freeColumnSlots.capacity()) *
             sizeof(std::int32_t);
}

// ---- Storage ----------------------------------------------------------------

void TZelkPrimitiveTable::AdviseHugePages(void* data, std::size_t bytes) noexcept {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{1} << 21;
  if (bytes < 16 * kHugePage) return;
  // Only whole huge pages inside the array; the advice is a hint, and a
  // system without huge pages ignores it.
  std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHugePage - 1);
  if (begin < end) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void TZelkPrimitiveTable::CheckRow(int row) const {
  if (row < 0 || row >= static_cast<int>(rowSlots.size())) {
    ThrowListIndexError(row, static_cast<std::int64_t>(rowSlots.size()));
  }
}

void TZelkPrimitiveTable::CheckColumn(int column) const {
  if (column < 0 || column >= static_cast<int>(columnSlots.size())) {
    ThrowListIndexError(column, static_cast<std::int64_t>(columnSlots.size()));
  }
}

void TZelkPrimitiveTable::SetSlotAvailable(std::int32_t physicalRow, std::int32_t physicalColumn,
                                           bool available) {
  std::size_t word = static_cast<std::size_t>(physicalRow) * static_cast<std::size_t>(wordsPerRow) +
                     static_cast<std::size_t>(physicalColumn) / 64;
  std::uint64_t bit = std::uint64_t{1} << (static_cast<unsigned>(physicalColumn) % 64);
  if (available) {
    availableBits[word] |= bit;
  } else {
    availableBits[word] &= ~bit;
  }
}

std::uint64_t TZelkPrimitiveTable::AuxKey(std::int32_t physicalRow, std::int32_t physicalColumn) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(physicalRow)) << 32) |
         static_cast<std::uint32_t>(physicalColumn);
}

double TZelkPrimitiveTable::SlotAuxValue(std::int32_t physicalRow,
                                         std::int32_t physicalColumn) const {
  if (auxValues.empty()) return -1.0;
  auto found = auxValues.find(AuxKey(physicalRow, physicalColumn));
  return found == auxValues.end() ? -1.0 : found->second;
}

void TZelkPrimitiveTable::SetSlotAuxValue(std::int32_t physicalRow, std::int32_t physicalColumn,
                                          double auxValue) {
  // Only values other than -1.0 are stored; -1.0 is what an absent entry means.
  if (auxValue == -1.0) {
    if (!auxValues.empty()) auxValues.erase(AuxKey(physicalRow, physicalColumn));
  } else {
    auxValues.insert_or_assign(AuxKey(physicalRow, physicalColumn), auxValue);
  }
}

void TZelkPrimitiveTable::ForgetAuxValuesOfRow(std::int32_t physicalRow) {
  if (auxValues.empty()) return;
  std::erase_if(auxValues, [physicalRow](const auto& entry) {
    return static_cast<std::int32_t>(entry.first >> 32) == physicalRow;
  });
}

void TZelkPrimitiveTable::ForgetAuxValuesOfColumn(std::int32_t physicalColumn) {
  if (auxValues.empty()) return;
  std::erase_if(auxValues, [physicalColumn](const auto& entry) {
    return static_cast<std::int32_t>(entry.first & 0xFFFFFFFFU) == physicalColumn;
  });
}

void TZelkPrimitiveTable::ReserveRows(int rows) {
  if (rows <= rowCapacity - physicalRows) return;
  int capacity = physicalRows + rows;
  if (physicalRows == 0) stride = physicalColumns;  // nothing to move yet: make the stride exact
  wordsPerRow = WordsFor(stride);
  cellValues.reserve(static_cast<std::size_t>(capacity) * static_cast<std::size_t>(stride));
  availableBits.reserve(static_cast<std::size_t>(capacity) * static_cast<std::size_t>(wordsPerRow));
  freeRowSlots.reserve(static_cast<std::size_t>(capacity));
  rowCapacity = capacity;
}

std::int32_t TZelkPrimitiveTable::TakeRowSlot(bool clearValues) {
  if (!freeRowSlots.empty()) {
    std::int32_t reused = freeRowSlots.back();
    ResetRowSlot(reused);
    freeRowSlots.pop_back();
    return reused;
  }
  if (physicalRows == rowCapacity) ReserveRows(std::max(16, physicalRows / 2));
  if (clearValues) {
    cellValues.resize(cellValues.size() + static_cast<std::size_t>(stride), 0.0);
  } else {
    cellValues.resize(cellValues.size() + static_cast<std::size_t>(stride));
  }
  availableBits.resize(availableBits.size() + static_cast<std::size_t>(wordsPerRow), 0);
  return physicalRows++;
}

std::int32_t TZelkPrimitiveTable::TakeColumnSlot() {
  if (!freeColumnSlots.empty()) {
    std::int32_t reused = freeColumnSlots.back();
    ResetColumnSlot(reused);
    freeColumnSlots.pop_back();
    return reused;
  }
  if (physicalColumns == stride) {
    if (physicalRows == 0) {
      stride = physicalColumns + 1;
      wordsPerRow = WordsFor(stride);
    } else {
      Relayout(stride + std::max(4, stride / 2));
    }
  }
  freeColumnSlots.reserve(static_cast<std::size_t>(stride));
  return physicalColumns++;
}

void TZelkPrimitiveTable::Relayout(int newStride) {
  const int newWords = WordsFor(newStride);
  TValueArray newValues;
  newValues.reserve(static_cast<std::size_t>(rowCapacity) * static_cast<std::size_t>(newStride));
  newValues.resize(static_cast<std::size_t>(physicalRows) * static_cast<std::size_t>(newStride), 0.0);
  std::vector<std::uint64_t> newBits;
  newBits.reserve(static_cast<std::size_t>(rowCapacity) * static_cast<std::size_t>(newWords));
  newBits.resize(static_cast<std::size_t>(physicalRows) * static_cast<std::size_t>(newWords), 0);
  for (int physicalRow = 0; physicalRow < physicalRows; ++physicalRow) {
    std::copy_n(cellValues.data() + Slot(physicalRow, 0), physicalColumns,
                newValues.data() + static_cast<std::size_t>(physicalRow) * static_cast<std::size_t>(newStride));
    std::copy_n(availableBits.data() + static_cast<std::size_t>(physicalRow) * static_cast<std::size_t>(wordsPerRow),
                wordsPerRow,
                newBits.data() + static_cast<std::size_t>(physicalRow) * static_cast<std::size_t>(newWords));
  }
  cellValues.swap(newValues);
  availableBits.swap(newBits);
  stride = newStride;
  wordsPerRow = newWords;
}

void TZelkPrimitiveTable::ResetRowSlot(std::int32_t physicalRow) {
  std::fill_n(cellValues.data() + Slot(physicalRow, 0), stride, 0.0);
  std::fill_n(availableBits.data() + static_cast<std::size_t>(physicalRow) * static_cast<std::size_t>(wordsPerRow),
              wordsPerRow, std::uint64_t{0});
}

void TZelkPrimitiveTable::ResetColumnSlot(std::int32_t physicalColumn) {
  for (int physicalRow = 0; physicalRow < physicalRows; ++physicalRow) {
    cellValues[Slot(physicalRow, physicalColumn)] = 0.0;
    SetSlotAvailable(physicalRow, physicalColumn, false);
  }
}

void TZelkPrimitiveTable::RankCells(TZelkCellList& list, int lastNeeded) const {
  if (list.empty() || lastNeeded < 0) return;
  TZelkToolkit* toolkit = GetToolkit();
  const double* values = cellValues.data();
  const std::size_t rowStride = static_cast<std::size_t>(stride);
  auto valueOf = [values, rowStride](const TZelkCellRef& cell) {
    return values[static_cast<std::size_t>(cell.physicalRow) * rowStride +
                  static_cast<std::size_t>(cell.physicalColumn)];
  };
  if (typeid(*toolkit) == typeid(TZelkToolkit)) {
    // The plain toolkit's NearlyEqual, written out so the sort's inner loops
    // make no call: true unless |x - y| > tolerance (so a NaN gives true).
    // A test holds this to the toolkit's own answer.
    auto compare = [&valueOf](const TZelkCellRef& first, const TZelkCellRef& second) {
      double firstValue = valueOf(first);
      double secondValue = valueOf(second);
      if (!(std::fabs(firstValue - secondValue) > kRankingTolerance)) return 0;
      return firstValue >= secondValue ? -1 : 1;
    };
    QuickSort(list.data(), 0, static_cast<int>(list.size()) - 1, lastNeeded, compare);
  } else {
    // A derived toolkit keeps its own comparison, through the dispatch.
    auto compare = [&valueOf, toolkit](const TZelkCellRef& first, const TZelkCellRef& second) {
      double firstValue = valueOf(first);
      double secondValue = valueOf(second);
      if (toolkit->NearlyEqual(firstValue, secondValue, kRankingTolerance)) return 0;
      return firstValue >= secondValue ? -1 : 1;
    };
    QuickSort(list.data(), 0, static_cast<int>(list.size()) - 1, lastNeeded, compare);
  }
}
