// nodeloom-gen: writes the benchmark inputs of one preset.
//
//   nodeloom-gen PRESET OUTDIR [--seed N] [--threads N]
//
// Creates OUTDIR and writes ratings.csv, userssims.csv and itemssims.csv
// there, then prints one line of figures. Exit status 0 on success, 1 when
// a file cannot be written, 2 after a usage error.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "bench/gen/gen.h"

namespace gen = nodeloom::gen;

namespace {

// Returns the exit status for a usage error, so main can report and leave in one statement. The
// preset names come from AllPresets, which keeps the message in step with the presets there are.
int Usage(const std::string& problem) {
  std::string presets;
  for (const gen::TPreset& p : gen::AllPresets()) {
    presets += presets.empty() ? "" : ", ";
    presets += p.name;
  }
  std::fprintf(stderr,
               "nodeloom-gen: %s\n"
               "usage: nodeloom-gen PRESET OUTDIR [--seed N] [--threads N]\n"
               "  PRESET: %s\n",
               problem.c_str(), presets.c_str());
  return 2;
}

// True only if the whole text is one decimal number that fits. from_chars takes no leading space
// or sign and reports overflow as an error; the end check turns down "12x", although value already
// holds 12 by then.
bool ParseNumber(std::string_view text, unsigned long long& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage("expected a preset and an output folder");
  const gen::TPreset* preset = gen::FindPreset(argv[1]);
  if (preset == nullptr) return Usage(std::string("unknown preset \"") + argv[1] + "\"");
  const std::filesystem::path outDir = argv[2];
  unsigned long long seed = 1;
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
  unsigned long long threads = std::max(1u, std::thread::hardware_concurrency());
  // Options come in name and value pairs, so i stays on a name. A repeated option overwrites the
  // earlier value.
  for (int i = 3; i < argc; i += 2) {
    const std::string_view option = argv[i];
    if (i + 1 >= argc) return Usage("option " + std::string(option) + " needs a value");
    unsigned long long* target = option == "--seed" ? &seed : option == "--threads" ? &threads : nullptr;
    if (target == nullptr) return Usage("unknown option " + std::string(option));
    // The number is stored before the range test reads threads, so the order matters. The limit of
    // 1024 also keeps the later cast to int exact; a seed may be any value that parses, 0
    // included.
    if (!ParseNumber(argv[i + 1], *target) || (target == &threads && (threads < 1 || threads > 1024))) {
      return Usage("bad value \"" + std::string(argv[i + 1]) + "\" for " + std::string(option));
    }
  }

  try {
    const auto start = std::chrono::steady_clock::now();
    std::error_code error;
    // The error_code form does not throw for a file system failure, so it can be rethrown as
    // EGenError and end in the catch below with status 1. A folder that already exists is no
    // error.
    std::filesystem::create_directories(outDir, error);
    if (error) throw gen::EGenError("cannot create " + outDir.string() + ": " + error.message());
    const gen::TRatings ratings = gen::GenerateRatings(*preset, seed);
    gen::WriteRatingsFile((outDir / "ratings.csv").string(), ratings);
    gen::WriteSimilarityFile((outDir / "userssims.csv").string(), gen::UserVectors(ratings), ratings.userNames, "users",
                             static_cast<int>(threads));
    gen::WriteSimilarityFile((outDir / "itemssims.csv").string(), gen::ItemVectors(ratings), ratings.itemNames, "items",
                             static_cast<int>(threads));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Converted before multiplying, so the product is formed in double and cannot overflow an int:
    // 100000 x 100000 cells is 1e10.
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
