// The row store on its own: its four row forms, relayout, slot reuse, the
// hidden and auxiliary values, and the bound on its memory.
#include "table/row_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace {

using TForm = TRowStore::TRowForm;

// Compares the bit patterns, so 0.0 and -0.0 count as different, which == would miss, and a NaN
// equals a NaN with the same bits.
bool SameBits(double first, double second) {
  return std::bit_cast<std::uint64_t>(first) == std::bit_cast<std::uint64_t>(second);
}

// Lets the form checks compare and print words instead of enum numbers; "?" is reached only by a
// value outside the four forms.
const char* FormName(TForm form) {
  switch (form) {
    case TForm::kPacked: return "packed";
    case TForm::kDense: return "dense";
    case TForm::kFilled: return "filled";
    case TForm::kDecimal: return "decimal";
  }
  return "?";
}

// A store with live rows and columns, kept in the order they were taken, as
// a table keeps them; slots freed leave the lists.
struct TLiveStore {
  TRowStore cells;
  std::vector<std::int32_t> rows;
  std::vector<std::int32_t> columns;

  // Columns are taken before rows. In a fresh store the slots come out as 0, 1, 2 and so on, so
  // the tests may use a position in the lists as a slot number until something is freed.
  TLiveStore(int rowCount, int columnCount) {
    for (int column = 0; column < columnCount; ++column) columns.push_back(cells.TakeColumnSlot());
    cells.ReserveRows(rowCount);
    for (int row = 0; row < rowCount; ++row) rows.push_back(cells.TakeRowSlot());
  }

  // True when the live column at position j is slot j throughout, which is the flag the store's
  // row calls take beside the column list. With slots 0, 1, 2, freeing slot 0 and taking it back
  // gives 1, 2, 0 and false; freeing only slot 2 leaves 0, 1 and true. An empty list is in order.
  bool ColumnsInOrder() const {
    for (std::size_t j = 0; j < columns.size(); ++j) {
      if (columns[j] != static_cast<std::int32_t>(j)) return false;
    }
    return true;
  }

  // The values go by position in the live column list, not by slot, and there must be one for each
  // live column, since only a bare pointer is passed on.
  void WriteRow(std::int32_t row, const std::vector<double>& values) {
    cells.WriteRow(row, columns, ColumnsInOrder(), values.data());
  }

  // The row as the reader hands it over: values at the live columns where
  // given (NaN for none), stored with digits when scale is 0 or more (each
  // value then being digits / 10^scale).
  void StoreRead(std::int32_t row, const std::vector<double>& values, int scale) {
    // Both buffers are indexed by slot and as long as the stride, unlike the values argument,
    // which goes by position in the live columns.
    TRowStore::TValueArray buffer(static_cast<std::size_t>(cells.Stride()), 0.0);
    std::vector<std::int32_t> digits(static_cast<std::size_t>(cells.Stride()), 0);
    std::uint64_t* bits = cells.ReadRowBits(row);
    double power = 1.0;
    for (int k = 0; k < scale; ++k) power *= 10.0;
    for (std::size_t j = 0; j < columns.size(); ++j) {
      // Only NaN differs from itself. A skipped cell keeps 0.0 in the buffer and its bit clear, so
      // it ends up unavailable.
      if (values[j] != values[j]) continue;
      const auto slot = static_cast<std::size_t>(columns[j]);
      buffer[slot] = values[j];
      // The half is added away from zero because the cast truncates: at scale 2, -0.5 becomes
      // -50.5 and then -50, and 0.25 becomes 25.5 and then 25.
      digits[slot] = static_cast<std::int32_t>(values[j] * power + (values[j] < 0 ? -0.5 : 0.5));
      // One bit a slot in 64-bit words: slot 70 is bit 6 of word 1. The 64-bit one matters, as a
      // plain int could not be shifted that far.
      bits[slot / 64] |= std::uint64_t{1} << (slot % 64);
    }
    cells.StoreReadRow(row, buffer, scale >= 0 ? digits.data() : nullptr, scale);
  }

  // The row, each live cell as its raw value with '-' after it when
  // unavailable and "(aux)" after that when its auxiliary value is set.
  std::string Dump(std::int32_t row) const {
    // The stream prints six significant digits, so a dump can miss a tiny difference in value;
    // where exact values matter the tests compare bits as well. An empty cell with auxiliary value
    // 100 reads "0-(100)".
    std::ostringstream text;
    for (std::size_t j = 0; j < columns.size(); ++j) {
      if (j > 0) text << ' ';
      text << cells.SlotValue(row, columns[j]);
      if (!cells.IsSlotAvailable(row, columns[j])) text << '-';
      // -1.0 is what the store returns for a cell without an auxiliary value, so such a cell
      // prints nothing here.
      if (cells.SlotAuxValue(row, columns[j]) != -1.0) text << '(' << cells.SlotAuxValue(row, columns[j]) << ')';
    }
    return text.str();
  }
};

// ---- The forms ----------------------------------------------------------------

// n values: value at the positions listed, fill elsewhere.
std::vector<double> RowOf(int n, double fill, std::vector<std::pair<int, double>> others = {}) {
  // A later pair overrides an earlier one at the same position. Positions are not checked, so they
  // must lie from 0 to n - 1.
  std::vector<double> values(static_cast<std::size_t>(n), fill);
  for (const auto& [position, value] : others) values[static_cast<std::size_t>(position)] = value;
  return values;
}

// Cell j holds j + 0.5, so no value repeats and the row has no fill to gain from. Slot reuse
// relies on these numbers: slot 5 holds 5.5 and slot 7 holds 7.5.
std::vector<double> Distinct(int n) {
  std::vector<double> values;
  for (int j = 0; j < n; ++j) values.push_back(0.5 + j);
  return values;
}

