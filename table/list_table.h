// TListTable: a sparse table of named rows and columns read from one of the
// two list forms, which hold only the cells they list.
//
//   Rating list (source data): the first line is exactly "user,item,value",
//   every further line one rating "u,i,v". Rows are the users and columns
//   the items, each in order of first appearance; an unlisted cell is
//   unavailable.
//
//   Neighbour list (similarities): two framing lines at each end, as a
//   similarity matrix has; the table's first line is exactly
//   "source,target,similarity", every further line "a,b,v". Rows and
//   columns are the same nodes, in order of first appearance (on each line
//   the source before the target); a line sets cell (a, b) and cell (b, a)
//   to v. An unlisted diagonal cell holds 1, every other unlisted cell -1.0,
//   and every cell is available.
//
// Lines follow the table text's field rules (TZelkPrimitiveTable::SplitLine:
// double quotes, blanks outside them dropped) and the value its number
// syntax (table/number_text.h, with the locale's decimal separator). Reading
// costs time in proportion to the lines and memory in proportion to the
// listed cells and the names; rows are read by several threads, with the
// same table and the same error whatever their number.
//
// Each row keeps its listed cells sorted by column; a neighbour list's rows
// always list their diagonal cell. Names are unique ignoring letter case, as
// a TZelkNameList matches them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_list.h"
#include "table/TZelkNameList.h"

// The table's first line of each form.
inline constexpr std::string_view kRatingListHeader = "user,item,value";
inline constexpr std::string_view kNeighbourListHeader = "source,target,similarity";

// True when the file at path holds, after skipLines lines (split as
// TTextList splits them), a line that is exactly header, and then at least
// linesAfter further lines. Reads only as much of the file as that takes;
// a file that cannot be read gives false, so that the usual reading reports
// it.
bool FileHasTableHeader(const std::string& path, int skipLines, std::string_view header, int linesAfter);

class TListTable {
 public:
  // What an unlisted cell holds.
  enum class TKind : std::uint8_t {
    kRatings,    // nothing: the cell is unavailable
    kNeighbours  // -1.0, or 1 on the diagonal
  };

  // Reads a rating list: lines holds the whole file, its first line the
  // header. path names the file in messages. Errors (Exception; n is the
  // line's number in the file, from 1; of several faults the one at the
  // earliest line is raised, a pair given again counting at its later
  // line; names are quoted as QuotedForMessage quotes them):
  //   <path>: line <n>: The line has <k> fields; a rating needs 3: user, item and value.
  //   <path>: line <n>: The value "<text>" is not a number.
  //   <path>: line <n>: The row name "<name>" cannot stand in an XML document: <reason>.
  //     ("column name" for an item), at the name's first line;
  //   <path>: line <n>: The row named "<name>" was already existing.
  //     ("column named" for an item) at the first line of a name that
  //     matches an earlier one ignoring case without being equal to it;
  //   <path>: line <n>: The user "<u>" rated the item "<i>" already at line <m>.
  //     for the second line of a pair given twice.
  static std::unique_ptr<TListTable> ReadRatings(const TTextList& lines, const std::string& path);

  // Reads a neighbour list: lines holds the whole file (framing included,
  // at least five lines). The errors are those of ReadRatings, with these
  // texts:
  //   <path>: line <n>: The line has <k> fields; a neighbour needs 3: source, target and similarity.
  //   <path>: line <n>: The similarity "<text>" is not a number.
  //   <path>: line <n>: The column name "<name>" cannot stand in an XML document: <reason>.
  //   <path>: line <n>: The column named "<name>" was already existing.
  //   <path>: line <n>: The pair "<a>" and "<b>" was given another similarity at line <m>.
  // (a pair may be listed twice, either way round, with the same value).
  static std::unique_ptr<TListTable> ReadNeighbours(const TTextList& lines, const std::string& path);

