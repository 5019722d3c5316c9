// Whole-file reading and atomic file replacement.
//
// Reading takes a file in one piece into memory, bytes unchanged: a regular
// file is mapped (private, read-only, pages populated up front), anything
// else is read into the heap. Saving never
// leaves a truncated file behind: the bytes go to a temporary file in the
// target's directory, which is flushed to disk and then renamed over the
// target. A failed save leaves the earlier file (or none) and removes its
// temporary file.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>

// Releases the bytes of a TFileBuffer: unmaps mappedLength bytes of a mapped
// file, or frees a heap array when mappedLength is 0.
struct TFileBytesRelease {
  std::size_t mappedLength = 0;  // bytes of the mapping; 0 for a heap array
  void operator()(char* data) const noexcept;
};

// A buffer of bytes that is either a heap array (new char[]) or a mapping of
// a file, released as it was obtained.
using TFileBuffer = std::unique_ptr<char[], TFileBytesRelease>;

// The bytes of one file, held without a copy per line.
struct TFileBytes {
  TFileBuffer data;      // the file's bytes; size bytes are valid; read-only when mapped
  std::size_t size = 0;  // number of bytes read
};

// Reads the whole file at path. A non-empty regular file is mapped rather
// than copied: its bytes must not be written, and the file must not shrink
// while they are held (reading past its new end would fault). Throws
// EFileError "Cannot open file \"<path>\": <reason>" when it cannot be
// opened, and "Cannot read file \"<path>\": <reason>" when reading fails
// part-way.
TFileBytes ReadWholeFile(const std::string& path);

// A file being written to a temporary beside its target and put in place by
// Commit. Writes are buffered in large blocks. Destroying an uncommitted
// TAtomicFile removes the temporary and leaves the target untouched.
class TAtomicFile {
 public:
  // Creates the temporary file. Throws EFileError "Cannot create file
  // \"<path>\": <reason>".
  explicit TAtomicFile(std::string path);
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  // Appends bytes. Throws EFileError "Cannot write file \"<path>\": <reason>".
  void Write(std::string_view bytes);

  // Writes what is buffered, flushes it to disk and renames the temporary
  // over the target. Throws EFileError "Cannot write file \"<path>\":
  // <reason>" and then removes the temporary.
  void Commit();

 private:
  void Flush();
  void Discard() noexcept;
  [[noreturn]] void Fail(const char* what, int error);

  std::string targetPath;      // the file that Commit replaces
  std::string temporaryPath;   // the file being written
  int descriptor = -1;         // open descriptor of the temporary, -1 once closed
  std::string buffer;          // bytes not yet handed to the system
};

// Writes bytes to path atomically, as TAtomicFile does.
void SaveFileAtomically(const std::string& path, std::string_view bytes);

// The system call through which every file write of the project goes, so a
// test can make writes fail. It has the contract of POSIX write(2).
using TWriteFunction = ssize_t (*)(int descriptor, const void* data, std::size_t size);

// Replaces the write function; pass nullptr to restore the system's.
void SetWriteFunctionForTesting(TWriteFunction function);
