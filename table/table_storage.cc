// TZelkPrimitiveTable's cell storage: the slots of rows and columns, the
// value array, the availability bitmap and the auxiliary values, and the
// whole-row access that reads and writes them directly.
#include "table/TZelkPrimitiveTable.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "platform/exceptions.h"

namespace {

// Rounds up, so 64 slots take one word, 65 take two and 0 take none.
int WordsFor(int slots) { return (slots + 63) / 64; }

// For each byte of availability bits, the eight bytes 0 or 1 that ReadRow
// writes for it, lowest bit first (in memory order on a little-endian
// machine).
constexpr std::array<std::uint64_t, 256> MakeBitsAsBytes() {
  std::array<std::uint64_t, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    for (unsigned bit = 0; bit < 8; ++bit) {
      // Byte 0x05 has bits 0 and 2 set, so its entry is 0x10001: ones in bytes 0 and 2, zeros in
      // the other six.
      if ((byte >> bit) & 1U) table[byte] |= std::uint64_t{1} << (8 * bit);
    }
  }
  return table;
}
constexpr std::array<std::uint64_t, 256> kBitsAsBytes = MakeBitsAsBytes();
static_assert(std::endian::native == std::endian::little, "kBitsAsBytes is laid out for little-endian bytes");

}  // namespace

// ---- Whole-row access -------------------------------------------------------

void TZelkPrimitiveTable::ReadRow(int row, double* values, std::uint8_t* available) const {
  CheckRow(row);
  // Storage is addressed by slot, not by position: rowSlots turns a row's position into its slot,
  // and columnSlots does the same for columns.
  std::int32_t physicalRow = rowSlots[static_cast<std::size_t>(row)];
  const int columnCount = ColumnCount();
  const std::uint64_t* bits = RowBits(physicalRow);
  // Either output may be null, and then its half of the work is skipped. The values of unavailable
  // cells are written too, so a caller that cares must ask for the availability as well.
  if (values != nullptr) {
    const TRowValues& stored = rowValues[static_cast<std::size_t>(physicalRow)];
    if (stored.dense) {
      const double* dense = stored.values.data();
      if (columnSlotsInOrder) {
        // With the slots in order, column i lies in slot i and the row's prefix is copied as it
        // stands. An empty row is skipped because memcpy must not be given null pointers, even for
        // zero bytes.
        if (columnCount > 0) std::memcpy(values, dense, sizeof(double) * static_cast<std::size_t>(columnCount));
      } else {
        for (int column = 0; column < columnCount; ++column) {
          values[column] = dense[columnSlots[static_cast<std::size_t>(column)]];
        }
      }
    } else {
      // The packed values lie in slot order: spread them over the slots,
      // then take the columns' slots.
      std::vector<double> spread;
      // With the slots in order the values are spread straight into the caller's array. Otherwise
      // they go to a scratch array with room for every slot, and the columns pick theirs from it
      // at the end.
      double* bySlot = values;
      if (!columnSlotsInOrder) {
        spread.assign(static_cast<std::size_t>(stride), 0.0);
        bySlot = spread.data();
      } else {
        std::fill_n(values, columnCount, 0.0);
      }
      // When bySlot is the caller's array it has room for columnCount values only, so slots beyond
      // that must not be visited.
      const int slots = columnSlotsInOrder ? columnCount : physicalColumns;
      std::size_t next = 0;
      for (int word = 0; word < WordsFor(slots); ++word) {
        std::uint64_t wordBits = bits[word];
        // Masks off the bits past the last slot. For 70 slots, word 1 keeps its low 6 bits. For a
        // multiple of 64 the loop ends before this word, so the empty mask that a shift by 0 would
        // give is never applied.
        if (word == slots / 64) wordBits &= (std::uint64_t{1} << (slots % 64)) - 1;
        // Each pass clears the lowest set bit, so slots come in ascending order, the order of the
        // packed values, and next stays in step with them.
        for (; wordBits != 0; wordBits &= wordBits - 1) {
          bySlot[word * 64 + std::countr_zero(wordBits)] = stored.values[next++];
        }
      }
      // An unavailable cell can still have a value other than +0.0. In a packed row that value
      // lives in hiddenValues, and it is laid over the zeros here.
      if (!hiddenValues.empty()) {
        for (int slot = 0; slot < slots; ++slot) {
          if ((bits[slot / 64] >> (slot % 64)) & 1U) continue;
          auto found = hiddenValues.find(AuxKey(physicalRow, slot));
          if (found != hiddenValues.end()) bySlot[slot] = found->second;
        }
      }
      if (!columnSlotsInOrder) {
        for (int column = 0; column < columnCount; ++column) {
          values[column] = bySlot[columnSlots[static_cast<std::size_t>(column)]];
        }
      }
    }
  }
  if (available != nullptr) {
    int column = 0;
    if (columnSlotsInOrder) {
      // Eight bits at a time, each spread to its byte through the table.
      for (; column + 8 <= columnCount; column += 8) {
        // column is a multiple of 8 here, so the eight bits never straddle two words.
        unsigned byte = static_cast<unsigned>(bits[column / 64] >> (column % 64)) & 0xFFU;
        std::memcpy(available + column, &kBitsAsBytes[byte], 8);
      }
    }
    // Takes what the byte loop left: with 20 columns in order, the last 4; with columns out of
    // order, all of them.
    for (; column < columnCount; ++column) {
      std::int32_t slot = columnSlotsInOrder ? column : columnSlots[static_cast<std::size_t>(column)];
      available[column] = static_cast<std::uint8_t>((bits[slot / 64] >> (slot % 64)) & 1U);
    }
  }
}

