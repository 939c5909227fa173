// Large buffers. Touching fresh memory costs a page fault per 4 KiB page,
// so the big buffers of a run (the input, the per-row arrays) that are
// about to be filled whole get their pages made present side by side.
// They ask for no huge pages (MADV_HUGEPAGE): on a virtual machine that
// hands free memory back to its host, a run then pays for every huge page
// the host must give again, and measured both ways the hint's gain did
// not hold (doc/performance.md).
#ifndef P21DEDUP_MEMORY_H
#define P21DEDUP_MEMORY_H

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace p21dedup {

// The machine's memory, in bytes; 0 when the system does not say.
size_t physical_memory_bytes();

// Makes the pages of [data, data + size) present, on `threads` threads. A
// buffer that one thread then fills (a resize, say) finds its pages there,
// instead of taking the faults and the clearing of every page one after
// another. Only a hint, as above: where the system cannot, nothing changes.
void populate_pages(void* data, size_t size, unsigned threads);

// Whether room reserved but never written costs no memory: true where the
// system gives a page only when it is first touched; not in WebAssembly,
// whose memory, once grown, is the module's whether written or not.
bool reserved_room_is_free();

// Gives back the whole pages of [data, data + size) that hold nothing the
// caller still needs: what was there reads as zeros afterwards.
void release_pages(void* data, size_t size);

// An allocator that leaves the items a container makes by default (those a
// resize adds) unset, for an array of plain values that is filled whole
// right after, often on several threads: zeroing it first would be one
// more pass over fresh memory, on one thread.
template <typename T>
struct LeftUnset : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = LeftUnset<U>;
  };
  LeftUnset() = default;
  template <typename U>
  LeftUnset(const LeftUnset<U>&) noexcept {}
  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Arguments>
  void construct(U* at, Arguments&&... arguments) {
    ::new (static_cast<void*>(at)) U(std::forward<Arguments>(arguments)...);
  }
};
template <typename T>
using FilledLater = std::vector<T, LeftUnset<T>>;

// Room for `size` bytes or `count` items; with `threads` above one, the
// pages are made present side by side, for room that is about to be
// filled whole.
inline void reserve_large(std::string& text, size_t size, unsigned threads = 1) {
  text.reserve(size);
  populate_pages(text.data(), size, threads);
}

template <typename T, typename Allocator>
void reserve_large(std::vector<T, Allocator>& items, size_t count, unsigned threads = 1) {
  items.reserve(count);
  populate_pages(items.data(), count * sizeof(T), threads);
}

// Gives back the pages of the room past the items, which a bound on the
// count reserved and made present but the items did not fill.
template <typename T, typename Allocator>
void release_unused_room(std::vector<T, Allocator>& items) {
  release_pages(items.data() + items.size(), (items.capacity() - items.size()) * sizeof(T));
}

}  // namespace p21dedup

#endif
