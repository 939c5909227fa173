#include "platform/parallel.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace p21dedup {

unsigned processors_available() {
#if defined(__linux__)  // elsewhere (WebAssembly, Windows) no affinity mask is asked
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  const unsigned reported = std::thread::hardware_concurrency();
  return reported > 0 ? reported : 1;
}

}  // namespace p21dedup
