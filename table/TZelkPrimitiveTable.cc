#include "table/TZelkPrimitiveTable.h"

#include <algorithm>
#include <bit>
#include <span>

#include "platform/exceptions.h"
#include "table/ranking.h"

namespace {

// Grows a vector's capacity geometrically ahead of one more element, so the
// push_back that follows cannot throw.
template <typename TVector>
void ReserveOneMore(TVector& vector) {
  if (vector.size() == vector.capacity()) vector.reserve(vector.capacity() * 2 + 16);
}

[[noreturn]] void ThrowDuplicate(const char* kind, std::string_view name) {
  throw Exception(std::string("The ") + kind + " named \"" + std::string(name) + "\" was already existing.");
}

[[noreturn]] void ThrowMissing(const char* kind, std::string_view name) {
  throw Exception(std::string("The ") + kind + " named \"" + std::string(name) + "\" was not existing.");
}

// The index error of a table, which names the table's file when it has one.
[[noreturn]] void ThrowIndexError(const std::string& sourceName, int index, std::size_t count) {
  try {
    ThrowListIndexError(index, static_cast<std::int64_t>(count));
  } catch (const EListError&) {
    RethrowWithPlace(std::current_exception(), sourceName.empty() ? "" : sourceName + ": ");
  }
}

}  // namespace

// ---- Index operations -------------------------------------------------------

int TZelkPrimitiveTable::RowCount() const {
  return rowNames.Count();
}

int TZelkPrimitiveTable::ColumnCount() const {
  return columnNames.Count();
}

double TZelkPrimitiveTable::GetValueByName(std::string_view rowName, std::string_view columnName) const {
  int column = ColumnNames().IndexOf(columnName);
  int row = RowNames().IndexOf(rowName);
  CheckNamed(row, rowName, column, columnName);
  return GetValue(row, column);
}

bool TZelkPrimitiveTable::IsAvailableByName(std::string_view rowName, std::string_view columnName) const {
  int column = ColumnNames().IndexOf(columnName);
  int row = RowNames().IndexOf(rowName);
  CheckNamed(row, rowName, column, columnName);
  return IsAvailable(row, column);
}

double TZelkPrimitiveTable::GetValue(int row, int column) const {
  TZelkConstCellRef cell = GetCell(row, column);
  if (!cell.IsAvailable()) ThrowUnavailable(row, column);
  return cell.GetValue();
}

bool TZelkPrimitiveTable::IsAvailable(int row, int column) const {
  return GetCell(row, column).IsAvailable();
}

void TZelkPrimitiveTable::SetValueByName(std::string_view rowName, std::string_view columnName, double value) {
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

void TZelkPrimitiveTable::Clear(int row, int column) {
  GetCell(row, column).SetAvailable(false);
}

TZelkCellRef TZelkPrimitiveTable::GetCellByName(std::string_view rowName, std::string_view columnName) {
  int column = ColumnNames().IndexOf(columnName);
  return GetCell(RowNames().IndexOf(rowName), column);
}

TZelkConstCellRef TZelkPrimitiveTable::GetCellByName(std::string_view rowName, std::string_view columnName) const {
  int column = ColumnNames().IndexOf(columnName);
  return GetCell(RowNames().IndexOf(rowName), column);
}

TZelkCellRef TZelkPrimitiveTable::GetCell(int row, int column) {
  CheckRow(row);
  CheckColumn(column);
  return TZelkCellRef(this, rowSlots[static_cast<std::size_t>(row)], columnSlots[static_cast<std::size_t>(column)]);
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

const TZelkNameList& TZelkPrimitiveTable::RowNames() const {
  return rowNames;
}

const TZelkNameList& TZelkPrimitiveTable::ColumnNames() const {
  return columnNames;
}

// ---- Construction -----------------------------------------------------------

TZelkPrimitiveTable::TZelkPrimitiveTable() = default;

TZelkPrimitiveTable::TZelkPrimitiveTable(const std::vector<std::string>& rowNamesToAdd,
                                         const std::vector<std::string>& columnNamesToAdd) {
  for (const std::string& name : columnNamesToAdd) TZelkPrimitiveTable::AddColumn(name);
  cells.ReserveRows(static_cast<int>(rowNamesToAdd.size()));
  for (const std::string& name : rowNamesToAdd) TZelkPrimitiveTable::AddRow(name);
}
TZelkPrimitiveTable::~TZelkPrimitiveTable() = default;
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
  cells.FreeRowSlot(physicalRow);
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
  cells.FreeColumnSlot(physicalColumn);
}

int TZelkPrimitiveTable::AddRow(std::string_view name) {
  return AppendRow(name);
}

int TZelkPrimitiveTable::AppendRow(std::string_view name) {
  if (RowNames().IndexOf(name) >= 0) ThrowDuplicate("row", name);
  ReserveOneMore(rowSlots);
  std::int32_t physicalRow = cells.TakeRowSlot();
  try {
    rowNames.Append(name);
  } catch (...) {
    cells.FreeRowSlot(physicalRow);
    throw;
  }
  rowSlots.push_back(physicalRow);
  return RowCount() - 1;
}

int TZelkPrimitiveTable::AddColumn(std::string_view name) {
  if (ColumnNames().IndexOf(name) >= 0) ThrowDuplicate("column", name);
  ReserveOneMore(columnSlots);
  std::int32_t physicalColumn = cells.TakeColumnSlot();
  try {
    columnNames.Append(name);
  } catch (...) {
    cells.FreeColumnSlot(physicalColumn);
    throw;
  }
  if (physicalColumn != static_cast<std::int32_t>(columnSlots.size())) columnSlotsInOrder = false;
  columnSlots.push_back(physicalColumn);
  return ColumnCount() - 1;
}
// ---- Counts, ranked lists and value lists -----------------------------------

int TZelkPrimitiveTable::CountAvailableInRow(int row) const {
  CheckRow(row);
  std::int32_t physicalRow = rowSlots[static_cast<std::size_t>(row)];
  int count = 0;
  for (std::int32_t physicalColumn : columnSlots) count += cells.IsSlotAvailable(physicalRow, physicalColumn);
  return count;
}

int TZelkPrimitiveTable::CountAvailableInColumn(int column) const {
  CheckColumn(column);
  std::int32_t physicalColumn = columnSlots[static_cast<std::size_t>(column)];
  int count = 0;
  for (std::int32_t physicalRow : rowSlots) count += cells.IsSlotAvailable(physicalRow, physicalColumn);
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
    if (cells.IsSlotAvailable(first, physicalColumn) && cells.IsSlotAvailable(second, physicalColumn)) {
      firstList.push_back(TZelkCellRef(this, first, physicalColumn));
      secondList.push_back(TZelkCellRef(this, second, physicalColumn));
    }
  }
  RankCells(firstList);
  RankCells(secondList);
}

