// TRowStore: the cells of a table of doubles, kept by physical slot, with no
// object and no pointer per cell. TZelkPrimitiveTable keeps its cells here
// and maps its rows and columns (positions in its name lists) to slots;
// nothing else should need to use this class directly.
//
// What it stores. A grid of physical rows by physical columns (slots). Each
// cell has a value (a double), an availability (whether the value counts)
// and an auxiliary value (a double that the store only keeps). A cell made
// unavailable keeps its value, so making it available again brings the
// value back. A fresh or reused slot's cells are unavailable, 0.0 and -1.0.
//
//   TRowStore cells;
//   const std::int32_t column = cells.TakeColumnSlot();
//   const std::int32_t row = cells.TakeRowSlot();
//   cells.SetSlotValue(row, column, 2.5);
//   if (cells.IsSlotAvailable(row, column)) total += cells.SlotValue(row, column);
//   cells.FreeRowSlot(row);  // the next TakeRowSlot reuses it, reset
//
// Layout. An availability bitmap, one run of WordsPerRow() 64-bit words per
// physical row, bit s of a run for column slot s; and for each physical row
// an array of values in one of four forms:
//   - packed: only the values of the available slots, in slot order.
//     Reaching slot s counts the bits before it (a popcount per 64 slots),
//     and making a slot available inserts its value. A row taken from
//     TakeRowSlot starts packed and empty. The value of an unavailable slot
//     of a packed row lives in a side map when it is not +0.0 (the "hidden"
//     values), so it comes back with its availability.
//   - dense: one double for every slot of the stride. Any change a packed,
//     decimal or filled row cannot take makes the row dense.
//   - decimal: one 32-bit integer for every slot of the stride and a power
//     of ten, 10^scale; a slot's value is its integer divided by it, which
//     gives the very double the text reader read. Only StoreReadRow makes
//     this form, for a full row; a later value that the integers cannot give
//     back bit for bit makes the row dense.
//   - filled: one value (the fill) shared by most slots, a second bitmap of
//     the other ("listed") slots, and their values in slot order. WriteRow
//     makes this form for a row of 64 slots or more in which seven in eight
//     values or more are one value, bit for bit.
// Auxiliary values other than -1.0 live in a sparse map by cell.
//
// Bound on memory. An empty cell costs at most one bit, wherever it lies;
// a value at most its 8 bytes and one bit (a cell holding a filled row's
// fill: two bits). Besides, each physical row costs its record and its room
// in the free list (about 100 bytes; rows taken one at a time reserve room
// for up to half as many again) and its bitmap words, each column slot 4
// bytes of room in the free list, and each hidden or auxiliary value a map
// node (about 32 bytes). A packed row grown by insertion may keep spare room
// up to its own size. So 100,000 column slots by 2,500 rows that hold no
// value need 31 MB of bitmap, not 2 GB of doubles, and a ratings matrix 5 %
// filled about 0.5 bytes a cell. Bytes() tells what is held.
//
// Cost of each operation (n: slots of the stride, k: a row's stored values,
// m: entries of the side maps):
//   - SlotValue, IsSlotAvailable: one array read on a dense or decimal row;
//     a popcount over the row's words before the slot on packed and filled
//     rows (and a map lookup for an unavailable slot of a packed row while
//     hidden values exist).
//   - SetSlotState and the setters: O(1) on dense and decimal rows; O(n / 64
//     + k) on packed and filled rows (insertion or erasure); O(n) when the
//     change makes the row dense.
//   - TakeRowSlot: amortised O(WordsPerRow()); a reused slot also O(m).
//   - TakeColumnSlot: O(physical rows) when a filled row is filled with a
//     value other than 0.0 or a reused slot is reset, else O(1), plus a
//     relayout when no spare slot of the stride is left: the stride grows by
//     half, and the bitmap and the dense, decimal and filled rows are laid
//     out again, so adding columns costs amortised time per cell.
//   - FreeRowSlot: O(n / 64 + m); the row's values are released at once.
//     FreeColumnSlot: O(m) when auxiliary values exist, else O(1); no cell
//     moves.
//   - ReadRow, WriteRow, SpreadRow: O(n) (WriteRow at most three passes).
//   - ClearAll: O(cells / 64 + values).
//
// Errors. The store checks no slot: every slot passed must be one taken and
// not freed (a caller's error otherwise, like an index past an array's end).
// What it raises is std::bad_alloc (or std::length_error) when memory runs
// out; an operation that raises it leaves every cell as it was, but for
// StoreReadRow (see there).
//
// Threads. A store is not shared between threads, with two exceptions: the
// text reader's threads may call ReadRowBits and StoreReadRow at once for
// distinct rows, as nothing else runs on the store meanwhile; and while no
// unavailable slot holds a hidden value (no SetSlotState or ClearAll made
// one), threads may call ReadRow and WriteRow at once for distinct rows, as
// nothing else runs on the store meanwhile: each touches only its row's
// values and bitmap words.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

