// Which row carries each id, for the check: the ids of the rows written in
// the input (named #-1 left out), each with the first row that carries it
// and whether another row carries it too. Dense ids (as exporters number
// instances) are looked up in an array; others in a hash table of its own.
// Four bytes a place in the array, eight in the table.
#ifndef P21DEDUP_CHECK_ID_ROWS_H
#define P21DEDUP_CHECK_ID_ROWS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/memory.h"

namespace p21dedup::checking {

class IdRows {
 public:
  static constexpr uint32_t kNoRow = UINT32_MAX;

  // `removed[row]` is 1 for a row named #-1, which carries no id.
  // Dense ids are placed on up to `threads` threads.
  IdRows(const std::vector<int32_t>& ids, const std::vector<uint8_t>& removed, unsigned threads = 1);

  struct Found {
    uint32_t row = kNoRow;  // a row with the id (the only one, unless repeated), or kNoRow
    bool repeated = false;  // another row has it too
  };
  // Whether any id is carried by two rows.
  bool any_repeated() const { return any_repeated_; }

  // The ids' places, numbered 0 to places() - 1: the place of an id, or
  // kNoPlace.
  static constexpr size_t kNoPlace = SIZE_MAX;
  size_t places() const { return dense_ ? by_offset_.size() : table_.size(); }
  size_t place_of(int32_t id) const;

  // What a place holds: kNoRow where no id is, else the row read by
  // found_in(). A caller that owns the table may write in the rows' stead
  // a value of its own for each place with an id (never kNoRow, the mark
  // of an empty place, which place_of() reads): a table of its own beside
  // this one would cost as much again.
  uint32_t held_at(size_t place) const { return dense_ ? by_offset_[place] : table_[place].row; }
  uint32_t& held_at(size_t place) { return dense_ ? by_offset_[place] : table_[place].row; }
  static Found found_in(uint32_t held) {
    if (held == kNoRow) return Found{};
    return Found{held & ~kRepeatedBit, (held & kRepeatedBit) != 0};
  }

 private:
  // A row, with the top bit set when the id is repeated.
  static constexpr uint32_t kRepeatedBit = uint32_t{1} << 31;
  void place_dense(const std::vector<int32_t>& ids, const std::vector<uint8_t>& removed, unsigned threads);
  void add(int32_t id, uint32_t row);

  bool dense_ = false;
  int64_t lowest_ = 0;
  // Dense: the entry of lowest_ + offset, placed side by side (by atomic
  // steps, as two rows may carry one id), and not zeroed first: every
  // place is set once.
  FilledLater<uint32_t> by_offset_;
  struct Entry {
    int32_t id;
    uint32_t row;  // kNoRow for an empty place
  };
  std::vector<Entry> table_;  // otherwise: open addressing
  size_t mask_ = 0;
  bool any_repeated_ = false;
};

}  // namespace p21dedup::checking

#endif
