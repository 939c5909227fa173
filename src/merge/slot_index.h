// The index from each id (by its key) to the slots that name it: the plain
// ones in a list linked through the slots themselves, the rare odd ones
// (leading zeros, "#-0") kept apart, since even a merge that keeps the same
// id rewrites them. A merge finds through it the bodies it changes.
#ifndef P21DEDUP_SLOT_INDEX_H
#define P21DEDUP_SLOT_INDEX_H

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/memory.h"

namespace p21dedup::merging {

// No row, no slot, no class: the end of a list, an empty mark.
inline constexpr uint32_t kNone = UINT32_MAX;

// `Slots` is the array of slots, whose next_or_key links the lists.
class SlotIndex {
 public:
  // Empty lists for `keys` keys, made present on `threads` threads.
  SlotIndex(size_t keys, unsigned threads) {
    reserve_large(first_, keys, threads);
    first_.assign(keys, kNone);
  }

  // Puts a slot at the head of its key's list.
  template <class Slots>
  void add(Slots& slots, uint32_t key, uint32_t slot) {
    slots[slot].next_or_key = first_[key];
    first_[key] = slot;
  }
  void add_odd(uint32_t key, uint32_t slot) { odd_[key].push_back(slot); }

  // visit(slot) for each slot of the key, plain then odd.
  template <class Slots, class Visit>
  void each(const Slots& slots, uint32_t key, Visit&& visit) const {
    for (uint32_t slot = first_[key]; slot != kNone; slot = slots[slot].next_or_key) visit(slot);
    if (odd_.empty()) return;
    const auto odd = odd_.find(key);
    if (odd == odd_.end()) return;
    for (const uint32_t slot : odd->second) visit(slot);
  }

  // The key's plain list, taken whole (the key's list is then empty): its
  // first slot, or kNone.
  uint32_t take_plain(uint32_t key) {
    const uint32_t first = first_[key];
    first_[key] = kNone;
    return first;
  }
  // The key's odd slots, taken whole.
  std::vector<uint32_t> take_odd(uint32_t key) {
    const auto odd = odd_.find(key);
    if (odd == odd_.end()) return {};
    std::vector<uint32_t> slots = std::move(odd->second);
    odd_.erase(odd);
    return slots;
  }
  bool any_odd() const { return !odd_.empty(); }

  // Gives the memory of the lists back: merging is over.
  void release() { first_ = {}; }

 private:
  std::vector<uint32_t> first_;  // per key: the first of its plain slots
  std::unordered_map<uint32_t, std::vector<uint32_t>> odd_;
};

}  // namespace p21dedup::merging

#endif