class TRowStore {
 private:
  // Asks for huge pages over a large array not yet touched, so faulting it
  // in costs one fault per 2 MB rather than per 4 KB; smaller ones are left
  // alone (AdviseHugePages, platform/page_release.h).
  static void AdviseHugePages(void* data, std::size_t bytes) noexcept;

 public:
  // The allocator of the rows' values: resize without a value leaves the
  // new doubles unset, for the arrays that are written whole at once. Every
  // other growth passes a value.
  template <typename T>
  struct TUnsetAllocator : std::allocator<T> {
    TUnsetAllocator() = default;
    template <typename U>
    TUnsetAllocator(const TUnsetAllocator<U>&) noexcept {}
    template <typename U>
    struct rebind {
      using other = TUnsetAllocator<U>;
    };
    T* allocate(std::size_t count) {
      T* values = std::allocator<T>::allocate(count);
      AdviseHugePages(values, count * sizeof(T));
      return values;
    }
    template <typename U>
    void construct(U* place) noexcept {
      ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... TArgs>
    void construct(U* place, TArgs&&... args) {
      ::new (static_cast<void*>(place)) U(std::forward<TArgs>(args)...);
    }
  };
  using TValueArray = std::vector<double, TUnsetAllocator<double>>;

  // How a row keeps its values (see "Layout" above).
  enum class TRowForm : std::uint8_t {
    kPacked,   // the values of the available slots
    kDense,    // a value for every slot of the stride
    kFilled,   // one value shared by most slots, the others listed
    kDecimal,  // a value for every slot of the stride, as decimal digits over a power of ten
  };

  // An empty store: no slots.
  TRowStore() = default;
  TRowStore(const TRowStore&) = delete;
  TRowStore& operator=(const TRowStore&) = delete;

  // ---- Slots ----------------------------------------------------------------

  // Physical rows laid out, live and free.
  int PhysicalRows() const { return physicalRows; }
  // Column slots in use, live and free.
  int PhysicalColumns() const { return physicalColumns; }
  // Value slots per physical row (at least PhysicalColumns()).
  int Stride() const { return stride; }
  // Bitmap words per physical row: the stride's slots, 64 a word.
  int WordsPerRow() const { return wordsPerRow; }

  // Makes room for rows more physical rows beyond those laid out, so that
  // taking them moves nothing. Before any row exists it also makes the
  // stride exactly the column slots in use.
  void ReserveRows(int rows);

  // A physical row for a new row: the most recently freed slot, reset, or
  // else a new one. Its cells are unavailable, 0.0 and -1.0, and it is
  // packed and empty. Raises only when memory runs out.
  std::int32_t TakeRowSlot();

  // A column slot for a new column: the most recently freed slot, reset in
  // every row, or else the next slot of the stride, which grows by half
  // (a relayout) when none is left. Its cells are unavailable, 0.0 and
  // -1.0 in every physical row.
  std::int32_t TakeColumnSlot();

  // The row slot (taken, not yet freed) is reset, its values released, its
  // auxiliary values forgotten, and it is kept for the next TakeRowSlot.
  // Raises nothing: the room was reserved when the slot was made.
  void FreeRowSlot(std::int32_t physicalRow);

  // The column slot's auxiliary values are forgotten and it is kept for the
  // next TakeColumnSlot, which resets its cells; until then they keep their
  // state (no cell moves). Raises nothing, as FreeRowSlot.
  void FreeColumnSlot(std::int32_t physicalColumn);

  // ---- Cells ----------------------------------------------------------------

  // The stored value of a slot, available or not.
  double SlotValue(std::int32_t physicalRow, std::int32_t physicalColumn) const {
    const TRowValues& stored = rowValues[static_cast<std::size_t>(physicalRow)];
    if (stored.form == TRowForm::kDense) return stored.values[static_cast<std::size_t>(physicalColumn)];
    if (stored.form == TRowForm::kDecimal) {
      return static_cast<double>(stored.digits[static_cast<std::size_t>(physicalColumn)]) / stored.divisor;
    }
    if (stored.form == TRowForm::kFilled && !((stored.listedBits[static_cast<std::size_t>(physicalColumn) / 64] >>
                                               (static_cast<unsigned>(physicalColumn) % 64)) &
                                              1U)) {
      return stored.fill;
    }
    return PackedSlotValue(physicalRow, physicalColumn);
  }

  // True when the slot's value counts.
  bool IsSlotAvailable(std::int32_t physicalRow, std::int32_t physicalColumn) const {
    std::size_t word = static_cast<std::size_t>(physicalRow) * static_cast<std::size_t>(wordsPerRow) +
                       static_cast<std::size_t>(physicalColumn) / 64;
    return (availableBits[word] >> (static_cast<unsigned>(physicalColumn) % 64)) & 1U;
  }

