#include "platform/memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

#include "platform/parallel.h"

namespace p21dedup {

void advise_huge_pages(void* data, size_t size) {
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  if (size < kHugePage) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHugePage - 1);
  if (end > begin) {
    // Only a hint: where huge pages are unavailable the buffer works as is.
    (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
}

void release_pages(void* data, size_t size) {
  constexpr uintptr_t kPage = uintptr_t{4} << 10;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kPage - 1);
  // Only a hint as well: where the pages stay, nothing is lost but room.
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

void populate_pages(void* data, size_t size, unsigned threads) {
#if defined(MADV_POPULATE_WRITE)
  constexpr uintptr_t kPage = uintptr_t{4} << 10;
  constexpr size_t kChunk = size_t{2} << 20;  // a huge page: each part whole ones
  if (threads <= 1 || size < 4 * kChunk) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kPage - 1);
  if (end <= begin) return;
  const size_t chunks = (end - begin + kChunk - 1) / kChunk;
  for_each_part(chunks, threads, [&](size_t first, size_t last, unsigned) {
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
