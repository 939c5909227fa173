/*
 * Clears merging's own marks within the array, chunk by chunk, before handing it over.
 */
#include "merge/row_marks.h"

#include <algorithm>

#include "platform/parallel.h"

namespace p21dedup::merging {

std::vector<uint8_t> RowMarks::give_back(unsigned threads) {
  for_each_chunk(marks_.size(), std::max(1u, threads), [&](size_t begin, size_t end, unsigned) {
    // A removed, rewritten row's 5 becomes 1; a live row's 6 becomes 0.
    for (size_t row = begin; row < end; ++row) marks_[row] &= kRemoved;
  });
  return std::move(marks_);
}

}  // namespace p21dedup::merging