void TZelkPrimitiveTable::GetRankedRowCells(int row, TZelkCellList& list) {
  list.clear();
  CheckRow(row);
  std::int32_t physicalRow = rowSlots[static_cast<std::size_t>(row)];
  list.reserve(columnSlots.size());
  for (std::int32_t physicalColumn : columnSlots) {
    if (cells.IsSlotAvailable(physicalRow, physicalColumn)) {
      list.push_back(TZelkCellRef(this, physicalRow, physicalColumn));
    }
  }
  RankCells(list);
}

void TZelkPrimitiveTable::GetRankedColumnCells(int column, TZelkCellList& list) {
  list.clear();
  CheckColumn(column);
  std::int32_t physicalColumn = columnSlots[static_cast<std::size_t>(column)];
  list.reserve(rowSlots.size());
  for (std::int32_t physicalRow : rowSlots) {
    if (cells.IsSlotAvailable(physicalRow, physicalColumn)) {
      list.push_back(TZelkCellRef(this, physicalRow, physicalColumn));
    }
  }
  RankCells(list);
}

void TZelkPrimitiveTable::ClearAll() {
  cells.ClearAll();
}

void TZelkPrimitiveTable::GetRowValues(int row, std::vector<double>& values) const {
  CheckRow(row);
  std::int32_t physicalRow = rowSlots[static_cast<std::size_t>(row)];
  for (std::int32_t physicalColumn : columnSlots) {
    if (cells.IsSlotAvailable(physicalRow, physicalColumn)) {
      values.push_back(cells.SlotValue(physicalRow, physicalColumn));
    }
  }
}

void TZelkPrimitiveTable::GetColumnValues(int column, std::vector<double>& values) const {
  CheckColumn(column);
  std::int32_t physicalColumn = columnSlots[static_cast<std::size_t>(column)];
  for (std::int32_t physicalRow : rowSlots) {
    if (cells.IsSlotAvailable(physicalRow, physicalColumn)) {
      values.push_back(cells.SlotValue(physicalRow, physicalColumn));
    }
  }
}

void TZelkPrimitiveTable::RankCells(TZelkCellList& list) const {
  Rank(std::span<TZelkCellRef>(list),
       [this](const TZelkCellRef& cell) { return cells.SlotValue(cell.physicalRow, cell.physicalColumn); });
}

// ---- Row scans and the errors of reading a cell ------------------------------

int TZelkPrimitiveTable::FindUnavailableFrom(int row, int firstColumn) const {
  CheckRow(row);
  return cells.FindUnavailableFrom(rowSlots[static_cast<std::size_t>(row)], columnSlots, columnSlotsInOrder,
                                   firstColumn);
}