// What a row holds afterwards: each cell's stored value, and the cells that
// are unavailable.
struct TRowState {
  // Goes by position and includes the unavailable cells, whose kept values are checked too.
  std::vector<double> values;
  std::vector<int> unavailable;
};

TEST(RowStoreFormTest, EachWayOfStoringARowGivesItsFormAndKeepsItsValues) {
  constexpr int kWide = 100;
  // These two lists straddle the limit for the filled form. Of 100 cells, twelve others leave 88
  // with the fill, above seven eighths (87.5); thirteen leave 87, just below it.
  std::vector<std::pair<int, double>> twelve, thirteen;
  for (int k = 0; k < 12; ++k) twelve.emplace_back(k * 8, 2.0 + k);
  thirteen = twelve;
  thirteen.emplace_back(99, 7.5);
  // The two zeros are equal under ==, so a store that looked for its fill that way would see one
  // value 100 times. Expecting the dense form here shows that they count as two values.
  std::vector<double> signedZeros = RowOf(kWide, 0.0);
  for (int j = 0; j < kWide; j += 2) signedZeros[static_cast<std::size_t>(j)] = -0.0;
  // The row expected after the filled case's changes: cell 1 leaves the fill for 9.0, and cell 8,
  // which was listed with 3.0, goes back to the fill. Cell 2 is only made unavailable, so it still
  // holds -1.0.
  std::vector<double> filledChanged = RowOf(kWide, -1.0, twelve);
  filledChanged[1] = 9.0;
  filledChanged[8] = -1.0;
  const double kNone = std::numeric_limits<double>::quiet_NaN();
  struct TCase {
    const char* how;
    int columns;
    std::function<void(TLiveStore&, std::int32_t)> store;
    TForm form;
    TRowState expected;
  };
  const TCase cases[] = {
      {"taken", 4, [](TLiveStore&, std::int32_t) {}, TForm::kPacked, {{0.0, 0.0, 0.0, 0.0}, {0, 1, 2, 3}}},
      {"values set one by one",
       4,
       [](TLiveStore& s, std::int32_t r) {
         // Slot 2 is set before slot 0, so the second value has to go in ahead of the first.
         // Setting a value also makes the cell available.
         s.cells.SetSlotValue(r, s.columns[2], 3.0);
         s.cells.SetSlotValue(r, s.columns[0], 1.0);
       },
       TForm::kPacked,
       {{1.0, 0.0, 3.0, 0.0}, {1, 3}}},
      {"written with distinct values",
       kWide,
       [](TLiveStore& s, std::int32_t r) { s.WriteRow(r, Distinct(kWide)); },
       TForm::kDense,
       {Distinct(kWide), {}}},
      {"written, seven in eight one value",
       kWide,
       [&](TLiveStore& s, std::int32_t r) { s.WriteRow(r, RowOf(kWide, -1.0, twelve)); },
       TForm::kFilled,
       {RowOf(kWide, -1.0, twelve), {}}},
      {"written, one cell short of seven in eight",
       kWide,
       [&](TLiveStore& s, std::int32_t r) { s.WriteRow(r, RowOf(kWide, -1.0, thirteen)); },
       TForm::kDense,
       {RowOf(kWide, -1.0, thirteen), {}}},
      {"written, one value but fewer than 64 slots",
       63,
       [](TLiveStore& s, std::int32_t r) {
         // 62 of the 63 cells hold the fill, far above seven in eight, so only the width keeps
         // this row from being filled.
         s.WriteRow(r, RowOf(63, -1.0, {{5, 1.0}}));
       },
       TForm::kDense,
       {RowOf(63, -1.0, {{5, 1.0}}), {}}},
      {"written, half -0.0 and half 0.0",
       kWide,
       [&](TLiveStore& s, std::int32_t r) { s.WriteRow(r, signedZeros); },
       TForm::kDense,
       {signedZeros, {}}},
      {"read full with digits",
       3,
       [](TLiveStore& s, std::int32_t r) {
         // Scale 2 gives the digits 25, -50 and 175, and no cell is empty.
         s.StoreRead(r, {0.25, -0.5, 1.75}, 2);
       },
       TForm::kDecimal,
       {{0.25, -0.5, 1.75}, {}}},
      {"read full without digits",
       3,
       [](TLiveStore& s, std::int32_t r) {
         s.StoreRead(r, {0.1, 1e300, 3.0}, -1);
       },
       TForm::kDense,
       {{0.1, 1e300, 3.0}, {}}},
      {"read with an empty cell",
       3,
       [&](TLiveStore& s, std::int32_t r) {
         s.StoreRead(r, {0.25, kNone, 1.75}, -1);
       },
       TForm::kPacked,
       {{0.25, 0.0, 1.75}, {1}}},
      {"decimal given a value its digits hold",
       3,
       [](TLiveStore& s, std::int32_t r) {
         s.StoreRead(r, {0.25, -0.5, 1.75}, 2);
         // 0.5 at scale 2 is 50, a whole number, so the row can stay decimal.
         s.cells.SetSlotValue(r, s.columns[1], 0.5);
       },
       TForm::kDecimal,
       {{0.25, 0.5, 1.75}, {}}},
      {"decimal given a finer value",
       3,
       [](TLiveStore& s, std::int32_t r) {
         s.StoreRead(r, {0.25, -0.5, 1.75}, 2);
         // 0.125 at scale 2 would be 12.5, which is not whole. The row must turn dense, and the
         // other cells must come through the change with the same bits.
         s.cells.SetSlotValue(r, s.columns[1], 0.125);
       },
       TForm::kDense,
       {{0.25, 0.125, 1.75}, {}}},
      {"decimal given a value beyond 32 bits of digits",
       3,
       [](TLiveStore& s, std::int32_t r) {
         s.StoreRead(r, {0.25, -0.5, 1.75}, 2);
         // 3e7 at scale 2 needs the digits 3,000,000,000, above the 32-bit limit of 2,147,483,647,
         // although the value itself is whole.
         s.cells.SetSlotValue(r, s.columns[1], 3e7);
       },
       TForm::kDense,
       {{0.25, 3e7, 1.75}, {}}},
      {"decimal given -0.0",
       3,
       [](TLiveStore& s, std::int32_t r) {
         s.StoreRead(r, {0.25, -0.5, 1.75}, 2);
         // As digits, -0.0 would be a plain 0 and read back as 0.0, losing its sign, so the row
         // has to turn dense.
         s.cells.SetSlotValue(r, s.columns[1], -0.0);
       },
       TForm::kDense,
       {{0.25, -0.0, 1.75}, {}}},
      {"decimal cleared",
       3,
       [](TLiveStore& s, std::int32_t r) {
         s.StoreRead(r, {0.25, -0.5, 1.75}, 2);
         // Clearing touches only the availability: the cell still reads 1.75 and the form stays.
         s.cells.SetSlotAvailable(r, s.columns[2], false);
       },
       TForm::kDecimal,
       {{0.25, -0.5, 1.75}, {2}}},
      {"filled given other values",
       kWide,
       [&](TLiveStore& s, std::int32_t r) {
         s.WriteRow(r, RowOf(kWide, -1.0, twelve));
         s.cells.SetSlotValue(r, s.columns[1], 9.0);   // a fill cell becomes listed
         s.cells.SetSlotValue(r, s.columns[8], -1.0);  // a listed cell takes the fill
         s.cells.SetSlotAvailable(r, s.columns[2], false);
       },
       TForm::kFilled,
       {filledChanged, {2}}},
      {"packed written whole",
       4,
       [](TLiveStore& s, std::int32_t r) {
         // Starts the row as packed with a hidden value, to show that a whole write replaces that
         // value and makes its cell available.
         s.cells.SetSlotState(r, s.columns[0], 6.0, false);
         s.WriteRow(r, {1.0, 2.0, 3.0, 4.0});
       },
       TForm::kDense,
       {{1.0, 2.0, 3.0, 4.0}, {}}},
  };
  for (const TCase& c : cases) {
    // A fresh store for each case, with a second row that no case touches, so that a change
    // spilling into a neighbour shows up.
    TLiveStore store(2, c.columns);
    const std::int32_t row = store.rows[1];
    c.store(store, row);
    EXPECT_STREQ(FormName(store.cells.FormOf(row)), FormName(c.form)) << c.how;
    ASSERT_EQ(c.expected.values.size(), store.columns.size()) << c.how;
    std::vector<double> values(store.columns.size());
    std::vector<std::uint8_t> available(store.columns.size());
    // The flag is true because nothing has been freed, so each live column's position is its slot.
    store.cells.ReadRow(row, store.columns, true, values.data(), available.data());
    for (std::size_t j = 0; j < store.columns.size(); ++j) {
      const double expected = c.expected.values[j];
      const bool expectAvailable = std::find(c.expected.unavailable.begin(), c.expected.unavailable.end(),
                                             static_cast<int>(j)) == c.expected.unavailable.end();
      // The same cell is read both through the whole-row call and through the single-cell calls,
      // since the two have to agree in every form.
      EXPECT_TRUE(SameBits(values[j], expected)) << c.how << ", cell " << j << ": " << values[j];
      EXPECT_TRUE(SameBits(store.cells.SlotValue(row, store.columns[j]), expected)) << c.how << ", cell " << j;
      EXPECT_EQ(available[j] != 0, expectAvailable) << c.how << ", cell " << j;
      EXPECT_EQ(store.cells.IsSlotAvailable(row, store.columns[j]), expectAvailable) << c.how << ", cell " << j;
    }
    // The other row is untouched.
    EXPECT_EQ(store.cells.FormOf(store.rows[0]), TForm::kPacked) << c.how;
    // The other row has no available cell, so the search from position 0 stops at once, at 0.
    EXPECT_EQ(store.cells.FindUnavailableFrom(store.rows[0], store.columns, true, 0), 0) << c.how;
  }
}

