// nodeloom-gen: writes the benchmark inputs of one preset.
//
//   nodeloom-gen PRESET OUTDIR [--seed N] [--threads N]
//
// Creates OUTDIR and writes ratings.csv, userssims.csv and itemssims.csv
// there (and, for a preset with genres, items-data.csv: each item's genres,
// for nodeloom-export --node-data), then prints one line of figures. Exit status 0 on success, 1 when
// a file cannot be written, 2 after a usage error.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/gen/command_line.h"
#include "bench/gen/gen.h"

namespace gen = nodeloom::gen;

int main(int argc, char** argv) {
  std::vector<std::string_view> names;
  for (const auto& p : gen::AllPresets()) names.push_back(p.name);
  const std::optional<gen::TGenArguments> arguments =
      gen::ParseGenArguments(argc, argv, "nodeloom-gen", "OUTDIR", "an output folder", names);
  if (!arguments) return 2;
  const auto* preset = gen::FindPreset(arguments->preset);
  const std::filesystem::path outDir = arguments->out;
  const unsigned long long seed = arguments->seed;
  const int threads = arguments->threads;

  try {
    const auto start = std::chrono::steady_clock::now();
    std::error_code error;
    std::filesystem::create_directories(outDir, error);
    if (error) throw gen::EGenError("cannot create " + outDir.string() + ": " + error.message());
    const gen::TRatings ratings = gen::GenerateRatings(*preset, seed);
    gen::WriteRatingsFile((outDir / "ratings.csv").string(), ratings);
    gen::WriteItemDataFile((outDir / "items-data.csv").string(), ratings);
    gen::WriteSimilarityFile((outDir / "userssims.csv").string(), gen::UserVectors(ratings), ratings.userNames, "users",
                             threads);
    gen::WriteSimilarityFile((outDir / "itemssims.csv").string(), gen::ItemVectors(ratings), ratings.itemNames, "items",
                             threads);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cells = static_cast<double>(preset->users) * preset->items;
    std::printf("%s: %d users x %d items, %lld ratings (%.2f %% of cells), seed %llu, %.2f s\n",
                std::string(preset->name).c_str(), preset->users, preset->items,
                static_cast<long long>(ratings.RatingCount()),
                100.0 * static_cast<double>(ratings.RatingCount()) / cells, seed, seconds);
  } catch (const gen::EGenError& e) {
    std::fprintf(stderr, "nodeloom-gen: %s\n", e.what());
    return 1;
  }
  return 0;
}
