#include "bench/gen/command_line.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <thread>

namespace nodeloom::gen {

namespace {

bool ParseNumber(std::string_view text, unsigned long long& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<TGenArguments> ParseGenArguments(int argc, const char* const* argv, std::string_view program,
                                               std::string_view outName, std::string_view outWhat,
                                               const std::vector<std::string_view>& presetNames) {
  const auto usage = [&](const std::string& problem) -> std::optional<TGenArguments> {
    std::string presets;
    for (std::string_view name : presetNames) {
      presets += presets.empty() ? "" : ", ";
      presets += name;
    }
    const std::string name(program);
    std::fprintf(stderr,
                 "%s: %s\n"
                 "usage: %s PRESET %s [--seed N] [--threads N]\n"
                 "  PRESET: %s\n",
                 name.c_str(), problem.c_str(), name.c_str(), std::string(outName).c_str(), presets.c_str());
    return std::nullopt;
  };
  if (argc < 3) return usage("expected a preset and " + std::string(outWhat));
  if (std::find(presetNames.begin(), presetNames.end(), std::string_view(argv[1])) == presetNames.end()) {
    return usage(std::string("unknown preset \"") + argv[1] + "\"");
  }
  unsigned long long seed = 1;
  unsigned long long threads = std::max(1u, std::thread::hardware_concurrency());
  for (int i = 3; i < argc; i += 2) {
    const std::string_view option = argv[i];
    if (i + 1 >= argc) return usage("option " + std::string(option) + " needs a value");
    unsigned long long* target = option == "--seed" ? &seed : option == "--threads" ? &threads : nullptr;
    if (target == nullptr) return usage("unknown option " + std::string(option));
    if (!ParseNumber(argv[i + 1], *target) || (target == &threads && (threads < 1 || threads > 1024))) {
      return usage("bad value \"" + std::string(argv[i + 1]) + "\" for " + std::string(option));
    }
  }
  return TGenArguments{argv[1], argv[2], seed, static_cast<int>(threads)};
}

}  // namespace nodeloom::gen
