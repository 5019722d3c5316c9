#include "driver/output_guard.h"

#include "platform/file_io.h"

void RefuseToOverwriteInputs(const TRunArguments& run) {
  RefuseOutputsThatAreInputs({run.xmlPath, run.pagePath, run.propertiesPath},
                             {run.sourceDataPath, run.usersSimsPath, run.itemsSimsPath});
}