// Makes every cell of the row available. values must hold ColumnCount() numbers; auxiliary values
// stay as they are.
void TZelkPrimitiveTable::WriteRow(int row, const double* values) {
  CheckRow(row);
  std::int32_t physicalRow = rowSlots[static_cast<std::size_t>(row)];
  const int columnCount = ColumnCount();
  // This must come before the pointer below is taken, since it may replace the row's array. It
  // also removes the row's entries from hiddenValues, so the direct writes leave none behind.
  MakeRowDense(physicalRow);
  double* stored = rowValues[static_cast<std::size_t>(physicalRow)].values.data();
  std::uint64_t* bits =
      availableBits.data() + static_cast<std::size_t>(physicalRow) * static_cast<std::size_t>(wordsPerRow);
  if (columnSlotsInOrder) {
    if (columnCount > 0) std::memcpy(stored, values, sizeof(double) * static_cast<std::size_t>(columnCount));
    int fullWords = columnCount / 64;
    for (int word = 0; word < fullWords; ++word) bits[word] = ~std::uint64_t{0};
    // For 70 columns, word 0 is filled whole and the low 6 bits of word 1 are added with an OR,
    // which leaves the bits of any slots beyond the columns unchanged.
    if (columnCount % 64 != 0) bits[fullWords] |= (std::uint64_t{1} << (columnCount % 64)) - 1;
  } else {
    for (int column = 0; column < columnCount; ++column) {
      std::int32_t slot = columnSlots[static_cast<std::size_t>(column)];
      stored[slot] = values[column];
      bits[slot / 64] |= std::uint64_t{1} << (slot % 64);
    }
  }
}

// Counts capacities rather than sizes, so reserved but unused room is included. The result is an
// estimate: the allocator's own overhead is not in it.
std::size_t TZelkPrimitiveTable::CellStorageBytes() const {
  // An unordered_map node holds the key, the value and a next pointer (and
  // libstdc++ caches no hash for integer keys); each bucket is one pointer.
  auto mapBytes = [](const std::unordered_map<std::uint64_t, double>& map) {
    return map.size() * (sizeof(void*) + sizeof(std::uint64_t) + sizeof(double)) + map.bucket_count() * sizeof(void*);
  };
  std::size_t valueBytes = rowValues.capacity() * sizeof(TRowValues);
  for (const TRowValues& row : rowValues) valueBytes += row.values.capacity() * sizeof(double);
  return valueBytes + availableBits.capacity() * sizeof(std::uint64_t) + mapBytes(auxValues) +
         mapBytes(hiddenValues) +
         (rowSlots.capacity() + columnSlots.capacity() + freeRowSlots.capacity() +
          freeColumnSlots.capacity()) *
             sizeof(std::int32_t);
}

// ---- Storage ----------------------------------------------------------------

