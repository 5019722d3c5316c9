#include "prepare/neighbours.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>

#include "platform/parallel.h"
#include "prepare/table_writer.h"

namespace {

using TPartner = TSimilarityRows::TPartner;

// Bytes of one tile's accumulators: half of a core's level-2 cache here, so
// the tile's sums, the column lists streaming past and the heaps fit in it.
constexpr std::size_t kTileBytes = 1 << 19;

// Locks guarding the shared heaps, row r taking lock r % kLockStripes.
constexpr std::size_t kLockStripes = 4096;

// A cell in a heap: its written value, which ranks it, and the cell.
struct TSlot {
  double key;        // the written value
  TPartner partner;  // the partner and its cell's double
};

// True when x ranks before y: a higher written value, or the same and a
// partner earlier in the row order.
struct TRanksBefore {
  bool operator()(const TSlot& x, const TSlot& y) const {
    return x.key > y.key || (x.key == y.key && x.partner.row < y.partner.row);
  }
};
constexpr TRanksBefore RanksBefore;

// Puts slot into the heap slots[0 .. size-1] of at most capacity slots
// (the worst on top) when it ranks among the best capacity. Returns the
// key below which nothing can enter any more: the worst key once the heap
// is full, else -infinity.
double OfferToHeap(TSlot* slots, std::uint32_t& size, std::uint32_t capacity, const TSlot& slot) {
  if (size < capacity) {
    slots[size++] = slot;
    std::push_heap(slots, slots + size, RanksBefore);
  } else if (capacity > 0 && RanksBefore(slot, slots[0])) {
    // The new slot takes the worst's place and sinks below every child
    // that ranks after it.
    std::uint32_t at = 0;
    for (;;) {
      std::uint32_t child = 2 * at + 1;
      if (child >= size) break;
      if (child + 1 < size && RanksBefore(slots[child], slots[child + 1])) ++child;
      if (!RanksBefore(slot, slots[child])) break;
      slots[at] = slots[child];
      at = child;
    }
    slots[at] = slot;
  }
  return size == capacity && capacity > 0 ? slots[0].key : -std::numeric_limits<double>::infinity();
}

// One bounded heap per row, shared by the threads.
class TSharedHeaps {
 public:
  TSharedHeaps(int rowCount, std::uint32_t heapCapacity)
      : capacity(heapCapacity),
        slots(static_cast<std::size_t>(rowCount) * heapCapacity),
        sizes(static_cast<std::size_t>(rowCount), 0),
        worst(new std::atomic<double>[static_cast<std::size_t>(rowCount)]),
        locks(new std::mutex[kLockStripes]) {
    for (std::size_t r = 0; r < static_cast<std::size_t>(rowCount); ++r)
      worst[r].store(-std::numeric_limits<double>::infinity());
  }

  // The key below which row's heap takes nothing: its worst once full,
  // else -infinity. It only ever rises, so a stale one is only lower.
  double Worst(std::uint32_t row) const { return worst[row].load(std::memory_order_relaxed); }

  // Offers slot to row's heap; a key below the worst of a full heap is
  // turned away without taking the lock.
  void Offer(std::uint32_t row, const TSlot& slot) {
    if (slot.key < worst[row].load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> lock(locks[row % kLockStripes]);
    worst[row].store(OfferToHeap(Slots(row), sizes[row], capacity, slot), std::memory_order_relaxed);
  }

  TSlot* Slots(std::uint32_t row) { return slots.data() + static_cast<std::size_t>(row) * capacity; }
  std::uint32_t& Size(std::uint32_t row) { return sizes[row]; }
  std::uint32_t Capacity() const { return capacity; }

 private:
  std::uint32_t capacity;                        // slots of each row
  std::vector<TSlot> slots;                      // row r's heap is slots[r·capacity ..]
  std::vector<std::uint32_t> sizes;              // slots in use of each row
  std::unique_ptr<std::atomic<double>[]> worst;  // each row's worst key once full, else -infinity
  std::unique_ptr<std::mutex[]> locks;           // the stripes of locks
};

// Reports progress from thread 0 at most every half second.
class TProgressReport {
 public:
  TProgressReport(const TProgress& callback, int stepShown, std::uint64_t totalWork)
      : report(callback), step(stepShown), total(totalWork) {}

