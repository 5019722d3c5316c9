// TRowStore: the slots, the bitmaps, the four row forms and the side maps
// of a table's cells (see row_store.h).
#include "table/row_store.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/page_release.h"
#include "table/number_scan.h"

namespace {

// Rounds up, so 0 slots need 0 words, 64 need 1 and 65 need 2.
int WordsFor(int slots) {
  return (slots + 63) / 64;
}

// Set bits of words before bit slot.
[[gnu::always_inline]] inline std::size_t CountBitsBefore(const std::uint64_t* words, std::int32_t slot) {
  // The word that holds slot is read even when slot is its first bit and the mask below is 0, so
  // slot must lie inside the bitmap; one past its end would read beyond the array. For slot 70,
  // word 0 is counted whole and word 1 is masked to its low six bits.
  const std::size_t lastWord = static_cast<std::size_t>(slot) / 64;
  std::size_t rank = 0;
  for (std::size_t word = 0; word < lastWord; ++word) rank += static_cast<std::size_t>(std::popcount(words[word]));
  const std::uint64_t below = (std::uint64_t{1} << (static_cast<unsigned>(slot) % 64)) - 1;
  return rank + static_cast<std::size_t>(std::popcount(words[lastWord] & below));
}

#if defined(__x86_64__) && !defined(__POPCNT__)
// The same, built for the popcount instruction: the baseline's library call
// per word is most of a lookup's time on a long row (a pruned row's value,
// found by its rank among the listed cells).
[[gnu::target("popcnt")]] std::size_t CountBitsBeforeByInstruction(const std::uint64_t* words, std::int32_t slot) {
  return CountBitsBefore(words, slot);
}
#endif

// The rank of a slot is the index of its value in a row that stores values for set bits alone:
// with bits 0, 2 and 5 set, slot 5 has rank 2. For a clear bit it is the index at which a new
// value must be inserted to keep slot order. The processor is asked once, when the static is first
// initialised.
std::size_t RankIn(const std::uint64_t* words, std::int32_t slot) {
#if defined(__x86_64__) && !defined(__POPCNT__)
  static const bool hasInstruction = __builtin_cpu_supports("popcnt");
  if (hasInstruction) return CountBitsBeforeByInstruction(words, slot);
#endif
  return CountBitsBefore(words, slot);
}

bool TestBit(const std::uint64_t* words, std::int32_t slot) {
  return (words[static_cast<std::size_t>(slot) / 64] >> (static_cast<unsigned>(slot) % 64)) & 1U;
}

// Writes values[0], values[1], ... to bySlot at the set bits of words below
// slots, in order.
void ScatterAtBits(const std::uint64_t* words, const double* values, double* bySlot, int slots) {
  std::size_t next = 0;
  for (int word = 0; word < WordsFor(slots); ++word) {
    std::uint64_t wordBits = words[word];
    // Cuts off the bits at or past slots in a partial last word: with 70 slots, word 1 keeps its
    // low six bits. When slots is a multiple of 64 the loop ends before this word index, so a
    // whole word is not masked to nothing.
    if (word == slots / 64) wordBits &= (std::uint64_t{1} << (slots % 64)) - 1;
    for (; wordBits != 0; wordBits &= wordBits - 1) bySlot[word * 64 + std::countr_zero(wordBits)] = values[next++];
  }
}

// Compares representations, not numbers: 0.0 and -0.0 differ, and a NaN equals a NaN with the same
// bits. Using == to decide what may be left out of a row would lose the sign of a zero.
bool SameBits(double first, double second) {
  return std::bit_cast<std::uint64_t>(first) == std::bit_cast<std::uint64_t>(second);
}

// For each byte of availability bits, the eight bytes 0 or 1 that ReadRow
// writes for it, lowest bit first (in memory order on a little-endian
// machine).
constexpr std::array<std::uint64_t, 256> MakeBitsAsBytes() {
  std::array<std::uint64_t, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    for (unsigned bit = 0; bit < 8; ++bit) {
      // Bit k of the index becomes the value 1 in byte k of the entry: index 5, with bits 0 and 2
      // set, gives 0x10001.
      if ((byte >> bit) & 1U) table[byte] |= std::uint64_t{1} << (8 * bit);
    }
  }
  return table;
}
constexpr std::array<std::uint64_t, 256> kBitsAsBytes = MakeBitsAsBytes();
static_assert(std::endian::native == std::endian::little, "kBitsAsBytes is laid out for little-endian bytes");

}  // namespace

// ---- Slots ------------------------------------------------------------------

void TRowStore::ReserveRows(int rows) {
  // rows is the number of rows wanted beyond those already made, not a total.
  if (rows <= rowCapacity - physicalRows) return;
  int capacity = physicalRows + rows;
  if (physicalRows == 0) stride = physicalColumns;  // nothing to move yet: make the stride exact
  wordsPerRow = WordsFor(stride);
  rowValues.reserve(static_cast<std::size_t>(capacity));
  availableBits.reserve(static_cast<std::size_t>(capacity) * static_cast<std::size_t>(wordsPerRow));
  // Room for every row slot at once lets FreeRowSlot push without allocating.
  freeRowSlots.reserve(static_cast<std::size_t>(capacity));
  // Recorded after the reservations, so if one of them throws the old capacity stands and a later
  // call tries again.
  rowCapacity = capacity;
}