  // The slot becomes available or unavailable; its value stays.
  void SetSlotAvailable(std::int32_t physicalRow, std::int32_t physicalColumn, bool available);

  // The slot becomes available with value.
  void SetSlotValue(std::int32_t physicalRow, std::int32_t physicalColumn, double value);

  // The slot takes value as its stored value and the given availability.
  // Whatever can raise comes before any change.
  void SetSlotState(std::int32_t physicalRow, std::int32_t physicalColumn, double value, bool available);

  // The slot's auxiliary value (-1.0 until set).
  double SlotAuxValue(std::int32_t physicalRow, std::int32_t physicalColumn) const;

  // Sets the slot's auxiliary value; -1.0 takes no room.
  void SetSlotAuxValue(std::int32_t physicalRow, std::int32_t physicalColumn, double auxValue);

  // The row's form (see "Layout"), for tests and measurements.
  TRowForm FormOf(std::int32_t physicalRow) const { return rowValues[static_cast<std::size_t>(physicalRow)].form; }

  // ---- Whole rows -----------------------------------------------------------
  //
  // The whole-row operations take the row's columns as slots: slots[j] is
  // the slot of column j, and slotsInOrder is the caller's promise that
  // slots[j] == j for every j, which lets them copy runs of slots at once.

  // The row's availability bits, WordsPerRow() words.
  const std::uint64_t* RowBits(std::int32_t physicalRow) const {
    return availableBits.data() + static_cast<std::size_t>(physicalRow) * static_cast<std::size_t>(wordsPerRow);
  }

  // Writes the stored value of each of the row's first slots (0 .. slots-1,
  // at most PhysicalColumns()) into bySlot.
  void SpreadRow(std::int32_t physicalRow, double* bySlot, int slots) const;

  // Copies the stored values of the row at the given slots into
  // values[0 .. slots.size()-1] and their availability (1 or 0) into
  // available[...]; either pointer may be null.
  void ReadRow(std::int32_t physicalRow, std::span<const std::int32_t> slots, bool slotsInOrder, double* values,
               std::uint8_t* available) const;

  // Every slot of slots becomes available with values[j] (j its position in
  // slots); the other slots of the row take the row's most common value, or
  // keep theirs; auxiliary values are kept. The row becomes filled when it
  // qualifies (see "Layout"), otherwise dense.
  void WriteRow(std::int32_t physicalRow, std::span<const std::int32_t> slots, bool slotsInOrder, const double* values);

  // When the row is stored filled and its fill is not greater than
  // threshold, so that only its listed slots can hold more: appends to
  // slotsAbove every listed slot whose value is strictly greater, ascending,
  // and returns true. Otherwise returns false and appends nothing.
  bool ListedSlotsAbove(std::int32_t physicalRow, double threshold, std::vector<std::int32_t>& slotsAbove) const;

  // ReadRow's values from position first on: values[first ..
  // slots.size()-1]; the positions before first are left alone, or (where
  // the row's form makes that no cheaper) written as ReadRow writes them.
  void ReadRowValuesFrom(std::int32_t physicalRow, std::span<const std::int32_t> slots, bool slotsInOrder, int first,
                         double* values) const;

  // WriteRow of the row that holds fill at every position of slots but
  // listedPositions (ascending, distinct), which hold listedValues: the same
  // cells, values and form, and when the row comes out filled (see
  // "Layout") in time proportional to the words and the listed cells
  // rather than to the row.
  void WriteFilledRow(std::int32_t physicalRow, std::span<const std::int32_t> slots, bool slotsInOrder, double fill,
                      std::span<const int> listedPositions, std::span<const double> listedValues);

  // Calls visit(j) for every position j of slots whose slot is available in
  // the row, in ascending order, reading the bitmap a word at a time when
  // the slots are in order.
  template <typename TVisit>
  void ForEachAvailable(std::int32_t physicalRow, std::span<const std::int32_t> slots, bool slotsInOrder,
                        TVisit&& visit) const;

  // The first position j from first on whose slot is unavailable in the row,
  // or -1 when there is none.
  int FindUnavailableFrom(std::int32_t physicalRow, std::span<const std::int32_t> slots, bool slotsInOrder,
                          int first) const;

  // Every cell becomes unavailable; values and auxiliary values stay.
  void ClearAll();

  // ---- The text reader's rows -----------------------------------------------

  // The bits of a row the reader is about to store: it sets the bit of every
  // slot it reads a value for, the bits being clear before (a row taken and
  // not yet written).
  std::uint64_t* ReadRowBits(std::int32_t physicalRow) {
    return availableBits.data() + static_cast<std::size_t>(physicalRow) * static_cast<std::size_t>(wordsPerRow);
  }

