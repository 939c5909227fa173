// Numbers the distinct ids of the live rows 0, 1, 2, ... Only references to
// those ids can ever be rewritten: every id that a merge drops or keeps is
// the id of a row that was live when merging began.
#ifndef P21DEDUP_ID_INDEX_H
#define P21DEDUP_ID_INDEX_H

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace p21dedup {

class IdIndex {
 public:
  static constexpr uint32_t kUntracked = UINT32_MAX;

  IdIndex(const std::vector<int32_t>& ids, const std::vector<uint8_t>& removed);

  uint32_t key(int32_t id) const {
    if (!dense_mode_) {
      const auto found = sparse_.find(id);
      return found == sparse_.end() ? kUntracked : found->second;
    }
    const int64_t offset = int64_t{id} - lowest_;
    if (offset < 0 || offset >= static_cast<int64_t>(dense_.size())) return kUntracked;
    return dense_[static_cast<size_t>(offset)];
  }
  uint32_t size() const { return count_; }

 private:
  // Ids as exporters write them are dense (1, 2, 3, ...): then a plain array
  // indexed by id; otherwise a hash map.
  bool dense_mode_ = false;
  int64_t lowest_ = 0;
  std::vector<uint32_t> dense_;
  std::unordered_map<int32_t, uint32_t> sparse_;
  uint32_t count_ = 0;
};

}  // namespace p21dedup

#endif