// ---- Relayout ----------------------------------------------------------------

// One row of each form, with auxiliary and hidden values, keeps every cell
// while new columns make the stride grow, and the new cells are empty.
// A row written from its fill and its listed cells is the row WriteRow
// makes of the same values: the same cells, form and bytes, on both sides
// of seven in eight and of 64 slots, with listed cells that hold the fill
// itself or the other zero, and with columns out of slot order.
TEST(RowStoreFormTest, AFilledRowWrittenFromItsListIsTheRowWrittenWhole) {
  // The seed is fixed, so a failing round number leads back to the same data.
  std::mt19937 random(17);
  for (int round = 0; round < 400; ++round) {
    // The width repeats every 7 rounds, the fill every 5 and the shuffle every 4. These have no
    // common factor, so 140 rounds meet every combination and 400 rounds meet each at least twice.
    const int width = std::vector<int>{1, 8, 63, 64, 65, 100, 130}[static_cast<std::size_t>(round % 7)];
    const double fill = round % 5 == 0 ? 0.0 : -1.0;
    const bool shuffled = round % 4 == 0;
    TLiveStore whole(1, width);
    TLiveStore listed(1, width);
    if (shuffled) {
      // A column freed and taken back puts the live columns out of order.
      for (TLiveStore* store : {&whole, &listed}) {
        // Slot 0 is freed and, as the last one freed, comes straight back, but now at the end of
        // the list: 1, 2, ..., 0. With a width of 1 the list is just 0 again and stays in order.
        store->cells.FreeColumnSlot(store->columns.front());
        store->columns.erase(store->columns.begin());
        store->columns.push_back(store->cells.TakeColumnSlot());
      }
    }
    // About an eighth of the row listed, now more, now fewer.
    std::vector<int> positions;
    std::vector<double> values;
    // One cell in 5 to one in 11 is listed on average, which puts rows on both sides of the one in
    // eight that the filled form allows.
    const unsigned share = 5 + static_cast<unsigned>(random() % 7);
    for (int j = 0; j < width; ++j) {
      if (random() % share != 0) continue;
      // Positions come out ascending and without duplicates, because j only goes up.
      positions.push_back(j);
      const unsigned kind = static_cast<unsigned>(random() % 10);
      // One listed value in ten is the fill itself, which must not count as different, and one is
      // its negative: 1.0 for a fill of -1.0, but -0.0 for a fill of 0.0, equal under == and
      // different in its bits.
      values.push_back(kind == 0 ? fill : kind == 1 ? -fill : 0.001 * static_cast<double>(random() % 1000));
    }
    // The reference row: the fill everywhere, then the listed values laid over it.
    std::vector<double> row(static_cast<std::size_t>(width), fill);
    for (std::size_t k = 0; k < positions.size(); ++k) row[static_cast<std::size_t>(positions[k])] = values[k];
    whole.WriteRow(0, row);
    // The positions count places in the live column list, not slots, just as the whole row above
    // is indexed. Row 0 is the only row taken in either store.
    listed.cells.WriteFilledRow(0, listed.columns, listed.ColumnsInOrder(), fill, positions, values);
    ASSERT_EQ(listed.Dump(0), whole.Dump(0)) << "round " << round;
    EXPECT_STREQ(FormName(listed.cells.FormOf(0)), FormName(whole.cells.FormOf(0))) << "round " << round;
    // Equal sizes mean that neither way of writing leaves extra room behind in the row.
    EXPECT_EQ(listed.cells.Bytes(), whole.cells.Bytes()) << "round " << round;
    std::vector<double> got(static_cast<std::size_t>(width));
    std::vector<double> want(static_cast<std::size_t>(width));
    // No availability is asked for here, because the dumps above have already compared it.
    listed.cells.ReadRow(0, listed.columns, listed.ColumnsInOrder(), got.data(), nullptr);
    whole.cells.ReadRow(0, whole.columns, whole.ColumnsInOrder(), want.data(), nullptr);
    for (int j = 0; j < width; ++j) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(got[static_cast<std::size_t>(j)]),
                std::bit_cast<std::uint64_t>(want[static_cast<std::size_t>(j)]))
          << "round " << round << ", column " << j;
    }
  }
}

