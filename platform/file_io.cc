#include "platform/file_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/exceptions.h"
#include "platform/guarded_mapping.h"
#include "platform/message_text.h"
#include "platform/parallel.h"

namespace {

constexpr std::size_t kWriteBlock = std::size_t{1} << 20;

// Bytes asked of one read(2) of a regular file.
constexpr std::size_t kReadBlock = std::size_t{1} << 26;

// The ranges read in parallel start on multiples of this.
constexpr std::size_t kRangeAlignment = std::size_t{1} << 16;

// Bytes of a file that make one more reading thread worth its start.
constexpr std::size_t kBytesPerReader = std::size_t{16} << 20;

TWriteFunction writeFunction = nullptr;
bool namedTemporariesOnly = false;
TMappedFileHook mappedFileHook = nullptr;

// Closes a descriptor on a thread of its own, left to finish by itself:
// closing the last hold on a replaced file frees its blocks and its cached
// pages, which takes milliseconds for a large file. Should the process end
// first, the system closes the descriptor as it ends. Where no thread can
// start, the caller waits for the close itself.
void CloseInBackground(int descriptor) {
  try {
    const TProcessSignalsBlocked blocked;
    std::thread([descriptor] { ::close(descriptor); }).detach();
  } catch (...) {
    ::close(descriptor);
  }
}

ssize_t WriteSome(int descriptor, const void* data, std::size_t size) {
  return writeFunction != nullptr ? writeFunction(descriptor, data, size) : ::write(descriptor, data, size);
}

// Named temporaries of the process, where the signal handler can find them
// without allocating or locking: a slot is claimed, its path copied in, and
// only then marked armed. The paths live in static storage, so the handler
// never reads memory that the program has freed.
constexpr int kSignalSlots = 16;
constexpr std::size_t kSlotPathBytes = 4096;

enum : int { kSlotFree = 0, kSlotClaimed = 1, kSlotArmed = 2 };

struct TTemporarySlot {
  std::atomic<int> state{kSlotFree};
  char path[kSlotPathBytes];
};

TTemporarySlot temporarySlots[kSignalSlots];

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

// Returns the slot now holding path, or -1 when every slot is taken or the
// path is too long (the temporary is then removed by its owner alone).
int ArmTemporary(const std::string& path) {
  if (path.size() >= kSlotPathBytes) return -1;
  for (int i = 0; i < kSignalSlots; ++i) {
    int expected = kSlotFree;
    if (temporarySlots[i].state.compare_exchange_strong(expected, kSlotClaimed)) {
      std::memcpy(temporarySlots[i].path, path.c_str(), path.size() + 1);
      temporarySlots[i].state.store(kSlotArmed, std::memory_order_release);
      return i;
    }
  }
  return -1;
}

void DisarmTemporary(int& slot) noexcept {
  if (slot >= 0) temporarySlots[slot].state.store(kSlotFree, std::memory_order_release);
  slot = -1;
}

// Removes every armed temporary, then ends the process by the same signal:
// SA_RESETHAND has restored the default action, and the signal raised here
// is delivered as the handler returns. Only async-signal-safe calls.
extern "C" void RemoveTemporariesAndEnd(int signalNumber) {
  for (TTemporarySlot& slot : temporarySlots) {
    if (slot.state.load(std::memory_order_acquire) == kSlotArmed) ::unlink(slot.path);
  }
  ::raise(signalNumber);
}

void InstallSignalRulesOnce() {
  static const bool installed = [] {
    const int endingSignals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction handler {};
    handler.sa_handler = RemoveTemporariesAndEnd;
    handler.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&handler.sa_mask);
    for (int signalNumber : endingSignals) sigaddset(&handler.sa_mask, signalNumber);
    for (int signalNumber : endingSignals) {
      struct sigaction current {};
      if (::sigaction(signalNumber, nullptr, &current) != 0) continue;
      const bool isDefault = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
      if (isDefault) ::sigaction(signalNumber, &handler, nullptr);
    }
    ::signal(SIGXFSZ, SIG_IGN);
    return true;
  }();
  (void)installed;
}

// The folder part of path, up to and including its last '/'; empty for a
// bare name, which lives in the working directory.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

constexpr int kMostLinks = 40;

// What an output path leads to once its symbolic links are followed.
struct TFinalTarget {
  std::string path;                   // the last path reached, not a link
  std::optional<struct stat> status;  // its lstat, or none when it does not exist
};

