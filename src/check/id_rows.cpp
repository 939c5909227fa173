/*
 * Maps each id of a row not removed to a place holding that row, marked when another row repeats
 * the id. The constructor measures the ids' range and count in parallel chunks, then fills either
 * an array indexed by offset from the lowest id or, on one thread, a hash table. place_of()
 * searches whichever was built, and an empty place holds kNoRow in both.
 */
#include "check/id_rows.h"

#include <algorithm>

#include "platform/parallel.h"
#include "platform/shared_values.h"

namespace p21dedup::checking {
namespace {

size_t mixed(int32_t id) {
  // The cast to uint32_t keeps a negative id from being sign-extended, and the shift brings the
  // product's better mixed middle bits down to the mask.
  return static_cast<size_t>((uint64_t{static_cast<uint32_t>(id)} * 0x9E3779B97F4A7C15ULL) >> 20);
}

}  // namespace

IdRows::IdRows(const std::vector<int32_t>& ids, const std::vector<uint8_t>& removed, unsigned threads) {
  const unsigned chunks = static_cast<unsigned>(std::min<size_t>(std::max(1u, threads), ids.size() / 65536 + 1));
  struct alignas(64) Range {
    int64_t lowest = INT64_MAX, highest = INT64_MIN;
    size_t live = 0;
  };
  std::vector<Range> ranges(chunks);
  for_each_chunk(ids.size(), chunks, [&](size_t begin, size_t end, unsigned chunk) {
    Range range;
    for (size_t row = begin; row < end; ++row) {
      if (removed[row]) continue;
      range.lowest = std::min<int64_t>(range.lowest, ids[row]);
      range.highest = std::max<int64_t>(range.highest, ids[row]);
      ++range.live;
    }
    ranges[chunk] = range;
  });
  Range all;
  for (const Range& range : ranges) {
    all.lowest = std::min(all.lowest, range.lowest);
    all.highest = std::max(all.highest, range.highest);
    all.live += range.live;
  }
  // An array of the range costs at most about four times a table of the ids.
  dense_ = all.live > 0 && static_cast<uint64_t>(all.highest - all.lowest) < 4 * uint64_t{all.live} + 1024;
  // For 1000 live ids the limit is 5024: ids 1 to 5000 differ by 4999 and take the array, 1 to
  // 5025 take the table.
  if (dense_) {
    lowest_ = all.lowest;
    reserve_large(by_offset_, static_cast<size_t>(all.highest - all.lowest + 1));
    by_offset_.resize(static_cast<size_t>(all.highest - all.lowest + 1));
    place_dense(ids, removed, chunks);
    return;
  }
  // At least half the places stay empty, so every probe ends, and a power of two lets the mask
  // wrap it: 20 ids get 64 places.
  size_t capacity = 16;
  while (capacity < 2 * all.live) capacity *= 2;
  table_.assign(capacity, Entry{0, kNoRow});
  mask_ = capacity - 1;
  for (size_t row = 0; row < ids.size(); ++row) {
    if (!removed[row]) add(ids[row], static_cast<uint32_t>(row));
  }
}

void IdRows::place_dense(const std::vector<int32_t>& ids, const std::vector<uint8_t>& removed, unsigned chunks) {
  for_each_chunk(by_offset_.size(), chunks, [&](size_t begin, size_t end, unsigned) {
    std::fill(by_offset_.begin() + static_cast<ptrdiff_t>(begin), by_offset_.begin() + static_cast<ptrdiff_t>(end),
              kNoRow);
  });
  std::vector<char> repeated(chunks, 0);
  for_each_chunk(ids.size(), chunks, [&](size_t begin, size_t end, unsigned chunk) {
    for (size_t row = begin; row < end; ++row) {
      if (removed[row]) continue;
      uint32_t& place = by_offset_[static_cast<size_t>(int64_t{ids[row]} - lowest_)];
      // Whichever thread finds kNoRow places its row; later ones only add the mark, so the row
      // held for a repeated id depends on timing.
      if (!shared::compare_exchange_relaxed(place, kNoRow, static_cast<uint32_t>(row))) {
        shared::fetch_or_relaxed(place, kRepeatedBit);
        repeated[chunk] = 1;
      }
    }
  });
  any_repeated_ = std::find(repeated.begin(), repeated.end(), 1) != repeated.end();
}

void IdRows::add(int32_t id, uint32_t row) {
  for (size_t i = mixed(id) & mask_;; i = (i + 1) & mask_) {
    Entry& entry = table_[i];
    // The row tells an empty place, since 0 may be a real id.
    if (entry.row == kNoRow) {
      entry = Entry{id, row};
      return;
    }
    if (entry.id == id) {
      entry.row |= kRepeatedBit;
      any_repeated_ = true;
      return;
    }
  }
}

size_t IdRows::place_of(int32_t id) const {
  if (dense_) {
    const int64_t offset = int64_t{id} - lowest_;
    // A gap within the range still gives a place, one holding kNoRow.
    return offset >= 0 && offset < static_cast<int64_t>(by_offset_.size()) ? static_cast<size_t>(offset) : kNoPlace;
  }
  if (table_.empty()) return kNoPlace;
  for (size_t i = mixed(id) & mask_;; i = (i + 1) & mask_) {
    const Entry& entry = table_[i];
    if (entry.row == kNoRow) return kNoPlace;
    if (entry.id == id) return i;
  }
}

}  // namespace p21dedup::checking