TEST(RowStoreRelayoutTest, GrowingTheStrideKeepsEveryFormsCells) {
  // 64 is the narrowest row that may be filled, so every form can occur here.
  constexpr int kColumns = 64;
  TLiveStore store(5, kColumns);
  // The store is exactly as wide as its columns, so the first column added below must already move
  // every row.
  ASSERT_EQ(store.cells.Stride(), kColumns);
  TRowStore& cells = store.cells;
  const std::vector<std::int32_t>& rows = store.rows;
  cells.SetSlotValue(rows[0], store.columns[3], 2.5);                      // packed
  cells.SetSlotState(rows[0], store.columns[9], -4.0, false);              // and a hidden value
  store.WriteRow(rows[1], Distinct(kColumns));                             // dense
  // 62 of 64 cells hold -1.0. A new cell in this row must still read 0.0 and not the fill.
  store.WriteRow(rows[2], RowOf(kColumns, -1.0, {{0, 0.75}, {63, 0.5}}));  // filled with -1.0
  // Here the fill equals the value of an empty cell, so a new cell can be told from a fill cell
  // only by being unavailable.
  store.WriteRow(rows[3], RowOf(kColumns, 0.0, {{10, 0.75}}));             // filled with 0.0
  std::vector<double> decimals;
  // Multiples of an eighth need three decimals: the last one, 63 * 0.125 = 7.875, has the digits
  // 7875.
  for (int j = 0; j < kColumns; ++j) decimals.push_back(j * 0.125);
  store.StoreRead(rows[4], decimals, 3);  // decimal
  // The auxiliary value differs from row to row, so values swapped between rows during a move
  // would be seen.
  for (std::int32_t row : rows) cells.SetSlotAuxValue(row, store.columns[7], 100.0 + row);
  std::vector<std::string> before;
  std::vector<TForm> forms;
  for (std::int32_t row : rows) {
    before.push_back(store.Dump(row));
    forms.push_back(cells.FormOf(row));
  }
  ASSERT_EQ(forms,
            (std::vector<TForm>{TForm::kPacked, TForm::kDense, TForm::kFilled, TForm::kFilled, TForm::kDecimal}));

  int strides = 0;
  for (int added = 0; added < 200; ++added) {
    const int stride = cells.Stride();
    const std::int32_t slot = cells.TakeColumnSlot();
    // Nothing has been freed, so each new slot follows the last: 64, 65 and on.
    EXPECT_EQ(slot, kColumns + added);
    if (cells.Stride() != stride) {
      ++strides;
      // The stride grows by half, but by at least 4: 64, 96, 144, 216, 324.
      EXPECT_EQ(cells.Stride(), stride + std::max(4, stride / 2)) << "after " << added << " columns";
    }
    // Checked right after each column is taken, so the new slots are covered both when the rows
    // have just moved and when they use room left by an earlier growth.
    for (std::size_t r = 0; r < rows.size(); ++r) {
      ASSERT_FALSE(cells.IsSlotAvailable(rows[r], slot)) << "row " << r << ", slot " << slot;
      ASSERT_TRUE(SameBits(cells.SlotValue(rows[r], slot), 0.0)) << "row " << r << ", slot " << slot;
      ASSERT_EQ(cells.SlotAuxValue(rows[r], slot), -1.0) << "row " << r << ", slot " << slot;
    }
  }
  // 264 columns in the end take the stride past 216, which is four steps from 64.
  EXPECT_GE(strides, 3);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // The new slots were not added to the live columns, so this dump covers the same 64 cells as
    // the one taken before.
    EXPECT_EQ(store.Dump(rows[r]), before[r]) << "row " << r;
    EXPECT_STREQ(FormName(cells.FormOf(rows[r])), FormName(forms[r])) << "row " << r;
  }
  // The hidden value is still the cell's.
  cells.SetSlotAvailable(rows[0], store.columns[9], true);
  EXPECT_EQ(cells.SlotValue(rows[0], store.columns[9]), -4.0);
}