std::int32_t TRowStore::TakeRowSlot() {
  if (!freeRowSlots.empty()) {
    std::int32_t reused = freeRowSlots.back();
    ResetRowSlot(reused);
    freeRowSlots.pop_back();
    return reused;
  }
  // Grows by half, but by at least 16 rows: from 0 rows to 16, from 100 to 150. The cost of moving
  // the arrays is thereby spread over many calls.
  if (physicalRows == rowCapacity) ReserveRows(std::max(16, physicalRows / 2));
  rowValues.emplace_back();  // packed and empty: every cell unavailable, 0.0
  availableBits.resize(availableBits.size() + static_cast<std::size_t>(wordsPerRow), 0);
  return physicalRows++;
}

// Reuses the slot freed last, or else opens the next one, widening the layout when the stride is
// used up. Either way the column comes back holding 0.0 and unavailable in the rows that exist.
std::int32_t TRowStore::TakeColumnSlot() {
  if (!freeColumnSlots.empty()) {
    std::int32_t reused = freeColumnSlots.back();
    // Resetting can allocate, because a filled row may have to list the 0.0. The slot leaves the
    // free list afterwards, so a failure keeps it there to be reset again on the next call.
    ResetColumnSlot(reused);
    freeColumnSlots.pop_back();
    return reused;
  }
  if (physicalColumns == stride) {
    if (physicalRows == 0) {
      stride = physicalColumns + 1;
      wordsPerRow = WordsFor(stride);
    } else {
      // Every row must be laid out anew, so the stride grows by half and by at least 4, to make
      // this rare: 6 becomes 10, and 100 becomes 150.
      Relayout(stride + std::max(4, stride / 2));
    }
  }
  freeColumnSlots.reserve(static_cast<std::size_t>(stride));
  // A slot never used holds 0.0 in dense and packed rows already; a filled
  // row lists it, unless 0.0 is what it is filled with.
  const std::int32_t fresh = physicalColumns;
  for (int physicalRow = 0; physicalRow < physicalRows; ++physicalRow) {
    const TRowValues& row = rowValues[static_cast<std::size_t>(physicalRow)];
    // Without this entry the new column would read as the row's fill value. The comparison is by
    // bits, so a fill of -0.0 gets an entry too.
    if (row.form == TRowForm::kFilled && !SameBits(row.fill, 0.0)) SetSlotState(physicalRow, fresh, 0.0, false);
  }
  // Counted last: if a row above fails to take its entry, the slot is still unused, and the next
  // attempt simply overwrites the entries already made.
  return physicalColumns++;
}

void TRowStore::FreeRowSlot(std::int32_t physicalRow) {
  // Aux values are keyed by physical slot and ResetRowSlot does not touch them, so without this
  // the next row in the slot would inherit them.
  ForgetAuxValuesOfRow(physicalRow);
  ResetRowSlot(physicalRow);            // its values are released now, not when the slot is reused
  freeRowSlots.push_back(physicalRow);  // capacity reserved when the slot was made
}

void TRowStore::FreeColumnSlot(std::int32_t physicalColumn) {
  // Only the aux values go now. The column's cell values and availability bits stay in the rows
  // until TakeColumnSlot hands the slot out again and resets them.
  ForgetAuxValuesOfColumn(physicalColumn);
  freeColumnSlots.push_back(physicalColumn);  // capacity reserved when the slot was made
}

// Widens all rows to newStride, which must not be smaller than the current one. Packed rows need
// no change of their own, since their values are found by rank among the availability bits and not
// by stride.
void TRowStore::Relayout(int newStride) {
  const int newWords = WordsFor(newStride);
  std::vector<std::uint64_t> newBits;
  // Reserves for rowCapacity rows, not just the present ones, so that TakeRowSlot can still append
  // a row's words without allocating.
  newBits.reserve(static_cast<std::size_t>(rowCapacity) * static_cast<std::size_t>(newWords));
  newBits.resize(static_cast<std::size_t>(physicalRows) * static_cast<std::size_t>(newWords), 0);
  // Dense rows grow first, each on its own, so a failure leaves the old
  // layout in place: a longer dense row is still a valid row.
  for (TRowValues& row : rowValues) {
    if (row.form == TRowForm::kDense) row.values.resize(static_cast<std::size_t>(newStride), 0.0);
    if (row.form == TRowForm::kFilled) row.listedBits.resize(static_cast<std::size_t>(newWords), 0);
    if (row.form == TRowForm::kDecimal) row.digits.resize(static_cast<std::size_t>(newStride), 0);
  }
  for (int physicalRow = 0; physicalRow < physicalRows; ++physicalRow) {
    // Slots keep their numbers; only the distance between rows changes. Going from a stride of 60
    // to 90 takes a row from one word to two, so the word of row 3 moves from index 3 to index 6.
    std::copy_n(availableBits.data() + static_cast<std::size_t>(physicalRow) * static_cast<std::size_t>(wordsPerRow),
                wordsPerRow,
                newBits.data() + static_cast<std::size_t>(physicalRow) * static_cast<std::size_t>(newWords));
  }
  // Nothing from here on can throw, so the bitmap, the stride and the word count change together.
  availableBits.swap(newBits);
  stride = newStride;
  wordsPerRow = newWords;
}

