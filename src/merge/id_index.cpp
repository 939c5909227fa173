#include "merge/id_index.h"

#include <algorithm>

#include "platform/bytes.h"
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

}  // namespace p21dedup
