// Which row carries each id, for the check: the ids of the rows written in
// the input (named #-1 left out), each with the first row that carries it
// and whether another row carries it too. Dense ids (as exporters number
// instances) are looked up in an array; others in a hash table of its own.
#ifndef P21DEDUP_CHECK_ID_ROWS_H
#define P21DEDUP_CHECK_ID_ROWS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace p21dedup::checking {

class IdRows {
 public:
  static constexpr uint32_t kNoRow = UINT32_MAX;

  // `removed[row]` is 1 for a row named #-1, which carries no id.
  IdRows(const std::vector<int32_t>& ids, const std::vector<uint8_t>& removed);

  struct Found {
    uint32_t row = kNoRow;  // the first row with the id, or kNoRow
    bool repeated = false;  // another row has it too
  };
  Found find(int32_t id) const;
  // Whether any id is carried by two rows.
  bool any_repeated() const { return any_repeated_; }

 private:
  // A row, with the top bit set when the id is repeated.
  static constexpr uint32_t kRepeatedBit = uint32_t{1} << 31;
  void add(int32_t id, uint32_t row);
  uint32_t& place_of(int32_t id);

  bool dense_ = false;
  int64_t lowest_ = 0;
  std::vector<uint32_t> by_offset_;  // dense: the entry of lowest_ + offset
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