// Returns the row to the packed, empty state. Values and bits must be cleared together, because a
// packed row holds exactly one value per set bit. Aux values are left to the caller.
void TRowStore::ResetRowSlot(std::int32_t physicalRow) {
  rowValues[static_cast<std::size_t>(physicalRow)] = TRowValues();
  std::fill_n(availableBits.data() + static_cast<std::size_t>(physicalRow) * static_cast<std::size_t>(wordsPerRow),
              wordsPerRow, std::uint64_t{0});
  ForgetHiddenValuesOfRow(physicalRow);
}

void TRowStore::ResetColumnSlot(std::int32_t physicalColumn) {
  for (int physicalRow = 0; physicalRow < physicalRows; ++physicalRow) {
    const TRowValues& row = rowValues[static_cast<std::size_t>(physicalRow)];
    // A packed row's unavailable slot holds 0.0 unless the side map says
    // otherwise.
    if (row.form == TRowForm::kPacked && !IsSlotAvailable(physicalRow, physicalColumn) && hiddenValues.empty()) {
      continue;
    }
    // In a packed row this drops the slot's value or its side map entry; in a filled row it lists
    // 0.0 unless that is the fill.
    SetSlotState(physicalRow, physicalColumn, 0.0, false);
  }
}

// ---- Cells ------------------------------------------------------------------

std::size_t TRowStore::PackedRank(std::int32_t physicalRow, std::int32_t physicalColumn) const {
  // For an unavailable slot this is the insertion point, which SetSlotState relies on.
  return RankIn(RowBits(physicalRow), physicalColumn);
}

// Answers for filled rows as well as packed ones. Dense and decimal rows must not come here, since
// their arrays are indexed by slot and not by rank.
double TRowStore::PackedSlotValue(std::int32_t physicalRow, std::int32_t physicalColumn) const {
  const TRowValues& row = rowValues[static_cast<std::size_t>(physicalRow)];
  if (row.form == TRowForm::kFilled) {
    if (!TestBit(row.listedBits.data(), physicalColumn)) return row.fill;
    return row.values[RankIn(row.listedBits.data(), physicalColumn)];
  }
  if (IsSlotAvailable(physicalRow, physicalColumn)) return row.values[PackedRank(physicalRow, physicalColumn)];
  // An empty side map spares the lookup. A missing entry means the unavailable cell holds 0.0.
  if (hiddenValues.empty()) return 0.0;
  auto found = hiddenValues.find(AuxKey(physicalRow, physicalColumn));
  return found == hiddenValues.end() ? 0.0 : found->second;
}

// Changes the availability and keeps the value. In a packed row that moves the value between the
// row's own list and the side map, which is why it is read and passed on rather than just flipping
// the bit.
void TRowStore::SetSlotAvailable(std::int32_t physicalRow, std::int32_t physicalColumn, bool available) {
  if (available == IsSlotAvailable(physicalRow, physicalColumn)) return;
  SetSlotState(physicalRow, physicalColumn, SlotValue(physicalRow, physicalColumn), available);
}

// Storing a value makes the cell available as a side effect.
void TRowStore::SetSlotValue(std::int32_t physicalRow, std::int32_t physicalColumn, double value) {
  SetSlotState(physicalRow, physicalColumn, value, true);
}

