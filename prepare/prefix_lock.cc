#include "prepare/prefix_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/exceptions.h"
#include "platform/xml_text.h"

namespace {

// flock, again after a signal.
int LockFile(int descriptor, int operation) {
  int result = 0;
  do {
    result = ::flock(descriptor, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

std::string TPrefixLock::PathOf(const std::string& prefix) {
  return prefix + ".lock";
}

TPrefixLock::TPrefixLock(const std::string& prefix, bool noWait, std::ostream* notes) : path(PathOf(prefix)) {
  bool told = false;
  for (;;) {
    const int opened = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (opened < 0) throw EFileError("Cannot create file " + QuotedForMessage(path) + ": " + std::strerror(errno));
    if (LockFile(opened, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      if (error != EWOULDBLOCK) {
        ::close(opened);
        throw EFileError("Cannot lock file " + QuotedForMessage(path) + ": " + std::strerror(error));
      }
      if (noWait) {
        ::close(opened);
        throw Exception("another run is writing " + prefix + "-*.csv (it holds " + path +
                        "); run again once it is done, or leave out --no-wait to wait for it");
      }
      if (!told && notes != nullptr) {
        *notes << "nodeloom-prepare: waiting for another run writing " << prefix << "-*.csv (" << path << ")\n"
               << std::flush;
      }
      told = true;
      if (LockFile(opened, LOCK_EX) != 0) {
        const int failure = errno;
        ::close(opened);
        throw EFileError("Cannot lock file " + QuotedForMessage(path) + ": " + std::strerror(failure));
      }
    }
    // The run that held the lock removes the file before it lets go; a lock
    // on a removed file excludes nobody, so it is taken again on a fresh one.
    struct stat held {
    }, named{};
    if (::fstat(opened, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      descriptor = opened;
      return;
    }
    ::close(opened);
  }
}

TPrefixLock::~TPrefixLock() {
  // Removed while still locked, so no run takes a lock on it that the next
  // would not see.
  ::unlink(path.c_str());
  ::close(descriptor);
}
