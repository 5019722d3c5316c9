// nodeloom-floor-parse FILE...: the fields floor plus number conversion.
// Reads each file whole, finds every field and converts every non-empty one
// with std::from_chars, then prints the count and sum of the numbers so the
// work cannot be optimised away. Names and framing text simply fail to
// convert and are counted apart.
#include <charconv>
#include <cstdio>
#include <exception>

#include "bench/floor/floor_input.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: nodeloom-floor-parse FILE...\n");
    return 2;
  }
  unsigned long long numbers = 0, empty = 0, other = 0;
  double sum = 0;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string text = nodeloom::floor::ReadWholeFile(argv[i]);
      nodeloom::floor::ForEachField(text, [&](std::string_view field) {
        if (field.empty()) {
          ++empty;
          return;
        }
        double value;
        const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
        if (error == std::errc() && end == field.data() + field.size()) {
          ++numbers;
          sum += value;
        } else {
          ++other;
        }
      });
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nodeloom-floor-parse: %s\n", e.what());
    return 1;
  }
  std::printf("numbers %llu, sum %.6f, empty %llu, other %llu\n", numbers, sum, empty, other);
  return 0;
}
