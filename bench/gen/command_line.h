// The command line the two generators share:
//
//   PROGRAM PRESET OUT [--seed N] [--threads N]
//
// ParseGenArguments reads it and checks PRESET against the names given; on
// a usage error it prints "PROGRAM: <problem>" and the usage to standard
// error and returns nullopt (the program then exits with status 2).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nodeloom::gen {

struct TGenArguments {
  std::string preset;       // one of the preset names given
  std::string out;          // the output file or folder, as given
  unsigned long long seed;  // --seed, 1 by default
  int threads;              // --threads, 1 to 1024, the hardware's threads by default
};

// program: the program's name; outName: how the usage names OUT ("OUT",
// "OUTDIR"); outWhat: how a missing OUT is told ("an output file").
std::optional<TGenArguments> ParseGenArguments(int argc, const char* const* argv, std::string_view program,
                                               std::string_view outName, std::string_view outWhat,
                                               const std::vector<std::string_view>& presetNames);

}  // namespace nodeloom::gen