TFinalTarget FollowLinks(const std::string& path) {
  std::string current = path;
  for (int links = 0; links <= kMostLinks; ++links) {
    struct stat status {};
    if (::lstat(current.c_str(), &status) != 0) return {current, std::nullopt};
    if (!S_ISLNK(status.st_mode)) return {current, status};
    std::string target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1, '\0');
    ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
    if (length < 0) return {current, std::nullopt};
    if (static_cast<std::size_t>(length) == target.size()) {
      // The link grew since lstat; read it again with room to spare.
      --links;
      continue;
    }
    target.resize(static_cast<std::size_t>(length));
    current = target.front() == '/' ? target : FolderOf(current) + target;
  }
  errno = ELOOP;
  return {std::string(), std::nullopt};
}

// Connects to the Unix stream socket at path; -1 with errno set on failure.
int ConnectToSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int socketDescriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socketDescriptor < 0) return -1;
  if (::connect(socketDescriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    int error = errno;
    ::close(socketDescriptor);
    errno = error;
    return -1;
  }
  return socketDescriptor;
}

// Whether a file without a name can be given one: linkat reaches an open
// descriptor through /proc/self/fd.
bool CanNameOpenFiles() {
  static const bool available = ::access("/proc/self/fd", X_OK) == 0;
  return available;
}

// An empty path stands for the standard input.
[[noreturn]] void ThrowReadError(const std::string& path, const std::string& reason) {
  if (path.empty()) throw EFileError("Cannot read the standard input: " + reason);
  throw EFileError("Cannot read file " + Quoted(path) + ": " + reason);
}

// Anonymous pages for size bytes, or nullptr with errno set when there is no
// room. No huge pages are asked for: where the system compacts memory to
// grant them, a fresh large read stalls for tenths of a second (measured with
// bench/table), and small pages let parsed ranges go back exactly.
char* AllocatePages(std::size_t size) {
  void* area = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return area == MAP_FAILED ? nullptr : static_cast<char*>(area);
}

// Reads [begin, end) of the file open at descriptor into data + begin.
// Returns the bytes read, fewer when the file ends early, or -1 with errno.
ssize_t ReadRange(int descriptor, char* data, std::size_t begin, std::size_t end) {
  std::size_t at = begin;
  while (at < end) {
    ssize_t got = ::pread(descriptor, data + at, std::min(end - at, kReadBlock), static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    at += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(at - begin);
}

// Reads the size bytes of the regular file open at descriptor into fresh
// anonymous pages, in parallel ranges for a large file (faulting in the
// pages is most of the cost, and it scales with threads). A file that ends
// before size bytes, or goes on after them, changed while it was read: its
// bytes would be neither the old file nor the new one.
TFileBytes ReadRegularFile(int descriptor, std::size_t size, const std::string& path) {
  char* pages = AllocatePages(size);
  if (pages == nullptr) {
    int error = errno;
    ::close(descriptor);
    if (error == ENOMEM) throw std::bad_alloc();
    ThrowReadError(path, std::strerror(error));
  }
  TFileBytes bytes{TFileBuffer(pages, TFileBytesRelease{size}), size};

  const std::size_t rangeCount =
      std::clamp<std::size_t>(size / kBytesPerReader, 1, static_cast<std::size_t>(UsableProcessorCount()));
  const std::size_t rangeSize = (size / rangeCount + kRangeAlignment - 1) / kRangeAlignment * kRangeAlignment;
  std::vector<ssize_t> results(rangeCount);
  std::vector<int> errors(rangeCount);
  auto readRange = [&](std::size_t k) {
    const std::size_t begin = std::min(size, k * rangeSize);
    const std::size_t end = k + 1 == rangeCount ? size : std::min(size, begin + rangeSize);
    results[k] = ReadRange(descriptor, pages, begin, end);
    errors[k] = results[k] < 0 ? errno : 0;
    if (results[k] >= 0 && static_cast<std::size_t>(results[k]) != end - begin) results[k] = -2;
  };
  ParallelFor(rangeCount, static_cast<int>(rangeCount), readRange);
  for (std::size_t k = 0; k < rangeCount; ++k) {
    if (results[k] == -1) {
      ::close(descriptor);
      ThrowReadError(path, std::strerror(errors[k]));
    }
  }
  char probe = 0;
  ssize_t beyond = 0;
  do {
    beyond = ::pread(descriptor, &probe, 1, static_cast<off_t>(size));
  } while (beyond < 0 && errno == EINTR);
  const bool shortRange = std::find(results.begin(), results.end(), ssize_t{-2}) != results.end();
  if (shortRange || beyond > 0) {
    ::close(descriptor);
    ThrowReadError(path, "the file changed size while it was read");
  }
  return bytes;
}

}  // namespace

void SetWriteFunctionForTesting(TWriteFunction function) {
  writeFunction = function;
}

void UseNamedTemporariesForTesting(bool named) {
  namedTemporariesOnly = named;
}

void SetMappedFileHookForTesting(TMappedFileHook hook) {
  mappedFileHook = hook;
}

void TFileBytesRelease::operator()(char* data) const noexcept {
  if (guardSlot >= 0) {
    UnmapGuarded(guardSlot);
  } else if (mappedLength > 0) {
    ::munmap(data, mappedLength);
  } else {
    delete[] data;
  }
}

namespace {

// Opens path for reading and takes its status. Throws EFileError "Cannot
// open file ..." when it cannot be opened or is a folder.
int OpenForReading(const std::string& path, struct stat& status) {
  int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    throw EFileError("Cannot open file " + Quoted(path) + ": " + std::strerror(errno));
  }
  if (::fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
    int error = S_ISDIR(status.st_mode) ? EISDIR : errno;
    ::close(descriptor);
    throw EFileError("Cannot open file " + Quoted(path) + ": " + std::strerror(error));
  }
  return descriptor;
}

// Reads what is not a regular file with a size (pipes and the like) into a
// heap array that grows as needed, and closes descriptor.
TFileBytes ReadStream(int descriptor, const std::string& path) {
  std::size_t capacity = 65536;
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
      ThrowReadError(path, std::strerror(error));
    }
    bytes.size += static_cast<std::size_t>(got);
  }
  ::close(descriptor);
  return bytes;
}

}  // namespace

