// nodeloom-floor-fields FILE...: the least work any reader of the inputs
// must do. Reads each file whole, finds every line and every field, and
// prints a checksum of what it found so the work cannot be optimised away.
#include <cstdio>
#include <exception>

#include "bench/floor/floor_input.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: nodeloom-floor-fields FILE...\n");
    return 2;
  }
  unsigned long long fields = 0, fieldBytes = 0;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string text = nodeloom::floor::ReadWholeFile(argv[i]);
      nodeloom::floor::ForEachField(text, [&](std::string_view field) {
        ++fields;
        fieldBytes += field.size();
      });
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nodeloom-floor-fields: %s\n", e.what());
    return 1;
  }
  std::printf("fields %llu, field bytes %llu\n", fields, fieldBytes);
  return 0;
}
