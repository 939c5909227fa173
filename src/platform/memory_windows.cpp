// Large buffers on Windows: the hints of memory.h do nothing here, and the
// machine's memory is asked of the system.
#include "platform/memory.h"
#include "platform/windows_text.h"

namespace p21dedup {

size_t physical_memory_bytes() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!::GlobalMemoryStatusEx(&status)) return 0;
  return static_cast<size_t>(status.ullTotalPhys);
}

bool reserved_room_is_free() { return true; }

void populate_pages(void*, size_t, unsigned) {}
void release_pages(void*, size_t) {}

}  // namespace p21dedup
