// Numbers the distinct ids of the live rows 0, 1, 2, ... Only references to
// those ids can ever be rewritten: every id that a merge drops or keeps is
// the id of a row that was live when merging began.
#ifndef P21DEDUP_ID_INDEX_H
#define P21DEDUP_ID_INDEX_H

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/bytes.h"

namespace p21dedup {

class IdIndex {
 public:
  static constexpr uint32_t kUntracked = UINT32_MAX;

  // The rows are read on up to `threads` threads.
  IdIndex(const std::vector<int32_t>& ids, const std::vector<uint8_t>& removed, unsigned threads = 1);

  uint32_t dense_id(int32_t id) const {
    if (!dense_mode_) {
      const auto found = sparse_.find(id);
      return found == sparse_.end() ? kUntracked : found->second;
    }
    const int64_t offset = int64_t{id} - lowest_;
    if (offset < 0 || offset >= range_) return kUntracked;
    const uint64_t bit = static_cast<uint64_t>(offset);
    return (tracked_[bit / 64] >> (bit % 64)) & 1 ? static_cast<uint32_t>(bit) : kUntracked;
  }
  // Dense ids are below this.
  uint32_t dense_id_count() const { return dense_mode_ ? static_cast<uint32_t>(range_) : distinct_; }
  // The distinct ids of the live rows.
  uint32_t distinct() const { return distinct_; }
  // The live rows.
  size_t live() const { return live_; }

  // Whether every row is live and the ids rise from row to row, as most
  // exporters write them: then the rank of a dense id among the dense ids is
  // the row of its id, found without a table of rows.
  bool rows_in_id_order() const { return !rank_of_word_.empty(); }
  // Only when rows_in_id_order(), for the id of a row (whose dense id is its
  // offset, since the ids are then dense).
  uint32_t row_of(int32_t id) const {
    const uint64_t dense_id = static_cast<uint64_t>(int64_t{id} - lowest_);
    if (range_ == distinct_) return static_cast<uint32_t>(dense_id);  // no gaps: the dense id is the row
    const uint64_t below = tracked_[dense_id / 64] & ((uint64_t{1} << (dense_id % 64)) - 1);
    return rank_of_word_[dense_id / 64] + bytes::bit_count(below);
  }

 private:
  // Ids as exporters write them are dense (1, 2, 3, ...): then the dense id is
  // the id's offset from the lowest, and a bit for each id in the range
  // tells the ids of live rows; otherwise a hash map.
  bool dense_mode_ = false;
  int64_t lowest_ = 0;
  int64_t range_ = 0;
  std::vector<uint64_t> tracked_;
  std::vector<uint32_t> rank_of_word_;  // the dense ids tracked in the words before
  std::unordered_map<int32_t, uint32_t> sparse_;
  uint32_t distinct_ = 0;
  size_t live_ = 0;
};

}  // namespace p21dedup

#endif
