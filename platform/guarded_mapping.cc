#include "platform/guarded_mapping.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace {

enum : int { kSlotFree = 0, kSlotClaimed = 1, kSlotArmed = 2 };

// One registered mapping. The handler reads only the atomics, and only of an
// armed slot; size and descriptor belong to the owner.
struct TGuardSlot {
  std::atomic<int> state{kSlotFree};
  std::atomic<std::uintptr_t> begin{0};  // first byte of the mapping
  std::atomic<std::uintptr_t> end{0};    // past its last page
  std::atomic<bool> changed{false};      // a fault put zero pages into it
  std::size_t size = 0;                  // the file's size when it was mapped
  struct timespec modified {};           // the file's modification time when it was mapped
  struct timespec statusChanged {};      // the file's change time when it was mapped
  int descriptor = -1;                   // the mapping's own descriptor of the file
};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<std::uintptr_t>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "the signal handler reads the slots");

TGuardSlot guardSlots[kGuardedMappingSlots];

// Set once, before the handler is installed.
std::uintptr_t pageSize = 0;
struct sigaction previousAction {};

// Hands a SIGBUS that is not ours to what was in place before: a handler of
// the program's, or the default action (for a fault, returning with it
// restored faults again and ends the process by the signal, as without us).
void PassOn(int signalNumber, siginfo_t* info, void* context) {
  if ((previousAction.sa_flags & SA_SIGINFO) != 0) {
    previousAction.sa_sigaction(signalNumber, info, context);
    return;
  }
  const bool sentByProcess = info->si_code <= 0;
  if (previousAction.sa_handler == SIG_IGN && sentByProcess) return;
  if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
    previousAction.sa_handler(signalNumber);
    return;
  }
  struct sigaction restore {};
  restore.sa_handler = SIG_DFL;
  sigemptyset(&restore.sa_mask);
  ::sigaction(signalNumber, &restore, nullptr);
  // A signal another process sent is not raised again by returning; it is
  // delivered once this handler returns and the signal is unblocked.
  if (sentByProcess) ::raise(signalNumber);
}

// The SIGBUS handler. Only async-signal-safe calls: atomics, mmap and
// sigaction.
extern "C" void ZeroVanishedPage(int signalNumber, siginfo_t* info, void* context) {
  if (info->si_code == BUS_ADRERR) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (TGuardSlot& slot : guardSlots) {
      if (slot.state.load(std::memory_order_acquire) != kSlotArmed) continue;
      if (address < slot.begin.load(std::memory_order_relaxed) || address >= slot.end.load(std::memory_order_relaxed)) {
        continue;
      }
      void* page = reinterpret_cast<void*>(address & ~(pageSize - 1));
      void* zeros = ::mmap(page, pageSize, PROT_READ, MAP_FIXED | MAP_ANONYMOUS | MAP_PRIVATE, -1, 0);
      if (zeros == MAP_FAILED) break;
      slot.changed.store(true, std::memory_order_release);
      return;
    }
  }
  PassOn(signalNumber, info, context);
}

void InstallHandlerOnce() {
  static const bool installed = [] {
    pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction handler {};
    handler.sa_sigaction = ZeroVanishedPage;
    handler.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&handler.sa_mask);
    // The disposition is read first, so a fault elsewhere that comes as the
    // handler goes in finds it already in place.
    if (::sigaction(SIGBUS, nullptr, &previousAction) != 0) return false;
    return ::sigaction(SIGBUS, &handler, nullptr) == 0;
  }();
  (void)installed;
}

}  // namespace

char* MapGuarded(int descriptor, std::size_t size, int& slot) noexcept {
  InstallHandlerOnce();
  const int own = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return nullptr;
  int claimed = -1;
  for (int i = 0; i < kGuardedMappingSlots && claimed < 0; ++i) {
    int expected = kSlotFree;
    if (guardSlots[i].state.compare_exchange_strong(expected, kSlotClaimed)) claimed = i;
  }
  if (claimed < 0) {
    ::close(own);
    errno = ENOMEM;
    return nullptr;
  }
  // The times are taken before the pages are read in, so a write that lands
  // while they are read moves them past what is kept here.
  struct stat status {};
  if (::fstat(own, &status) != 0) {
    const int error = errno;
    ::close(own);
    guardSlots[claimed].state.store(kSlotFree, std::memory_order_release);
    errno = error;
    return nullptr;
  }
  // No page is filled in here: a large file held whole at once would cost
  // its size in memory. Its readers fill in and hand back a part at a time
  // (platform/page_release.h).
  void* area = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, own, 0);
  if (area == MAP_FAILED) {
    const int error = errno;
    ::close(own);
    guardSlots[claimed].state.store(kSlotFree, std::memory_order_release);
    errno = error;
    return nullptr;
  }
  ::madvise(area, size, MADV_SEQUENTIAL);
  TGuardSlot& guard = guardSlots[claimed];
  const auto begin = reinterpret_cast<std::uintptr_t>(area);
  guard.begin.store(begin, std::memory_order_relaxed);
  guard.end.store(begin + (size + pageSize - 1) / pageSize * pageSize, std::memory_order_relaxed);
  guard.changed.store(false, std::memory_order_relaxed);
  guard.size = size;
  guard.modified = status.st_mtim;
  guard.statusChanged = status.st_ctim;
  guard.descriptor = own;
  // Armed only now, and before any of the bytes is read.
  guard.state.store(kSlotArmed, std::memory_order_release);
  slot = claimed;
  return static_cast<char*>(area);
}

namespace {
bool SameTime(const struct timespec& first, const struct timespec& second) {
  return first.tv_sec == second.tv_sec && first.tv_nsec == second.tv_nsec;
}
}  // namespace

TMappingChange GuardedMappingChanged(int slot) noexcept {
  const TGuardSlot& guard = guardSlots[slot];
  if (guard.changed.load(std::memory_order_acquire)) return TMappingChange::kSize;
  struct stat status {};
  if (::fstat(guard.descriptor, &status) != 0) return TMappingChange::kSize;
  if (static_cast<std::size_t>(status.st_size) != guard.size) return TMappingChange::kSize;
  if (!SameTime(status.st_mtim, guard.modified) || !SameTime(status.st_ctim, guard.statusChanged)) {
    return TMappingChange::kRewritten;
  }
  return TMappingChange::kNone;
}

void UnmapGuarded(int slot) noexcept {
  TGuardSlot& guard = guardSlots[slot];
  // Disarmed before the pages go, so the handler never maps over addresses
  // that may already belong to something else.
  guard.state.store(kSlotClaimed, std::memory_order_release);
  const std::uintptr_t begin = guard.begin.load(std::memory_order_relaxed);
  ::munmap(reinterpret_cast<void*>(begin), guard.end.load(std::memory_order_relaxed) - begin);
  ::close(guard.descriptor);
  guard.descriptor = -1;
  guard.size = 0;
  guard.changed.store(false, std::memory_order_relaxed);
  guard.state.store(kSlotFree, std::memory_order_release);
}