// ---- Slot reuse ----------------------------------------------------------------

TEST(RowStoreSlotTest, FreedSlotsComeBackLastFirstWithTheirCellsReset) {
  // Wide enough for the filled form, which needs 64 slots.
  constexpr int kColumns = 80;
  TLiveStore store(4, kColumns);
  TRowStore& cells = store.cells;
  cells.SetSlotState(store.rows[0], 5, 3.0, false);                       // packed, hidden
  store.WriteRow(store.rows[1], Distinct(kColumns));                      // dense
  store.WriteRow(store.rows[2], RowOf(kColumns, 2.0, {{0, 1.0}}));        // filled with 2.0
  store.StoreRead(store.rows[3], std::vector<double>(kColumns, 0.5), 1);  // decimal
  for (std::int32_t row : store.rows) {
    // Both slots about to be freed get an auxiliary value in every row, so a reset that forgot it
    // would show.
    cells.SetSlotAuxValue(row, 5, 9.0);
    cells.SetSlotAuxValue(row, 6, 9.0);
  }

  // A column slot: its cells keep their state while it is free, and come
  // back unavailable, 0.0 and -1.0 in every row.
  cells.FreeColumnSlot(6);
  // Slot 5 is freed last, so it comes back first, then 6. The third take finds no free slot and
  // adds slot 80.
  cells.FreeColumnSlot(5);
  // Freeing leaves the cells as they were; the reset belongs to taking the slot again.
  EXPECT_EQ(cells.SlotValue(store.rows[1], 5), 5.5);
  EXPECT_EQ(cells.TakeColumnSlot(), 5);
  EXPECT_EQ(cells.TakeColumnSlot(), 6);
  EXPECT_EQ(cells.TakeColumnSlot(), kColumns);
  // The reset has to work in each form. In the filled row 0.0 is not the fill of 2.0, and in the
  // packed row slot 5 still had a hidden 3.0 to drop.
  for (std::int32_t row : store.rows) {
    for (std::int32_t slot : {5, 6, kColumns}) {
      EXPECT_FALSE(cells.IsSlotAvailable(row, slot)) << FormName(cells.FormOf(row)) << " row, slot " << slot;
      EXPECT_TRUE(SameBits(cells.SlotValue(row, slot), 0.0)) << FormName(cells.FormOf(row)) << " row, slot " << slot;
      EXPECT_EQ(cells.SlotAuxValue(row, slot), -1.0) << FormName(cells.FormOf(row)) << " row, slot " << slot;
    }
  }
  // Cells beside the reused slots keep their values.
  EXPECT_EQ(cells.SlotValue(store.rows[1], 7), 7.5);
  EXPECT_EQ(cells.SlotValue(store.rows[2], 0), 1.0);

  // Row slots: each freed row's values go at once, and the slot comes back
  // packed and empty, the last freed first, before any new slot.
  const std::size_t full = cells.Bytes();
  for (std::int32_t row : store.rows) cells.FreeRowSlot(row);
  // 80 cells at 8 bytes in the dense row and 4 bytes of digits in the decimal row make 960 bytes
  // that must be gone before any slot is taken back.
  EXPECT_LT(cells.Bytes() + kColumns * (8 + 4), full);  // the dense and the decimal row at least
  // The rows were freed as 0, 1, 2, 3, so they must come back as 3, 2, 1, 0.
  for (auto freed = store.rows.rbegin(); freed != store.rows.rend(); ++freed) {
    const std::int32_t row = cells.TakeRowSlot();
    EXPECT_EQ(row, *freed);
    EXPECT_EQ(cells.FormOf(row), TForm::kPacked);
    // Goes over every column slot, 81 by now, including the one added above.
    for (std::int32_t slot = 0; slot < cells.PhysicalColumns(); ++slot) {
      ASSERT_FALSE(cells.IsSlotAvailable(row, slot)) << "row " << row << ", slot " << slot;
      ASSERT_TRUE(SameBits(cells.SlotValue(row, slot), 0.0)) << "row " << row << ", slot " << slot;
      ASSERT_EQ(cells.SlotAuxValue(row, slot), -1.0) << "row " << row << ", slot " << slot;
    }
  }
  // The four freed slots are used up, so the next row is a new one, slot 4, and the store then has
  // five.
  EXPECT_EQ(cells.TakeRowSlot(), 4);
  EXPECT_EQ(cells.PhysicalRows(), 5);
}

// ---- Hidden and auxiliary values -------------------------------------------------

