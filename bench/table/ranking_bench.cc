// The ranking on crafted rows: rows built against the exact quicksort's steps
// (table/ranking_test_util.h), on which those steps split off one entry per
// partition, ranked whole and cut at 2 (as the neighbour cut of a neighbour
// size of 1 ranks a row), next to the same values shuffled.
//
//   nodeloom-ranking-bench [LENGTH] [REPEATS]      (defaults 50000 and 3)
//
// Building a crafted row runs the steps themselves, quadratic in LENGTH
// (a few seconds for 50,000); it is not timed. A program of its own, never
// run by the tests.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <span>
#include <vector>

#include "table/ranking.h"
#include "table/ranking_test_util.h"

namespace {

// Best of repeats, in seconds, of ranking a fresh copy of values for part.
double BestRankingSeconds(const std::vector<double>& values, TRankingPart part, int repeats) {
  double best = 1e300;
  for (int round = 0; round < repeats; ++round) {
    std::vector<double> copy = values;
    const auto start = std::chrono::steady_clock::now();
    Rank(
        std::span<double>(copy), [](double value) { return value; }, part);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
    // The copy must be used, or the ranking could be dropped.
    if (copy.front() != copy.front()) std::puts("");
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int length = argc > 1 ? std::atoi(argv[1]) : 50000;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  struct {
    const char* name;
    TRankingPart part;
  } parts[] = {{"whole", TRankingPart::Whole()}, {"cut at 2", TRankingPart::Cut(2)}};
  for (const auto& p : parts) {
    int deepest = 0;
    const std::vector<double> crafted = CraftedRankingRow(length, p.part, deepest);
    std::vector<double> shuffled = crafted;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(1));
    std::printf("%s, %d cells (the steps alone recurse %d deep on it): crafted %.4f s, shuffled %.4f s\n", p.name,
                length, deepest, BestRankingSeconds(crafted, p.part, repeats),
                BestRankingSeconds(shuffled, p.part, repeats));
  }
  return 0;
}
