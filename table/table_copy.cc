// TZelkPrimitiveTable's copies and merges. They work through the table's
// virtual operations (see the class comment), so a derived table sees every
// step; rows and columns go through one routine each, told which is which.
#include "table/TZelkPrimitiveTable.h"

#include <string>

namespace {

// The row or column forms of the operations, rows when rows is set.
const TZelkNameList& LineNames(const TZelkPrimitiveTable& table, bool rows) {
  return rows ? table.RowNames() : table.ColumnNames();
}

int LineCount(const TZelkPrimitiveTable& table, bool rows) {
  return rows ? table.RowCount() : table.ColumnCount();
}

int AddLine(TZelkPrimitiveTable& table, bool rows, std::string_view name) {
  return rows ? table.AddRow(name) : table.AddColumn(name);
}

}  // namespace

template <typename TAfterLine>
void TZelkPrimitiveTable::AdoptNames(TLineKind kind, const TZelkNameList& names, const TAfterLine& afterLine) {
  const bool rows = kind == TLineKind::kRow;
  TZelkNameList& ownNames = rows ? rowNames : columnNames;
  for (int i = 0; i < names.Count(); ++i) {
    if (i < LineCount(*this, rows)) {
      ownNames.Replace(i, names[i]);
    } else {
      AddLine(*this, rows, names[i]);
    }
    afterLine(i);
  }
  // The last line's name finds the last line, since a lookup yields the
  // highest matching position even while replaced names repeat one another.
  while (LineCount(*this, rows) > names.Count()) {
    std::string last(LineNames(*this, rows)[LineCount(*this, rows) - 1]);
    if (rows) {
      DeleteRowByName(last);
    } else {
      DeleteColumnByName(last);
    }
  }
}

void TZelkPrimitiveTable::CopyFrom(const TZelkPrimitiveTable& other) {
  auto nothing = [](int) {};
  AdoptNames(TLineKind::kColumn, other.ColumnNames(), nothing);
  AdoptNames(TLineKind::kRow, other.RowNames(), nothing);
  for (int row = 0; row < RowCount(); ++row) {
    for (int column = 0; column < ColumnCount(); ++column) {
      GetCell(row, column).Assign(other.GetCell(row, column));
    }
  }
}

void TZelkPrimitiveTable::CopyTransposedFrom(const TZelkPrimitiveTable& other) {
  AdoptNames(TLineKind::kColumn, other.RowNames(), [](int) {});
  // Each row is filled as soon as it has its name.
  AdoptNames(TLineKind::kRow, other.ColumnNames(), [this, &other](int i) {
    for (int j = 0; j < ColumnCount(); ++j) GetCell(i, j).Assign(other.GetCell(j, i));
  });
}

void TZelkPrimitiveTable::CopyCell(const TZelkPrimitiveTable& source, int sourceRow, int sourceColumn, int targetRow,
                                   int targetColumn) {
  TZelkConstCellRef cell = source.GetCell(sourceRow, sourceColumn);
  if (cell.IsAvailable()) {
    SetValue(targetRow, targetColumn, cell.GetValue());
  } else {
    Clear(targetRow, targetColumn);
  }
}

int TZelkPrimitiveTable::MergeLineFrom(const TZelkPrimitiveTable& other, TLineKind sourceKind, int sourceLine,
                                       TLineKind targetKind, bool addMissing) {
  // A row crosses the columns and a column the rows.
  const bool sourceIsRow = sourceKind == TLineKind::kRow;
  const bool targetIsRow = targetKind == TLineKind::kRow;
  std::string_view name = LineNames(other, sourceIsRow)[sourceLine];
  int target = LineNames(*this, targetIsRow).IndexOf(name);
  if (target < 0) target = AddLine(*this, targetIsRow, name);
  for (int i = 0; i < LineCount(other, !sourceIsRow); ++i) {
    std::string_view crossing = LineNames(other, !sourceIsRow)[i];
    int matched = LineNames(*this, !targetIsRow).IndexOf(crossing);
    if (matched < 0) {
      if (!addMissing) continue;
      matched = AddLine(*this, !targetIsRow, crossing);
    }
    CopyCell(other, sourceIsRow ? sourceLine : i, sourceIsRow ? i : sourceLine, targetIsRow ? target : matched,
             targetIsRow ? matched : target);
  }
  return target;
}

int TZelkPrimitiveTable::MergeRowFrom(const TZelkPrimitiveTable& other, int otherRow, bool addMissing) {
  return MergeLineFrom(other, TLineKind::kRow, otherRow, TLineKind::kRow, addMissing);
}

int TZelkPrimitiveTable::MergeRowAsColumnFrom(const TZelkPrimitiveTable& other, int otherRow, bool addMissing) {
  return MergeLineFrom(other, TLineKind::kRow, otherRow, TLineKind::kColumn, addMissing);
}

int TZelkPrimitiveTable::MergeColumnFrom(const TZelkPrimitiveTable& other, int otherColumn, bool addMissing) {
  return MergeLineFrom(other, TLineKind::kColumn, otherColumn, TLineKind::kColumn, addMissing);
}

int TZelkPrimitiveTable::MergeColumnAsRowFrom(const TZelkPrimitiveTable& other, int otherColumn, bool addMissing) {
  return MergeLineFrom(other, TLineKind::kColumn, otherColumn, TLineKind::kRow, addMissing);
}