TFileBytes ReadWholeFile(const std::string& path) {
  struct stat status {};
  const int descriptor = OpenForReading(path, status);
  if (S_ISREG(status.st_mode) && status.st_size > 0) {
    TFileBytes bytes = ReadRegularFile(descriptor, static_cast<std::size_t>(status.st_size), path);
    ::close(descriptor);
    return bytes;
  }
  return ReadStream(descriptor, path);
}

TFileBytes ReadStandardInput() {
  const int descriptor = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
  if (descriptor < 0) throw EFileError(std::string("Cannot read the standard input: ") + std::strerror(errno));
  return ReadStream(descriptor, "");
}

TFileBytes MapWholeFile(const std::string& path) {
  struct stat status {};
  const int descriptor = OpenForReading(path, status);
  if (!S_ISREG(status.st_mode) || status.st_size <= 0) return ReadStream(descriptor, path);
  const auto size = static_cast<std::size_t>(status.st_size);
  int slot = -1;
  char* mapped = MapGuarded(descriptor, size, slot);
  if (mapped == nullptr) {
    TFileBytes bytes = ReadRegularFile(descriptor, size, path);
    ::close(descriptor);
    return bytes;
  }
  ::close(descriptor);
  TFileBytes bytes{TFileBuffer(mapped, TFileBytesRelease{size, slot}), size};
  if (mappedFileHook != nullptr) mappedFileHook(path);
  return bytes;
}

void RequireFileUnchanged(const TFileBuffer& bytes, const std::string& path) {
  const int slot = bytes.get_deleter().guardSlot;
  if (bytes == nullptr || slot < 0) return;
  switch (GuardedMappingChanged(slot)) {
    case TMappingChange::kNone: return;
    case TMappingChange::kSize: ThrowReadError(path, "the file changed size while it was read");
    case TMappingChange::kRewritten: ThrowReadError(path, "the file changed while it was read");
  }
}

void RequireSavable(const std::string& path) {
  if (path == TAtomicFile::kStandardOutput) return;
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) throw EFileError("Cannot write file " + Quoted(path) + ": " + std::strerror(EISDIR));
    return;
  }
  const int error = errno;
  if (error == ENOTDIR) throw EFileError("Cannot create file " + Quoted(path) + ": " + std::strerror(ENOTDIR));
  if (error != ENOENT) return;
  // No such file: the folder it would go in (the folder of a dangling
  // link's target is the write's to judge).
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0) return;
  const std::string folder = FolderOf(path);
  if (::stat(folder.empty() ? "." : folder.c_str(), &status) != 0) {
    throw EFileError("Cannot create file " + Quoted(path) + ": " + std::strerror(errno));
  }
  if (!S_ISDIR(status.st_mode)) throw EFileError("Cannot create file " + Quoted(path) + ": " + std::strerror(ENOTDIR));
}

