#include "merge/id_index.h"

#include <algorithm>

namespace p21dedup {

IdIndex::IdIndex(const std::vector<int32_t>& ids, const std::vector<uint8_t>& removed) {
  int64_t lowest = INT64_MAX, highest = INT64_MIN;
  size_t live = 0;
  for (size_t row = 0; row < ids.size(); ++row) {
    if (removed[row]) continue;
    const int32_t id = ids[row];
    lowest = std::min<int64_t>(lowest, id);
    highest = std::max<int64_t>(highest, id);
    ++live;
  }
  if (live == 0) return;
  const uint64_t range = static_cast<uint64_t>(highest - lowest) + 1;
  if (range <= 4 * static_cast<uint64_t>(live) + 1024 && range < kUntracked) {
    dense_mode_ = true;
    lowest_ = lowest;
    range_ = static_cast<int64_t>(range);
    tracked_.assign((range + 63) / 64, 0);
    for (size_t row = 0; row < ids.size(); ++row) {
      if (removed[row]) continue;
      const uint64_t bit = static_cast<uint64_t>(int64_t{ids[row]} - lowest);
      uint64_t& word = tracked_[bit / 64];
      const uint64_t mask = uint64_t{1} << (bit % 64);
      if (!(word & mask)) ++distinct_;
      word |= mask;
    }
    bool rising = live == ids.size();
    for (size_t row = 1; rising && row < ids.size(); ++row) rising = ids[row - 1] < ids[row];
    if (rising) {
      // A 32-bit rank for each 64 keys: a sixteenth of what a row for each
      // key would take.
      rank_of_word_.resize(tracked_.size());
      uint32_t rank = 0;
      for (size_t w = 0; w < tracked_.size(); ++w) {
        rank_of_word_[w] = rank;
        rank += static_cast<uint32_t>(__builtin_popcountll(tracked_[w]));
      }
    }
    return;
  }
  sparse_.reserve(live);
  for (size_t row = 0; row < ids.size(); ++row) {
    if (!removed[row] && sparse_.emplace(ids[row], distinct_).second) ++distinct_;
  }
}

}  // namespace p21dedup