  void Add(int thread, std::uint64_t work) {
    const std::uint64_t now = done.fetch_add(work, std::memory_order_relaxed) + work;
    if (thread != 0 || !report) return;
    const auto time = std::chrono::steady_clock::now();
    if (time - last < std::chrono::milliseconds(500)) return;
    last = time;
    shown = std::max(shown, total == 0 ? 1.0 : std::min(1.0, static_cast<double>(now) / static_cast<double>(total)));
    report(step, shown);
  }

 private:
  const TProgress& report;
  int step;                            // the step reported
  std::uint64_t total;                 // work of all rows to do
  std::atomic<std::uint64_t> done{0};  // work of the rows done
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
  double shown = 0;  // the share last shown, which never goes back
};

// The rows of work in descending order of work, ties by row.
std::vector<std::uint32_t> LargestFirst(const std::vector<std::uint64_t>& work,
                                        const std::vector<std::uint32_t>& rows) {
  std::vector<std::uint32_t> order = rows;
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) { return work[x] > work[y]; });
  return order;
}

// Runs body(worker, k) for k = 0 .. count-1, each once, handed out in
// rising order from a shared counter to up to `threads` workers
// (RunWorkers; worker tells which scratch space to use). Once a call
// throws no further k is started, and the exception is raised here.
void ForEachOnWorkers(std::size_t count, int threads, const std::function<void(int worker, std::size_t k)>& body) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto workers = static_cast<int>(std::min<std::size_t>(count, static_cast<std::size_t>(std::max(threads, 1))));
  RunWorkers(workers, [&](int worker) {
    try {
      for (std::size_t k; !failed.load(std::memory_order_relaxed) && (k = next.fetch_add(1)) < count;) body(worker, k);
    } catch (...) {
      failed = true;
      throw;
    }
  });
}

// Row a's list computed whole, every partner's cell, into the heap
// slots[0 .. size-1] of at most capacity slots (size starts at 0). A row
// whose cells are all 0 lists its first partners by row at 0, unless the
// minimum leaves 0 out. Returns the co-rated entries visited.
std::uint64_t ListRowWhole(const TSimilarityRows& rows, std::uint32_t a, std::uint32_t capacity, int tile, int decimals,
                           const std::optional<double>& minimum, TSimilarityRows::TPartnerWorkspace& w,
                           std::vector<TPartner>& cells, std::vector<std::uint32_t>& zeros, TSlot* slots,
                           std::uint32_t& size) {
  const int n = rows.RowCount();
  size = 0;
  if (rows.RowCellsAllZero(static_cast<int>(a))) {
    for (std::uint32_t b = 0; size < capacity && b < static_cast<std::uint32_t>(n) && (!minimum || 0 > *minimum); ++b) {
      if (b != a) slots[size++] = {0.0, {b, 0.0}};
    }
    return 0;
  }
  std::uint64_t visited = 0;
  zeros.clear();
  auto offer = [&](const TSlot& slot) {
    if (!minimum || slot.key > *minimum) OfferToHeap(slots, size, capacity, slot);
  };
  rows.StartPartners(static_cast<int>(a), 0, w);
  for (int first = 0; first < n; first += tile) {
    const int last = std::min(n, first + tile);
    visited += rows.ComputePartnerTile(static_cast<int>(a), first, last, w, cells, &zeros, capacity);
    for (const TPartner& cell : cells) offer({WrittenValue(cell.value, decimals), cell});
    cells.clear();
  }
  // Only the first K unrated partners can rank among the K best: their
  // cells are all 0, so they rank by row.
  for (std::uint32_t b : zeros) offer({0.0, {b, 0.0}});
  return visited;
}

}  // namespace

