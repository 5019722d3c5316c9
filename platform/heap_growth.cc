#include "platform/heap_growth.h"

#include <cstdlib>  // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void PadHeapGrowth() noexcept {
#if defined(__GLIBC__)
  ::mallopt(M_TOP_PAD, kHeapGrowthPad);
#endif
}
