// A main for a fuzz target outside libFuzzer: feeds every file named on the
// command line (a folder stands for the files in it, in name order) to
// LLVMFuzzerTestOneInput once, so that the ordinary build replays the seeds
// and every input a fuzzer once failed on. A failed check ends the process
// as the target makes it (abort), which fails the test that ran it.
//
//   table_text_fuzz_replay table/fuzz/seeds table/fuzz/regressions
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/file_io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> InputsOf(const fs::path& named) {
  if (!fs::is_directory(named)) return {named};
  std::vector<fs::path> inputs;
  for (const fs::directory_entry& entry : fs::directory_iterator(named)) {
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    if (!fs::exists(argv[i])) {
      std::fprintf(stderr, "fuzz replay: no such file or folder: %s\n", argv[i]);
      return 1;
    }
    for (const fs::path& input : InputsOf(argv[i])) {
      // A copy on the heap, so that reading past the input's end is caught
      // by AddressSanitizer as in a fuzz run.
      std::string bytes;
      try {
        TFileBytes file = ReadWholeFile(input.string());
        bytes.assign(file.data.get(), file.size);
      } catch (const Exception& error) {
        std::fprintf(stderr, "fuzz replay: %s\n", error.what());
        return 1;
      }
      std::fprintf(stderr, "fuzz replay: %s\n", input.c_str());
      std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
      LLVMFuzzerTestOneInput(copy.data(), copy.size());
      ++replayed;
    }
  }
  std::fprintf(stderr, "fuzz replay: %zu inputs, no check failed\n", replayed);
  return replayed > 0 ? 0 : 1;
}
