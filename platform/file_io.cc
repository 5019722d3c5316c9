#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/exceptions.h"

namespace {

constexpr std::size_t kWriteBlock = std::size_t{1} << 20;

TWriteFunction writeFunction = nullptr;

ssize_t WriteSome(int descriptor, const void* data, std::size_t size) {
  return writeFunction != nullptr ? writeFunction(descriptor, data, size)
                                  : ::write(descriptor, data, size);
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

}  // namespace

void SetWriteFunctionForTesting(TWriteFunction function) { writeFunction = function; }

void TFileBytesRelease::operator()(char* data) const noexcept {
  if (mappedLength > 0) {
    ::munmap(data, mappedLength);
  } else {
    delete[] data;
  }
}

TFileBytes ReadWholeFile(const std::string& path) {
  int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    throw EFileError("Cannot open file " + Quoted(path) + ": " + std::strerror(errno));
  }
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
    int error = S_ISDIR(status.st_mode) ? EISDIR : errno;
    ::close(descriptor);
    throw EFileError("Cannot open file " + Quoted(path) + ": " + std::strerror(error));
  }

  // A regular file is mapped: its pages come straight from the page cache,
  // with no copy and no fresh zeroed memory. Where mapping fails, and for
  // pipes and the like, the file is read.
  if (S_ISREG(status.st_mode) && status.st_size > 0) {
    std::size_t length = static_cast<std::size_t>(status.st_size);
    void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, descriptor, 0);
    if (mapped != MAP_FAILED) {
      ::madvise(mapped, length, MADV_SEQUENTIAL);
      ::close(descriptor);
      return TFileBytes{TFileBuffer(static_cast<char*>(mapped), TFileBytesRelease{length}), length};
    }
  }

  // Regular files are read at their size; pipes and the like grow as needed.
  std::size_t capacity = status.st_size > 0 ? static_cast<std::size_t>(status.st_size) + 1 : 65536;
  TFileBytes bytes{TFileBuffer(new char[capacity]), 0};
  for (;;) {
    if (bytes.size == capacity) {
      std::size_t larger = capacity * 2;
      TFileBuffer grown(new char[larger]);
      std::memcpy(grown.get(), bytes.data.get(), bytes.size);
      bytes.data = std::move(grown);
      capacity = larger;
    }
    ssize_t got = ::read(descriptor, bytes.data.get() + bytes.size, capacity - bytes.size);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(descriptor);
      throw EFileError("Cannot read file " + Quoted(path) + ": " + std::strerror(error));
    }
    bytes.size += static_cast<std::size_t>(got);
  }
  ::close(descriptor);
  return bytes;
}

TAtomicFile::TAtomicFile(std::string path) : targetPath(std::move(path)) {
  // O_EXCL with a name of our own keeps the umask-derived mode of a freshly
  // created file, which mkstemp's 0600 would not.
  for (int attempt = 0;; ++attempt) {
    temporaryPath = targetPath + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    descriptor = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor >= 0) break;
    if (errno != EEXIST || attempt > 100) {
      int error = errno;
      throw EFileError("Cannot create file " + Quoted(targetPath) + ": " + std::strerror(error));
    }
  }
  buffer.reserve(kWriteBlock);
}

TAtomicFile::~TAtomicFile() { Discard(); }

void TAtomicFile::Discard() noexcept {
  if (descriptor >= 0) {
    ::close(descriptor);
    descriptor = -1;
    ::unlink(temporaryPath.c_str());
  }
}

void TAtomicFile::Fail(const char* what, int error) {
  Discard();
  throw EFileError(std::string(what) + " " + Quoted(targetPath) + ": " + std::strerror(error));
}

void TAtomicFile::Write(std::string_view bytes) {
  if (buffer.size() + bytes.size() > kWriteBlock) Flush();
  if (bytes.size() >= kWriteBlock) {
    buffer.append(bytes);
    Flush();
  } else {
    buffer.append(bytes);
  }
}

void TAtomicFile::Flush() {
  const char* next = buffer.data();
  std::size_t left = buffer.size();
  while (left > 0) {
    ssize_t written = WriteSome(descriptor, next, left < kWriteBlock ? left : kWriteBlock);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) Fail("Cannot write file", written < 0 ? errno : ENOSPC);
    next += written;
    left -= static_cast<std::size_t>(written);
  }
  buffer.clear();
}

void TAtomicFile::Commit() {
  Flush();
  if (::fsync(descriptor) != 0) Fail("Cannot write file", errno);
  int descriptorToClose = descriptor;
  descriptor = -1;
  if (::close(descriptorToClose) != 0) {
    int error = errno;
    ::unlink(temporaryPath.c_str());
    throw EFileError("Cannot write file " + Quoted(targetPath) + ": " + std::strerror(error));
  }
  if (::rename(temporaryPath.c_str(), targetPath.c_str()) != 0) {
    int error = errno;
    ::unlink(temporaryPath.c_str());
    throw EFileError("Cannot write file " + Quoted(targetPath) + ": " + std::strerror(error));
  }
}

void SaveFileAtomically(const std::string& path, std::string_view bytes) {
  TAtomicFile file(path);
  file.Write(bytes);
  file.Commit();
}
