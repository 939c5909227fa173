// The table of bodies by hash, and the merge's use of it: its entries are a
// single row or a class of rows with identical bodies, and equality is
// always decided by comparing the texts.
#include <algorithm>
#include <functional>

#include "merge/duplicate_merger.h"
#include "platform/memory.h"

namespace p21dedup::merging {

void BodyTable::allocate(size_t expected) {
  size_t capacity = 16;
  while (capacity < expected) capacity *= 2;
  reserve_large(entries_, capacity);
  entries_.assign(capacity, Entry{});
  mask_ = capacity - 1;
}

size_t BodyTable::position_of(uint32_t reference, uint64_t hash) const {
  for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
    if (entries_[i].reference == kNoReference) return static_cast<size_t>(-1);
    if (entries_[i].reference == reference) return i;
  }
}

// --- the merge's use of the table -------------------------------------------

uint64_t DuplicateMerger::reference_hash(uint32_t reference) const {
  return is_class(reference) ? classes_[class_index(reference)].hash : row_hash_[reference];
}

uint32_t DuplicateMerger::reference_row(uint32_t reference) {
  return is_class(reference) ? class_min(class_index(reference)) : reference;
}

void DuplicateMerger::erase_from_table(uint32_t reference, uint64_t hash) {
  bodies_.erase_at(bodies_.position_of(reference, hash), [this](uint32_t r) { return reference_hash(r); });
}

// --- classes --------------------------------------------------------------

bool DuplicateMerger::member_valid(uint32_t body_class, const Member& member) const {
  return !table_.removed[member.row] && row_class_[member.row] == body_class &&
         row_stamp_[member.row] == member.stamp;
}

uint32_t DuplicateMerger::class_min(uint32_t body_class) {
  auto& heap = classes_[body_class].heap;
  while (!member_valid(body_class, heap.front())) {
    std::pop_heap(heap.begin(), heap.end(), std::greater<Member>());
    heap.pop_back();
  }
  return heap.front().row;
}

void DuplicateMerger::queue_class(uint32_t body_class) {
  BodyClass& k = classes_[body_class];
  if (k.live < 2) return;
  const uint32_t min_row = class_min(body_class);
  if (k.queued_min == min_row) return;
  k.queued_min = min_row;
  queue_.push(Candidate{min_row, body_class});
}

BodyTable::Place DuplicateMerger::probe_for(uint32_t row) {
  // The upper half of the hash is kept in the entry, and identical texts
  // share a place in the probe run; the exact comparison decides, and a
  // true collision looks further.
  return bodies_.find(row_hash_[row], [&](uint32_t reference) { return same_text(row, reference_row(reference)); });
}

std::optional<BodyTable::Place> DuplicateMerger::add_unless_identical(uint32_t row) {
  bodies_.make_room([this](uint32_t r) { return reference_hash(r); });
  const BodyTable::Place place = probe_for(row);
  if (place.reference != BodyTable::kNoReference) return place;
  bodies_.insert_at(place.position, row_hash_[row], row);
  row_class_[row] = kAloneInTable;
  return std::nullopt;
}

void DuplicateMerger::insert_row(uint32_t row) {
  const std::optional<BodyTable::Place> found = add_unless_identical(row);
  if (!found) return;
  uint32_t body_class;
  if (is_class(found->reference)) {
    body_class = class_index(found->reference);
  } else {
    // The row found there alone becomes a class of two.
    const uint32_t other = found->reference;
    body_class = static_cast<uint32_t>(classes_.size());
    classes_.emplace_back();
    classes_.back().hash = row_hash_[row];
    classes_.back().heap.push_back(Member{other, row_stamp_[other]});
    classes_.back().live = 1;
    row_class_[other] = body_class;
    bodies_.replace_at(found->position, class_reference(body_class));
  }
  BodyClass& k = classes_[body_class];
  k.heap.push_back(Member{row, row_stamp_[row]});
  std::push_heap(k.heap.begin(), k.heap.end(), std::greater<Member>());
  ++k.live;
  row_class_[row] = body_class;
  queue_class(body_class);
}

void DuplicateMerger::remove_row(uint32_t row) {
  const uint32_t body_class = row_class_[row];
  if (body_class == kAloneInTable) {
    erase_from_table(row, row_hash_[row]);
    return;
  }
  BodyClass& k = classes_[body_class];
  --k.live;
  ++row_stamp_[row];
  row_class_[row] = kAloneInTable;
  if (k.live == 0) {
    erase_from_table(class_reference(body_class), k.hash);
  } else {
    queue_class(body_class);
  }
}

}  // namespace p21dedup::merging