// The one place where a single cell's value and availability change, for all four row forms.
// Dense, decimal and filled rows keep a value for unavailable cells in place; a packed row keeps
// it in hiddenValues.
void TRowStore::SetSlotState(std::int32_t physicalRow, std::int32_t physicalColumn, double value, bool available) {
  TRowValues& row = rowValues[static_cast<std::size_t>(physicalRow)];
  // Read before anything changes: it decides below whether a packed row already has a value at the
  // slot's rank.
  const bool wasAvailable = IsSlotAvailable(physicalRow, physicalColumn);
  // Everything that can throw comes before the bit changes. A decimal row
  // takes a value whose digits at its scale give it back bit for bit (a
  // similarity mirrored from a row of the same file, say); any other value
  // makes it dense.
  std::int32_t digits = 0;
  if (row.form == TRowForm::kDecimal) {
    const double scaled = std::nearbyint(value * row.divisor);
    // The range test comes before the cast, since converting a double that does not fit an int32
    // is undefined. A NaN fails the test too, and so makes the row dense.
    const bool fits = std::fabs(scaled) <= 2147483647.0;
    if (fits) digits = static_cast<std::int32_t>(scaled);
    // With a divisor of 1000, 0.25 gives digits 250 and 250 / 1000 has the same bits, so the row
    // stays decimal; 0.12345 gives 123, which reads back as 0.123, so the row turns dense. So does
    // -0.0, whose digits 0 read back as +0.0.
    if (!fits || !SameBits(static_cast<double>(digits) / row.divisor, value)) MakeRowDense(physicalRow);
  }
  // The form is tested afresh because MakeRowDense may just have changed it; the value then goes
  // in through the dense branch.
  if (row.form == TRowForm::kDecimal) {
    row.digits[static_cast<std::size_t>(physicalColumn)] = digits;
  } else if (row.form == TRowForm::kDense) {
    row.values[static_cast<std::size_t>(physicalColumn)] = value;
  } else if (row.form == TRowForm::kFilled) {
    const auto at = row.values.begin() + static_cast<std::ptrdiff_t>(RankIn(row.listedBits.data(), physicalColumn));
    // A listed slot stays listed even when its new value is the fill, so a listed value may equal
    // the fill.
    if (TestBit(row.listedBits.data(), physicalColumn)) {
      *at = value;
    } else if (!SameBits(value, row.fill)) {
      // The value goes in before its bit is set. If the insertion throws, the bits still match the
      // values, and the rank of every other slot stays right.
      row.values.insert(at, value);
      row.listedBits[static_cast<std::size_t>(physicalColumn) / 64] |= std::uint64_t{1} << (physicalColumn % 64);
    }
  } else {
    const auto at = row.values.begin() + static_cast<std::ptrdiff_t>(PackedRank(physicalRow, physicalColumn));
    const std::uint64_t key = AuxKey(physicalRow, physicalColumn);
    if (available) {
      if (wasAvailable) {
        *at = value;
      } else {
        row.values.insert(at, value);
      }
      // An available cell has its value in the row, so an entry left in the side map would be
      // stale.
      if (!hiddenValues.empty()) hiddenValues.erase(key);
    } else {
      // Only +0.0, what an empty cell holds, goes without an entry.
      if (std::bit_cast<std::uint64_t>(value) != 0) {
        // This may allocate, so it precedes the removal of the value from the row: on failure the
        // cell still has its old value and its old bit.
        hiddenValues.insert_or_assign(key, value);
      } else if (!hiddenValues.empty()) {
        hiddenValues.erase(key);
      }
      if (wasAvailable) row.values.erase(at);
    }
  }
  std::size_t word = static_cast<std::size_t>(physicalRow) * static_cast<std::size_t>(wordsPerRow) +
                     static_cast<std::size_t>(physicalColumn) / 64;
  std::uint64_t bit = std::uint64_t{1} << (static_cast<unsigned>(physicalColumn) % 64);
  if (available) {
    availableBits[word] |= bit;
  } else {
    availableBits[word] &= ~bit;
  }
}

// Turns a row of any form into one double per slot without changing a cell's value or
// availability. Whatever can throw happens before the swap, so a failure leaves the row in its old
// form.
void TRowStore::MakeRowDense(std::int32_t physicalRow) {
  TRowValues& row = rowValues[static_cast<std::size_t>(physicalRow)];
  if (row.form == TRowForm::kDense) return;
  // Sized by the stride, not the columns in use, so that a column slot opened later within the
  // stride finds 0.0 waiting.
  TValueArray dense(static_cast<std::size_t>(stride), 0.0);
  SpreadRow(physicalRow, dense.data(), physicalColumns);
  row.values.swap(dense);
  // Assigning a new vector gives the memory back, which clear() would not.
  row.listedBits = std::vector<std::uint64_t>();
  row.digits = std::vector<std::int32_t>();
  row.form = TRowForm::kDense;
  // SpreadRow has copied the hidden values into the array, so this must come after it; from now on
  // the array alone counts.
  ForgetHiddenValuesOfRow(physicalRow);
}

// Packs the row into the high 32 bits and the column into the low 32, so row 2, column 5 gives
// 0x200000005. Both side maps use this key, and the Forget methods take it apart again.
std::uint64_t TRowStore::AuxKey(std::int32_t physicalRow, std::int32_t physicalColumn) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(physicalRow)) << 32) |
         static_cast<std::uint32_t>(physicalColumn);
}

double TRowStore::SlotAuxValue(std::int32_t physicalRow, std::int32_t physicalColumn) const {
  if (auxValues.empty()) return -1.0;
  auto found = auxValues.find(AuxKey(physicalRow, physicalColumn));
  return found == auxValues.end() ? -1.0 : found->second;
}

void TRowStore::SetSlotAuxValue(std::int32_t physicalRow, std::int32_t physicalColumn, double auxValue) {
  // Only values other than -1.0 are stored; -1.0 is what an absent entry means.
  if (auxValue == -1.0) {
    if (!auxValues.empty()) auxValues.erase(AuxKey(physicalRow, physicalColumn));
  } else {
    auxValues.insert_or_assign(AuxKey(physicalRow, physicalColumn), auxValue);
  }
}

void TRowStore::ForgetAuxValuesOfRow(std::int32_t physicalRow) {
  if (auxValues.empty()) return;
  // The map has no index by row, so this walks every entry in it, however few belong to the row.
  std::erase_if(auxValues, [physicalRow](const auto& entry) {
    return static_cast<std::int32_t>(entry.first >> 32) == physicalRow;
  });
}

void TRowStore::ForgetAuxValuesOfColumn(std::int32_t physicalColumn) {
  if (auxValues.empty()) return;
  std::erase_if(auxValues, [physicalColumn](const auto& entry) {
    // The column is the low half of the key made by AuxKey.
    return static_cast<std::int32_t>(entry.first & 0xFFFFFFFFU) == physicalColumn;
  });
}

