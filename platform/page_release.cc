#include "platform/page_release.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "platform/parallel.h"

std::size_t ReleaseWholePages(const char* begin, const char* end) noexcept {
  static const std::uintptr_t pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  if (begin == nullptr || end <= begin) return 0;
  const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(begin) + pageSize - 1) & ~(pageSize - 1);
  const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(end) & ~(pageSize - 1);
  if (first >= last) return 0;
  if (::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0) return 0;
  return last - first;
}

void PrefaultPages(const char* begin, const char* end) noexcept {
#if defined(MADV_POPULATE_READ)
  static const std::uintptr_t pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  if (begin == nullptr || end <= begin) return;
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(begin) & ~(pageSize - 1);
  const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(end) + pageSize - 1) & ~(pageSize - 1);
  ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_READ);
#else
  (void)begin;
  (void)end;
#endif
}

void PrefaultForWriting(char* begin, char* end, int threads) noexcept {
#if defined(MADV_POPULATE_WRITE)
  static const std::uintptr_t pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  constexpr std::uintptr_t kSpan = std::uintptr_t{2} << 20;
  if (begin == nullptr || end <= begin) return;
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(begin) & ~(pageSize - 1);
  const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(end) + pageSize - 1) & ~(pageSize - 1);
  // Spans on 2 MB boundaries, so that no two threads fault in pages under
  // the same page table.
  const std::uintptr_t firstSpan = first & ~(kSpan - 1);
  const std::size_t spans = static_cast<std::size_t>((last - firstSpan + kSpan - 1) / kSpan);
  try {
    ParallelFor(spans, threads, [&](std::size_t span) {
      const std::uintptr_t from = std::max(first, firstSpan + span * kSpan);
      const std::uintptr_t to = std::min(last, firstSpan + (span + 1) * kSpan);
      ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    });
  } catch (...) {
    // The pages fault in as they are written.
  }
#else
  (void)begin;
  (void)end;
  (void)threads;
#endif
}

void AdviseHugePages(void* data, std::size_t bytes) noexcept {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{1} << 21;
  if (bytes < 16 * kHugePage) return;
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHugePage - 1);
  if (begin < end) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
