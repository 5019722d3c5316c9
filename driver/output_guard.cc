#include "driver/output_guard.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/exceptions.h"
#include "platform/file_io.h"

namespace {

// What kind of file a status describes, for the message.
const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

// The first link on the way from path to its file that stands for a file
// a process holds open (one in a /proc/PID/fd folder, reached also through
// /dev/stdin or /dev/fd/N), or empty when there is none. Such a link leads
// to a regular file when the standard input comes from one, yet names
// nothing the outputs could be named after.
std::string OpenFileLinkOnTheWay(const std::string& path) {
  std::string current = path;
  for (int links = 0; links <= 40; ++links) {
    struct stat status {};
    if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return "";
    const std::size_t slash = current.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : current.substr(0, slash + 1);
    char* real = ::realpath(folder.c_str(), nullptr);
    const std::string realFolder = real != nullptr ? real : "";
    std::free(real);
    if (realFolder.rfind("/proc/", 0) == 0) return current;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(current.c_str(), target.data(), target.size() - 1);
    if (length < 0) return "";
    target.resize(static_cast<std::size_t>(length));
    // A bare name's folder part is empty (slash + 1 wraps to 0).
    current = !target.empty() && target.front() == '/' ? target : current.substr(0, slash + 1) + target;
  }
  return "";
}

}  // namespace

void RefuseToOverwriteInputs(const TRunArguments& run) {
  RefuseOutputsThatAreInputs({run.xmlPath, run.pagePath, run.propertiesPath},
                             {run.sourceDataPath, run.usersSimsPath, run.itemsSimsPath});
}

void RequireRegularSourceData(const TRunArguments& run) {
  const std::string openFile = OpenFileLinkOnTheWay(run.sourceDataPath);
  if (!openFile.empty()) {
    throw Exception("The source data path \"" + run.sourceDataPath + "\" leads through " + openFile +
                    ", a link to a file a process holds open, not to a regular file; the outputs are named after "
                    "it.");
  }
  struct stat status {};
  if (::stat(run.sourceDataPath.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return;
  throw Exception("The source data path \"" + run.sourceDataPath + "\" names " + KindOf(status.st_mode) +
                  ", not a regular file; the outputs are named after it.");
}

void RequireSavableOutputs(const TRunArguments& run) {
  for (const std::string* path : {&run.xmlPath, &run.pagePath, &run.propertiesPath}) RequireSavable(*path);
}