void TRowStore::ForgetHiddenValuesOfRow(std::int32_t physicalRow) {
  if (hiddenValues.empty()) return;
  std::erase_if(hiddenValues, [physicalRow](const auto& entry) {
    return static_cast<std::int32_t>(entry.first >> 32) == physicalRow;
  });
}

// ---- Whole rows -------------------------------------------------------------

void TRowStore::SpreadRow(std::int32_t physicalRow, double* bySlot, int slots) const {
  // Writes the values of slots 0 .. slots-1 to bySlot, whatever the row's form and whether or not
  // the cells are available.
  const TRowValues& row = rowValues[static_cast<std::size_t>(physicalRow)];
  switch (row.form) {
    case TRowForm::kDense: std::copy_n(row.values.data(), slots, bySlot); return;
    case TRowForm::kFilled:
      std::fill_n(bySlot, slots, row.fill);
      ScatterAtBits(row.listedBits.data(), row.values.data(), bySlot, slots);
      return;
    case TRowForm::kDecimal:
      for (int slot = 0; slot < slots; ++slot) {
        // The same division as the check in SetSlotState, so a value accepted there comes back bit
        // for bit.
        bySlot[slot] = static_cast<double>(row.digits[static_cast<std::size_t>(slot)]) / row.divisor;
      }
      return;
    case TRowForm::kPacked: break;
  }
  std::fill_n(bySlot, slots, 0.0);
  const std::uint64_t* bits = RowBits(physicalRow);
  ScatterAtBits(bits, row.values.data(), bySlot, slots);
  if (hiddenValues.empty()) return;
  // Unavailable cells are looked up one at a time, so an entry in the side map for any row makes
  // this pass run for every packed row.
  for (int slot = 0; slot < slots; ++slot) {
    if (TestBit(bits, slot)) continue;
    auto found = hiddenValues.find(AuxKey(physicalRow, slot));
    if (found != hiddenValues.end()) bySlot[slot] = found->second;
  }
}

// Reads the cells in the order of slots. Either output may be null to skip it. slotsInOrder
// promises that position j lies in slot j, which allows whole-block copies in place of a lookup
// per column.
void TRowStore::ReadRow(std::int32_t physicalRow, std::span<const std::int32_t> slots, bool slotsInOrder,
                        double* values, std::uint8_t* available) const {
  const int columnCount = static_cast<int>(slots.size());
  const std::uint64_t* bits = RowBits(physicalRow);
  if (values != nullptr) {
    const TRowValues& stored = rowValues[static_cast<std::size_t>(physicalRow)];
    if (slotsInOrder) {
      if (stored.form == TRowForm::kDense) {
        if (columnCount > 0)
          std::memcpy(values, stored.values.data(), sizeof(double) * static_cast<std::size_t>(columnCount));
      } else {
        SpreadRow(physicalRow, values, columnCount);
      }
    } else {
      std::vector<double> spread;
      // A dense row is read where it lies; any other form is first spread into a temporary array
      // indexed by slot.
      const double* bySlot = stored.values.data();
      if (stored.form != TRowForm::kDense) {
        spread.resize(static_cast<std::size_t>(physicalColumns));
        SpreadRow(physicalRow, spread.data(), physicalColumns);
        bySlot = spread.data();
      }
      for (int column = 0; column < columnCount; ++column) {
        values[column] = bySlot[slots[static_cast<std::size_t>(column)]];
      }
    }
  }
  if (available != nullptr) {
    int column = 0;
    if (slotsInOrder) {
      // Eight bits at a time, each spread to its byte through the table.
      for (; column + 8 <= columnCount; column += 8) {
        // column is a multiple of 8 here, so the eight bits lie within one word: column 72 takes
        // bits 8 to 15 of word 1.
        unsigned byte = static_cast<unsigned>(bits[column / 64] >> (column % 64)) & 0xFFU;
        std::memcpy(available + column, &kBitsAsBytes[byte], 8);
      }
    }
    // Finishes the last columns after the blocks of eight, or does all of them when the slots are
    // out of order.
    for (; column < columnCount; ++column) {
      std::int32_t slot = slotsInOrder ? column : slots[static_cast<std::size_t>(column)];
      available[column] = static_cast<std::uint8_t>((bits[slot / 64] >> (slot % 64)) & 1U);
    }
  }
}