namespace {

// The partners a row's list can hold: the neighbour count, at most the
// n - 1 other rows.
std::uint32_t PartnerCapacity(const TNeighbourOptions& options, int n) {
  return static_cast<std::uint32_t>(
      std::min<long long>(std::max(options.neighbours, 0), n > 0 ? static_cast<long long>(n) - 1 : 0));
}

// The rows of one tile: as many accumulators as fit kTileBytes, unless the
// options name a count.
int TileRows(const TSimilarityRows& rows, const TNeighbourOptions& options) {
  const std::size_t sumBytes = rows.Options().measure == TMeasure::kPearson ? sizeof(TSimilarityRows::TPearsonSums)
                                                                            : sizeof(TSimilarityRows::TSum);
  return options.tileRows > 0 ? options.tileRows : static_cast<int>(kTileBytes / sumBytes);
}

// The lists of every row; with from, step 1 alone from the rows of from
// (ComputeNeighbourCandidates).
TNeighbourLists ComputeLists(const TSimilarityRows& rows, const TNeighbourOptions& options, const TProgress& progress,
                             const std::span<const std::uint32_t>* from) {
  const int n = rows.RowCount();
  const TSparseRows& byRow = rows.RowEntries();
  const TSparseRows& byColumn = rows.ColumnEntries();
  const std::uint32_t capacity = PartnerCapacity(options, n);
  const int threads = std::max(1, options.threads);
  const int tile = TileRows(rows, options);
  const int decimals = options.decimals;
  const std::optional<double> minimum = options.minSimilarity;
  // Step 1 offers only cells above the floor; rows it leaves short of K
  // go on below it in step 2 unless the minimum leaves those cells out.
  const double floor = minimum ? std::max(0.0, *minimum) : 0.0;
  const bool belowFloor = !minimum || *minimum < 0;
  // A cell this far below a key is written as a text whose number is
  // below it: a unit of the last decimal for the rounding, and a few units
  // of the last place of values up to 1 for reading the text back (at 16
  // and 17 decimals two texts can read as the same number).
  const double margin = std::pow(10.0, -decimals) + 1e-15;

  // The work of each row in step 1: the entries of the rows after it in
  // its columns, and one for each of its entries.
  std::vector<std::uint64_t> work(static_cast<std::size_t>(n), 0);
  std::uint64_t totalWork = 0;
  for (int c = 0; c < byColumn.RowCount(); ++c) {
    std::span<const std::uint32_t> raters = byColumn.Columns(c);
    for (std::size_t j = 0; j < raters.size(); ++j) work[raters[j]] += raters.size() - j;
  }
  std::vector<std::uint32_t> everyRow(static_cast<std::size_t>(n));
  for (int r = 0; r < n; ++r) everyRow[static_cast<std::size_t>(r)] = static_cast<std::uint32_t>(r);
  if (from != nullptr) everyRow.assign(from->begin(), from->end());
  for (std::uint32_t r : everyRow) totalWork += work[r];
  TProgressReport report(progress, 1, totalWork);

  TSharedHeaps heaps(n, capacity);
  std::vector<TSimilarityRows::TPartnerWorkspace> workspaces;
  std::vector<std::vector<TPartner>> found(static_cast<std::size_t>(threads));
  std::vector<std::vector<std::uint32_t>> unrated(static_cast<std::size_t>(threads));
  std::vector<std::uint64_t> visited(static_cast<std::size_t>(threads), 0);
  for (int t = 0; t < threads; ++t) workspaces.push_back(rows.MakePartnerWorkspace(tile));

  if (capacity > 0) {
    const std::vector<std::uint32_t> places = rows.PlacesInColumns();
    const std::vector<std::uint32_t> order = LargestFirst(work, everyRow);
    ForEachOnWorkers(order.size(), threads, [&](int thread, std::size_t k) {
      const std::uint32_t a = order[k];
      const auto t = static_cast<std::size_t>(thread);
      // A row of zeros offers nothing, and its partners' cells with it are
      // 0 as well.
      if (work[a] > byRow.RowSize(static_cast<int>(a)) && !rows.RowCellsAllZero(static_cast<int>(a))) {
        TSimilarityRows::TPartnerWorkspace& w = workspaces[t];
        std::vector<TPartner>& cells = found[t];
        const int start = static_cast<int>(a) + 1;
        rows.StartPartnersAfter(static_cast<int>(a), places, w);
        for (int first = start; first < n; first += tile) {
          const int last = std::min(n, first + tile);
          visited[t] += rows.ComputePartnerTile(static_cast<int>(a), first, last, w, cells, nullptr, 0, true);
          for (const TPartner& cell : cells) {
            // A cell more than a unit of the last decimal below both heaps'
            // worst is written below it, and one of 0 or less is not above
            // the floor of 0: neither needs its text's number.
            if (cell.value <= 0 || cell.value < std::min(heaps.Worst(a), heaps.Worst(cell.row)) - margin) continue;
            const double key = WrittenValue(cell.value, decimals);
            if (!(key > floor)) continue;
            heaps.Offer(a, {key, cell});
            heaps.Offer(cell.row, {key, {a, cell.value}});
          }
          cells.clear();
        }
      }
      report.Add(thread, work[a]);
    });
  }

  // Step 2: the rows short of K, whole. Their work is every entry of their
  // columns.
  std::vector<std::uint32_t> shortRows;
  if (belowFloor && from == nullptr) {
    for (int r = 0; r < n; ++r) {
      if (heaps.Size(static_cast<std::uint32_t>(r)) < capacity) shortRows.push_back(static_cast<std::uint32_t>(r));
    }
  }
  std::vector<std::uint64_t> wholeWork(static_cast<std::size_t>(n), 0);
  std::uint64_t wholeTotal = 0;
  for (std::uint32_t r : shortRows) {
    if (rows.RowCellsAllZero(static_cast<int>(r))) continue;
    for (std::uint32_t c : byRow.Columns(static_cast<int>(r))) {
      wholeWork[r] += byColumn.RowSize(static_cast<int>(c)) + 1;
    }
    wholeTotal += wholeWork[r];
  }
  TProgressReport wholeReport(progress, 2, wholeTotal);
  const std::vector<std::uint32_t> shortOrder = LargestFirst(wholeWork, shortRows);
  ForEachOnWorkers(shortOrder.size(), threads, [&](int thread, std::size_t k) {
    const std::uint32_t a = shortOrder[k];
    const auto t = static_cast<std::size_t>(thread);
    visited[t] += ListRowWhole(rows, a, capacity, tile, decimals, minimum, workspaces[t], found[t], unrated[t],
                               heaps.Slots(a), heaps.Size(a));
    wholeReport.Add(thread, wholeWork[a]);
  });

  TNeighbourLists lists;
  lists.starts.assign(static_cast<std::size_t>(n) + 1, 0);
  for (int r = 0; r < n; ++r) {
    lists.starts[static_cast<std::size_t>(r) + 1] =
        lists.starts[static_cast<std::size_t>(r)] + heaps.Size(static_cast<std::uint32_t>(r));
  }
  lists.entries.resize(lists.starts.back());
  ForEachOnWorkers(static_cast<std::size_t>(n), threads, [&](int, std::size_t r) {
    TSlot* slots = heaps.Slots(static_cast<std::uint32_t>(r));
    const std::uint32_t size = heaps.Size(static_cast<std::uint32_t>(r));
    std::sort(slots, slots + size, RanksBefore);
    for (std::uint32_t k = 0; k < size; ++k) lists.entries[lists.starts[r] + k] = slots[k].partner;
  });
  for (std::uint64_t v : visited) lists.accumulations += v;
  lists.recomputedRows = static_cast<int>(shortRows.size());
  return lists;
}

}  // namespace

