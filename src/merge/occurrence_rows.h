// The row of each occurrence, found from where the rows' occurrences start
// instead of kept with every occurrence (4 of the 12 bytes it took): the row of
// every kSampleStep-th occurrence, then a short search of the rows between
// two samples. Many rows have no occurrences (points, directions), so the
// rows between two samples are searched, not walked.
#ifndef P21DEDUP_OCCURRENCE_ROWS_H
#define P21DEDUP_OCCURRENCE_ROWS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/parallel.h"

namespace p21dedup::merging {

class OccurrenceRows {
 public:
  static constexpr uint32_t kSampleStep = 64;

  OccurrenceRows() = default;
  // `first`: for each of `rows` rows where its occurrences start, rising,
  // and after them the count of occurrences; read on `threads` threads.
  OccurrenceRows(const uint32_t* first, uint32_t rows, unsigned threads) {
    const uint32_t occurrences = first[rows];
    if (occurrences == 0) return;
    // Sample k is the row of occurrence k * kSampleStep, the last two that
    // of the last occurrence, so that every occurrence lies between two.
    const size_t samples = occurrences / kSampleStep + 2;
    samples_.resize(samples);
    const auto sampled = [&](size_t k) { return std::min<uint64_t>(uint64_t{k} * kSampleStep, occurrences - 1); };
    // The rows walked beside the samples, from the row of each chunk's first.
    for_each_chunk(samples, threads, [&](size_t begin, size_t end, unsigned) {
      size_t row = static_cast<size_t>(std::upper_bound(first, first + rows + 1, sampled(begin)) - first) - 1;
      for (size_t k = begin; k < end; ++k) {
        const uint64_t occurrence = sampled(k);
        while (first[row + 1] <= occurrence) ++row;
        samples_[k] = static_cast<uint32_t>(row);
      }
    });
  }

  // The row whose occurrences hold `occurrence`: the last row at or after
  // the sample before it whose occurrences start at or before it (rows
  // without occurrences start where the next row starts).
  uint32_t row_of(uint32_t occurrence, const uint32_t* first) const {
    const uint32_t k = occurrence / kSampleStep;
    uint32_t row = samples_[k];
    uint32_t count = samples_[k + 1] - row + 1;
    while (count > 1) {
      const uint32_t half = count / 2;
      row = first[row + half] <= occurrence ? row + half : row;
      count -= half;
    }
    return row;
  }

  void release() { samples_ = {}; }

 private:
  std::vector<uint32_t> samples_;
};

}  // namespace p21dedup::merging

#endif