// Stores the values and makes the cells available, choosing the form by content: filled when a row
// of at least 64 columns is dominated by one value, otherwise dense. Slots outside slots keep
// their availability bits.
void TRowStore::WriteRow(std::int32_t physicalRow, std::span<const std::int32_t> slots, bool slotsInOrder,
                         const double* values) {
  const int columnCount = static_cast<int>(slots.size());
  std::uint64_t* bits =
      availableBits.data() + static_cast<std::size_t>(physicalRow) * static_cast<std::size_t>(wordsPerRow);
  // The value that seven in eight cells or more hold, if one does. It is
  // nearly always at two of three cells spread over the row; when that
  // guess fails the majority vote, one pass, finds the only candidate.
  double common = 0.0;
  int others = columnCount;
  auto countOthers = [values, columnCount](double candidate) {
    const std::uint64_t candidateBits = std::bit_cast<std::uint64_t>(candidate);
    int count = 0;
    for (int column = 0; column < columnCount; ++column)
      count += std::bit_cast<std::uint64_t>(values[column]) != candidateBits;
    return count;
  };
  if (columnCount >= 64) {
    const double first = values[0], second = values[columnCount / 3], third = values[2 * columnCount / 3];
    // For 90 columns the cells looked at are 0, 30 and 60. If the first matches neither of the
    // others, the second is the only one that can still belong to a pair.
    common = SameBits(first, second) || SameBits(first, third) ? first : second;
    others = countOthers(common);
    // The division rounds down, so 64 columns allow 8 exceptions and 100 allow 12.
    if (others > columnCount / 8) {
      double vote = values[0];
      int votes = 0;
      for (int column = 0; column < columnCount; ++column) {
        if (votes == 0) {
          vote = values[column];
          votes = 1;
        } else {
          // A value held by more than half the cells outlasts the votes against it, and seven in
          // eight is more than half. The survivor need not be a majority, so its exceptions are
          // counted afterwards.
          votes += SameBits(values[column], vote) ? 1 : -1;
        }
      }
      if (!SameBits(vote, common)) {
        common = vote;
        others = countOthers(common);
      }
    }
  }
  TRowValues& stored = rowValues[static_cast<std::size_t>(physicalRow)];
  if (columnCount >= 64 && others <= columnCount / 8) {
    // Listed in slot order; the slots not among slots take the common
    // value.
    std::vector<double> spread;
    const double* bySlot = values;
    int slotCount = columnCount;
    if (!slotsInOrder) {
      spread.assign(static_cast<std::size_t>(physicalColumns), common);
      for (int column = 0; column < columnCount; ++column) {
        spread[static_cast<std::size_t>(slots[static_cast<std::size_t>(column)])] = values[column];
      }
      bySlot = spread.data();
      slotCount = physicalColumns;
    }
    // Built aside and moved in when complete, so an allocation that fails leaves the row as it
    // was.
    TRowValues filled;
    filled.form = TRowForm::kFilled;
    filled.fill = common;
    filled.listedBits.assign(static_cast<std::size_t>(wordsPerRow), 0);
    // others is the exact number of values to be listed, since slots not written hold the common
    // value in spread.
    filled.values.reserve(static_cast<std::size_t>(others));
    for (int slot = 0; slot < slotCount; ++slot) {
      if (SameBits(bySlot[slot], common)) continue;
      filled.listedBits[static_cast<std::size_t>(slot) / 64] |= std::uint64_t{1} << (slot % 64);
      filled.values.push_back(bySlot[slot]);
    }
    stored = std::move(filled);
    ForgetHiddenValuesOfRow(physicalRow);
  } else {
    // Converting first, instead of starting from an empty array, keeps the values of slots that
    // this call does not write.
    MakeRowDense(physicalRow);
    // Taken after the conversion, which replaces the row's array.
    double* dense = stored.values.data();
    if (slotsInOrder) {
      if (columnCount > 0) std::memcpy(dense, values, sizeof(double) * static_cast<std::size_t>(columnCount));
    } else {
      for (int column = 0; column < columnCount; ++column)
        dense[slots[static_cast<std::size_t>(column)]] = values[column];
    }
  }
  if (slotsInOrder) {
    int fullWords = columnCount / 64;
    for (int word = 0; word < fullWords; ++word) bits[word] = ~std::uint64_t{0};
    // With 70 columns, word 0 is set whole above and word 1 gets its low six bits here. Bits past
    // the last column are left alone, and a multiple of 64 skips this because the next word may
    // belong to another row.
    if (columnCount % 64 != 0) bits[fullWords] |= (std::uint64_t{1} << (columnCount % 64)) - 1;
  } else {
    for (int column = 0; column < columnCount; ++column) {
      std::int32_t slot = slots[static_cast<std::size_t>(column)];
      bits[slot / 64] |= std::uint64_t{1} << (slot % 64);
    }
  }
}

// Reads the values from position first on, each to its own index in values. The shortcut leaves
// the earlier entries untouched but the fallback to ReadRow overwrites them, so values must have
// room for the whole row and the caller cannot keep other data in front.
void TRowStore::ReadRowValuesFrom(std::int32_t physicalRow, std::span<const std::int32_t> slots, bool slotsInOrder,
                                  int first, double* values) const {
  const int columnCount = static_cast<int>(slots.size());
  const TRowValues& row = rowValues[static_cast<std::size_t>(physicalRow)];
  if (slotsInOrder && first > 0 && first <= columnCount) {
    if (row.form == TRowForm::kDense) {
      std::copy(row.values.data() + first, row.values.data() + columnCount, values + first);
      return;
    }
    if (row.form == TRowForm::kDecimal) {
      for (int slot = first; slot < columnCount; ++slot) {
        values[slot] = static_cast<double>(row.digits[static_cast<std::size_t>(slot)]) / row.divisor;
      }
      return;
    }
  }
  ReadRow(physicalRow, slots, slotsInOrder, values, nullptr);
}

