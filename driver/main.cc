// nodeloom: turns a users-by-items matrix and two similarity matrices into a
// browsable similarity graph. The whole run lives in driver/run.h.
#include "driver/run.h"

int main(int argc, char** argv) {
  return RunNodeloom(argc, argv);
}
