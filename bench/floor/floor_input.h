// Shared reading loop of the two floor programs: read a file whole, then
// visit every comma-separated field of every line. Lines end at LF or CR LF
// (the generator writes CR LF); lone CRs are not treated as line ends here.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace nodeloom::floor {

// The whole content of path. Throws std::runtime_error naming the path.
inline std::string ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  struct stat info {};
  std::string text;
  if (::fstat(fd, &info) == 0) text.resize(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  for (;;) {
    // Read into a one-byte probe once the expected size is reached, so that
    // a file that did not grow is never copied into a doubled buffer.
    char probe;
    const bool full = filled == text.size();
    const ssize_t got = full ? ::read(fd, &probe, 1) : ::read(fd, text.data() + filled, text.size() - filled);
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      throw std::runtime_error("cannot read " + path + ": " + std::strerror(error));
    }
    if (got == 0) break;
    if (full) {
      text.resize(text.size() * 2 + 4096);
      text[filled] = probe;
    }
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  text.resize(filled);
  return text;
}

// Calls onField(field) for every field of every line of text, in order.
template <typename OnField>
void ForEachField(std::string_view text, OnField&& onField) {
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    const char* lineEnd = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    const char* next = lineEnd == nullptr ? end : lineEnd + 1;
    if (lineEnd == nullptr) lineEnd = end;
    if (lineEnd > at && lineEnd[-1] == '\r') --lineEnd;
    for (;;) {
      const char* comma = static_cast<const char*>(std::memchr(at, ',', static_cast<std::size_t>(lineEnd - at)));
      if (comma == nullptr) {
        onField(std::string_view(at, static_cast<std::size_t>(lineEnd - at)));
        break;
      }
      onField(std::string_view(at, static_cast<std::size_t>(comma - at)));
      at = comma + 1;
    }
    at = next;
  }
}

}  // namespace nodeloom::floor
