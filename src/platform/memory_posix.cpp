// Large buffers on POSIX systems: the page hints of memory.h through
// madvise(2), and the machine's memory from sysconf(3).
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "platform/memory.h"
#include "platform/parallel.h"

namespace p21dedup {
namespace {

constexpr uintptr_t kPage = uintptr_t{4} << 10;

// The whole pages inside [data, data + size).
struct PageRange {
  uintptr_t begin, end;
};
PageRange whole_pages(void* data, size_t size) {
  return PageRange{(reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~(kPage - 1),
                   (reinterpret_cast<uintptr_t>(data) + size) & ~(kPage - 1)};
}

}  // namespace

size_t physical_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return 0;
  return static_cast<size_t>(pages) * static_cast<size_t>(page);
}

bool reserved_room_is_free() { return true; }

void release_pages(void* data, size_t size) {
  const auto [begin, end] = whole_pages(data, size);
  // Only a hint: where the pages stay, nothing is lost but room.
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

void populate_pages(void* data, size_t size, unsigned threads) {
#if defined(MADV_POPULATE_WRITE)
  constexpr size_t kChunk = size_t{2} << 20;  // each chunk 2 MiB
  if (threads <= 1 || size < 4 * kChunk) return;
  // Named, not bound as a pair: the chunks below capture them.
  const PageRange pages = whole_pages(data, size);
  const uintptr_t begin = pages.begin, end = pages.end;
  if (end <= begin) return;
  const size_t chunks = (end - begin + kChunk - 1) / kChunk;
  for_each_chunk(chunks, threads, [&](size_t first, size_t last, unsigned) {
    const uintptr_t from = begin + first * kChunk;
    const uintptr_t to = std::min<uintptr_t>(end, begin + last * kChunk);
    (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
  });
#else
  (void)data;
  (void)size;
  (void)threads;
#endif
}

}  // namespace p21dedup