// A cell made unavailable keeps its value in every form, and its auxiliary
// value through every change of form.
TEST(RowStoreValueTest, UnavailableCellsKeepTheirValuesAndAuxValuesStay) {
  // With 64 columns the filled case really gets its form: 63 of its 64 cells hold -1.0.
  constexpr int kColumns = 64;
  struct TCase {
    const char* form;
    std::function<void(TLiveStore&, std::int32_t)> make;
  };
  const TCase cases[] = {
      {"packed", [](TLiveStore& s, std::int32_t r) { s.cells.SetSlotValue(r, 1, 0.5); }},
      {"dense", [](TLiveStore& s, std::int32_t r) { s.WriteRow(r, Distinct(kColumns)); }},
      {"filled",
       [](TLiveStore& s, std::int32_t r) {
         s.WriteRow(r, RowOf(kColumns, -1.0, {{2, 0.25}}));
       }},
      {"decimal", [](TLiveStore& s, std::int32_t r) { s.StoreRead(r, std::vector<double>(kColumns, 0.5), 1); }},
  };
  for (const TCase& c : cases) {
    TLiveStore store(1, kColumns);
    TRowStore& cells = store.cells;
    const std::int32_t row = store.rows[0];
    c.make(store, row);
    // Set once here and read again after the changes below, so it has to outlast each change of
    // form on the way.
    cells.SetSlotAuxValue(row, 3, 42.0);
    // Values an unavailable cell keeps, +0.0 and -0.0 told apart.
    for (double value : {2.5, -0.0, 0.0, 0.5}) {
      // This call stores the value and hides it in one step. Turning the cell on and off
      // afterwards changes only its availability, and the bits must stay the same each time.
      cells.SetSlotState(row, 4, value, false);
      EXPECT_FALSE(cells.IsSlotAvailable(row, 4)) << c.form << ", " << value;
      EXPECT_TRUE(SameBits(cells.SlotValue(row, 4), value)) << c.form << ", " << value;
      cells.SetSlotAvailable(row, 4, true);
      EXPECT_TRUE(SameBits(cells.SlotValue(row, 4), value)) << c.form << ", " << value;
      cells.SetSlotAvailable(row, 4, false);
      EXPECT_TRUE(SameBits(cells.SlotValue(row, 4), value)) << c.form << ", " << value;
    }
    // ClearAll keeps every value and brings it back with the availability.
    cells.SetSlotValue(row, 5, 7.0);
    cells.ClearAll();
    // Position 0 is the first unavailable cell, as expected when none is left available; the loop
    // below checks the rest.
    EXPECT_EQ(cells.FindUnavailableFrom(row, store.columns, true, 0), 0) << c.form;
    for (std::int32_t slot = 0; slot < kColumns; ++slot) EXPECT_FALSE(cells.IsSlotAvailable(row, slot)) << c.form;
    EXPECT_EQ(cells.SlotValue(row, 5), 7.0) << c.form;
    // No value is given here, so the 7.0 read next can only be the one kept through ClearAll.
    cells.SetSlotAvailable(row, 5, true);
    EXPECT_EQ(cells.SlotValue(row, 5), 7.0) << c.form;
    EXPECT_EQ(cells.SlotAuxValue(row, 3), 42.0) << c.form;
    // Writing the row whole (filled with 3.0), then a change of a cell,
    // keep the auxiliary values; -1.0 removes one.
    store.WriteRow(row, RowOf(kColumns, 3.0));
    // 0.1 differs from the fill of 3.0, so the filled row has to change while it carries an
    // auxiliary value.
    cells.SetSlotValue(row, 6, 0.1);
    EXPECT_EQ(cells.SlotAuxValue(row, 3), 42.0) << c.form;
    cells.SetSlotAuxValue(row, 3, -1.0);
    EXPECT_EQ(cells.SlotAuxValue(row, 3), -1.0) << c.form;
  }
}

// ---- The bound on memory ------------------------------------------------------

// What a row holds besides its bits: its record and its room in the free
// list, generously.
constexpr std::size_t kRowShare = 160;

TEST(RowStoreBoundTest, EmptyCellsCostABitAndValuesTheirEightBytes) {
  constexpr int kRows = 1000;
  constexpr int kColumns = 5000;
  TLiveStore store(kRows, kColumns);
  // Rounded up to whole words: 5000 columns take 79 words, so the bits of 1000 rows come to
  // 632,000 bytes.
  const std::size_t words = (kColumns + 63) / 64;
  const std::size_t bitmap = std::size_t{kRows} * words * 8;
  const std::size_t shares = kRowShare * kRows + 4 * std::size_t{kColumns};
  // With the row shares of 180,000 bytes the limit is 812,000, whereas five million cells of eight
  // bytes would take 40,000,000.
  EXPECT_LE(store.cells.Bytes(), bitmap + shares);

  // A few values a row, set one by one (packed), and a few full rows.
  std::mt19937 random(3);
  std::size_t values = 0;
  for (int r = 0; r < kRows; ++r) {
    // Ten of the thousand rows are written full, which adds 50,000 values.
    if (r % 100 == 0) {
      store.WriteRow(store.rows[static_cast<std::size_t>(r)], Distinct(kColumns));
      values += kColumns;
      continue;
    }
    for (int k = 0; k < 50; ++k) {
      const auto slot = static_cast<std::int32_t>(random() % kColumns);
      // Must come before the cell is set: it adds 1 only if the cell was still empty, so a slot
      // drawn twice for a row counts once.
      values += !store.cells.IsSlotAvailable(store.rows[static_cast<std::size_t>(r)], slot);
      store.cells.SetSlotValue(store.rows[static_cast<std::size_t>(r)], slot, 1.0 + k);
    }
  }
  // Growth of a packed row by insertion may keep spare room up to its size.
  EXPECT_LE(store.cells.Bytes(), bitmap + shares + 2 * 8 * values) << values << " values";
  // The lower bound shows that Bytes() does count the stored values; without it a size that left
  // them out would pass the limit above.
  EXPECT_GT(store.cells.Bytes(), bitmap + 8 * values);

  // Rows mostly of one value: two bits a cell and the others' values.
  for (int r = 0; r < kRows; ++r) {
    // Only cells r and r + 1 differ from -1.0, so 4998 of 5000 hold the fill. The two move along
    // with the row, up to cell 1000.
    store.WriteRow(store.rows[static_cast<std::size_t>(r)], RowOf(kColumns, -1.0, {{r, 0.5}, {r + 1, 0.25}}));
  }
  // Two bitmaps, the shares, and just two values of eight bytes a row: 1,264,000 + 180,000 +
  // 16,000 bytes. The rows' earlier packed and dense values must have been released to fit.
  EXPECT_LE(store.cells.Bytes(), 2 * bitmap + shares + 2 * 8 * std::size_t{kRows});
}

