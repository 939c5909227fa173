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
  if (range <= 4 * static_cast<uint64_t>(live) + 1024) {
    dense_mode_ = true;
    lowest_ = lowest;
    dense_.assign(range, kUntracked);
    for (size_t row = 0; row < ids.size(); ++row) {
      if (removed[row]) continue;
      uint32_t& key = dense_[static_cast<size_t>(int64_t{ids[row]} - lowest)];
      if (key == kUntracked) key = count_++;
    }
    return;
  }
  sparse_.reserve(live);
  for (size_t row = 0; row < ids.size(); ++row) {
    if (!removed[row] && sparse_.emplace(ids[row], count_).second) ++count_;
  }
}

}  // namespace p21dedup
