// Numbers the distinct ids of the live rows 0, 1, 2, ... Only references to
// those ids can ever be rewritten: every id that a merge drops or keeps is
// the id of a row that was live when merging began. And the id of each row
// told by a few runs of consecutive ids, as exporters number their
// instances, so that merging can give the table's array of ids back.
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

// The rows' ids as runs of rows whose ids go up by one from row to row
// (modulo 2^32, as they are read back; exporters number instances 1, 2,
// 3, ... in file order, and files joined into one start a run each), when
// there are few: then the id of a row is found in a step or two, and the 4
// bytes a row of the table's array are free while merging, the peak of a
// run's memory.
class IdRuns {
 public:
  // The runs of `ids`, read on up to `threads` threads; none (`found()`
  // false) where there would be more than a run for every kRowsPerRun rows.
  IdRuns(const std::vector<int32_t>& ids, unsigned threads = 1);

  bool found() const { return found_; }
  size_t runs() const { return runs_.size(); }
  // Only when found(), for a row below the count of ids read.
  int32_t id(uint32_t row) const {
    const Block& block = blocks_[row / kBlockRows];
    const uint32_t in_block = row % kBlockRows;
    if (in_block < block.second_starts) return static_cast<int32_t>(block.offset + row);
    if (block.run_and_more & kMoreRuns) return id_in_block_of_runs(row);
    return static_cast<int32_t>(block.second_offset + row);
  }
  // The ids again, as they were read, into `ids` (empty), on `threads` threads.
  void write(std::vector<int32_t>& ids, unsigned threads = 1) const;

  // A few runs for small tables, so that even they take this path; else at
  // most one run for this many rows (its 8 bytes against their 4 each).
  static constexpr size_t kRowsPerRun = 64, kRunsAlways = 8;

 private:
  struct Run {
    uint32_t first_row;
    int32_t first_id;
  };
  // For each block of kBlockRows rows: what each row of the run that holds
  // its first row adds to make its id (modulo 2^32), where in the block the
  // next run starts (kBlockRows: none does) and what its rows add, and the
  // run of the first row, marked where a third run starts in the block.
  static constexpr uint32_t kBlockRows = 1024;
  static constexpr uint32_t kMoreRuns = 0x80000000u;
  struct Block {
    uint32_t offset;
    uint32_t second_starts;
    uint32_t second_offset;
    uint32_t run_and_more;
  };
  int32_t id_in_block_of_runs(uint32_t row) const;

  bool found_ = false;
  size_t rows_ = 0;
  std::vector<Run> runs_;
  std::vector<Block> blocks_;
};

}  // namespace p21dedup

#endif