// ---- Against a plain model ------------------------------------------------------

// Random changes of every kind, the store compared after each with a plain
// grid of cells by slot.
TEST(RowStoreModelTest, AgreesWithAPlainModelThroughRandomChanges) {
  // The defaults are the state of a cell in a slot just taken, so resetting the model is assigning
  // a new cell.
  struct TModelCell {
    double value = 0.0;
    bool available = false;
    double auxValue = -1.0;
  };
  std::mt19937 random(11);
  TLiveStore store(0, 0);
  TRowStore& cells = store.cells;
  // Indexed by slot, so freed slots keep their entries here; they are not compared until the slot
  // is taken again and reset.
  std::vector<std::vector<TModelCell>> model;  // by row slot, then column slot
  std::vector<std::int32_t> freeRows, freeColumns;
  // The list must not be empty, since the draw is taken modulo its size. Rows are checked before
  // each call, and the last live column is never freed.
  auto pick = [&random](const std::vector<std::int32_t>& slots) {
    return slots[static_cast<std::size_t>(random() % slots.size())];
  };
  // A third of the draws are hundredths from -10.00 to 9.99, which fit a decimal row of scale 2.
  // The others come from a short list, so values repeat, both zeros occur, and 1e300 is far too
  // large for digits.
  auto someValue = [&random] {
    const double values[] = {0.0, -0.0, 1.0, -1.0, 0.25, 1e300, -3.5};
    if (random() % 3 == 0) return static_cast<double>(static_cast<int>(random() % 2000) - 1000) / 100.0;
    return values[random() % 7];
  };
  auto addColumn = [&] {
    // Worked out before the slot is taken, because taking a new one raises PhysicalColumns.
    const std::int32_t expected = freeColumns.empty() ? cells.PhysicalColumns() : freeColumns.back();
    if (!freeColumns.empty()) freeColumns.pop_back();
    const std::int32_t slot = cells.TakeColumnSlot();
    EXPECT_EQ(slot, expected);
    // Goes over the freed rows too, so that the model's rows stay as long as the store is wide.
    for (auto& row : model) {
      if (row.size() <= static_cast<std::size_t>(slot)) row.resize(static_cast<std::size_t>(slot) + 1);
      row[static_cast<std::size_t>(slot)] = TModelCell();
    }
    // A reused slot goes to the end of the list, which is how the columns get out of order and the
    // reads below run with inOrder false.
    store.columns.push_back(slot);
  };
  auto addRow = [&] {
    const std::int32_t expected = freeRows.empty() ? cells.PhysicalRows() : freeRows.back();
    if (!freeRows.empty()) freeRows.pop_back();
    const std::int32_t slot = cells.TakeRowSlot();
    EXPECT_EQ(slot, expected);
    if (model.size() <= static_cast<std::size_t>(slot)) model.resize(static_cast<std::size_t>(slot) + 1);
    // Also wipes what an earlier use of the same row slot left in the model.
    model[static_cast<std::size_t>(slot)].assign(static_cast<std::size_t>(cells.PhysicalColumns()), TModelCell());
    store.rows.push_back(slot);
    return slot;
  };
  // 70 columns at the start are enough for the filled form, which needs 64.
  for (int k = 0; k < 70; ++k) addColumn();
  for (int k = 0; k < 6; ++k) addRow();

  for (int step = 0; step < 2000; ++step) {
    // The ranges set how often each change comes up. When a branch's extra condition fails, the
    // draw falls through to a later one: kind 70 with a single live row frees a column instead of
    // a row.
    const int kind = static_cast<int>(random() % 100);
    std::string what;
    if (kind < 35 && !store.rows.empty()) {
      what = "SetSlotState";
      const std::int32_t row = pick(store.rows), column = pick(store.columns);
      const double value = someValue();
      const bool available = random() % 3 != 0;
      cells.SetSlotState(row, column, value, available);
      model[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)].value = value;
      model[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)].available = available;
    } else if (kind < 45 && !store.rows.empty()) {
      what = "SetSlotAvailable";
      const std::int32_t row = pick(store.rows), column = pick(store.columns);
      const bool available = random() % 2 == 0;
      cells.SetSlotAvailable(row, column, available);
      model[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)].available = available;
    } else if (kind < 52 && !store.rows.empty()) {
      what = "SetSlotAuxValue";
      const std::int32_t row = pick(store.rows), column = pick(store.columns);
      // Half of the draws remove the auxiliary value instead of setting one.
      const double auxValue = random() % 2 == 0 ? -1.0 : someValue();
      cells.SetSlotAuxValue(row, column, auxValue);
      model[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)].auxValue = auxValue;
    } else if (kind < 60 && !store.rows.empty()) {
      what = "WriteRow";
      const std::int32_t row = pick(store.rows);
      const bool mostlyOne = random() % 2 == 0;
      const double fill = someValue();
      std::vector<double> values;
      for (std::size_t j = 0; j < store.columns.size(); ++j) {
        // About nine cells in ten take the fill in a mostly uniform row, close enough to seven in
        // eight that some rows become filled and others do not.
        values.push_back(mostlyOne && random() % 10 != 0 ? fill : someValue());
      }
      store.WriteRow(row, values);
      // A whole write makes the live cells available but leaves their auxiliary values alone, so
      // the model does not touch those.
      for (std::size_t j = 0; j < store.columns.size(); ++j) {
        TModelCell& cell = model[static_cast<std::size_t>(row)][static_cast<std::size_t>(store.columns[j])];
        cell.value = values[j];
        cell.available = true;
      }
    } else if (kind < 65) {
      what = "StoreReadRow";
      const std::int32_t row = addRow();
      const bool full = random() % 2 == 0;
      // Digits are given only to full rows, and to half of those, so about a quarter of the rows
      // read have them.
      const int scale = full && random() % 2 == 0 ? 2 : -1;
      std::vector<double> values;
      for (std::size_t j = 0; j < store.columns.size(); ++j) {
        const bool empty = !full && random() % 3 == 0;
        const double value =
            scale >= 0 ? static_cast<double>(static_cast<int>(random() % 2000) - 1000) / 100.0 : someValue();
        // -0.0 has no digits of its own; the reader never gives it digits.
        values.push_back(empty ? std::numeric_limits<double>::quiet_NaN() : (scale >= 0 && value == 0 ? 0.0 : value));
        // The model's cell keeps 0.0 and unavailable from addRow, which is what an empty cell must
        // read as.
        if (empty) continue;
        TModelCell& cell = model[static_cast<std::size_t>(row)][static_cast<std::size_t>(store.columns[j])];
        cell.value = values.back();
        cell.available = true;
      }
      store.StoreRead(row, values, scale);
    } else if (kind < 73 && store.rows.size() > 1) {
      what = "FreeRowSlot";
      const std::size_t position = random() % store.rows.size();
      cells.FreeRowSlot(store.rows[position]);
      // Kept in the order of freeing, so its last entry predicts the next slot taken.
      freeRows.push_back(store.rows[position]);
      store.rows.erase(store.rows.begin() + static_cast<std::ptrdiff_t>(position));
    } else if (kind < 79 && store.columns.size() > 1) {
      what = "FreeColumnSlot";
      const std::size_t position = random() % store.columns.size();
      cells.FreeColumnSlot(store.columns[position]);
      freeColumns.push_back(store.columns[position]);
      store.columns.erase(store.columns.begin() + static_cast<std::ptrdiff_t>(position));
    } else if (kind < 86) {
      what = "TakeColumnSlot";
      addColumn();
    } else if (kind < 89) {
      what = "TakeRowSlot";
      addRow();
    } else if (kind < 91) {
      what = "ClearAll";
      cells.ClearAll();
      for (auto& row : model) {
        // Only the availability goes; values and auxiliary values stay.
        for (TModelCell& cell : row) cell.available = false;
      }
    } else {
      // Nothing was changed, so there is nothing to compare.
      continue;
    }
    // The stride must cover every column slot taken so far, freed ones included.
    ASSERT_GE(cells.Stride(), cells.PhysicalColumns());
    // Worked out again after each step, because the step may have changed the live columns.
    const bool inOrder = store.ColumnsInOrder();
    std::vector<double> values(store.columns.size());
    std::vector<std::uint8_t> available(store.columns.size());
    // Every live row is compared, not just the changed one, so a change that reaches into another
    // row is caught at the step that made it.
    for (std::int32_t row : store.rows) {
      cells.ReadRow(row, store.columns, inOrder, values.data(), available.data());
      std::vector<int> visited, expectedVisited;
      // Reports positions in the live column list, and comparing the lists below also fixes their
      // order and rules out duplicates.
      cells.ForEachAvailable(row, store.columns, inOrder, [&visited](int j) { visited.push_back(j); });
      // Stays -1 when the whole row is available, which is also the answer expected from the
      // store's search.
      int firstUnavailable = -1;
      for (std::size_t j = 0; j < store.columns.size(); ++j) {
        const TModelCell& cell = model[static_cast<std::size_t>(row)][static_cast<std::size_t>(store.columns[j])];
        ASSERT_EQ(cells.IsSlotAvailable(row, store.columns[j]), cell.available) << "step " << step << ", " << what;
        ASSERT_TRUE(SameBits(cells.SlotValue(row, store.columns[j]), cell.value))
            << "step " << step << ", " << what << ": " << cells.SlotValue(row, store.columns[j]) << " against "
            << cell.value << " in a " << FormName(cells.FormOf(row)) << " row";
        ASSERT_EQ(cells.SlotAuxValue(row, store.columns[j]), cell.auxValue) << "step " << step << ", " << what;
        ASSERT_TRUE(SameBits(values[j], cell.value)) << "step " << step << ", " << what;
        ASSERT_EQ(available[j] != 0, cell.available) << "step " << step << ", " << what;
        if (cell.available) expectedVisited.push_back(static_cast<int>(j));
        if (!cell.available && firstUnavailable < 0) firstUnavailable = static_cast<int>(j);
      }
      ASSERT_EQ(visited, expectedVisited) << "step " << step << ", " << what;
      ASSERT_EQ(cells.FindUnavailableFrom(row, store.columns, inOrder, 0), firstUnavailable)
          << "step " << step << ", " << what;
    }
  }
}

}  // namespace
