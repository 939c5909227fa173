#include "merge/id_index.h"

#include <algorithm>

#include "platform/bytes.h"
#include "platform/memory.h"
#include "platform/parallel.h"
#include "platform/shared_values.h"
#include "platform/thread_thresholds.h"

namespace p21dedup {

namespace {

// What a chunk of the rows holds: the range and count of its live ids, and
// whether its rows are all live with ids rising (and then its first and
// last id, for the chunks to be joined).
struct alignas(64) ChunkIds {
  int64_t lowest = INT64_MAX, highest = INT64_MIN;
  size_t live = 0;
  bool all_rising = true;
  int32_t first = 0, last = 0;
};

ChunkIds read_chunk(const std::vector<int32_t>& ids, const std::vector<uint8_t>& removed, size_t begin, size_t end) {
  ChunkIds chunk;
  for (size_t row = begin; row < end; ++row) {
    if (removed[row]) {
      chunk.all_rising = false;
      continue;
    }
    const int32_t id = ids[row];
    chunk.lowest = std::min<int64_t>(chunk.lowest, id);
    chunk.highest = std::max<int64_t>(chunk.highest, id);
    if (row > begin && ids[row - 1] >= id) chunk.all_rising = false;
    ++chunk.live;
  }
  if (begin < end) {
    chunk.first = ids[begin];
    chunk.last = ids[end - 1];
  }
  return chunk;
}

}  // namespace

IdIndex::IdIndex(const std::vector<int32_t>& ids, const std::vector<uint8_t>& removed, unsigned threads) {
  // Below this many rows for each thread, one thread reads them.
  const unsigned chunks = static_cast<unsigned>(
      std::min<size_t>(std::max(1u, threads), ids.size() / thread_thresholds::kIdIndexRowsPerThread + 1));
  std::vector<ChunkIds> found(chunks);
  for_each_chunk(ids.size(), chunks, [&](size_t begin, size_t end, unsigned chunk) {
    found[chunk] = read_chunk(ids, removed, begin, end);
  });
  int64_t lowest = INT64_MAX, highest = INT64_MIN;
  size_t live = 0;
  bool rising = true;
  for (unsigned chunk = 0; chunk < chunks; ++chunk) {
    lowest = std::min(lowest, found[chunk].lowest);
    highest = std::max(highest, found[chunk].highest);
    live += found[chunk].live;
    rising = rising && found[chunk].all_rising && (chunk == 0 || found[chunk - 1].last < found[chunk].first);
  }
  live_ = live;
  if (live == 0) return;
  const uint64_t range = static_cast<uint64_t>(highest - lowest) + 1;
  if (range <= 4 * static_cast<uint64_t>(live) + 1024 && range < kUntracked) {
    dense_mode_ = true;
    lowest_ = lowest;
    range_ = static_cast<int64_t>(range);
    tracked_.assign((range + 63) / 64, 0);
    // Chunks may share a word of the bits (always, where the ids do not
    // rise): each bit is set atomically, and the ids counted afterwards,
    // in the same pass that ranks the words where the rows are in order.
    for_each_chunk(ids.size(), chunks, [&](size_t begin, size_t end, unsigned) {
      for (size_t row = begin; row < end; ++row) {
        if (removed[row]) continue;
        const uint64_t bit = static_cast<uint64_t>(int64_t{ids[row]} - lowest);
        shared::fetch_or_relaxed(tracked_[bit / 64], uint64_t{1} << (bit % 64));
      }
    });
    // A 32-bit rank for each 64 dense ids: a sixteenth of what a row for each
    // dense id would take.
    if (rising) rank_of_word_.resize(tracked_.size());
    uint32_t rank = 0;
    for (size_t w = 0; w < tracked_.size(); ++w) {
      if (rising) rank_of_word_[w] = rank;
      rank += bytes::bit_count(tracked_[w]);
    }
    distinct_ = rank;
    return;
  }
  sparse_.reserve(live);
  for (size_t row = 0; row < ids.size(); ++row) {
    if (!removed[row] && sparse_.emplace(ids[row], distinct_).second) ++distinct_;
  }
}

namespace {

// Whether `id` follows `before`, modulo 2^32 as the runs' ids are read
// back (past INT32_MAX comes INT32_MIN).
bool follows(int32_t before, int32_t id) { return static_cast<uint32_t>(id) - static_cast<uint32_t>(before) == 1u; }

// The runs of ids[begin, end), or false past `limit` of them. A run's ids
// less their rows are one number modulo 2^32, tested a stretch of rows at
// a time without a branch.
template <class Run>
bool read_runs(const std::vector<int32_t>& ids, size_t begin, size_t end, size_t limit, std::vector<Run>& runs) {
  constexpr size_t kStretch = 64;
  const int32_t* const id = ids.data();
  for (size_t row = begin; row < end;) {
    if (runs.size() == limit) return false;
    const size_t start = row;
    runs.push_back(Run{static_cast<uint32_t>(start), id[start]});
    const uint32_t key = static_cast<uint32_t>(id[start]) - static_cast<uint32_t>(start);
    const auto off_key = [&](size_t r) { return (static_cast<uint32_t>(id[r]) - static_cast<uint32_t>(r)) ^ key; };
    for (++row; row + kStretch <= end; row += kStretch) {
      uint32_t off = 0;
      for (size_t r = row; r < row + kStretch; ++r) off |= off_key(r);
      if (off != 0) break;
    }
    while (row < end && off_key(row) == 0) ++row;
  }
  return true;
}

}  // namespace

IdRuns::IdRuns(const std::vector<int32_t>& ids, unsigned threads) : rows_(ids.size()) {
  const size_t limit = rows_ / kRowsPerRun + kRunsAlways;
  const unsigned chunks = static_cast<unsigned>(
      std::min<size_t>(std::max(1u, threads), rows_ / thread_thresholds::kIdIndexRowsPerThread + 1));
  std::vector<std::vector<Run>> chunk_runs(chunks);
  std::vector<uint8_t> chunk_found(chunks, 0);
  for_each_chunk(rows_, chunks, [&](size_t begin, size_t end, unsigned chunk) {
    chunk_found[chunk] = read_runs(ids, begin, end, (end - begin) / kRowsPerRun + kRunsAlways, chunk_runs[chunk]);
  });
  if (std::find(chunk_found.begin(), chunk_found.end(), 0) != chunk_found.end()) return;
  // A chunk's first run goes on with the last one before it where the ids
  // go on rising by one across the cut.
  for (unsigned chunk = 0; chunk < chunks; ++chunk) {
    for (const Run& run : chunk_runs[chunk]) {
      if (!runs_.empty() && follows(ids[run.first_row - 1], ids[run.first_row])) continue;
      runs_.push_back(run);
    }
  }
  if (runs_.size() > limit) {
    runs_ = {};
    return;
  }
  blocks_.resize((rows_ + kBlockRows - 1) / kBlockRows);
  const auto offset_of = [&](size_t run) { return static_cast<uint32_t>(runs_[run].first_id) - runs_[run].first_row; };
  size_t run = 0;
  for (size_t block = 0; block < blocks_.size(); ++block) {
    const size_t first_row = block * kBlockRows, end_row = std::min<size_t>(rows_, first_row + kBlockRows);
    while (run + 1 < runs_.size() && runs_[run + 1].first_row <= first_row) ++run;
    const auto starts_in_block = [&](size_t r) { return r < runs_.size() && runs_[r].first_row < end_row; };
    Block& b = blocks_[block];
    b = Block{offset_of(run), kBlockRows, 0, static_cast<uint32_t>(run)};
    if (!starts_in_block(run + 1)) continue;
    b.second_starts = static_cast<uint32_t>(runs_[run + 1].first_row - first_row);
    b.second_offset = offset_of(run + 1);
    if (starts_in_block(run + 2)) b.run_and_more |= kMoreRuns;
  }
  found_ = true;
}

// The last run that starts at or before the row, in a block where three
// runs or more start: from the run of the block's first row to that of the
// next block's.
int32_t IdRuns::id_in_block_of_runs(uint32_t row) const {
  const uint32_t block = row / kBlockRows;
  const uint32_t first = blocks_[block].run_and_more & ~kMoreRuns;
  const uint32_t last = block + 1 < blocks_.size() ? blocks_[block + 1].run_and_more & ~kMoreRuns
                                                   : static_cast<uint32_t>(runs_.size() - 1);
  const Run& run = *(std::upper_bound(runs_.begin() + first, runs_.begin() + last + 1, row,
                                      [](uint32_t r, const Run& run) { return r < run.first_row; }) -
                     1);
  return static_cast<int32_t>(static_cast<uint32_t>(run.first_id) + (row - run.first_row));
}

void IdRuns::write(std::vector<int32_t>& ids, unsigned threads) const {
  reserve_large(ids, rows_, threads);
  ids.resize(rows_);
  const unsigned chunks = static_cast<unsigned>(
      std::min<size_t>(std::max(1u, threads), rows_ / thread_thresholds::kIdIndexRowsPerThread + 1));
  for_each_chunk(blocks_.size(), chunks, [&](size_t begin, size_t end, unsigned) {
    for (size_t block = begin; block < end; ++block) {
      const uint32_t first_row = static_cast<uint32_t>(block * kBlockRows);
      const uint32_t end_row = static_cast<uint32_t>(std::min<size_t>(rows_, first_row + size_t{kBlockRows}));
      const Block& b = blocks_[block];
      const uint32_t second = std::min(end_row, first_row + b.second_starts);
      for (uint32_t row = first_row; row < second; ++row) ids[row] = static_cast<int32_t>(b.offset + row);
      if (b.run_and_more & kMoreRuns) {
        for (uint32_t row = second; row < end_row; ++row) ids[row] = id_in_block_of_runs(row);
      } else {
        for (uint32_t row = second; row < end_row; ++row) ids[row] = static_cast<int32_t>(b.second_offset + row);
      }
    }
  });
}

}  // namespace p21dedup