TNeighbourLists ComputeNeighbourLists(const TSimilarityRows& rows, const TNeighbourOptions& options,
                                      const TProgress& progress) {
  return ComputeLists(rows, options, progress, nullptr);
}

TNeighbourLists ComputeNeighbourCandidates(const TSimilarityRows& rows, const TNeighbourOptions& options,
                                           std::span<const std::uint32_t> from, const TProgress& progress) {
  return ComputeLists(rows, options, progress, &from);
}

bool ListsReachBelowFloor(const TNeighbourOptions& options) {
  return !options.minSimilarity || *options.minSimilarity < 0;
}

void CutToList(std::vector<TSimilarityRows::TPartner>& cells, const TNeighbourOptions& options, int rowCount) {
  const auto capacity = static_cast<std::size_t>(
      std::min<long long>(std::max(options.neighbours, 0), rowCount > 0 ? static_cast<long long>(rowCount) - 1 : 0));
  std::vector<TSlot> slots;
  slots.reserve(cells.size());
  for (const TPartner& cell : cells) slots.push_back({WrittenValue(cell.value, options.decimals), cell});
  std::sort(slots.begin(), slots.end(), RanksBefore);
  cells.clear();
  for (std::size_t k = 0; k < slots.size() && k < capacity; ++k) cells.push_back(slots[k].partner);
}