bool TRowStore::ListedSlotsAbove(std::int32_t physicalRow, double threshold,
                                 std::vector<std::int32_t>& slotsAbove) const {
  const TRowValues& row = rowValues[static_cast<std::size_t>(physicalRow)];
  // When the fill itself exceeds the threshold, the unlisted slots would qualify as well and the
  // list could not answer; false tells the caller to look at the row another way.
  if (row.form != TRowForm::kFilled || row.fill > threshold) return false;
  std::size_t next = 0;
  for (int word = 0; word < wordsPerRow; ++word) {
    for (std::uint64_t bits = row.listedBits[static_cast<std::size_t>(word)]; bits != 0; bits &= bits - 1) {
      const double value = row.values[next++];
      // Slots are appended in ascending order to whatever slotsAbove already holds. Availability
      // is not considered, and a value equal to the threshold does not count.
      if (value > threshold) slotsAbove.push_back(word * 64 + std::countr_zero(bits));
    }
  }
  return true;
}

// Writes fill at all positions except the listed ones, and makes all of the cells available. The
// row ends up in the form WriteRow would give it, without first writing out every value when few
// differ.
void TRowStore::WriteFilledRow(std::int32_t physicalRow, std::span<const std::int32_t> slots, bool slotsInOrder,
                               double fill, std::span<const int> listedPositions,
                               std::span<const double> listedValues) {
  const int columnCount = static_cast<int>(slots.size());
  int others = 0;
  // Listed values that equal the fill are not exceptions, so they do not count towards the limit
  // of one in eight.
  for (const double value : listedValues) others += SameBits(value, fill) ? 0 : 1;
  // WriteRow makes a row of 64 slots or more filled with the value that
  // seven in eight of them hold or more: here fill, the only candidate.
  if (!slotsInOrder || columnCount < 64 || others > columnCount / 8) {
    std::vector<double> values(static_cast<std::size_t>(columnCount), fill);
    for (std::size_t k = 0; k < listedPositions.size(); ++k) {
      values[static_cast<std::size_t>(listedPositions[k])] = listedValues[k];
    }
    WriteRow(physicalRow, slots, slotsInOrder, values.data());
    return;
  }
  TRowValues filled;
  filled.form = TRowForm::kFilled;
  filled.fill = fill;
  filled.listedBits.assign(static_cast<std::size_t>(wordsPerRow), 0);
  filled.values.reserve(static_cast<std::size_t>(others));
  // Values are appended in the order given but found later by the rank of their slot's bit, so the
  // positions must ascend without repeats. Positions 3 and 9 with values 0.5 and 0.7 give slot 9
  // rank 1, hence 0.7.
  for (std::size_t k = 0; k < listedPositions.size(); ++k) {
    if (SameBits(listedValues[k], fill)) continue;
    const int slot = listedPositions[k];
    filled.listedBits[static_cast<std::size_t>(slot) / 64] |= std::uint64_t{1} << (slot % 64);
    filled.values.push_back(listedValues[k]);
  }
  rowValues[static_cast<std::size_t>(physicalRow)] = std::move(filled);
  ForgetHiddenValuesOfRow(physicalRow);
  std::uint64_t* bits =
      availableBits.data() + static_cast<std::size_t>(physicalRow) * static_cast<std::size_t>(wordsPerRow);
  const int fullWords = columnCount / 64;
  for (int word = 0; word < fullWords; ++word) bits[word] = ~std::uint64_t{0};
  if (columnCount % 64 != 0) bits[fullWords] |= (std::uint64_t{1} << (columnCount % 64)) - 1;
}

// Returns a position within slots, not a slot number, or -1 when all cells from first on are
// available. A first at or past the end gives -1 as well.
int TRowStore::FindUnavailableFrom(std::int32_t physicalRow, std::span<const std::int32_t> slots, bool slotsInOrder,
                                   int first) const {
  const int count = static_cast<int>(slots.size());
  int position = first;
  if (slotsInOrder) {
    // Position j lies in slot j: the wanted bits of each word against the
    // set ones, the first word cut at first and the last at the end.
    const std::uint64_t* bits = RowBits(physicalRow);
    while (position < count) {
      const int wordStart = position / 64 * 64;
      std::uint64_t wanted = ~std::uint64_t{0} << (position - wordStart);
      // With first 70 and 100 columns, the word starts at 64 and the wanted bits are 6 to 35. The
      // test also keeps the shift below 64, since a shift by the full width is undefined.
      if (count - wordStart < 64) wanted &= (std::uint64_t{1} << (count - wordStart)) - 1;
      const std::uint64_t missing = wanted & ~bits[static_cast<std::size_t>(wordStart / 64)];
      if (missing != 0) return wordStart + std::countr_zero(missing);
      position = wordStart + 64;
    }
    return -1;
  }
  for (; position < count; ++position) {
    if (!IsSlotAvailable(physicalRow, slots[static_cast<std::size_t>(position)])) return position;
  }
  return -1;
}

