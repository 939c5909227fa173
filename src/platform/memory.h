// Large buffers. Touching fresh memory costs a page fault per 4 KiB page;
// asking for transparent huge pages on the big buffers of a run (the input,
// the output, the per-row arrays) cuts that cost several times over.
#ifndef P21DEDUP_MEMORY_H
#define P21DEDUP_MEMORY_H

#include <cstddef>
#include <string>
#include <vector>

namespace p21dedup {

// Advises the kernel to back [data, data + size) with huge pages where it
// can. Only whole 2 MiB pages inside the range are affected.
void advise_huge_pages(void* data, size_t size);

inline void reserve_large(std::string& text, size_t size) {
  text.reserve(size);
  advise_huge_pages(text.data(), text.capacity());
}

template <typename T>
void reserve_large(std::vector<T>& items, size_t count) {
  items.reserve(count);
  advise_huge_pages(items.data(), items.capacity() * sizeof(T));
}

}  // namespace p21dedup

#endif
