#include "driver/output_guard.h"

#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/exceptions.h"

namespace {

struct TFileIdentity {
  dev_t device;
  ino_t inode;
};

std::optional<TFileIdentity> IdentityOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return TFileIdentity{status.st_dev, status.st_ino};
}

}  // namespace

void RefuseToOverwriteInputs(const TRunArguments& run) {
  const std::string* inputs[] = {&run.sourceDataPath, &run.usersSimsPath, &run.itemsSimsPath};
  const std::string* outputs[] = {&run.xmlPath, &run.pagePath, &run.propertiesPath};
  std::optional<TFileIdentity> inputIdentities[3];
  for (int i = 0; i < 3; ++i) inputIdentities[i] = IdentityOf(*inputs[i]);

  for (const std::string* output : outputs) {
    std::optional<TFileIdentity> outputIdentity = IdentityOf(*output);
    if (!outputIdentity) continue;
    for (int i = 0; i < 3; ++i) {
      const std::optional<TFileIdentity>& input = inputIdentities[i];
      if (input && input->device == outputIdentity->device && input->inode == outputIdentity->inode) {
        throw Exception("The output file \"" + *output + "\" would overwrite the input file \"" +
                        *inputs[i] + "\".");
      }
    }
  }
}
