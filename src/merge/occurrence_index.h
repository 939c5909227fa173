// The index from each id (by its dense id) to the occurrences that name it: the
// canonical ones in a list linked through the occurrences themselves, the rare
// noncanonical ones (leading zeros, "#-0") kept apart, since even a merge that
// keeps the same id rewrites them. A merge finds through it the bodies it
// changes.
#ifndef P21DEDUP_OCCURRENCE_INDEX_H
#define P21DEDUP_OCCURRENCE_INDEX_H

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/memory.h"
#include "platform/shared_values.h"

namespace p21dedup::merging {

// No row, no occurrence, no class: the end of a list, an empty mark.
inline constexpr uint32_t kNone = UINT32_MAX;

// `Occurrences` is the array of occurrences, whose next_or_dense_id links the
// lists.
class OccurrenceIndex {
 public:
  // Empty lists for `dense_ids` dense ids, made present on `threads` threads.
  OccurrenceIndex(size_t dense_ids, unsigned threads) {
    reserve_large(first_, dense_ids, threads);
    first_.assign(dense_ids, kNone);
  }

  // Puts an occurrence at the head of its dense id's list.
  template <class Occurrences>
  void add(Occurrences& occurrences, uint32_t dense_id, uint32_t occurrence) {
    occurrences[occurrence].next_or_dense_id = first_[dense_id];
    first_[dense_id] = occurrence;
  }
  void add_noncanonical(uint32_t dense_id, uint32_t occurrence) { noncanonical_[dense_id].push_back(occurrence); }

  // visit(occurrence) for each occurrence of the dense id, canonical then
  // noncanonical.
  template <class Occurrences, class Visit>
  void each(const Occurrences& occurrences, uint32_t dense_id, Visit&& visit) const {
    for (uint32_t occurrence = first_[dense_id]; occurrence != kNone;
         occurrence = occurrences[occurrence].next_or_dense_id)
      visit(occurrence);
    if (noncanonical_.empty()) return;
    const auto noncanonical = noncanonical_.find(dense_id);
    if (noncanonical == noncanonical_.end()) return;
    for (const uint32_t occurrence : noncanonical->second) visit(occurrence);
  }

  // The dense id's canonical list, taken whole (the dense id's list is then
  // empty): its first occurrence, or kNone.
  uint32_t take_canonical(uint32_t dense_id) {
    const uint32_t first = first_[dense_id];
    first_[dense_id] = kNone;
    return first;
  }
  // The dense id's noncanonical occurrences, taken whole.
  std::vector<uint32_t> take_noncanonical(uint32_t dense_id) {
    const auto noncanonical = noncanonical_.find(dense_id);
    if (noncanonical == noncanonical_.end()) return {};
    std::vector<uint32_t> occurrences = std::move(noncanonical->second);
    noncanonical_.erase(noncanonical);
    return occurrences;
  }
  bool any_noncanonical() const { return !noncanonical_.empty(); }

  // Gives the memory of the lists back: merging is over.
  void release() { first_ = {}; }

 private:
  std::vector<uint32_t> first_;  // per dense id: the first of its canonical occurrences
  std::unordered_map<uint32_t, std::vector<uint32_t>> noncanonical_;
};

// Which occurrences are still written as in the input (leading zeros,
// "#-0"), not as "#" and the value: a bit each, and none at all where the
// file writes every reference canonically, as nearly every file does.
class NoncanonicalOccurrences {
 public:
  // Of `occurrences` occurrences, those listed.
  template <class Listed>
  void mark(size_t occurrences, const Listed& listed) {
    if (listed.empty()) return;
    bits_.assign((occurrences + 63) / 64, 0);
    for (const auto& [occurrence, row] : listed) bits_[occurrence / 64] |= uint64_t{1} << (occurrence % 64);
  }
  // Read as other threads may clear other bits of the same word.
  bool operator()(uint32_t occurrence) const {
    return !bits_.empty() && ((shared::load_relaxed(bits_[occurrence / 64]) >> (occurrence % 64)) & 1) != 0;
  }
  // Now written as "#" and its value.
  void clear(uint32_t occurrence) {
    if (!bits_.empty()) bits_[occurrence / 64] &= ~(uint64_t{1} << (occurrence % 64));
  }
  // The same, where other threads clear other occurrences of the same word.
  void clear_shared(uint32_t occurrence) {
    if (!bits_.empty()) shared::fetch_and_relaxed(bits_[occurrence / 64], ~(uint64_t{1} << (occurrence % 64)));
  }

 private:
  std::vector<uint64_t> bits_;
};

}  // namespace p21dedup::merging

#endif
