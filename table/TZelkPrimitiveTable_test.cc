/*
 * Checks the table of named rows and columns, and the cell type it is made of, by running small
 * tables through changes and comparing the outcome with literal text or with a second, simpler
 * computation. Tables are mostly built from name and value lists or from comma-separated text,
 * changed through the public methods, then rendered by DumpTable into one string that shows names,
 * order, gaps and auxiliary values at once. The larger tests use random numbers with fixed seeds
 * and repeat after each change a cell-by-cell comparison, so that the table's different ways of
 * storing a row must give the same answers. Each test builds its own tables, so the tests share no
 * state and can run in any order. The storage tests compare the reported byte count with a formula
 * of rows, columns and values.
 */
#include "table/TZelkPrimitiveTable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "table/TZelkCell.h"
#include "table/table_test_util.h"
#include "toolkit/TZelkToolkit.h"

namespace {

using testing::ThrowsMessage;

// ThrowsMessage with a plain string asks for the whole message to be equal, so a change of wording
// or punctuation in the thrown text fails each test that uses this constant.
const char* const kUnavailable = "The cell's value is unavailable.";

// prefix followed by number, as a name. (Built by appending: GCC 12 warns
// falsely about "literal" + std::to_string.)
std::string Numbered(const char* prefix, std::size_t number) {
  std::string name(prefix);
  name += std::to_string(number);
  return name;
}

// Marks a gap in the value lists given to MakeTable, which leaves that cell unavailable. To store
// a NaN as a real value, a test has to call SetValue afterwards, as RankedColumns does.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// ---- The cell ----------------------------------------------------------------

TEST(CellTest, StartsUnavailableAndKeepsItsValueWhenCleared) {
  TZelkCell cell;
  // A new cell holds 0.0 with the auxiliary value -1.0. RawValue reads the number whatever the
  // availability, while GetValue throws until the cell is available.
  EXPECT_FALSE(cell.IsAvailable());
  EXPECT_EQ(cell.RawValue(), 0.0);
  EXPECT_EQ(cell.GetAuxValue(), -1.0);
  EXPECT_THAT([&] { (void)cell.GetValue(); }, ThrowsMessage<EInvalidArgument>(kUnavailable));

  cell.SetAuxValue(7.0);
  // SetValue also makes the cell available, since GetValue succeeds right after it without a call
  // to SetAvailable. The auxiliary value set one line earlier has to survive it.
  cell.SetValue(2.5);
  EXPECT_EQ(cell.GetValue(), 2.5);
  cell.SetAvailable(false);
  EXPECT_FALSE(cell.IsAvailable());
  cell.SetAvailable(true);
  EXPECT_EQ(cell.GetValue(), 2.5);  // the value stayed in place
  EXPECT_EQ(cell.GetAuxValue(), 7.0);

  TZelkCell withValue(4.0);
  EXPECT_EQ(withValue.GetValue(), 4.0);
  EXPECT_EQ(withValue.GetAuxValue(), -1.0);
}

TEST(CellTest, CopiesAvailabilityValueAndAuxValue) {
  TZelkCell source(3.0);
  source.SetAuxValue(9.0);
  // The source is made unavailable after it got its value, so a copy that went through SetValue
  // would be caught: it would come out available.
  source.SetAvailable(false);
  TZelkCell copy(source);
  EXPECT_FALSE(copy.IsAvailable());
  EXPECT_EQ(copy.RawValue(), 3.0);
  EXPECT_EQ(copy.GetAuxValue(), 9.0);
  // The target starts available with 1.0 and the default auxiliary value, so each of the three
  // parts differs from the source and Assign must replace them all.
  TZelkCell assigned(1.0);
  assigned.Assign(source);
  EXPECT_FALSE(assigned.IsAvailable());
  EXPECT_EQ(assigned.RawValue(), 3.0);
  EXPECT_EQ(assigned.GetAuxValue(), 9.0);
}

// ---- Names, adding and deleting ------------------------------------------------

TEST(PrimitiveTableTest, RefusesDuplicateNamesIgnoringCaseAndStaysUnchanged) {
  TZelkPrimitiveTable table;
  table.AddColumn("u");
  EXPECT_EQ(table.AddRow("Alice"), 0);
  // The message quotes the name as the caller spelled it, "alice", and not the stored "Alice".
  EXPECT_THAT([&] { table.AddRow("alice"); },
              ThrowsMessage<Exception>("The row named \"alice\" was already existing."));
  // Index 1 shows that the refused "alice" left no row behind; otherwise this row would get index
  // 2.
  EXPECT_EQ(table.AddRow(""), 1);
  EXPECT_THAT([&] { table.AddRow(""); }, ThrowsMessage<Exception>("The row named \"\" was already existing."));
  EXPECT_THAT([&] { table.AddColumn("U"); }, ThrowsMessage<Exception>("The column named \"U\" was already existing."));
  EXPECT_EQ(table.AddColumn("Alice"), 1);  // a row and a column may share a name
  // The dump starts with the column names, each after a bar, then gives one line per row: its name
  // and its cells, with "-" for an unavailable cell.
  EXPECT_EQ(DumpTable(table), "|u|Alice\nAlice|-|-\n|-|-\n");
}

TEST(PrimitiveTableTest, AddsUnavailableCellsToEveryRow) {
  TZelkPrimitiveTable table;
  EXPECT_EQ(table.AddRow("a"), 0);  // a row without columns holds no cells
  EXPECT_EQ(table.ColumnCount(), 0);
  table.AddRow("b");
  table.AddRow("c");
  EXPECT_EQ(table.AddColumn("u"), 0);
  // The value is set between the two AddColumn calls, so the dump shows both that adding v keeps
  // the 5 in place and that v starts unavailable even in a row that already holds a value.
  table.SetValue(1, 0, 5.0);
  EXPECT_EQ(table.AddColumn("v"), 1);
  EXPECT_EQ(DumpTable(table), "|u|v\na|-|-\nb|5|-\nc|-|-\n");
  EXPECT_EQ(table.CountAvailableInColumn(1), 0);
}

TEST(PrimitiveTableTest, GrowsColumnsOfATableWithRowsWithoutLosingCells) {
  // Enough columns to lay the storage out anew several times.
  TZelkPrimitiveTable table;
  for (int row = 0; row < 5; ++row) table.AddRow(Numbered("r", static_cast<std::size_t>(row)));
  // Each column gets one value, in row column % 5: column 7 puts 7.5 into row 2. The number names
  // its column and the row follows from it, so a cell that lands in a wrong place when the storage
  // grows is noticed.
  for (int column = 0; column < 150; ++column) {
    table.AddColumn(Numbered("c", static_cast<std::size_t>(column)));
    table.SetValue(column % 5, column, column + 0.5);
  }
  for (int row = 0; row < 5; ++row) {
    for (int column = 0; column < 150; ++column) {
      // The gaps are checked as strictly as the values, because a bit copied to the wrong row
      // would make a cell available that was not set. ASSERT stops at the first mismatch instead
      // of reporting up to 750 of them.
      ASSERT_EQ(table.IsAvailable(row, column), column % 5 == row) << row << "," << column;
      if (column % 5 == row) {
        ASSERT_EQ(table.GetValue(row, column), column + 0.5);
      }
    }
  }
}

TEST(PrimitiveTableTest, DeletingARowMovesTheLaterRowsUpWithTheirCells) {
  // MakeTable takes the values row by row: a holds 1 and 2, b holds 3 and a gap, c holds 5 and 6.
  // The gap in b must move up with its row.
  auto table = MakeTable({"a", "b", "c"}, {"u", "v"}, {1, 2, 3, kNone, 5, 6});
  table->DeleteRow(0);
  EXPECT_EQ(DumpTable(*table), "|u|v\nb|3|-\nc|5|6\n");
  // The name lookup has to follow the move: c was at index 2 before row a went. It ignores case,
  // as the lookups by name in the deletions below do.
  EXPECT_EQ(table->RowNames().IndexOf("C"), 1);
  table->DeleteColumnByName("U");
  EXPECT_EQ(DumpTable(*table), "|v\nb|-\nc|6\n");
  table->DeleteRowByName("c");
  EXPECT_EQ(DumpTable(*table), "|v\nb|-\n");
}

TEST(PrimitiveTableTest, ReusedSlotsStartUnavailableWithDefaults) {
  auto table = MakeTable({"a", "b"}, {"u", "v"}, {1, 2, 3, 4});
  // Cell (0, 0) holds 1 with the auxiliary value 8, and both its row and its column are deleted
  // next. Once w and c have taken the freed slots, cell (1, 1) sits where it was, so a leftover 1
  // or 8 would show there.
  table->GetCell(0, 0).SetAuxValue(8.0);
  table->DeleteColumn(0);
  table->DeleteRow(0);
  table->AddColumn("w");  // takes the freed column slot
  table->AddRow("c");     // takes the freed row slot
  EXPECT_EQ(DumpTable(*table), "|v|w\nb|4|-\nc|-|-\n");
  EXPECT_EQ(table->GetCell(1, 1).RawValue(), 0.0);
}

TEST(PrimitiveTableTest, ErrorsNameTheIndexAndLeaveTheTableUnchanged) {
  // Two rows and three columns, so a message that reports the wrong dimension shows a count of 3
  // instead of 2 or the reverse. The one gap is at row b, column v.
  auto table = MakeTable({"a", "b"}, {"u", "v", "w"}, {1, 2, 3, 4, kNone, 6});
  // Compared again at the end of the test: after all the failing calls, the names, values and gaps
  // must read as they did here.
  const std::string before = DumpTable(*table);
  struct TCase {
    const char* what;
    std::function<void()> call;
    std::string message;
  };
  // Builds the expected text from the offending index and the size of the list it was checked
  // against. For a bad row that size is the row count, for a bad column the column count.
  auto outOfRange = [](int index, int count) {
    std::string message("List index out of bounds (");
    message += std::to_string(index);
    message += "); the list holds ";
    message += std::to_string(count);
    message += " items.";
    return message;
  };
  std::vector<TZelkCellList> lists(2);
  std::vector<double> values;
  // Rows are checked before columns: GetValue(-1, 9) reports -1 of 2 items, not 9 of 3. The cell
  // access methods that take names turn an absent name into index -1 and fail in the same check,
  // so ClearByName("q", "q") also reports -1 of 2, the row side.
  const TCase listErrors[] = {
      {"GetValue row", [&] { (void)table->GetValue(2, 0); }, outOfRange(2, 2)},
      {"GetValue column", [&] { (void)table->GetValue(0, 3); }, outOfRange(3, 3)},
      {"GetValue both", [&] { (void)table->GetValue(-1, 9); }, outOfRange(-1, 2)},
      {"IsAvailable", [&] { (void)table->IsAvailable(0, -1); }, outOfRange(-1, 3)},
      {"SetValue", [&] { table->SetValue(5, 0, 1.0); }, outOfRange(5, 2)},
      {"Clear", [&] { table->Clear(0, 3); }, outOfRange(3, 3)},
      {"GetCell", [&] { (void)table->GetCell(0, 7); }, outOfRange(7, 3)},
      {"PutCell", [&] { table->PutCell(2, 0, std::make_unique<TZelkCell>(1.0)); }, outOfRange(2, 2)},
      {"DeleteRow", [&] { table->DeleteRow(2); }, outOfRange(2, 2)},
      {"DeleteColumn", [&] { table->DeleteColumn(-1); }, outOfRange(-1, 3)},
      {"GetValueByName absent row", [&] { (void)table->GetValueByName("z", "u"); }, outOfRange(-1, 2)},
      {"IsAvailableByName absent row", [&] { (void)table->IsAvailableByName("nobody", "v"); }, outOfRange(-1, 2)},
      {"SetValueByName absent column", [&] { table->SetValueByName("a", "x", 1.0); }, outOfRange(-1, 3)},
      {"ClearByName", [&] { table->ClearByName("q", "q"); }, outOfRange(-1, 2)},
      {"PutCellByName", [&] { table->PutCellByName("a", "q", std::make_unique<TZelkCell>()); }, outOfRange(-1, 3)},
      {"CountAvailableInRow", [&] { (void)table->CountAvailableInRow(2); }, outOfRange(2, 2)},
      {"CountAvailableInColumn", [&] { (void)table->CountAvailableInColumn(3); }, outOfRange(3, 3)},
      {"GetRankedRowCells", [&] { table->GetRankedRowCells(-1, lists[0]); }, outOfRange(-1, 2)},
      {"GetRankedColumnCells", [&] { table->GetRankedColumnCells(3, lists[0]); }, outOfRange(3, 3)},
      {"GetPairedRowCells", [&] { table->GetPairedRowCells(0, 2, lists[0], lists[1]); }, outOfRange(2, 2)},
      {"GetRowValues", [&] { table->GetRowValues(2, values); }, outOfRange(2, 2)},
      {"GetColumnValues", [&] { table->GetColumnValues(-1, values); }, outOfRange(-1, 3)},
      {"ReadRow", [&] { table->ReadRow(2, nullptr, nullptr); }, outOfRange(2, 2)},
      {"WriteRow", [&] { table->WriteRow(-1, nullptr); }, outOfRange(-1, 2)},
      {"RequireAvailable row", [&] { table->RequireAvailable(2, 0); }, outOfRange(2, 2)},
      {"RequireAvailable column", [&] { table->RequireAvailable(1, 3); }, outOfRange(3, 3)},
      {"RequireAvailable both", [&] { table->RequireAvailable(-1, -1); }, outOfRange(-1, 2)},
      {"RequireValue", [&] { (void)table->RequireValue(0, -1); }, outOfRange(-1, 3)},
      {"FindUnavailableFrom", [&] { (void)table->FindUnavailableFrom(-1, 0); }, outOfRange(-1, 2)},
      {"RequireAvailableFrom", [&] { table->RequireAvailableFrom(2, 0); }, outOfRange(2, 2)},
      {"ForEachAvailable", [&] { table->ForEachAvailable(2, [](int) {}); }, outOfRange(2, 2)},
  };
  for (const TCase& c : listErrors) {
    EXPECT_THAT(c.call, ThrowsMessage<EListError>(c.message)) << c.what;
  }
  // Deleting by an absent name and adding a name that exists report the name instead of an index,
  // and throw Exception. "B" and "W" collide with b and w because case is ignored.
  const TCase otherErrors[] = {
      {"DeleteRowByName", [&] { table->DeleteRowByName("carol"); }, "The row named \"carol\" was not existing."},
      {"DeleteColumnByName", [&] { table->DeleteColumnByName("x"); }, "The column named \"x\" was not existing."},
      {"AddRow", [&] { table->AddRow("B"); }, "The row named \"B\" was already existing."},
      {"AddColumn", [&] { table->AddColumn("W"); }, "The column named \"W\" was already existing."},
  };
  for (const TCase& c : otherErrors) {
    EXPECT_THAT(c.call, ThrowsMessage<Exception>(c.message)) << c.what;
  }
  // Cell (1, 1) exists but holds no value. That is a different error from a bad index:
  // EInvalidArgument with the fixed text, whether the cell is reached by index, by name or through
  // a handle.
  EXPECT_THAT([&] { (void)table->GetValue(1, 1); }, ThrowsMessage<EInvalidArgument>(kUnavailable));
  EXPECT_THAT([&] { (void)table->GetValueByName("B", "V"); }, ThrowsMessage<EInvalidArgument>(kUnavailable));
  EXPECT_THAT([&] { table->RequireAvailable(1, 1); }, ThrowsMessage<EInvalidArgument>(kUnavailable));
  EXPECT_THAT([&] { (void)table->RequireValue(1, 1); }, ThrowsMessage<EInvalidArgument>(kUnavailable));
  EXPECT_THAT([&] { table->RequireAvailableFrom(1, 0); }, ThrowsMessage<EInvalidArgument>(kUnavailable));
  EXPECT_THAT([&] { (void)table->GetCell(1, 1).GetValue(); }, ThrowsMessage<EInvalidArgument>(kUnavailable));
  table->RequireAvailableFrom(1, 2);  // the gap lies before the columns asked for
  EXPECT_EQ(table->RequireValue(1, 2), 6.0);
  EXPECT_EQ(DumpTable(*table), before);
}

TEST(PrimitiveTableTest, ClearKeepsTheValueAndAuxValue) {
  auto table = MakeTable({"a"}, {"u"}, {2.0});
  table->GetCell(0, 0).SetAuxValue(4.0);
  table->Clear(0, 0);
  EXPECT_FALSE(table->IsAvailable(0, 0));
  // Clearing takes away only the availability; the 2.0 can still be read as a raw value.
  EXPECT_EQ(table->GetCell(0, 0).RawValue(), 2.0);
  table->SetValue(0, 0, 3.0);
  // DumpTable puts an auxiliary value in braces when it is not the default -1. SetValue made the
  // cell available again and left the 4 alone.
  EXPECT_EQ(DumpTable(*table), "|u\na|3{4}\n");
  table->SetValueByName("A", "U", 1.0);
  table->ClearAll();
  // The braces appear for an unavailable cell too, so "-{4}" shows that ClearAll, like Clear,
  // keeps the auxiliary value.
  EXPECT_EQ(DumpTable(*table), "|u\na|-{4}\n");
  EXPECT_EQ(table->GetCell(0, 0).RawValue(), 1.0);
}

// ---- Cells and handles --------------------------------------------------------

TEST(PrimitiveTableTest, HandlesStayOnTheirCellWhileOtherLinesChange) {
  auto table = MakeTable({"a", "b", "c"}, {"u", "v", "w"}, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  // The handle has to follow its cell and not the position (2, 2): with row a and column v gone,
  // the same cell is at (1, 1), in row c and column w.
  TZelkCellRef cell = table->GetCell(2, 2);  // holds 9
  table->DeleteRow(0);
  table->DeleteColumn(1);
  for (int i = 0; i < 40; ++i) table->AddColumn(Numbered("x", static_cast<std::size_t>(i)));  // lays storage out anew
  table->AddRow("d");
  EXPECT_EQ(cell.GetValue(), 9.0);
  // Writing through the handle after the storage was laid out anew must reach the live cell. A
  // handle that kept an address into the old storage would change nothing here, or worse.
  cell.SetValue(-1.0);
  EXPECT_EQ(table->GetValueByName("c", "w"), -1.0);
  EXPECT_TRUE(cell == table->GetCell(1, 1));
}

TEST(PrimitiveTableTest, PutCellTakesTheCellsStateOrKeepsTheSameCell) {
  auto table = MakeTable({"a", "b"}, {"u"}, {1, 2});
  auto given = std::make_unique<TZelkCell>(5.0);
  given->SetAuxValue(0.5);
  // The table takes over the whole state of the given cell, auxiliary value included, which is why
  // the dump shows 5{0.5}. Ownership passes with the unique_ptr.
  table->PutCell(0, 0, std::move(given));
  EXPECT_EQ(DumpTable(*table), "|u\na|5{0.5}\nb|2\n");
  TZelkCellRef same = table->GetCell(1, 0);
  // Puts a cell into the very place it already occupies. An implementation that reset the target
  // before reading the source would lose the 2.
  table->PutCell(1, 0, same);
  EXPECT_EQ(same.GetValue(), 2.0);
  // Given a handle to another cell, PutCell copies the state: row b now shows 5{0.5} as well,
  // while row a keeps its own.
  table->PutCell(1, 0, table->GetCell(0, 0));
  EXPECT_EQ(DumpTable(*table), "|u\na|5{0.5}\nb|5{0.5}\n");
  auto unavailable = std::make_unique<TZelkCell>();
  // A default cell replaces the auxiliary value too, so the braces vanish from row a. This differs
  // from Clear, which would have left "-{0.5}".
  table->PutCellByName("A", "U", std::move(unavailable));
  EXPECT_EQ(DumpTable(*table), "|u\na|-\nb|5{0.5}\n");
  // A cell built from a handle is a copy of its own with the value and the auxiliary value, no
  // longer tied to the table.
  TZelkCell copied(table->GetCell(1, 0));
  EXPECT_EQ(copied.GetValue(), 5.0);
  EXPECT_EQ(copied.GetAuxValue(), 0.5);
}

TEST(PrimitiveTableTest, ReadsAndWritesWholeRowsInColumnOrder) {
  auto table = MakeTable({"a", "b"}, {"u", "v", "w", "x"}, {1, kNone, 3, 4, 5, 6, 7, 8});
  table->DeleteColumn(0);  // the columns no longer sit in slot order
  table->AddColumn("y");   // reuses the freed slot at the end of the row
  std::vector<double> values(4);
  std::vector<std::uint8_t> available(4);
  table->ReadRow(0, values.data(), available.data());
  // Row a was 1, gap, 3, 4 for u to x. Without u and with the new y it reads gap, 3, 4, gap, by
  // column position and not by storage slot.
  EXPECT_EQ(available, (std::vector<std::uint8_t>{0, 1, 1, 0}));
  EXPECT_EQ(values[1], 3.0);
  EXPECT_EQ(values[2], 4.0);
  const double written[] = {10, 20, 30, 40};
  // Writing a whole row makes each of its cells available, including y, which was never set. The
  // numbers are taken in column order, so 40 belongs to y.
  table->WriteRow(1, written);
  EXPECT_EQ(DumpTable(*table), "|v|w|x|y\na|-|3|4|-\nb|10|20|30|40\n");
  // The fast readers take the column's position as the other methods do, so column 3 has to be
  // translated to the reused slot.
  EXPECT_EQ(table->FastValue(1, 3), 40.0);
  EXPECT_FALSE(table->FastIsAvailable(0, 3));
}

// Every operation that changes cells or lines, checked against a plain
// model after each step, with reads through every access path.
TEST(PrimitiveTableTest, AgreesWithAPlainModelThroughRandomChanges) {
  // Value and availability are kept apart because a cleared cell keeps its number. The defaults
  // are those of a new TZelkCell.
  struct TModelCell {
    bool available = false;
    double value = 0.0;
    double auxValue = -1.0;
  };
  // The seed is fixed, and the standard defines the sequence of mt19937, so a failure at a given
  // step can be repeated.
  std::mt19937 random(11);
  TZelkPrimitiveTable table;
  std::vector<std::string> rows, columns;
  std::vector<std::vector<TModelCell>> cells;
  // Rows and columns draw their numbers from one counter that is never set back, so no name comes
  // twice and no add is refused as a duplicate, even after deletions.
  int nameCounter = 0;
  // Wide enough from the start for rows that are mostly one value to be
  // kept in their own form.
  for (; nameCounter < 64; ++nameCounter) {
    columns.push_back(Numbered("c", static_cast<std::size_t>(nameCounter)));
    table.AddColumn(columns.back());
  }
  for (int step = 0; step < 4000; ++step) {
    // Actions 0 to 4 get one twelfth each. Action 5 clears the table one time in twenty; when it
    // does not, it joins 6 to 11 in changing a single cell.
    int action = static_cast<int>(random() % 12);
    // The first step adds a row whatever was drawn. From then on the size checks in the two
    // deletion branches keep at least one row and one column, so the remainders by rows.size() and
    // columns.size() further down have no zero divisor.
    if (action == 0 || rows.empty()) {
      std::string name = Numbered("r", static_cast<std::size_t>(nameCounter++));
      table.AddRow(name);
      rows.push_back(name);
      // Builds a row of as many default cells as there are columns, which matches the unavailable
      // cells the table gives a new row.
      cells.emplace_back(columns.size());
    } else if (action == 1 || columns.empty()) {
      std::string name = Numbered("c", static_cast<std::size_t>(nameCounter++));
      table.AddColumn(name);
      columns.push_back(name);
      for (auto& row : cells) row.emplace_back();
    } else if (action == 2 && rows.size() > 1) {
      std::size_t row = random() % rows.size();
      table.DeleteRowByName(rows[row]);
      rows.erase(rows.begin() + static_cast<long>(row));
      cells.erase(cells.begin() + static_cast<long>(row));
    } else if (action == 3 && columns.size() > 1) {
      std::size_t column = random() % columns.size();
      table.DeleteColumnByName(columns[column]);
      columns.erase(columns.begin() + static_cast<long>(column));
      for (auto& row : cells) row.erase(row.begin() + static_cast<long>(column));
    } else if (action == 4) {
      std::size_t row = random() % rows.size();
      std::vector<double> values(columns.size());
      // Half the rows are mostly one value, as rows cut to their strongest
      // neighbours are, which the table keeps in a form of its own.
      const bool mostlyOne = random() % 2 == 0;
      for (std::size_t c = 0; c < values.size(); ++c) {
        // In a row that is mostly one value, each cell is -1 with a chance of 15 in 16. With 64
        // columns about four cells differ.
        values[c] = mostlyOne && random() % 16 != 0 ? -1.0 : static_cast<double>(random() % 100);
        // The auxiliary value of the model is left alone here, so the comparison below also checks
        // that WriteRow does not touch it.
        cells[row][c].available = true;
        cells[row][c].value = values[c];
      }
      table.WriteRow(static_cast<int>(row), values.data());
    } else if (action == 5 && random() % 20 == 0) {
      table.ClearAll();
      for (auto& row : cells) {
        // Only the flag changes. The comparison of raw values after the step then requires
        // ClearAll to keep the numbers.
        for (TModelCell& model : row) model.available = false;
      }
    } else {
      std::size_t row = random() % rows.size(), column = random() % columns.size();
      TModelCell& model = cells[row][column];
      // The cell is changed partly through this handle and partly through the table, since both
      // ways must act on the same storage.
      TZelkCellRef cell = table.GetCell(static_cast<int>(row), static_cast<int>(column));
      switch (random() % 4) {
        case 0:
          model.value = static_cast<double>(random() % 100);
          model.available = true;
          cell.SetValue(model.value);
          break;
        case 1:
          // The value stays in the model, so a later SetAvailable(true) has to bring the same
          // number back.
          model.available = false;
          table.Clear(static_cast<int>(row), static_cast<int>(column));
          break;
        case 2:
          // Half the draws set the default -1 again, so cells also go back from a special
          // auxiliary value to the ordinary one.
          model.auxValue = (random() % 2) ? -1.0 : static_cast<double>(random() % 10);
          cell.SetAuxValue(model.auxValue);
          break;
        // On a cell that was never set this makes 0.0 an available value; on a cleared cell it
        // brings back the old number.
        default:
          model.available = true;
          cell.SetAvailable(true);
          break;
      }
    }
    // The whole table is compared after each step, so a failure points to the change that caused
    // it and not to one long before. The lookup by name is part of this, since deletions shift the
    // indexes.
    ASSERT_EQ(table.RowCount(), static_cast<int>(rows.size()));
    ASSERT_EQ(table.ColumnCount(), static_cast<int>(columns.size()));
    std::vector<double> values(columns.size());
    std::vector<std::uint8_t> available(columns.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
      ASSERT_EQ(table.RowNames().IndexOf(rows[r]), static_cast<int>(r));
      table.ReadRow(static_cast<int>(r), values.data(), available.data());
      int count = 0;
      for (std::size_t c = 0; c < columns.size(); ++c) {
        const TModelCell& model = cells[r][c];
        // as_const picks the GetCell that returns a handle for reading, so the const path is
        // tested beside the one used for the changes above.
        TZelkConstCellRef cell = std::as_const(table).GetCell(static_cast<int>(r), static_cast<int>(c));
        ASSERT_EQ(cell.IsAvailable(), model.available) << "step " << step;
        ASSERT_EQ(available[c] != 0, model.available) << "step " << step;
        ASSERT_EQ(table.FastIsAvailable(static_cast<int>(r), static_cast<int>(c)), model.available);
        // Raw values are compared for unavailable cells as well: the numbers under the gaps must
        // agree in GetCell, ReadRow and FastValue alike.
        ASSERT_EQ(cell.RawValue(), model.value) << "step " << step;
        ASSERT_EQ(values[c], model.value) << "step " << step;
        ASSERT_EQ(table.FastValue(static_cast<int>(r), static_cast<int>(c)), model.value);
        ASSERT_EQ(cell.GetAuxValue(), model.auxValue) << "step " << step;
        count += model.available;
      }
      ASSERT_EQ(table.CountAvailableInRow(static_cast<int>(r)), count);
    }
  }
  // Deleting many lines keeps memory at the size of the live table's peak.
  EXPECT_LT(table.CellStorageBytes(), std::size_t{200000});
}

// ---- Ranked lists ------------------------------------------------------------

// The columns of a one-row table in the order of its ranked list. NaN stands
// for an unavailable cell unless nanIsAValue.
std::vector<int> RankedColumns(const std::vector<double>& values, bool nanIsAValue = false) {
  std::vector<std::string> columns;
  for (std::size_t i = 0; i < values.size(); ++i) columns.push_back(Numbered("c", i));
  auto table = MakeTable({"r"}, columns, values);
  // MakeTable turned each NaN into a gap; setting the values again makes those cells available
  // with NaN inside. With nanIsAValue false the loop ends before its first round.
  for (std::size_t i = 0; nanIsAValue && i < values.size(); ++i) {
    table->SetValue(0, static_cast<int>(i), values[i]);
  }
  TZelkCellList list;
  table->GetRankedRowCells(0, list);
  std::vector<int> order;
  // Finds the column of each listed handle by comparing it with the handle of each cell. Handles
  // compare by cell and not by value, so rows with equal numbers still give one column per entry.
  for (const TZelkCellRef& cell : list) {
    for (int column = 0; column < table->ColumnCount(); ++column) {
      if (cell == table->GetCell(0, column)) order.push_back(column);
    }
  }
  return order;
}

TEST(RankedCellsTest, RanksTheWorkedExamplesExactly) {
  struct TCase {
    std::vector<double> values;
    std::vector<int> columns;
  };
  // The order of equal cells is part of the result: five equal values give 3, 4, 2, 0, 1, so
  // replacing the sort by a stable one would fail here. Near-equality does not carry over from
  // pair to pair either: with 0.5 + 6e-7, 0.5 and 0.5 - 6e-7, neighbours count as equal though the
  // ends lie 1.2e-6 apart, and the smallest comes out first.
  const TCase cases[] = {
      {{0.3, 0.3}, {1, 0}},
      {{0.3, 0.3, 0.3}, {2, 1, 0}},
      {{0.3, 0.3, 0.3, 0.3, 0.3}, {3, 4, 2, 0, 1}},
      {{0.3, 0.3, 0.3, 0.3, 0.3, 0.3}, {3, 4, 5, 0, 1, 2}},
      {{1.0, 0.3, 0.3, 0.3, 0.3}, {0, 3, 4, 1, 2}},
      {{0.3, 1.0, 0.3, 0.3, 0.3}, {1, 3, 4, 0, 2}},
      {{0.5, 0.9, 0.5, 1.0}, {3, 1, 0, 2}},
      {{1.0, 0.2, 0.2, 0.7, 0.2}, {0, 3, 4, 1, 2}},
      {{0.5 + 6e-7, 0.5, 0.5 - 6e-7}, {2, 1, 0}},
      // Edges: nothing, one cell, unavailable cells left out, near-equality.
      {{}, {}},
      {{kNone, 0.4, kNone}, {1}},
      {{0.3, 0.3 + 9e-7}, {1, 0}},    // within 0.000001: equal, so the second comes first
      {{0.3, 0.3 + 1.1e-6}, {1, 0}},  // not equal: the greater comes first
      {{0.3 + 1.1e-6, 0.3}, {0, 1}},
      {{0.1, 0.4, 0.2, 0.9, 0.3}, {3, 1, 4, 2, 0}},
  };
  for (const TCase& c : cases) {
    std::string values;
    for (double v : c.values) values += std::to_string(v) + " ";
    EXPECT_EQ(RankedColumns(c.values), c.columns) << values;
  }
  // 0.3 and 0.3 + 1e-6, both read from decimal text, lie just over 1e-6 apart.
  TTextList lines;
  lines.SetText(",a,b\nr,0.3,0.300001\n");
  TZelkPrimitiveTable table(lines);
  TZelkCellList list;
  table.GetRankedRowCells(0, list);
  ASSERT_EQ(list.size(), 2U);
  EXPECT_EQ(list[0].GetValue(), 0.300001);
  // The order alone proves little, because an equal pair would come out second-first as well. The
  // result -1 shows that 0.300001 leads for being greater; swapping the arguments gives 1.
  EXPECT_EQ(CompareCellsDescending(list[0], list[1]), -1);
  EXPECT_EQ(CompareCellsDescending(list[1], list[0]), 1);
  EXPECT_EQ(CompareCellsDescending(list[0], list[0]), 0);
}

TEST(RankedCellsTest, CountsAsEqualWhatTheToolkitCallsNearlyEqual) {
  // A row of two cells, the first the greater or unordered, ranks the first
  // ahead only when the toolkit calls the pair not nearly equal.
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double pairs[][2] = {
      {0.3 + 9e-7, 0.3}, {0.3 + 1.1e-6, 0.3}, {1.000001, 1.0}, {0.000001, 0.0},  {0.0000010000000001, 0.0},
      {1e300, -1e300},   {inf, inf},          {inf, 1.0},      {nan, 1.0},       {1.0, nan},
      {nan, nan},        {-0.0, 0.0},         {2.0, 1.999999}, {2.0, 1.9999989},
  };
  for (const auto& pair : pairs) {
    bool nearlyEqual = GetToolkit()->NearlyEqual(pair[0], pair[1], 0.000001);
    // Nearly equal pairs come out second-first. The test is written !(a >= b) so that NaN, for
    // which each such comparison is false, gives {1, 0} whatever the toolkit says. For 0.3 +
    // 1.1e-6 against 0.3 the pair is not equal and the first is greater, so {0, 1} is expected.
    std::vector<int> expected = nearlyEqual || !(pair[0] >= pair[1]) ? std::vector<int>{1, 0} : std::vector<int>{0, 1};
    // Passing true keeps a NaN as a value of an available cell. Otherwise it would be a gap and
    // drop out of the list.
    EXPECT_EQ(RankedColumns({pair[0], pair[1]}, true), expected) << pair[0] << " " << pair[1];
  }
}

TEST(RankedCellsTest, RanksLongRowsFromHighestToLowest) {
  std::mt19937 random(3);
  std::vector<double> values(3000);
  // The values run from 0 to 99.999 in steps of 0.001, a thousand times the tolerance. Duplicates
  // can occur, hence the check for greater or equal below.
  for (double& value : values) value = static_cast<double>(random() % 100000) / 1000.0;
  std::vector<int> order = RankedColumns(values);
  ASSERT_EQ(order.size(), values.size());
  for (std::size_t k = 1; k < order.size(); ++k) {
    double earlier = values[static_cast<std::size_t>(order[k - 1])];
    double later = values[static_cast<std::size_t>(order[k])];
    ASSERT_GE(earlier, later) << k;  // values 0.001 apart: near-equality is plain equality
  }
}

TEST(RankedCellsTest, ListsReferToTheTablesCells) {
  auto table = MakeTable({"a", "b"}, {"u", "v", "w"}, {0.2, 0.9, 0.5, 1, 2, 3});
  TZelkCellList list;
  list.push_back(table->GetCell(1, 1));  // cleared before filling
  table->GetRankedRowCells(0, list);
  ASSERT_EQ(list.size(), 3U);
  // The list holds 0.9, 0.5 and 0.2, from columns v, w and u. So list[2] writes -1 into u and
  // list[0] writes 0.1 into v, as the dump shows.
  EXPECT_EQ(list[0].GetValue(), 0.9);
  list[2].SetValue(-1.0);
  list[0].SetValue(0.1);
  EXPECT_EQ(DumpTable(*table), "|u|v|w\na|-1|0.1|0.5\nb|1|2|3\n");
  // Writing through the handles does not reorder a list already made; it has to be asked for
  // again, and then 0.5 leads.
  table->GetRankedRowCells(0, list);
  EXPECT_EQ(list[0].GetValue(), 0.5);

  table->GetRankedColumnCells(2, list);
  ASSERT_EQ(list.size(), 2U);
  EXPECT_TRUE(list[0] == table->GetCell(1, 2));
  EXPECT_TRUE(list[1] == table->GetCell(0, 2));
}

TEST(RankedCellsTest, PairsRowsWhereBothHoldValuesAndRanksEachList) {
  auto table =
      MakeTable({"a", "b"}, {"c0", "c1", "c2", "c3", "c4"}, {1, 0.2, kNone, 5, 0.9, kNone, 0.7, 3, kNone, 0.1});
  TZelkCellList first, second;
  // Only columns c1 and c4 hold values in both rows. As each list is ranked by itself, equal
  // positions need not mean equal columns: first[0] is c4 with 0.9, second[0] is c1 with 0.7.
  table->GetPairedRowCells(0, 1, first, second);
  ASSERT_EQ(first.size(), 2U);
  ASSERT_EQ(second.size(), 2U);
  EXPECT_EQ(first[0].GetValue(), 0.9);  // columns 1 and 4, each list in its own order
  EXPECT_EQ(first[1].GetValue(), 0.2);
  EXPECT_EQ(second[0].GetValue(), 0.7);
  EXPECT_EQ(second[1].GetValue(), 0.1);
}

TEST(RankedCellsTest, ValueListsAppendAvailableValuesInOrder) {
  auto table = MakeTable({"a", "b"}, {"u", "v", "w"}, {1, kNone, 3, 4, 5, kNone});
  // The value lists append, so the -7 stays in front; the ranked lists are emptied first. Row a
  // adds 1 and 3, then column u adds 1 and 4.
  std::vector<double> values = {-7};
  table->GetRowValues(0, values);
  table->GetColumnValues(0, values);
  EXPECT_EQ(values, (std::vector<double>{-7, 1, 3, 1, 4}));
}

// ---- Copying and merging -----------------------------------------------------

TEST(CopyTest, CopyFromBecomesACopyOfTheOther) {
  auto source = MakeTable({"a", "b"}, {"u", "v", "w"}, {1, kNone, 3, 4, 5, 6});
  source->GetCell(1, 2).SetAuxValue(2.5);
  // The target has more rows and fewer columns than the source and shares no name with it, so
  // CopyFrom must remove rows, add columns and rename what remains.
  auto target = MakeTable({"p", "q", "r", "s"}, {"x"}, {9, 9, 9, 9});
  target->CopyFrom(*source);
  EXPECT_EQ(DumpTable(*target), DumpTable(*source));
  EXPECT_EQ(DumpTable(*target), "|u|v|w\na|1|-|3\nb|4|5|6{2.5}\n");
}

TEST(CopyTest, CopyFromRemovesSurplusColumnsThatShareAName) {
  // Replacing names by position makes v appear twice for a moment; the
  // surplus columns are still removed from the end.
  auto source = MakeTable({"a"}, {"v", "w"}, {1, 2});
  auto target = MakeTable({"a"}, {"x", "y", "v", "w"}, {5, 6, 7, 8});
  target->CopyFrom(*source);
  EXPECT_EQ(DumpTable(*target), "|v|w\na|1|2\n");
  // The lookup must find the column that stays at position 0 and not be lost with the surplus v
  // that was deleted.
  EXPECT_EQ(target->ColumnNames().IndexOf("v"), 0);
}

TEST(CopyTest, CopyTransposedFromSwapsRowsAndColumns) {
  auto source = MakeTable({"a", "b"}, {"u", "v", "w"}, {1, kNone, 3, 4, 5, 6});
  auto target = MakeTable({"p", "q", "r", "s"}, {"x"}, {9, 9, 9, 9});
  target->CopyTransposedFrom(*source);
  // The gap at row a, column v moves to row v, column a. Surplus rows of the target go and missing
  // columns are added, as in the plain copy.
  EXPECT_EQ(DumpTable(*target), "|a|b\nu|1|4\nv|-|5\nw|3|6\n");
}

TEST(CopyTest, CopyCellCopiesTheValueOrTheUnavailability) {
  auto source = MakeTable({"a"}, {"u", "v"}, {2, kNone});
  auto target = MakeTable({"b"}, {"x", "y"}, {7, 8});
  target->GetCell(0, 0).SetAuxValue(3.0);
  // The target keeps its own auxiliary value, hence 2{3}. PutCell, in contrast, takes that of the
  // given cell.
  target->CopyCell(*source, 0, 0, 0, 0);
  target->CopyCell(*source, 0, 1, 0, 1);
  EXPECT_EQ(DumpTable(*target), "|x|y\nb|2{3}|-\n");
  EXPECT_EQ(target->GetCell(0, 1).RawValue(), 8.0);  // the old value stays in place
}

TEST(MergeTest, MergesOneLineWithAndWithoutAddingMissingNames) {
  // other: rows a, z; columns u, k.   this: rows a, b; columns u, v.
  struct TCase {
    const char* operation;
    bool addMissing;
    int sourceLine;
    // The index in this table of the line merged into, whether it was found by name or newly
    // added.
    int result;
    const char* table;
  };
  // The merged line itself is added when its name is missing, whatever addMissing says: row z
  // arrives at index 2 with false. The flag governs the crossing lines: with false, the 2 under k
  // is dropped; with true, column k is added for it. The "As" methods swap the roles, so source
  // row a becomes column a, and its column names u and k are looked up among the rows.
  const TCase cases[] = {
      {"MergeRowFrom", false, 0, 0, "|u|v\na|1|-\nb|-|-\n"},
      {"MergeRowFrom", true, 0, 0, "|u|v|k\na|1|-|2\nb|-|-|-\n"},
      {"MergeRowFrom", false, 1, 2, "|u|v\na|-|-\nb|-|-\nz|3|-\n"},
      {"MergeRowAsColumnFrom", false, 0, 2, "|u|v|a\na|-|-|-\nb|-|-|-\n"},
      {"MergeRowAsColumnFrom", true, 0, 2, "|u|v|a\na|-|-|-\nb|-|-|-\nu|-|-|1\nk|-|-|2\n"},
      {"MergeColumnFrom", false, 0, 0, "|u|v\na|1|-\nb|-|-\n"},
      {"MergeColumnFrom", true, 1, 2, "|u|v|k\na|-|-|2\nb|-|-|-\nz|-|-|-\n"},
      {"MergeColumnAsRowFrom", false, 1, 2, "|u|v\na|-|-\nb|-|-\nk|-|-\n"},
      {"MergeColumnAsRowFrom", true, 0, 2, "|u|v|a|z\na|-|-|-|-\nb|-|-|-|-\nu|-|-|1|3\n"},
  };
  for (const TCase& c : cases) {
    // Both tables are built anew for each case, because a merge adds lines that would change the
    // next result. The second call of MakeTable gives no values, so all its cells start
    // unavailable.
    auto other = MakeTable({"a", "z"}, {"u", "k"}, {1, 2, 3, kNone});
    auto table = MakeTable({"a", "b"}, {"u", "v"});
    std::string op = c.operation;
    int result = op == "MergeRowFrom"           ? table->MergeRowFrom(*other, c.sourceLine, c.addMissing)
                 : op == "MergeRowAsColumnFrom" ? table->MergeRowAsColumnFrom(*other, c.sourceLine, c.addMissing)
                 : op == "MergeColumnFrom"      ? table->MergeColumnFrom(*other, c.sourceLine, c.addMissing)
                                                : table->MergeColumnAsRowFrom(*other, c.sourceLine, c.addMissing);
    EXPECT_EQ(result, c.result) << op << " " << c.addMissing << " " << c.sourceLine;
    EXPECT_EQ(DumpTable(*table), c.table) << op << " " << c.addMissing << " " << c.sourceLine;
  }
  auto other = MakeTable({"a"}, {"u"});
  TZelkPrimitiveTable table;
  EXPECT_THAT([&] { table.MergeRowFrom(*other, 1, true); },
              ThrowsMessage<EListError>("List index out of bounds (1); the list holds 1 items."));
}

// ReadRow copies availability eight columns at a time where the columns lie
// in order, and one by one after deletions: rows of every width up to past
// two bitmap words, with random gaps, agree cell by cell with IsAvailable.
TEST(ReadRowTest, AgreesWithTheCellsOnWideRows) {
  std::mt19937 random(3);
  // The step grows with the width: 1 to 8 one by one, then 10, 12, 14, 16, 19 and so on, through
  // 64 up to 136. That covers part of a byte, whole words and a third word at little cost.
  for (int columns = 1; columns <= 140; columns += 1 + columns / 8) {
    std::vector<std::string> lines = {""};
    for (int column = 0; column < columns; ++column) {
      lines[0] += ",c";
      lines[0] += std::to_string(column);
    }
    for (int row = 0; row < 4; ++row) {
      std::string line = "r";
      line += std::to_string(row);
      for (int column = 0; column < columns; ++column) {
        line += ',';
        // An empty field between commas reads as an unavailable cell; about a third of the fields
        // stay empty.
        if (random() % 3 != 0) line += std::to_string(random() % 9);
      }
      lines.push_back(line);
    }
    TZelkPrimitiveTable table(lines);
    for (bool deleted : {false, true}) {
      // The second round repeats the checks with the first column gone, so the remaining ones no
      // longer start at the first slot. A table of one column is kept as it is, since no column
      // would be left to read.
      if (deleted && table.ColumnCount() > 1) table.DeleteColumn(0);
      std::vector<double> values(static_cast<std::size_t>(table.ColumnCount()));
      std::vector<std::uint8_t> available(values.size());
      for (int row = 0; row < table.RowCount(); ++row) {
        table.ReadRow(row, values.data(), available.data());
        for (int column = 0; column < table.ColumnCount(); ++column) {
          // The flag is compared with exactly 1 or 0, so a reader that left some other nonzero
          // byte would fail.
          ASSERT_EQ(available[static_cast<std::size_t>(column)], table.IsAvailable(row, column) ? 1 : 0)
              << columns << " columns, row " << row << ", column " << column;
          ASSERT_EQ(values[static_cast<std::size_t>(column)], table.FastValue(row, column));
        }
      }
    }
  }
}

// The row scans read the bitmap a word at a time while the columns lie in
// their slots' order, and cell by cell after a deletion inside the row; a
// column deleted from the end leaves its bits behind in the slot. Rows of
// every width up to past two words, with random gaps, agree with
// IsAvailable cell by cell in every state.
TEST(RowScanTest, AgreesWithTheCellsOnWideRowsAfterDeletions) {
  std::mt19937 random(5);
  for (int columns = 1; columns <= 140; columns += 1 + columns / 8) {
    std::vector<std::string> names;
    for (int column = 0; column < columns; ++column) names.push_back(Numbered("c", static_cast<std::size_t>(column)));
    std::vector<double> values;
    for (int cell = 0; cell < 3 * columns; ++cell) {
      values.push_back(random() % 4 == 0 ? kNone : static_cast<double>(random() % 9));
    }
    // Row 1 holds a value everywhere, so every gap its scans find is made.
    for (int column = 0; column < columns; ++column) values[static_cast<std::size_t>(columns + column)] = 1.0;
    auto table = MakeTable({"r0", "r1", "r2"}, names, values);
    // The three states build on each other: the first column is deleted from a table that has
    // already lost its last one. A deletion that would leave no column is skipped.
    for (const char* step : {"as read", "last deleted", "first deleted"}) {
      if (std::string(step) == "last deleted" && table->ColumnCount() > 1) {
        table->DeleteColumn(table->ColumnCount() - 1);
      } else if (std::string(step) == "first deleted" && table->ColumnCount() > 1) {
        table->DeleteColumn(0);
      }
      const int count = table->ColumnCount();
      for (int row = 0; row < table->RowCount(); ++row) {
        std::vector<int> expected;
        for (int column = 0; column < count; ++column) {
          if (table->IsAvailable(row, column)) expected.push_back(column);
        }
        std::vector<int> visited;
        // Comparing the vectors checks the order of the visits too: columns must come in ascending
        // order, each once.
        table->ForEachAvailable(row, [&](int column) { visited.push_back(column); });
        ASSERT_EQ(visited, expected) << columns << " columns, " << step << ", row " << row;
        // The column count itself is a valid start: nothing is left to search there, and the
        // answer is -1.
        for (int first = 0; first <= count; ++first) {
          int firstGap = -1;
          for (int column = first; column < count && firstGap < 0; ++column) {
            if (!table->IsAvailable(row, column)) firstGap = column;
          }
          ASSERT_EQ(table->FindUnavailableFrom(row, first), firstGap)
              << columns << " columns, " << step << ", row " << row << ", from " << first;
        }
      }
      // A gap made in the full row is found from every column up to it.
      const int gapColumn = static_cast<int>(random() % static_cast<unsigned>(count));
      // Row 1 is full at this point, so the made gap is the only one, and the search from the
      // column after it must give -1, even where that column is one past the end.
      table->Clear(1, gapColumn);
      EXPECT_EQ(table->FindUnavailableFrom(1, 0), gapColumn) << columns << " columns, " << step;
      EXPECT_EQ(table->FindUnavailableFrom(1, gapColumn + 1), -1) << columns << " columns, " << step;
      EXPECT_THAT([&] { table->RequireAvailableFrom(1, gapColumn); }, ThrowsMessage<EInvalidArgument>(kUnavailable));
      // Fills the gap again so that the row is full for the next state.
      table->SetValue(1, gapColumn, 1.0);
    }
  }
}

// A full row of decimals read from text keeps its digits; every change
// through the interface then behaves as on any other row.
TEST(PrimitiveTableTest, RowsReadAsDecimalsChangeLikeAnyRow) {
  // Gives each case a fresh table, since the changes alter row r. Its fields have two decimals,
  // while row s holds whole numbers.
  auto read = [] {
    return std::make_unique<TZelkPrimitiveTable>(std::vector<std::string>{",a,b,c", "r,0.25,-0.50,1.75", "s,1,2,3"});
  };
  struct TCase {
    const char* change;
    std::function<void(TZelkPrimitiveTable&)> apply;
    const char* rowR;  // row r afterwards: each cell's raw value, '-' after it when unavailable
  };
  // The expected text follows stream formatting: 3e9 prints as 3e+09 and -0.0 as -0, so the sign
  // of zero must survive. Clear leaves "1.75-", the old number marked unavailable, while PutCell
  // with a default cell leaves "0-", because it takes over the 0.0 as well.
  const TCase cases[] = {
      {"nothing", [](TZelkPrimitiveTable&) {}, "0.25 -0.5 1.75"},
      {"SetValue", [](TZelkPrimitiveTable& t) { t.SetValue(0, 1, 0.1); }, "0.25 0.1 1.75"},
      {"SetValue finer than the digits", [](TZelkPrimitiveTable& t) { t.SetValue(0, 1, 0.125); }, "0.25 0.125 1.75"},
      {"SetValue beyond the digits", [](TZelkPrimitiveTable& t) { t.SetValue(0, 1, 3e9); }, "0.25 3e+09 1.75"},
      {"SetValue -0.0", [](TZelkPrimitiveTable& t) { t.SetValue(0, 1, -0.0); }, "0.25 -0 1.75"},
      {"Clear", [](TZelkPrimitiveTable& t) { t.Clear(0, 2); }, "0.25 -0.5 1.75-"},
      {"Clear and SetAvailable",
       [](TZelkPrimitiveTable& t) {
         t.Clear(0, 2);
         t.GetCell(0, 2).SetAvailable(true);
       },
       "0.25 -0.5 1.75"},
      {"AddColumn", [](TZelkPrimitiveTable& t) { t.AddColumn("d"); }, "0.25 -0.5 1.75 0-"},
      {"DeleteColumn and AddColumn",
       [](TZelkPrimitiveTable& t) {
         t.DeleteColumn(0);
         t.AddColumn("e");
       },
       "-0.5 1.75 0-"},
      {"ClearAll", [](TZelkPrimitiveTable& t) { t.ClearAll(); }, "0.25- -0.5- 1.75-"},
      {"PutCell", [](TZelkPrimitiveTable& t) { t.PutCell(0, 0, std::make_unique<TZelkCell>()); }, "0- -0.5 1.75"},
  };
  for (const TCase& c : cases) {
    std::unique_ptr<TZelkPrimitiveTable> table = read();
    c.apply(*table);
    std::string row;
    std::vector<double> values(static_cast<std::size_t>(table->ColumnCount()));
    // A null pointer for the availability is allowed and asks for the values alone.
    table->ReadRow(0, values.data(), nullptr);
    for (int column = 0; column < table->ColumnCount(); ++column) {
      if (column > 0) row += ' ';
      std::ostringstream value;
      value << table->GetCell(0, column).RawValue();
      row += value.str();
      if (!table->IsAvailable(0, column)) row += '-';
      EXPECT_EQ(values[static_cast<std::size_t>(column)], table->FastValue(0, column)) << c.change;
    }
    EXPECT_EQ(row, c.rowR) << c.change;
  }
}

// ---- Former bugs -------------------------------------------------------------

// Memory follows the values, not the cells: every empty cell used to cost
// the 8 bytes of a double, so a 703 KB text of 100,000 column names and
// 2,500 rows that hold nothing took 2 GB.
TEST(StorageBoundTest, EmptyCellsCostAtMostOneBit) {
  constexpr int kColumns = 100000;
  constexpr int kRows = 2500;
  std::vector<std::string> lines(1);
  for (int column = 0; column < kColumns; ++column) lines[0].append(",item").append(std::to_string(column));
  // The row lines hold a name and no fields at all. The missing fields count as unavailable cells,
  // so a short text describes 250 million of them.
  for (int row = 0; row < kRows; ++row) lines.push_back(std::string("user").append(std::to_string(row)));
  const TZelkPrimitiveTable table(lines);
  ASSERT_EQ(table.ColumnCount(), kColumns);
  ASSERT_EQ(table.RowCount(), kRows);
  // One bit a cell, in whole words per row, and what each row and column
  // shares.
  const std::size_t bitmap = std::size_t{kRows} * ((kColumns + 63) / 64) * 8;
  // A row's bitmap takes 1,563 words or 12,504 bytes, so 2,500 rows take 31,260,000. The allowance
  // of 48 bytes a row and 16 a column adds 1,720,000, which makes a limit of about 33 MB.
  EXPECT_LE(table.CellStorageBytes(), bitmap + 48 * std::size_t{kRows} + 16 * std::size_t{kColumns});
  EXPECT_FALSE(table.IsAvailable(kRows - 1, kColumns - 1));
}

// A value costs its 8 bytes and its bit: a ratings-like table, a few cells
// of each row filled, with some full rows and some rows changed afterwards,
// against the bound stated in the table's header.
TEST(StorageBoundTest, ValuesCostTheirEightBytesAndABit) {
  constexpr int kColumns = 3000;
  constexpr int kRows = 400;
  std::mt19937 random(6);
  std::vector<std::string> lines(1);
  for (int column = 0; column < kColumns; ++column) lines[0].append(",i").append(std::to_string(column));
  std::size_t values = 0;
  for (int row = 0; row < kRows; ++row) {
    std::string line = std::string("u").append(std::to_string(row));
    // Rows 0, 50 and so on up to 350 are full. In the others about one cell in twenty holds a
    // value.
    const bool full = row % 50 == 0;
    for (int column = 0; column < kColumns; ++column) {
      line += ',';
      if (full || random() % 20 == 0) {
        line.append(std::to_string(1 + random() % 5));
        ++values;
      }
    }
    lines.push_back(line);
  }
  TZelkPrimitiveTable table(lines);
  for (int row = 1; row < kRows; row += 7) {
    for (int column = 0; column < kColumns; column += 300) {
      // Counts a value only where there was none, since overwriting would take no further room. In
      // row 50, which is full, this loop changes nothing.
      if (!table.IsAvailable(row, column)) {
        table.SetValue(row, column, 0.5);
        ++values;
      }
    }
  }
  const std::size_t bitmap = std::size_t{kRows} * ((kColumns + 63) / 64) * 8;
  // The fixed part is small: 150,400 bytes of bitmap, 19,200 for the rows and 48,000 for the
  // columns. A dense store would take 9,600,000, which the last check below compares with four
  // times the bound.
  const std::size_t bound = bitmap + 8 * values + 48 * std::size_t{kRows} + 16 * std::size_t{kColumns};
  // Growth of a packed row by insertion may leave spare capacity of up to
  // the row's own size.
  EXPECT_LE(table.CellStorageBytes(), bound + 8 * values) << values << " values";
  // A dense store of the same table is far above the bound.
  EXPECT_LT(bound * 4, std::size_t{kRows} * kColumns * 8);
  // The text holds whole numbers from 1 to 5, so a 0.5 can only come from the loop above. This
  // relies on the fixed seed having left that cell empty.
  EXPECT_EQ(table.GetValue(1, 0), 0.5);
}

// Rows written whole that are mostly one value keep it once: a similarity
// table cut to 21 values a row costs two bits a cell, not eight bytes.
TEST(StorageBoundTest, RowsOfMostlyOneValueCostTwoBitsACell) {
  constexpr int kSize = 1000;
  constexpr int kKept = 21;
  std::vector<std::string> lines(1);
  for (int column = 0; column < kSize; ++column) lines[0].append(",n").append(std::to_string(column));
  for (int row = 0; row < kSize; ++row) {
    std::string line = std::string("n").append(std::to_string(row));
    // The rows start out full of 0.5, so each WriteRow below replaces a row that already has
    // storage of its own, and that storage has to be given up for the limit to hold.
    for (int column = 0; column < kSize; ++column) line.append(",0.5");
    lines.push_back(line);
  }
  TZelkPrimitiveTable table(lines);
  std::vector<double> values(kSize);
  for (int row = 0; row < kSize; ++row) {
    std::fill(values.begin(), values.end(), -1.0);
    // Twenty-one steps of 37 reach at most 740, less than the row's 1000 columns, so the positions
    // are all different. Row 3 gets 0.25 at column 3 and 1.25 at column 40, while column 4 keeps
    // the -1.
    for (int k = 0; k < kKept; ++k) values[static_cast<std::size_t>((row + 37 * k) % kSize)] = 0.25 + k;
    table.WriteRow(row, values.data());
  }
  const std::size_t bitmaps = 2 * std::size_t{kSize} * ((kSize + 63) / 64) * 8;
  // The limit is 256,000 bytes for two bitmaps, 168,000 for the kept values and 192,000 for the
  // rows and columns, together 616,000. A dense store would need 8,000,000.
  EXPECT_LE(table.CellStorageBytes(), bitmaps + 8 * std::size_t{kKept} * kSize + 96 * std::size_t{kSize} * 2);
  EXPECT_EQ(table.GetValue(3, 3), 0.25);
  EXPECT_EQ(table.GetValue(3, 40), 1.25);
  EXPECT_EQ(table.GetValue(3, 4), -1.0);
}

// The columns above a threshold, answered from a filled row's listed cells
// where the table can, and refused (false) where the row must be read: the
// answer, when given, is what a scan of the row finds.
TEST(TZelkPrimitiveTableTest, ColumnsAboveComeFromTheListedCellsOfAFilledRow) {
  // More than two bitmap words of 64 columns, so a row also ends in a partly used word.
  constexpr int kSize = 130;
  auto scan = [](const TZelkPrimitiveTable& table, int row, double threshold) {
    std::vector<int> columns;
    for (int column = 0; column < table.ColumnCount(); ++column) {
      // GetValue throws at a gap, so the scan suits only rows without one. It runs only for the
      // cases expected to be answered, and the case with a gap is not among them.
      if (table.GetValue(row, column) > threshold) columns.push_back(column);
    }
    return columns;
  };
  std::vector<std::string> names;
  for (int k = 0; k < kSize; ++k) names.push_back(std::string("n").append(std::to_string(k)));
  const struct {
    const char* title;
    double fill;
    double threshold;
    int listed;          // cells other than the fill, from column 3 on, every 9th
    bool gap;            // cell 5 made unavailable afterwards
    bool columnDeleted;  // the first column deleted, so the rest leave their slots' order
    bool answered;
  } cases[] = {
      {"pruned row, listed values on both sides of the threshold", -1.0, 0.5, 14, false, false, true},
      {"threshold equal to a listed value: strictly greater only", -1.0, 0.75, 14, false, false, true},
      {"fill equal to the threshold", 0.5, 0.5, 14, false, false, true},
      {"fill above the threshold", 0.9, 0.5, 14, false, false, false},
      {"too many listed cells: a dense row", -1.0, 0.5, 40, false, false, false},
      {"a gap", -1.0, 0.5, 14, true, false, false},
      {"columns out of their slots' order", -1.0, 0.5, 14, false, true, false},
  };
  for (const auto& c : cases) {
    TZelkPrimitiveTable table(names, names);
    std::vector<double> values(kSize, c.fill);
    // The values go into every third column from 3 on and cycle through 0, 0.25, 0.5, 0.75, 1 and
    // 1.25, all exact in binary. With 14 of them and the threshold 0.5, the answer is columns 12,
    // 15, 18, 30, 33 and 36; with 0.75 it is 15, 18, 33 and 36.
    for (int k = 0; k < c.listed; ++k) values[static_cast<std::size_t>(3 + 3 * k)] = 0.25 * (k % 6);
    table.WriteRow(7, values.data());
    // Column 5 holds the fill and is none of the listed cells, so the gap must be noticed although
    // the list itself is unchanged.
    if (c.gap) table.Clear(7, 5);
    if (c.columnDeleted) table.DeleteColumn(0);
    // The old entry must be gone from an answer, which replaces the list instead of appending to
    // it. After a refusal the content is not checked, so callers should not count on it.
    std::vector<int> columns = {-5};
    // A refusal is a normal result and not an error. With the fill 0.9 above the threshold 0.5,
    // for instance, the listed cells alone would miss all the other columns that qualify.
    EXPECT_EQ(table.FindColumnsAbove(7, c.threshold, columns), c.answered) << c.title;
    if (c.answered) {
      EXPECT_EQ(columns, scan(table, 7, c.threshold)) << c.title;
    }
  }
}

// A row read from a column on gives ReadRow's values there, whatever the
// row's form and the columns' order.
TEST(TZelkPrimitiveTableTest, ReadingFromAColumnGivesReadRowsValuesThere) {
  // The rows differ in kind: r0 has two decimals throughout, r1 mixes in 1e300, and r2 has gaps.
  std::vector<std::string> lines = {",a,b,c,d,e", "r0,0.25,0.50,0.75,1.00,1.25", "r1,0.1,1e300,3,4,5", "r2,1,,3,,5"};
  auto table = std::make_unique<TZelkPrimitiveTable>(lines);
  // A fourth row written filled, of 70 columns after the added ones.
  for (int k = 0; k < 65; ++k) table->AddColumn(std::string("x").append(std::to_string(k)));
  table->AddRow("r3");
  std::vector<double> row3(static_cast<std::size_t>(table->ColumnCount()), -1.0);
  row3[2] = 0.5;
  row3[40] = 0.75;
  table->WriteRow(3, row3.data());
  for (const bool columnDeleted : {false, true}) {
    if (columnDeleted) table->DeleteColumn(1);
    const int columns = table->ColumnCount();
    for (int row = 0; row < table->RowCount(); ++row) {
      std::vector<double> whole(static_cast<std::size_t>(columns));
      table->ReadRow(row, whole.data(), nullptr);
      // The starts include the last column, which reads one value, and the column count, which
      // reads none.
      for (const int first : {0, 1, 3, columns - 1, columns}) {
        // The buffer is as long as the whole row because each value lands at its own column's
        // index, not at the front. The -7 is in none of the rows, so a value that was not written
        // shows up.
        std::vector<double> from(static_cast<std::size_t>(columns), -7.0);
        table->ReadRowFrom(row, first, from.data());
        for (int column = first; column < columns; ++column) {
          // Comparing the bits is stricter than ==: it tells -0.0 from 0.0. It also covers the
          // numbers under unavailable cells, which must match ReadRow's.
          EXPECT_EQ(std::bit_cast<std::uint64_t>(from[static_cast<std::size_t>(column)]),
                    std::bit_cast<std::uint64_t>(whole[static_cast<std::size_t>(column)]))
              << "row " << row << " from " << first << ", column " << column << (columnDeleted ? ", deleted" : "");
        }
      }
    }
  }
}

}  // namespace