std::vector<std::uint64_t> WholeRowWork(const TSimilarityRows& rows) {
  const TSparseRows& byRow = rows.RowEntries();
  const TSparseRows& byColumn = rows.ColumnEntries();
  std::vector<std::uint64_t> work(static_cast<std::size_t>(rows.RowCount()), 1);
  for (int r = 0; r < rows.RowCount(); ++r) {
    if (rows.RowCellsAllZero(r)) continue;
    for (std::uint32_t c : byRow.Columns(r))
      work[static_cast<std::size_t>(r)] += byColumn.RowSize(static_cast<int>(c)) + 1;
  }
  return work;
}

TNeighbourLists ComputeNeighbourListsOfRows(const TSimilarityRows& rows, const TNeighbourOptions& options,
                                            std::span<const std::uint32_t> selected, const TProgress& progress) {
  const int n = rows.RowCount();
  const std::uint32_t capacity = PartnerCapacity(options, n);
  const int threads = std::max(1, options.threads);
  const int tile = TileRows(rows, options);
  const std::size_t count = selected.size();

  const std::vector<std::uint64_t> allWork = WholeRowWork(rows);
  std::vector<std::uint64_t> work(count);
  std::vector<std::uint32_t> places(count);
  std::uint64_t total = 0;
  for (std::size_t k = 0; k < count; ++k) {
    work[k] = allWork[selected[k]];
    places[k] = static_cast<std::uint32_t>(k);
    total += work[k];
  }
  TProgressReport report(progress, 2, total);
  // Heap k is the list of selected[k].
  std::vector<TSlot> slots(count * capacity);
  std::vector<std::uint32_t> sizes(count, 0);
  std::vector<TSimilarityRows::TPartnerWorkspace> workspaces;
  std::vector<std::vector<TPartner>> found(static_cast<std::size_t>(threads));
  std::vector<std::vector<std::uint32_t>> unrated(static_cast<std::size_t>(threads));
  std::vector<std::uint64_t> visited(static_cast<std::size_t>(threads), 0);
  for (int t = 0; t < threads; ++t) workspaces.push_back(rows.MakePartnerWorkspace(tile));
  const std::vector<std::uint32_t> order = LargestFirst(work, places);
  ForEachOnWorkers(order.size(), threads, [&](int thread, std::size_t k) {
    const std::uint32_t place = order[k];
    const auto t = static_cast<std::size_t>(thread);
    TSlot* heap = slots.data() + static_cast<std::size_t>(place) * capacity;
    visited[t] += ListRowWhole(rows, selected[place], capacity, tile, options.decimals, options.minSimilarity,
                               workspaces[t], found[t], unrated[t], heap, sizes[place]);
    std::sort(heap, heap + sizes[place], RanksBefore);
    report.Add(thread, work[place]);
  });

  TNeighbourLists lists;
  lists.starts.assign(count + 1, 0);
  for (std::size_t k = 0; k < count; ++k) lists.starts[k + 1] = lists.starts[k] + sizes[k];
  lists.entries.resize(lists.starts.back());
  for (std::size_t k = 0; k < count; ++k) {
    for (std::uint32_t j = 0; j < sizes[k]; ++j) lists.entries[lists.starts[k] + j] = slots[k * capacity + j].partner;
  }
  for (std::uint64_t v : visited) lists.accumulations += v;
  lists.recomputedRows = static_cast<int>(count);
  return lists;
}