  // Stores a row the reader read into buffer (Stride() doubles, 0.0 where
  // unavailable) with its bits already set through ReadRowBits. When every
  // slot in use holds a value: decimal when digits is not null (every value
  // is digits[slot] / 10^scale exactly, scale at most 22), otherwise dense,
  // taking the buffer itself and leaving it empty; packed when a slot is
  // empty. Called for distinct rows from several threads. When it raises,
  // the row's bits are set without its values: the reader then drops the
  // whole store.
  void StoreReadRow(std::int32_t physicalRow, TValueArray& buffer, const std::int32_t* digits, int scale);

  // Stores a row the reader read, with its bits already set through
  // ReadRowBits, as holding fill in every slot (filled, nothing listed):
  // for a reader whose owner takes the values elsewhere. Called for
  // distinct rows from several threads, as StoreReadRow.
  void StoreReadRowAsFill(std::int32_t physicalRow, double fill);

  // A row the reader stored (or took and left) becomes as TakeRowSlot gives
  // it, unavailable and packed, for the reader to read it again.
  void ClearReadRow(std::int32_t physicalRow);

  // Bytes held by the cells (values, bitmaps, the side maps, the row
  // records and the free lists).
  std::size_t Bytes() const;

 private:
  // The values of one physical row.
  struct TRowValues {
    TValueArray values;  // packed: the available slots' values; dense: every slot's; filled: the listed slots' values;
                         // always in slot order
    std::vector<std::uint64_t> listedBits;  // filled: which slots are listed in values, wordsPerRow words
    double fill = 0.0;                      // filled: the value of every slot not listed
    std::vector<std::int32_t> digits;       // decimal: each slot's value times 10^scale, exactly
    double divisor = 1.0;                   // decimal: 10^scale, by which the digits are divided
    TRowForm form = TRowForm::kPacked;      // which of the forms values has
  };

  double PackedSlotValue(std::int32_t physicalRow, std::int32_t physicalColumn) const;
  // Available slots of a row before physicalColumn: the position of its
  // value in a packed row.
  std::size_t PackedRank(std::int32_t physicalRow, std::int32_t physicalColumn) const;
  // The row's values become those of a dense row, unchanged.
  void MakeRowDense(std::int32_t physicalRow);
  // Lays the bitmap and the rows out again with newStride slots a row; a
  // failure leaves the old layout in place.
  void Relayout(int newStride);
  void ResetRowSlot(std::int32_t physicalRow);
  void ResetColumnSlot(std::int32_t physicalColumn);
  void ForgetAuxValuesOfRow(std::int32_t physicalRow);
  void ForgetHiddenValuesOfRow(std::int32_t physicalRow);
  void ForgetAuxValuesOfColumn(std::int32_t physicalColumn);
  static std::uint64_t AuxKey(std::int32_t physicalRow, std::int32_t physicalColumn);

  std::vector<std::int32_t> freeRowSlots;               // physical rows freed, for reuse, the last first
  std::vector<std::int32_t> freeColumnSlots;            // column slots freed, for reuse, the last first
  int physicalRows = 0;                                 // physical rows laid out (live and free)
  int physicalColumns = 0;                              // column slots in use (live and free)
  int rowCapacity = 0;                                  // physical rows the arrays have room for
  int stride = 0;                                       // values per physical row (>= physicalColumns)
  int wordsPerRow = 0;                                  // bitmap words per physical row
  std::vector<TRowValues> rowValues;                    // values of each physical row
  std::vector<std::uint64_t> availableBits;             // availability of every slot, wordsPerRow per row
  std::unordered_map<std::uint64_t, double> auxValues;  // auxiliary values other than -1.0
  std::unordered_map<std::uint64_t, double>
      hiddenValues;  // values of unavailable cells of packed rows, other than +0.0
};

template <typename TVisit>
void TRowStore::ForEachAvailable(std::int32_t physicalRow, std::span<const std::int32_t> slots, bool slotsInOrder,
                                 TVisit&& visit) const {
  const std::uint64_t* bits = RowBits(physicalRow);
  const int count = static_cast<int>(slots.size());
  if (slotsInOrder) {
    // Position j lies in slot j; bits of slots past the last position
    // (freed ones) are cut off the last word.
    for (int first = 0; first < count; first += 64) {
      std::uint64_t set = bits[static_cast<std::size_t>(first / 64)];
      if (count - first < 64) set &= (std::uint64_t{1} << (count - first)) - 1;
      for (; set != 0; set &= set - 1) visit(first + std::countr_zero(set));
    }
    return;
  }
  for (int position = 0; position < count; ++position) {
    const auto slot = static_cast<std::size_t>(slots[static_cast<std::size_t>(position)]);
    if ((bits[slot / 64] >> (slot % 64)) & 1U) visit(position);
  }
}
