#include "check/id_rows.h"

#include <algorithm>

namespace p21dedup::checking {
namespace {

size_t mixed(int32_t id) {
  return static_cast<size_t>((uint64_t{static_cast<uint32_t>(id)} * 0x9E3779B97F4A7C15ULL) >> 20);
}

}  // namespace

IdRows::IdRows(const std::vector<int32_t>& ids, const std::vector<uint8_t>& removed) {
  int64_t lowest = INT64_MAX, highest = INT64_MIN;
  size_t live = 0;
  for (size_t row = 0; row < ids.size(); ++row) {
    if (removed[row]) continue;
    lowest = std::min<int64_t>(lowest, ids[row]);
    highest = std::max<int64_t>(highest, ids[row]);
    ++live;
  }
  // An array of the range costs at most about four times a table of the ids.
  dense_ = live > 0 && static_cast<uint64_t>(highest - lowest) < 4 * uint64_t{live} + 1024;
  if (dense_) {
    lowest_ = lowest;
    by_offset_.assign(static_cast<size_t>(highest - lowest + 1), kNoRow);
  } else {
    size_t capacity = 16;
    while (capacity < 2 * live) capacity *= 2;
    table_.assign(capacity, Entry{0, kNoRow});
    mask_ = capacity - 1;
  }
  for (size_t row = 0; row < ids.size(); ++row) {
    if (!removed[row]) add(ids[row], static_cast<uint32_t>(row));
  }
}

uint32_t& IdRows::place_of(int32_t id) {
  if (dense_) return by_offset_[static_cast<size_t>(int64_t{id} - lowest_)];
  for (size_t i = mixed(id) & mask_;; i = (i + 1) & mask_) {
    Entry& entry = table_[i];
    if (entry.row == kNoRow) entry.id = id;
    if (entry.id == id) return entry.row;
  }
}

void IdRows::add(int32_t id, uint32_t row) {
  uint32_t& place = place_of(id);
  if (place == kNoRow) {
    place = row;
  } else {
    place |= kRepeatedBit;
    any_repeated_ = true;
  }
}

IdRows::Found IdRows::find(int32_t id) const {
  uint32_t place = kNoRow;
  if (dense_) {
    const int64_t offset = int64_t{id} - lowest_;
    if (offset >= 0 && offset < static_cast<int64_t>(by_offset_.size()))
      place = by_offset_[static_cast<size_t>(offset)];
  } else if (!table_.empty()) {
    for (size_t i = mixed(id) & mask_;; i = (i + 1) & mask_) {
      const Entry& entry = table_[i];
      if (entry.row == kNoRow) break;
      if (entry.id == id) {
        place = entry.row;
        break;
      }
    }
  }
  if (place == kNoRow) return Found{};
  return Found{place & ~kRepeatedBit, (place & kRepeatedBit) != 0};
}

}  // namespace p21dedup::checking
