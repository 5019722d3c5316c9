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

}  // namespace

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
