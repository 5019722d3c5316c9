#include "driver/output_guard.h"

#include <sys/stat.h>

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

}  // namespace

void RefuseToOverwriteInputs(const TRunArguments& run) {
  RefuseOutputsThatAreInputs({run.xmlPath, run.pagePath, run.propertiesPath},
                             {run.sourceDataPath, run.usersSimsPath, run.itemsSimsPath});
}

void RequireRegularSourceData(const TRunArguments& run) {
  struct stat status {};
  if (::stat(run.sourceDataPath.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return;
  throw Exception("The source data path \"" + run.sourceDataPath + "\" names " + KindOf(status.st_mode) +
                  ", not a regular file; the outputs are named after it.");
}

void RequireSavableOutputs(const TRunArguments& run) {
  for (const std::string* path : {&run.xmlPath, &run.pagePath, &run.propertiesPath}) RequireSavable(*path);
}
