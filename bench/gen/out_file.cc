/*
 * Streams text into a sibling file and moves it over the final path only once the stream has
 * closed without error. The file pointer is the state: while it is non-null, the destructor still
 * has a stream to close and a temporary file to remove.
 */
#include "bench/gen/out_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "bench/gen/gen.h"

namespace nodeloom::gen {

TOutFile::TOutFile(const std::string& finalPath) : path(finalPath), partPath(finalPath + ".part") {
  // A folder (".", say) cannot be replaced by the file; without this check
  // the whole file would be written beside it first, as "..part".
  std::error_code unused;
  if (std::filesystem::is_directory(path, unused)) Fail("cannot write a file over the folder", EISDIR);
  file = std::fopen(partPath.c_str(), "wb");
  if (file == nullptr) Fail("cannot create", errno);
  std::setvbuf(file, nullptr, _IOFBF, 1 << 20);
}

TOutFile::~TOutFile() {
  if (file != nullptr) {
    std::fclose(file);
    std::remove(partPath.c_str());
  }
}

void TOutFile::Write(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) Fail("cannot write", errno);
}

void TOutFile::Close() {
  std::FILE* closing = file;
  // Cleared before fclose, which ends the stream even when it fails, so the destructor cannot
  // close it again after Fail throws.
  file = nullptr;
  if (std::fclose(closing) != 0) {
    // Saved first because remove may overwrite errno.
    const int error = errno;
    std::remove(partPath.c_str());
    Fail("cannot write", error);
  }
  if (std::rename(partPath.c_str(), path.c_str()) != 0) {
    const int error = errno;
    std::remove(partPath.c_str());
    Fail("cannot rename to", error);
  }
}

void TOutFile::Fail(const char* what, int error) const {
  throw EGenError(std::string(what) + " " + path + ": " + std::strerror(error));
}

}  // namespace nodeloom::gen
