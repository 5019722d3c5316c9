// nodeloom-prepare-compute: the computing of nodeloom-prepare without its
// formatting and writing. Reads a ratings file as the program does, then
// computes every row of the users' and the items' similarity matrices on all
// cores (each thread a share of the rows, one workspace each) and keeps only
// a checksum, so the time of each part can be set beside the whole run and
// the writing floor.
//
//   nodeloom-prepare-compute RATINGS [MEASURE|read] [THREADS] [NEIGHBOURS [users|items]]
//
// With NEIGHBOURS it computes the neighbour lists of that many partners
// (prepare/neighbours.h) instead of the square rows, and prints for each
// side the time, the accumulations done (co-rated entries visited), the
// co-ratings of the square rows (Σ over columns of their entries squared),
// the nanoseconds per accumulation on the clock and on the cores used, and
// the rows computed again whole; users or items after it times that side
// alone.
//
// With "read" in place of a measure it reads the file and stops, for the
// memory that reading takes (peak resident size less the file's bytes,
// which are mapped).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/exceptions.h"
#include "prepare/neighbours.h"
#include "prepare/ratings.h"
#include "prepare/similarity.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double ComputeAll(const TSimilarityRows& rows, int threads) {
  std::atomic<int> next{0};
  std::vector<double> sums(static_cast<std::size_t>(threads), 0.0);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      TSimilarityRows::TWorkspace workspace = rows.MakeWorkspace();
      std::vector<double> out(static_cast<std::size_t>(rows.RowCount()));
      for (int row; (row = next.fetch_add(1)) < rows.RowCount();) {
        rows.Compute(row, workspace, out.data());
        for (double value : out) sums[static_cast<std::size_t>(t)] += value;
      }
    });
  }
  for (std::thread& thread : pool) thread.join();
  double sum = 0;
  for (double s : sums) sum += s;
  return sum;
}

// Times the lists of one side and prints the line of figures.
void TimeLists(const char* side, const TSparseRows& rowsOf, const TSparseRows& columnsOf,
               const TSimilarityOptions& options, int threads, int neighbours) {
  const auto start = std::chrono::steady_clock::now();
  const TSimilarityRows rows(rowsOf, columnsOf, options);
  TNeighbourOptions lists;
  lists.neighbours = neighbours;
  lists.threads = threads;
  const TNeighbourLists made = ComputeNeighbourLists(rows, lists);
  const double seconds = Seconds(start);
  double coRatings = 0;
  for (int c = 0; c < columnsOf.RowCount(); ++c) {
    coRatings += static_cast<double>(columnsOf.RowSize(c)) * static_cast<double>(columnsOf.RowSize(c));
  }
  const double accumulations = static_cast<double>(made.accumulations);
  std::printf(
      "%s' lists: %.3f s, %.4g accumulations (square rows: %.4g co-ratings), %.3f ns each on the clock, %.2f on "
      "%d cores; %d rows again whole, %zu partners listed\n",
      side, seconds, accumulations, coRatings, seconds * 1e9 / accumulations, seconds * 1e9 * threads / accumulations,
      threads, made.recomputedRows, made.entries.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 6) {
    std::fprintf(stderr,
                 "usage: nodeloom-prepare-compute RATINGS [MEASURE|read] [THREADS] [NEIGHBOURS [users|items]]\n");
    return 1;
  }
  TSimilarityOptions options;
  const bool readOnly = argc >= 3 && std::string(argv[2]) == "read";
  if (argc >= 3 && !readOnly) {
    std::optional<TMeasure> measure = ParseMeasure(argv[2]);
    if (!measure) return 1;
    options.measure = *measure;
  }
  const int threads =
      argc >= 4 ? std::atoi(argv[3]) : static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
  try {
    auto start = std::chrono::steady_clock::now();
    TRatingsOptions reading;
    reading.threads = threads;
    const TRatings ratings = ReadRatings(argv[1], reading);
    const double read = Seconds(start);
    if (readOnly) {
      std::printf("read %.3f s: %zu ratings of %zu users and %zu items\n", read, ratings.byUser.EntryCount(),
                  ratings.userIds.size(), ratings.itemIds.size());
      return 0;
    }
    if (argc >= 5) {
      std::printf("read %.3f s\n", read);
      const std::string side = argc == 6 ? argv[5] : "both";
      if (side != "items") TimeLists("users", ratings.byUser, ratings.byItem, options, threads, std::atoi(argv[4]));
      if (side != "users") TimeLists("items", ratings.byItem, ratings.byUser, options, threads, std::atoi(argv[4]));
      return 0;
    }
    start = std::chrono::steady_clock::now();
    const double usersSum = ComputeAll(TSimilarityRows(ratings.byUser, ratings.byItem, options), threads);
    const double users = Seconds(start);
    start = std::chrono::steady_clock::now();
    const double itemsSum = ComputeAll(TSimilarityRows(ratings.byItem, ratings.byUser, options), threads);
    const double items = Seconds(start);
    std::printf("read %.3f s, users' matrix %.3f s, items' matrix %.3f s (checksums %.6g %.6g)\n", read, users, items,
                usersSum, itemsSum);
  } catch (const Exception& e) {
    std::fprintf(stderr, "nodeloom-prepare-compute: error: %s\n", e.what());
    return 2;
  }
  return 0;
}