  TKind Kind() const { return kind; }
  int RowCount() const { return static_cast<int>(rowStarts.size()) - 1; }
  int ColumnCount() const { return ColumnNames().Count(); }
  const TZelkNameList& RowNames() const { return rowNames; }
  // A neighbour list's columns are its rows.
  const TZelkNameList& ColumnNames() const { return kind == TKind::kNeighbours ? rowNames : columnNames; }
  // The file the table was read from.
  const std::string& SourceName() const { return sourceName; }

  // The columns of row's listed cells, ascending, and their values in the
  // same order. Cells are numbered across rows: row's first cell is
  // FirstCell(row), and MutableValues() holds every cell's value by number.
  std::span<const std::int32_t> Columns(int row) const {
    return std::span<const std::int32_t>(columns.data() + FirstCell(row), columns.data() + FirstCell(row + 1));
  }
  std::span<const double> Values(int row) const {
    return std::span<const double>(values.data() + FirstCell(row), values.data() + FirstCell(row + 1));
  }
  std::size_t FirstCell(int row) const { return static_cast<std::size_t>(rowStarts[static_cast<std::size_t>(row)]); }
  // Every cell's value, which a neighbour list's pruning changes in place.
  std::span<double> MutableValues() { return values; }

  // The number of the listed cell (row, column), or -1 when it is not
  // listed.
  std::int64_t FindCell(int row, int column) const;

  // Drops, in every row, the listed cells for which drop(row, column,
  // value) is true, keeping the order of the others.
  template <typename TDrop>
  void DropCells(TDrop drop);

  // Releases the values and the transposed index, which a rating list's
  // reader no longer needs once the nodes are chosen; Values() is then
  // empty, and TransposedStarts() builds the index anew.
  void ReleaseValues();

  // For every column, the rows whose cell in it is listed, ascending: the
  // rows of column c are TransposedRows()[TransposedStarts()[c] ..
  // TransposedStarts()[c + 1]). Built at the first call.
  const std::vector<std::int64_t>& TransposedStarts() const;
  const std::vector<std::int32_t>& TransposedRows() const;

  // Throws the error that reading cell (rowName, columnName) by name raises
  // in a table read from this file when one name is missing (the row's
  // first): EListError
  //   <path>: row "<rowName>": List index out of bounds (-1); the list holds <rows> items.
  // or the same with column "<columnName>" and the column count.
  [[noreturn]] void ThrowMissingName(bool rowMissing, std::string_view rowName, std::string_view columnName) const;

  // Bytes held by the cells and the row starts, not counting the names.
  std::size_t CellStorageBytes() const;

 private:
  TListTable(TKind listKind, std::string path) : kind(listKind), sourceName(std::move(path)) {}

  void Read(const TTextList& lines, int firstLine, int lastLine, int firstLineNumber);

  TKind kind;                                          // the list form, which fixes the unlisted cells
  std::string sourceName;                              // the file, for messages
  TZelkNameList rowNames;                              // users, or a neighbour list's nodes
  TZelkNameList columnNames;                           // items (a neighbour list leaves it empty)
  std::vector<std::int64_t> rowStarts{0};              // each row's first cell number, and one more
  std::vector<std::int32_t> columns;                   // every listed cell's column, row after row
  std::vector<double> values;                          // every listed cell's value, likewise
  mutable std::vector<std::int64_t> transposedStarts;  // see TransposedStarts
  mutable std::vector<std::int32_t> transposedRows;    // see TransposedRows
};

template <typename TDrop>
void TListTable::DropCells(TDrop drop) {
  std::size_t kept = 0;
  const int rows = RowCount();
  std::size_t begin = 0;
  for (int row = 0; row < rows; ++row) {
    const std::size_t end = FirstCell(row + 1);
    for (std::size_t k = begin; k < end; ++k) {
      if (drop(row, columns[k], values[k])) continue;
      columns[kept] = columns[k];
      values[kept] = values[k];
      ++kept;
    }
    begin = end;
    rowStarts[static_cast<std::size_t>(row) + 1] = static_cast<std::int64_t>(kept);
  }
  columns.resize(kept);
  columns.shrink_to_fit();
  values.resize(kept);
  values.shrink_to_fit();
  transposedStarts.clear();
  transposedRows.clear();
}