void TZelkPrimitiveTable::AdviseHugePages(void* data, std::size_t bytes) noexcept {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{1} << 21;
  // Arrays under 32 MiB (16 pages of 2 MiB) are left alone.
  if (bytes < 16 * kHugePage) return;
  // Only whole huge pages inside the array; the advice is a hint, and a
  // system without huge pages ignores it.
  std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  // The start is rounded up and the end down, so memory next to the array is never included. The
  // rounded start also meets madvise's demand for a page-aligned address, and its result is
  // ignored because a refusal changes no data.
  std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHugePage - 1);
  if (begin < end) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void TZelkPrimitiveTable::CheckRow(int row) const {
  // The bound is the number of rows in the table, not of physical rows, so slots waiting for reuse
  // cannot be reached by position. An empty table refuses every index.
  if (row < 0 || row >= static_cast<int>(rowSlots.size())) {
    ThrowListIndexError(row, static_cast<std::int64_t>(rowSlots.size()));
  }
}

void TZelkPrimitiveTable::CheckColumn(int column) const {
  if (column < 0 || column >= static_cast<int>(columnSlots.size())) {
    ThrowListIndexError(column, static_cast<std::int64_t>(columnSlots.size()));
  }
}

// Counts the available cells before the slot, which is the index of its value in a packed row.
// With bits 0, 3 and 65 set, slot 65 has rank 2. For an unavailable slot the result is the place
// where its value would have to be inserted.
std::size_t TZelkPrimitiveTable::PackedRank(std::int32_t physicalRow, std::int32_t physicalColumn) const {
  const std::uint64_t* bits = RowBits(physicalRow);
  const std::size_t lastWord = static_cast<std::size_t>(physicalColumn) / 64;
  std::size_t rank = 0;
  for (std::size_t word = 0; word < lastWord; ++word) rank += static_cast<std::size_t>(std::popcount(bits[word]));
  const std::uint64_t below = (std::uint64_t{1} << (static_cast<unsigned>(physicalColumn) % 64)) - 1;
  return rank + static_cast<std::size_t>(std::popcount(bits[lastWord] & below));
}

// Valid for packed rows only, as a dense row's array is indexed by slot and not by rank.
double TZelkPrimitiveTable::PackedSlotValue(std::int32_t physicalRow, std::int32_t physicalColumn) const {
  if (IsSlotAvailable(physicalRow, physicalColumn)) {
    return rowValues[static_cast<std::size_t>(physicalRow)].values[PackedRank(physicalRow, physicalColumn)];
  }
  if (hiddenValues.empty()) return 0.0;
  auto found = hiddenValues.find(AuxKey(physicalRow, physicalColumn));
  return found == hiddenValues.end() ? 0.0 : found->second;
}

void TZelkPrimitiveTable::SetSlotAvailable(std::int32_t physicalRow, std::int32_t physicalColumn,
                                           bool available) {
  if (available == IsSlotAvailable(physicalRow, physicalColumn)) return;
  // The current value is handed back in, so that only the availability changes and a cell made
  // unavailable keeps its number.
  SetSlotState(physicalRow, physicalColumn, SlotValue(physicalRow, physicalColumn), available);
}

void TZelkPrimitiveTable::SetSlotValue(std::int32_t physicalRow, std::int32_t physicalColumn, double value) {
  SetSlotState(physicalRow, physicalColumn, value, true);
}