void TRowStore::ClearAll() {
  // Free slots are reset when reused, so clearing every word is the same as
  // clearing every cell in use.
  // A packed row's values go to the side map of unavailable cells, where
  // they stay the cells' values; a dense, decimal or filled row keeps them
  // in place.
  for (int physicalRow = 0; physicalRow < physicalRows; ++physicalRow) {
    TRowValues& row = rowValues[static_cast<std::size_t>(physicalRow)];
    if (row.form != TRowForm::kPacked) continue;
    const std::uint64_t* bits = RowBits(physicalRow);
    std::size_t next = 0;
    for (int word = 0; word < wordsPerRow; ++word) {
      for (std::uint64_t wordBits = bits[word]; wordBits != 0; wordBits &= wordBits - 1) {
        const double value = row.values[next++];
        const std::int32_t slot = word * 64 + std::countr_zero(wordBits);
        // A value of +0.0 needs no entry, being what a missing one means.
        if (std::bit_cast<std::uint64_t>(value) != 0) hiddenValues.insert_or_assign(AuxKey(physicalRow, slot), value);
      }
    }
    row.values = TValueArray();
  }
  // Comes after the loop, which needs the old bits to tell which slot each packed value belongs
  // to. Aux values are not affected.
  std::fill(availableBits.begin(), availableBits.end(), std::uint64_t{0});
}

// ---- The text reader's rows -------------------------------------------------

void TRowStore::StoreReadRow(std::int32_t physicalRow, TValueArray& buffer, const std::int32_t* digits, int scale) {
  TRowValues& row = rowValues[static_cast<std::size_t>(physicalRow)];
  const std::uint64_t* bits = RowBits(physicalRow);
  std::size_t count = 0;
  for (int word = 0; word < wordsPerRow; ++word) count += static_cast<std::size_t>(std::popcount(bits[word]));
  if (count == static_cast<std::size_t>(physicalColumns) && digits != nullptr) {
    // Copies up to the stride, not just the columns in use, so digits must have that many entries.
    row.digits.assign(digits, digits + stride);
    row.divisor = kExactPowersOfTen[scale];
    row.form = TRowForm::kDecimal;
    return;
  }
  if (count == static_cast<std::size_t>(physicalColumns)) {
    row.values.swap(buffer);
    row.form = TRowForm::kDense;
    // The dense row has taken over the caller's array; buffer is left empty and must be sized
    // again before the next row is read into it.
    buffer = TValueArray();
    return;
  }
  // One value per set bit, in slot order: with bits 0, 2 and 5 set, three values are kept. What
  // buffer holds at the unavailable slots is dropped.
  row.values.resize(count);
  double* packed = row.values.data();
  for (int word = 0; word < wordsPerRow; ++word) {
    for (std::uint64_t wordBits = bits[word]; wordBits != 0; wordBits &= wordBits - 1) {
      *packed++ = buffer[static_cast<std::size_t>(word * 64 + std::countr_zero(wordBits))];
    }
  }
  row.form = TRowForm::kPacked;
}

// Makes every slot read as fill by listing none. The availability bits are not touched, and
// row.values must be empty, since later insertions go by rank among the listed slots.
void TRowStore::StoreReadRowAsFill(std::int32_t physicalRow, double fill) {
  TRowValues& row = rowValues[static_cast<std::size_t>(physicalRow)];
  row.listedBits.assign(static_cast<std::size_t>(wordsPerRow), 0);
  row.fill = fill;
  row.form = TRowForm::kFilled;
}

// Takes back a row the reader has begun: no cell available, no values. Unlike ResetRowSlot it
// leaves the side map of hidden values as it is.
void TRowStore::ClearReadRow(std::int32_t physicalRow) {
  std::fill_n(availableBits.data() + static_cast<std::size_t>(physicalRow) * static_cast<std::size_t>(wordsPerRow),
              wordsPerRow, std::uint64_t{0});
  rowValues[static_cast<std::size_t>(physicalRow)] = TRowValues();
}

// ---- Memory -----------------------------------------------------------------

std::size_t TRowStore::Bytes() const {
  // An unordered_map node holds the key, the value and a next pointer (and
  // libstdc++ caches no hash for integer keys); each bucket is one pointer.
  auto mapBytes = [](const std::unordered_map<std::uint64_t, double>& map) {
    return map.size() * (sizeof(void*) + sizeof(std::uint64_t) + sizeof(double)) + map.bucket_count() * sizeof(void*);
  };
  // Capacities are counted rather than sizes, because reserved room takes up memory too.
  std::size_t valueBytes = rowValues.capacity() * sizeof(TRowValues);
  for (const TRowValues& row : rowValues) {
    valueBytes += row.values.capacity() * sizeof(double) + row.listedBits.capacity() * sizeof(std::uint64_t) +
                  row.digits.capacity() * sizeof(std::int32_t);
  }
  return valueBytes + availableBits.capacity() * sizeof(std::uint64_t) + mapBytes(auxValues) + mapBytes(hiddenValues) +
         (freeRowSlots.capacity() + freeColumnSlots.capacity()) * sizeof(std::int32_t);
}

void TRowStore::AdviseHugePages(void* data, std::size_t bytes) noexcept {
  ::AdviseHugePages(data, bytes);
}
