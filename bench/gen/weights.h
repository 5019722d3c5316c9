// Skewed weights and weighted draws for the generators: item popularity,
// user activity and genre sizes, and the picking of genres by them.
#pragma once

#include <vector>

#include "bench/gen/rng.h"

namespace nodeloom::gen {

// Zipf-like weights 1 / (rank + offset)^exponent over a random permutation
// of the ranks, scaled to mean 1, so that the heavy hitters are spread over
// the index range instead of sitting at its start. count > 0.
std::vector<double> SkewedWeights(int count, double exponent, double offset, TRandom& rng);

// Index i with probability weight[i] / sum of weights (a linear walk: for
// short lists such as the genres). weight is not empty.
int Draw(const std::vector<double>& weight, TRandom& rng);

// An index drawn by `weight` other than those in `taken`; taken leaves at
// least one index of positive weight.
int DrawOther(const std::vector<double>& weight, const std::vector<int>& taken, TRandom& rng);

}  // namespace nodeloom::gen
