/*
 * Numbers the rows that stand for themselves and samples the row of every kEvery-th one, in two
 * parallel passes: the first counts per chunk, the second places samples from those counts. The
 * certificate is only viewed, so it must outlive this object.
 */
#include "check/written_rows.h"

#include <algorithm>

#include "platform/parallel.h"

namespace p21dedup::checking {

WrittenRows::WrittenRows(std::span<const uint32_t> kept_rows, unsigned threads) : kept_rows_(kept_rows) {
  const size_t rows = kept_rows.size();
  const unsigned chunks = static_cast<unsigned>(std::min<size_t>(std::max(1u, threads), rows / 65536 + 1));
  // The lines before each chunk's first, then the rows of every kEvery-th
  // line, each chunk its own.
  std::vector<uint64_t> before(chunks + 1, 0);
  for_each_chunk(rows, chunks, [&](size_t begin, size_t end, unsigned chunk) {
    uint64_t written = 0;
    for (size_t row = begin; row < end; ++row) written += kept_rows[row] == row;
    before[chunk + 1] = written;
  });
  for (unsigned chunk = 0; chunk < chunks; ++chunk) before[chunk + 1] += before[chunk];
  size_ = before[chunks];
  every_.resize((size_ + kEvery - 1) / kEvery);
  for_each_chunk(rows, chunks, [&](size_t begin, size_t end, unsigned chunk) {
    uint64_t line = before[chunk];
    for (size_t row = begin; row < end; ++row) {
      if (kept_rows[row] != row) continue;
      if (line % kEvery == 0) every_[line / kEvery] = static_cast<uint32_t>(row);
      ++line;
    }
  });
}

uint32_t WrittenRows::row_of(uint64_t line) const {
  uint32_t row = every_[line / kEvery];
  for (uint64_t k = line % kEvery; k > 0; --k) row = next_after(row);
  return row;
}

}  // namespace p21dedup::checking
