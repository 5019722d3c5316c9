// nodeloom-gen-ratings: writes a MovieLens-shaped ratings file.
//
//   nodeloom-gen-ratings PRESET OUT [--seed N] [--threads N]
//
// Writes OUT (userId,movieId,rating,timestamp lines) and prints one line of
// figures: the counts, the largest user and item, and the co-rating
// accumulations of a similarity computation on each side. Exit status 0 on
// success, 1 when the file cannot be written, 2 after a usage error.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include "bench/gen/gen.h"
#include "bench/gen/skewed_ratings.h"

namespace gen = nodeloom::gen;

namespace {

int Usage(const std::string& problem) {
  std::string presets;
  for (const gen::TSkewedPreset& p : gen::SkewedPresets()) {
    presets += presets.empty() ? "" : ", ";
    presets += p.name;
  }
  std::fprintf(stderr,
               "nodeloom-gen-ratings: %s\n"
               "usage: nodeloom-gen-ratings PRESET OUT [--seed N] [--threads N]\n"
               "  PRESET: %s\n",
               problem.c_str(), presets.c_str());
  return 2;
}

bool ParseNumber(std::string_view text, unsigned long long& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage("expected a preset and an output file");
  const gen::TSkewedPreset* preset = gen::FindSkewedPreset(argv[1]);
  if (preset == nullptr) return Usage(std::string("unknown preset \"") + argv[1] + "\"");
  const std::string out = argv[2];
  unsigned long long seed = 1;
  unsigned long long threads = std::max(1u, std::thread::hardware_concurrency());
  for (int i = 3; i < argc; i += 2) {
    const std::string_view option = argv[i];
    if (i + 1 >= argc) return Usage("option " + std::string(option) + " needs a value");
    unsigned long long* target = option == "--seed" ? &seed : option == "--threads" ? &threads : nullptr;
    if (target == nullptr) return Usage("unknown option " + std::string(option));
    if (!ParseNumber(argv[i + 1], *target) || (target == &threads && (threads < 1 || threads > 1024))) {
      return Usage("bad value \"" + std::string(argv[i + 1]) + "\" for " + std::string(option));
    }
  }

  try {
    const auto start = std::chrono::steady_clock::now();
    const gen::TSkewedRatings ratings = gen::GenerateSkewedRatings(*preset, seed, static_cast<int>(threads));
    gen::WriteSkewedRatingsFile(out, ratings, seed, static_cast<int>(threads));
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