// Keeps three stores in agreement. A packed row has exactly one value per set bit, in slot order;
// hiddenValues holds what its unavailable cells keep; a dense row has a place for every slot,
// available or not, and needs no hidden entries.
void TZelkPrimitiveTable::SetSlotState(std::int32_t physicalRow, std::int32_t physicalColumn, double value,
                                       bool available) {
  TRowValues& row = rowValues[static_cast<std::size_t>(physicalRow)];
  const bool wasAvailable = IsSlotAvailable(physicalRow, physicalColumn);
  if (row.dense) {
    row.values[static_cast<std::size_t>(physicalColumn)] = value;
  } else {
    // The rank must be taken while the bitmap still matches the array. With slots 0 and 3
    // available, setting slot 2 gives rank 1, and the new value goes between the two stored ones.
    const auto at = row.values.begin() + static_cast<std::ptrdiff_t>(PackedRank(physicalRow, physicalColumn));
    const std::uint64_t key = AuxKey(physicalRow, physicalColumn);
    if (available) {
      // Everything that can throw comes before the bit changes.
      if (wasAvailable) {
        *at = value;
      } else {
        row.values.insert(at, value);
      }
      // The value now lies in the packed array, so an entry kept from the cell's unavailable time
      // would be stale.
      if (!hiddenValues.empty()) hiddenValues.erase(key);
    } else {
      // Only +0.0, what an empty cell holds, goes without an entry.
      if (std::bit_cast<std::uint64_t>(value) != 0) {
        hiddenValues.insert_or_assign(key, value);
      } else if (!hiddenValues.empty()) {
        hiddenValues.erase(key);
      }
      // Comes after the insertion into hiddenValues, which can throw. A failure there leaves the
      // packed array and the bit as they were.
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

// The row's availability bits must be in place before the call, as they decide the form and which
// values are kept. values is indexed by slot and must hold stride numbers. Values under clear bits
// are dropped in the packed form, and hiddenValues is not touched.
void TZelkPrimitiveTable::StoreReadRow(std::int32_t physicalRow, const double* values) {
  TRowValues& row = rowValues[static_cast<std::size_t>(physicalRow)];
  const std::uint64_t* bits = RowBits(physicalRow);
  std::size_t count = 0;
  for (int word = 0; word < wordsPerRow; ++word) count += static_cast<std::size_t>(std::popcount(bits[word]));
  // A row with every slot available gains nothing from packing, so it is stored dense and can be
  // indexed directly.
  if (count == static_cast<std::size_t>(physicalColumns)) {
    row.values.resize(static_cast<std::size_t>(stride));
    std::copy_n(values, stride, row.values.data());
    row.dense = true;
    return;
  }
  row.values.resize(count);
  double* packed = row.values.data();
  for (int word = 0; word < wordsPerRow; ++word) {
    // Ascending slot order is what PackedRank relies on to find a value again.
    for (std::uint64_t wordBits = bits[word]; wordBits != 0; wordBits &= wordBits - 1) {
      *packed++ = values[word * 64 + std::countr_zero(wordBits)];
    }
  }
  row.dense = false;
}

void TZelkPrimitiveTable::MakeRowDense(std::int32_t physicalRow) {
  TRowValues& row = rowValues[static_cast<std::size_t>(physicalRow)];
  if (row.dense) return;
  // The new array is built aside, because PackedSlotValue still reads the packed one. If the
  // allocation throws, the row is unchanged.
  TValueArray dense(static_cast<std::size_t>(stride), 0.0);
  for (int slot = 0; slot < physicalColumns; ++slot) {
    dense[static_cast<std::size_t>(slot)] = PackedSlotValue(physicalRow, slot);
  }
  row.values.swap(dense);
  row.dense = true;
  // The hidden values are now in the dense array at their slots, so their entries go. The
  // availability bits stay as they are.
  if (!hiddenValues.empty()) {
    std::erase_if(hiddenValues, [physicalRow](const auto& entry) {
      return static_cast<std::int32_t>(entry.first >> 32) == physicalRow;
    });
  }
}

// The row slot fills the upper 32 bits and the column slot the lower: row 2, column 5 gives
// 0x0000000200000005. auxValues and hiddenValues share this layout, and the erasures by row or
// column take it apart again, so all must change together.
std::uint64_t TZelkPrimitiveTable::AuxKey(std::int32_t physicalRow, std::int32_t physicalColumn) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(physicalRow)) << 32) |
         static_cast<std::uint32_t>(physicalColumn);
}

