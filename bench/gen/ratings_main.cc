// nodeloom-gen-ratings: writes a MovieLens-shaped ratings file.
//
//   nodeloom-gen-ratings PRESET OUT [--seed N] [--threads N]
//
// Writes OUT (userId,movieId,rating,timestamp lines) and prints one line of
// figures: the counts, the largest user and item, and the co-rating
// accumulations of a similarity computation on each side. Exit status 0 on
// success, 1 when the file cannot be written, 2 after a usage error.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/gen/command_line.h"
#include "bench/gen/gen.h"
#include "bench/gen/skewed_ratings.h"

namespace gen = nodeloom::gen;

int main(int argc, char** argv) {
  std::vector<std::string_view> names;
  for (const auto& p : gen::SkewedPresets()) names.push_back(p.name);
  const std::optional<gen::TGenArguments> arguments =
      gen::ParseGenArguments(argc, argv, "nodeloom-gen-ratings", "OUT", "an output file", names);
  if (!arguments) return 2;
  const auto* preset = gen::FindSkewedPreset(arguments->preset);
  const std::string out = arguments->out;
  const unsigned long long seed = arguments->seed;
  const int threads = arguments->threads;

  try {
    const auto start = std::chrono::steady_clock::now();
    const gen::TSkewedRatings ratings = gen::GenerateSkewedRatings(*preset, seed, threads);
    gen::WriteSkewedRatingsFile(out, ratings, seed, threads);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const gen::TSkewStats stats = gen::MeasureSkew(ratings);
    std::printf(
        "%s: %d users x %d items, %lld ratings, largest user %d, most rated item %d, "
        "co-rating accumulations: users' side %.3g, items' side %.3g, seed %llu, %.2f s\n",
        std::string(preset->name).c_str(), stats.usersRating, stats.itemsRated, static_cast<long long>(stats.ratings),
        stats.largestUser, stats.largestItem, stats.usersSideWork, stats.itemsSideWork, seed, seconds);
  } catch (const gen::EGenError& e) {
    std::fprintf(stderr, "nodeloom-gen-ratings: %s\n", e.what());
    return 1;
  }
  return 0;
}
