// The rows of the output's instance lines, in order: the rows that stand
// for themselves in the certificate. Held as the row of every 4096th line,
// not a row a line (which cost four bytes for each instance written): the
// rows between are found by walking the certificate on from there, which
// the check of the lines, in order, does anyway.
#ifndef P21DEDUP_CHECK_WRITTEN_ROWS_H
#define P21DEDUP_CHECK_WRITTEN_ROWS_H

#include <cstdint>
#include <span>
#include <vector>

namespace p21dedup::checking {

class WrittenRows {
 public:
  // Counted on up to `threads` threads.
  WrittenRows(std::span<const uint32_t> kept_rows, unsigned threads);

  // How many rows are written: the output's instance lines.
  uint64_t size() const { return size_; }
  // The row of instance line `line` (counted from 0, below size()).
  uint32_t row_of(uint64_t line) const;
  // The row of the instance line after that of `row` (a row written, not
  // the last).
  uint32_t next_after(uint32_t row) const {
    do ++row;
    while (kept_rows_[row] != row);
    return row;
  }

 private:
  static constexpr uint64_t kEvery = 4096;
  std::span<const uint32_t> kept_rows_;
  std::vector<uint32_t> every_;  // the row of line k * kEvery, for each k
  uint64_t size_ = 0;
};

}  // namespace p21dedup::checking

#endif
