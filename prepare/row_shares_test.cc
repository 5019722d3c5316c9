// Row shares: the plan deals every row once, in runs of consecutive rows,
// with the work spread evenly; and the lists summed share by share, their
// short rows computed whole, merged and written run by run, are the bytes of
// the lists of one computation.
#include "prepare/row_shares.h"

#include <algorithm>
#include <random>

#include "gtest/gtest.h"
#include "prepare/table_writer.h"
#include "testing/test_files.h"

namespace {

TEST(RowSharesTest, EveryRowIsInOneRunAndTheWorkIsEven) {
  std::mt19937 random(5);
  std::vector<std::vector<std::uint64_t>> works = {{}, {7}, {1, 1, 1}, std::vector<std::uint64_t>(1000, 3)};
  // Skewed work: a few rows of far more work than the rest.
  std::vector<std::uint64_t> skewed(2000);
  for (std::uint64_t& w : skewed) w = 1 + random() % 50;
  skewed[10] = 40000;
  skewed[1500] = 25000;
  works.push_back(skewed);
  for (const std::vector<std::uint64_t>& work : works) {
    for (int processes : {1, 2, 3, 8}) {
      const std::vector<TRowRun> runs = PlanRowShares(work, processes);
      ASSERT_EQ(runs, PlanRowShares(work, processes)) << "the same plan every time";
      std::vector<std::uint64_t> load(static_cast<std::size_t>(processes), 0);
      std::uint64_t heaviestRun = 0;
      int next = 0;
      for (const TRowRun& run : runs) {
        ASSERT_EQ(run.first, next) << "runs follow each other in row order";
        ASSERT_LT(run.first, run.last) << "no run is empty";
        ASSERT_GE(run.owner, 0);
        ASSERT_LT(run.owner, processes);
        std::uint64_t runWork = 0;
        for (int r = run.first; r < run.last; ++r) runWork += work[static_cast<std::size_t>(r)];
        load[static_cast<std::size_t>(run.owner)] += runWork;
        heaviestRun = std::max(heaviestRun, runWork);
        next = run.last;
      }
      EXPECT_EQ(next, static_cast<int>(work.size()));
      const auto [least, most] = std::minmax_element(load.begin(), load.end());
      // Dealing each run to the least loaded keeps every load within one
      // run of the others.
      EXPECT_LE(*most - *least, heaviestRun) << work.size() << " rows, " << processes << " processes";
      if (work.size() >= 1000) {
        std::uint64_t total = 0;
        for (std::uint64_t w : work) total += w;
        EXPECT_LE(static_cast<double>(*most),
                  1.1 * static_cast<double>(total) / processes + static_cast<double>(heaviestRun))
            << work.size() << " rows, " << processes << " processes";
      }
    }
  }
}

// Ratings of a few hundred users, some rating many items and some few, a
// few users repeating another's row so that cells tie.
TSparseRows SkewedRatings(std::mt19937& random, int users, int items) {
  TSparseRows rows;
  rows.starts.push_back(0);
  std::vector<std::pair<std::uint32_t, double>> previous;
  for (int u = 0; u < users; ++u) {
    std::vector<std::pair<std::uint32_t, double>> row;
    if (u > 0 && random() % 7 == 0) {
      row = previous;
    } else {
      const int count = u % 17 == 0 ? items / 2 : 1 + static_cast<int>(random() % 6);
      for (int i = 0; i < items; ++i) {
        if (static_cast<int>(random() % static_cast<unsigned>(items)) < count) {
          row.push_back({static_cast<std::uint32_t>(i), 1.0 + 0.5 * static_cast<double>(random() % 9)});
        }
      }
      if (row.empty()) row.push_back({static_cast<std::uint32_t>(u % items), 3.0});
    }
    for (const auto& [item, value] : row) {
      rows.columns.push_back(item);
      rows.values.push_back(value);
    }
    rows.starts.push_back(rows.columns.size());
    previous = row;
  }
  return rows;
}

TEST(RowSharesTest, ListsWrittenShareByShareAreTheBytesOfOneComputation) {
  std::mt19937 random(9);
  const TSparseRows byUser = SkewedRatings(random, 300, 40);
  const TSparseRows byItem = TransposeRows(byUser, 40);
  const TScratchDir folder("row-shares");
  for (TMeasure measure : {TMeasure::kCentred, TMeasure::kJaccard}) {
    for (int side = 0; side < 2; ++side) {
      const TSimilarityRows rows(side == 0 ? byUser : byItem, side == 0 ? byItem : byUser, {measure});
      std::vector<std::string> names;
      for (int r = 0; r < rows.RowCount(); ++r) names.push_back(std::string(1, 'n').append(std::to_string(r)));
      // K 5 leaves some rows short of positive cells, K 60 most; a minimum
      // of 0.1 and one below 0 cut them two ways.
      for (const auto& [neighbours, minimum] :
           {std::pair<int, std::optional<double>>{5, std::nullopt}, {60, std::nullopt}, {30, 0.1}, {8, -0.2}}) {
        TNeighbourOptions options;
        options.neighbours = neighbours;
        options.minSimilarity = minimum;
        options.threads = 3;
        const std::string whole = folder.File("whole.csv");
        {
          TAtomicFile file(whole);
          WriteNeighbourList(file, ComputeNeighbourLists(rows, options), names, "# title", 6, 2);
          file.Commit();
        }
        for (int processes : {1, 2, 3, 7}) {
          // Each process sums its rows' pairs; the counts are summed over
          // all; each computes its short rows whole; each run's lists are
          // merged from every process's cells.
          std::vector<TListShare> shares;
          for (int p = 0; p < processes; ++p) shares.push_back(ComputeShareCandidates(rows, options, processes, p));
          std::vector<std::uint32_t> counts(static_cast<std::size_t>(rows.RowCount()), 0);
          for (const TListShare& share : shares) {
            for (std::size_t r = 0; r < counts.size(); ++r) counts[r] += share.counts[r];
          }
          for (TListShare& share : shares) {
            ASSERT_EQ(share.runs, shares[0].runs) << "every process plans the same runs";
            share.counts = counts;
            CompleteShare(share, rows, options);
          }
          const std::string parts = folder.File("parts.csv");
          {
            TAtomicFile file(parts);
            std::size_t run = 0;
            TNeighbourLists merged;
            WriteNeighbourListInBlocks(file, names, "# title", 6, 2, [&] {
              const TRowRun& next = shares[0].runs[run++];
              std::vector<std::pair<std::vector<std::size_t>, std::vector<TSimilarityRows::TPartner>>> given;
              for (const TListShare& share : shares) {
                given.emplace_back(std::vector<std::size_t>{0}, std::vector<TSimilarityRows::TPartner>{});
                AppendContribution(share, next.first, next.last, given.back().first, given.back().second);
              }
              merged = MergeContributions(given, next.last - next.first, options, rows.RowCount());
              return TListBlock{merged.starts, merged.entries};
            });
            file.Commit();
          }
          EXPECT_EQ(ReadFile(parts), ReadFile(whole))
              << MeasureName(measure) << ", side " << side << ", K " << neighbours << ", " << processes << " processes";
        }
      }
    }
  }
}

TEST(RowSharesTest, ABlockThatDoesNotFitTheRowsLeftIsRefused) {
  const TScratchDir folder("row-shares");
  const std::vector<std::string> names = {"a", "b"};
  const std::vector<std::size_t> three = {0, 0, 0, 0};
  const std::vector<std::size_t> none = {0};
  for (const std::vector<std::size_t>* starts : {&three, &none}) {
    TAtomicFile file(folder.File("out.csv"));
    EXPECT_THROW(WriteNeighbourListInBlocks(file, names, "# t", 2, 1,
                                            [&] {
                                              return TListBlock{*starts, {}};
                                            }),
                 std::logic_error);
  }
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{});
}

}  // namespace