TAtomicFile::TAtomicFile(std::string path) : targetPath(std::move(path)) {
  InstallSignalRulesOnce();
  if (targetPath == kStandardOutput) {
    descriptor = STDOUT_FILENO;
    writeThrough = true;
    ownsDescriptor = false;
  } else {
    // The system may resolve a link otherwise than by its text: /dev/stdout
    // leads to /proc/self/fd/1, whose text is "pipe:[...]" when the
    // standard output is a pipe. Such an output is written through, as the
    // system opens it.
    struct stat reached {};
    const bool exists = ::stat(targetPath.c_str(), &reached) == 0;
    TFinalTarget target = FollowLinks(targetPath);
    const bool sameFile =
        exists && target.status && target.status->st_dev == reached.st_dev && target.status->st_ino == reached.st_ino;
    if (exists && !sameFile) {
      OpenThrough(targetPath, S_ISSOCK(reached.st_mode), S_ISREG(reached.st_mode));
    } else if (target.path.empty()) {
      throw EFileError("Cannot create file " + Quoted(targetPath) + ": " + std::strerror(ELOOP));
    } else {
      finalPath = std::move(target.path);
      const bool special = exists && !S_ISREG(reached.st_mode) && !S_ISDIR(reached.st_mode);
      if (special) {
        OpenThrough(finalPath, S_ISSOCK(reached.st_mode), false);
      } else {
        CreateTemporary(finalPath);
      }
    }
  }
  buffer.reserve(kWriteBlock);
}

TAtomicFile::~TAtomicFile() {
  Discard();
}

void TAtomicFile::OpenThrough(const std::string& path, bool isSocket, bool truncate) {
  writeThrough = true;
  const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | (truncate ? O_TRUNC : 0);
  descriptor = isSocket ? ConnectToSocket(path) : ::open(path.c_str(), flags);
  if (descriptor < 0) {
    int error = errno;
    throw EFileError("Cannot open file " + Quoted(targetPath) + ": " + std::strerror(error));
  }
}

void TAtomicFile::CreateTemporary(const std::string& path) {
  const std::string folder = FolderOf(path);
  if (!namedTemporariesOnly && CanNameOpenFiles()) {
    descriptor = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (descriptor >= 0) return;
    // Other errors (a missing folder, no permission) would stop a named
    // temporary too; these three mean that the file system has no unnamed
    // files.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      int error = errno;
      throw EFileError("Cannot create file " + Quoted(targetPath) + ": " + std::strerror(error));
    }
  }
  // O_EXCL with a name of our own keeps the umask-derived mode of a freshly
  // created file, which mkstemp's 0600 would not. The name is armed before
  // the file exists, so a signal never finds a temporary it does not know.
  for (int attempt = 0;; ++attempt) {
    temporaryPath = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    signalSlot = ArmTemporary(temporaryPath);
    descriptor = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor >= 0) return;
    int error = errno;
    DisarmTemporary(signalSlot);
    temporaryPath.clear();
    if (error != EEXIST || attempt > 100) {
      throw EFileError("Cannot create file " + Quoted(targetPath) + ": " + std::strerror(error));
    }
  }
}

