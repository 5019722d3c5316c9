/*
 * Places power-law weights at random indices, and turns one uniform number into an index by
 * subtracting weights in turn; a draw with exclusions zeroes the taken weights in a copy.
 */
#include "bench/gen/weights.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "bench/gen/gen.h"

namespace nodeloom::gen {

std::vector<double> SkewedWeights(int count, double exponent, double offset, TRandom& rng) {
  std::vector<int> rank(At(count));
  for (int i = 0; i < count; ++i) rank[At(i)] = i;
  // Fisher-Yates shuffle: the + 1 lets an entry stay where it is, without which some permutations
  // could not occur.
  for (int i = count - 1; i > 0; --i) {
    std::swap(rank[At(i)], rank[rng.Below(static_cast<std::uint64_t>(i) + 1)]);
  }
  std::vector<double> weight(At(count));
  double sum = 0;
  for (int i = 0; i < count; ++i) {
    weight[At(i)] = std::pow(rank[At(i)] + offset, -exponent);
    sum += weight[At(i)];
  }
  for (double& w : weight) w *= count / sum;
  return weight;
}

int Draw(const std::vector<double>& weight, TRandom& rng) {
  double total = 0;
  for (const double w : weight) total += w;
  double left = rng.Uniform() * total;
  for (std::size_t i = 0; i + 1 < weight.size(); ++i) {
    // Weights 2, 1, 1 with left 2.5: index 0 leaves 0.5, so index 1 is returned. The strict
    // comparison steps over the weights DrawOther zeroes.
    if (left < weight[i]) return static_cast<int>(i);
    left -= weight[i];
  }
  return static_cast<int>(weight.size()) - 1;
}

int DrawOther(const std::vector<double>& weight, const std::vector<int>& taken, TRandom& rng) {
  std::vector<double> open = weight;
  for (const int g : taken) open[At(g)] = 0;
  return Draw(open, rng);
}

}  // namespace nodeloom::gen
