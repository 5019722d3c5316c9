// nodeloom: turns a users-by-items matrix and two similarity matrices into a
// browsable similarity graph. The whole run lives in driver/run.h.
#include "driver/run.h"
#include "platform/heap_growth.h"

int main(int argc, char** argv) {
  PadHeapGrowth();
  return RunNodeloom(argc, argv);
}