// Gives the complete unnamed temporary its name beside the target.
void TAtomicFile::NameTemporary() {
  const std::string openFile = "/proc/self/fd/" + std::to_string(descriptor);
  for (int attempt = 0;; ++attempt) {
    std::string name = finalPath + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    signalSlot = ArmTemporary(name);
    if (::linkat(AT_FDCWD, openFile.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temporaryPath = std::move(name);
      return;
    }
    int error = errno;
    DisarmTemporary(signalSlot);
    if (error != EEXIST || attempt > 100) Fail("write", error);
  }
}

// A complete unnamed temporary whose target does not exist becomes the
// target by one link, with no name of its own at any time. False when the
// target exists (or appeared meanwhile), so that it must be replaced.
bool TAtomicFile::LinkAsTarget() {
  const std::string openFile = "/proc/self/fd/" + std::to_string(descriptor);
  if (::linkat(AT_FDCWD, openFile.c_str(), AT_FDCWD, finalPath.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != EEXIST) Fail("write", errno);
  return false;
}

void TAtomicFile::Discard() noexcept {
  if (descriptor >= 0) {
    if (ownsDescriptor) ::close(descriptor);
    descriptor = -1;
  }
  if (!temporaryPath.empty()) {
    ::unlink(temporaryPath.c_str());
    temporaryPath.clear();
  }
  DisarmTemporary(signalSlot);
}

void TAtomicFile::Fail(const char* verb, int error) {
  Discard();
  const std::string what = targetPath == kStandardOutput && finalPath.empty() ? std::string("the standard output")
                                                                              : "file " + Quoted(targetPath);
  throw EFileError("Cannot " + std::string(verb) + " " + what + ": " + std::strerror(error));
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
    if (written <= 0) Fail("write", written < 0 ? errno : ENOSPC);
    next += written;
    left -= static_cast<std::size_t>(written);
  }
  // A temporary's bytes start on their way to the disk as they are written,
  // so the fsync before its commit waits only for the last of them rather
  // than for the whole file. A hint: the fsync still decides.
  if (!writeThrough && !buffer.empty()) {
    ::sync_file_range(descriptor, static_cast<off_t>(flushed), static_cast<off_t>(buffer.size()),
                      SYNC_FILE_RANGE_WRITE);
  }
  flushed += buffer.size();
  buffer.clear();
}

void TAtomicFile::Finish() {
  Flush();
  if (!writeThrough && ::fsync(descriptor) != 0) Fail("write", errno);
}

void TAtomicFile::Commit() {
  Flush();
  if (writeThrough) {
    int descriptorToClose = descriptor;
    descriptor = -1;
    if (ownsDescriptor && ::close(descriptorToClose) != 0) Fail("write", errno);
    return;
  }
  if (::fsync(descriptor) != 0) Fail("write", errno);
  // The file that the commit replaces, if there is one, is held open across
  // the rename, so that the system frees its blocks and pages when that
  // hold is let go, on a thread of its own, rather than inside the rename.
  // It is opened before the temporary gets a name, which the rename must
  // follow at once.
  struct THeldTarget {
    int descriptor;
    ~THeldTarget() {
      if (descriptor >= 0) CloseInBackground(descriptor);
    }
  } replaced{::open(finalPath.c_str(), O_PATH | O_CLOEXEC | O_NOFOLLOW)};
  const bool linkedInPlace = temporaryPath.empty() && LinkAsTarget();
  if (!linkedInPlace) {
    if (temporaryPath.empty()) NameTemporary();
    // The rename comes straight after the link, before the close, so that
    // the name exists for as short a time as it can.
    if (::rename(temporaryPath.c_str(), finalPath.c_str()) != 0) Fail("write", errno);
    temporaryPath.clear();
    DisarmTemporary(signalSlot);
  }
  int descriptorToClose = descriptor;
  descriptor = -1;
  if (::close(descriptorToClose) != 0) Fail("write", errno);
}

void SaveFileAtomically(const std::string& path, std::string_view bytes) {
  TAtomicFile file(path);
  file.Write(bytes);
  file.Commit();
}

namespace {

struct TFileIdentity {
  dev_t device;
  ino_t inode;
};

std::optional<TFileIdentity> IdentityOf(const std::string& path) {
  struct stat status {};
  const int result =
      path == TAtomicFile::kStandardOutput ? ::fstat(STDOUT_FILENO, &status) : ::stat(path.c_str(), &status);
  if (result != 0) return std::nullopt;
  return TFileIdentity{status.st_dev, status.st_ino};
}

}  // namespace

void RefuseOutputsThatAreInputs(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs) {
  std::vector<std::optional<TFileIdentity>> inputIdentities;
  inputIdentities.reserve(inputs.size());
  for (const std::string& input : inputs) inputIdentities.push_back(IdentityOf(input));

  for (const std::string& output : outputs) {
    const std::optional<TFileIdentity> outputIdentity = IdentityOf(output);
    if (!outputIdentity) continue;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const std::optional<TFileIdentity>& input = inputIdentities[i];
      if (input && input->device == outputIdentity->device && input->inode == outputIdentity->inode) {
        throw Exception("The output file \"" + output + "\" would overwrite the input file \"" + inputs[i] + "\".");
      }
    }
  }
}