double TZelkPrimitiveTable::SlotAuxValue(std::int32_t physicalRow,
                                         std::int32_t physicalColumn) const {
  // -1.0 stands for no auxiliary value; the empty test spares tables without any the hash lookup.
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

// Entries are keyed by slot, and ResetRowSlot does not clear them, so any left behind would show
// up in the next row to take the slot. The scan costs time in proportion to the whole map, not to
// the row.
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

// rows counts new physical rows, and free slots are not set against it. With 10 physical rows and
// a capacity of 16, asking for 6 does nothing and asking for 7 raises the capacity to 17.
void TZelkPrimitiveTable::ReserveRows(int rows) {
  if (rows <= rowCapacity - physicalRows) return;
  int capacity = physicalRows + rows;
  if (physicalRows == 0) stride = physicalColumns;  // nothing to move yet: make the stride exact
  wordsPerRow = WordsFor(stride);
  rowValues.reserve(static_cast<std::size_t>(capacity));
  availableBits.reserve(static_cast<std::size_t>(capacity) * static_cast<std::size_t>(wordsPerRow));
  // Gives the free list room for every row slot, so that putting slots on it needs no allocation.
  freeRowSlots.reserve(static_cast<std::size_t>(capacity));
  rowCapacity = capacity;
}

std::int32_t TZelkPrimitiveTable::TakeRowSlot() {
  if (!freeRowSlots.empty()) {
    std::int32_t reused = freeRowSlots.back();
    // The slot leaves the free list only once its old contents are cleared.
    ResetRowSlot(reused);
    freeRowSlots.pop_back();
    return reused;
  }
  // Grows by half, but by at least 16 rows: 0 becomes 16, 32 becomes 48 and 100 becomes 150. This
  // keeps the cost of repeated additions low.
  if (physicalRows == rowCapacity) ReserveRows(std::max(16, physicalRows / 2));
  rowValues.emplace_back();  // packed and empty: every cell unavailable, 0.0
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
  // stride is the number of slots each row is laid out for, physicalColumns the number handed out
  // so far.
  if (physicalColumns == stride) {
    if (physicalRows == 0) {
      // Without rows there is nothing to move, so the layout grows by exactly one slot.
      stride = physicalColumns + 1;
      wordsPerRow = WordsFor(stride);
    } else {
      // With rows present, growth is by half and at least 4 slots, so a stride of 4 becomes 8 and
      // one of 10 becomes 15. That keeps most additions from rebuilding the bitmap.
      Relayout(stride + std::max(4, stride / 2));
    }
  }
  // Done before the count goes up, so a failed allocation does not leave a slot counted but never
  // handed out.
  freeColumnSlots.reserve(static_cast<std::size_t>(stride));
  return physicalColumns++;
}

// Row bits start at physicalRow * wordsPerRow, so a new word count moves the bits of every row
// after the first. Packed rows need no change, as they store values by rank and not by slot.
void TZelkPrimitiveTable::Relayout(int newStride) {
  const int newWords = WordsFor(newStride);
  std::vector<std::uint64_t> newBits;
  // Room is kept for rowCapacity rows, not just the present ones, so the earlier reservation still
  // holds under the new layout.
  newBits.reserve(static_cast<std::size_t>(rowCapacity) * static_cast<std::size_t>(newWords));
  newBits.resize(static_cast<std::size_t>(physicalRows) * static_cast<std::size_t>(newWords), 0);
  // Dense rows grow first, each on its own, so a failure leaves the old
  // layout in place: a longer dense row is still a valid row.
  for (TRowValues& row : rowValues) {
    if (row.dense) row.values.resize(static_cast<std::size_t>(newStride), 0.0);
  }
  for (int physicalRow = 0; physicalRow < physicalRows; ++physicalRow) {
    // Going from 60 to 90 slots takes a row from one word to two. The old word is copied and the
    // new one stays zero, so the added slots are unavailable.
    std::copy_n(availableBits.data() + static_cast<std::size_t>(physicalRow) * static_cast<std::size_t>(wordsPerRow),
                wordsPerRow,
                newBits.data() + static_cast<std::size_t>(physicalRow) * static_cast<std::size_t>(newWords));
  }
  // From here nothing can throw, so the bitmap and the two sizes that describe it change together.
  availableBits.swap(newBits);
  stride = newStride;
  wordsPerRow = newWords;
}

void TZelkPrimitiveTable::ResetRowSlot(std::int32_t physicalRow) {
  // A fresh TRowValues is packed and empty, which agrees with the bits cleared next; a dense row
  // gives up its array.
  rowValues[static_cast<std::size_t>(physicalRow)] = TRowValues();
  std::fill_n(availableBits.data() + static_cast<std::size_t>(physicalRow) * static_cast<std::size_t>(wordsPerRow),
              wordsPerRow, std::uint64_t{0});
  if (!hiddenValues.empty()) {
    std::erase_if(hiddenValues, [physicalRow](const auto& entry) {
      return static_cast<std::int32_t>(entry.first >> 32) == physicalRow;
    });
  }
}

void TZelkPrimitiveTable::ResetColumnSlot(std::int32_t physicalColumn) {
  for (int physicalRow = 0; physicalRow < physicalRows; ++physicalRow) {
    // Going through SetSlotState keeps each row in its present form: a dense row gets 0.0 in
    // place, while a packed row drops the cell's value and any hidden entry. Auxiliary values are
    // not cleared here.
    SetSlotState(physicalRow, physicalColumn, 0.0, false);
  }
}