void TZelkPrimitiveTable::RequireAvailableFrom(int row, int firstColumn) const {
  const int missing = FindUnavailableFrom(row, firstColumn);
  if (missing >= 0) ThrowUnavailable(row, missing);
}

void TZelkPrimitiveTable::ThrowCellError(int row, int column) const {
  CheckRow(row);
  CheckColumn(column);
  ThrowUnavailable(row, column);
}

void TZelkPrimitiveTable::ThrowUnavailable(int row, int column) const {
  // A table read from a file says where: the file, and the cell by its row
  // and column names (a handle's line deleted since has none left to give).
  std::string place;
  if (!sourceName.empty()) {
    place = sourceName + ": ";
    if (row >= 0 && column >= 0) {
      place += "row \"" + std::string(RowNames()[row]) + "\", column \"" + std::string(ColumnNames()[column]) + "\": ";
    }
  }
  throw EInvalidArgument(place + "The cell's value is unavailable.");
}

void TZelkPrimitiveTable::ThrowUnavailableAtSlot(std::int32_t physicalRow, std::int32_t physicalColumn) const {
  auto indexOf = [](const std::vector<std::int32_t>& slots, std::int32_t slot) {
    auto found = std::find(slots.begin(), slots.end(), slot);
    return found == slots.end() ? -1 : static_cast<int>(found - slots.begin());
  };
  ThrowUnavailable(indexOf(rowSlots, physicalRow), indexOf(columnSlots, physicalColumn));
}

// ---- Whole-row access -------------------------------------------------------

void TZelkPrimitiveTable::ReadRow(int row, double* values, std::uint8_t* available) const {
  CheckRow(row);
  cells.ReadRow(rowSlots[static_cast<std::size_t>(row)], columnSlots, columnSlotsInOrder, values, available);
}

void TZelkPrimitiveTable::ReadRowFrom(int row, int firstColumn, double* values) const {
  CheckRow(row);
  cells.ReadRowValuesFrom(rowSlots[static_cast<std::size_t>(row)], columnSlots, columnSlotsInOrder, firstColumn,
                          values);
}

void TZelkPrimitiveTable::WriteRow(int row, const double* values) {
  CheckRow(row);
  cells.WriteRow(rowSlots[static_cast<std::size_t>(row)], columnSlots, columnSlotsInOrder, values);
}

void TZelkPrimitiveTable::WriteFilledRow(int row, double fill, std::span<const int> columns,
                                         std::span<const double> values) {
  CheckRow(row);
  cells.WriteFilledRow(rowSlots[static_cast<std::size_t>(row)], columnSlots, columnSlotsInOrder, fill, columns, values);
}

bool TZelkPrimitiveTable::FindColumnsAbove(int row, double threshold, std::vector<int>& columns) const {
  CheckRow(row);
  if (!columnSlotsInOrder || FindUnavailableFrom(row, 0) >= 0) return false;
  columns.clear();
  if (!cells.ListedSlotsAbove(rowSlots[static_cast<std::size_t>(row)], threshold, columns)) return false;
  // In slot order, column j lies in slot j; slots past the last column are
  // spare and hold nothing of the table's.
  const auto columnCount = static_cast<int>(columnSlots.size());
  while (!columns.empty() && columns.back() >= columnCount) columns.pop_back();
  return true;
}

std::size_t TZelkPrimitiveTable::CellStorageBytes() const {
  return cells.Bytes() + (rowSlots.capacity() + columnSlots.capacity()) * sizeof(std::int32_t);
}

// ---- Index checks -----------------------------------------------------------

void TZelkPrimitiveTable::CheckRow(int row) const {
  if (row < 0 || row >= static_cast<int>(rowSlots.size())) ThrowIndexError(sourceName, row, rowSlots.size());
}

void TZelkPrimitiveTable::CheckNamed(int row, std::string_view rowName, int column, std::string_view columnName) const {
  if (row >= 0 && column >= 0) return;
  if (sourceName.empty()) {
    CheckRow(row);
    CheckColumn(column);
    return;
  }
  const bool rowMissing = row < 0;
  const std::string place =
      sourceName + (rowMissing ? ": row \"" : ": column \"") + std::string(rowMissing ? rowName : columnName) + "\": ";
  try {
    ThrowListIndexError(-1, static_cast<std::int64_t>(rowMissing ? rowSlots.size() : columnSlots.size()));
  } catch (const EListError&) {
    RethrowWithPlace(std::current_exception(), place);
  }
}

void TZelkPrimitiveTable::CheckColumn(int column) const {
  if (column < 0 || column >= static_cast<int>(columnSlots.size())) {
    ThrowIndexError(sourceName, column, columnSlots.size());
  }
}
