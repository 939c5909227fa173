#include "merge/body_table.h"

#include "platform/memory.h"

namespace p21dedup::merging {

void BodyTable::reset(size_t expected) {
  size_t capacity = 16;
  while (capacity < expected) capacity *= 2;
  if (capacity > entries_.capacity()) {
    entries_ = {};
    reserve_large(entries_, capacity);
  }
  entries_.assign(capacity, Entry{});
  mask_ = capacity - 1;
  count_ = 0;
}

void BodyTable::grow() {
  std::vector<Entry> old = std::move(entries_);
  entries_ = {};
  reserve_large(entries_, old.size() * 2);
  entries_.assign(old.size() * 2, Entry{});
  mask_ = entries_.size() - 1;
  for (const Entry entry : old) {
    if (entry.reference == kNoReference) continue;
    size_t i = entry.hash & mask_;
    while (entries_[i].reference != kNoReference) i = (i + 1) & mask_;
    entries_[i] = entry;
  }
}

size_t BodyTable::bucket_of(uint32_t reference, uint32_t hash) const {
  for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
    if (entries_[i].reference == kNoReference) return static_cast<size_t>(-1);
    if (entries_[i].reference == reference) return i;
  }
}

}  // namespace p21dedup::merging
