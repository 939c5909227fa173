// Large buffers under Node (WebAssembly): the module's memory is one array
// that only grows, so the page hints of memory.h do nothing, room reserved
// is taken whether written or not, and what the process may use is as much
// as the module's memory may grow to.
#include <emscripten/heap.h>

#include "platform/memory.h"

namespace p21dedup {

size_t physical_memory_bytes() { return emscripten_get_heap_max(); }

bool reserved_room_is_free() { return false; }

void populate_pages(void*, size_t, unsigned) {}
void release_pages(void*, size_t) {}

}  // namespace p21dedup
