#include "merge/named_rows_first.h"

#include <algorithm>

namespace p21dedup::merging {
namespace {

// A batch's rows lie close together: mixed, they spread over its table.
uint32_t mix_row(uint32_t row) { return static_cast<uint32_t>((uint64_t{row} * 0x9E3779B97F4A7C15ULL) >> 32); }

// Whether most references, in a sample of the rows, name later rows.
bool names_later_rows_mostly(const RowTexts& texts) {
  constexpr uint32_t kEvery = 16;
  size_t later = 0, earlier = 0;
  for (uint32_t row = 0; row < texts.rows(); row += kEvery) {
    for (uint32_t occurrence = texts.first_occurrence(row); occurrence < texts.first_occurrence(row + 1);
         ++occurrence) {
      if (texts.row_named_by(occurrence) > row) {
        ++later;
      } else {
        ++earlier;
      }
    }
  }
  return later > earlier;
}

}  // namespace

NamedRowsFirst::NamedRowsFirst(const RowTexts& texts)
    : texts_(texts), in_file_order_(!texts.rows_in_id_order() || !names_later_rows_mostly(texts)) {
  if (in_file_order_) return;
  seen_.assign(texts.rows() / 64 + 1, 0);
  path_.resize(kDeepest);
  walks_again_left_ = texts.rows() / (kDeepest / 2);
}

size_t NamedRowsFirst::next_rows(uint32_t* out, size_t room) {
  const uint32_t rows = texts_.rows();
  size_t given = 0;
  if (in_file_order_) {
    while (given < room) {
      while (next_root_ < rows && !seen_.empty() && seen(next_root_)) ++next_root_;
      if (next_root_ == rows) break;
      out[given++] = next_root_++;
    }
    return given;
  }
  const auto step_onto = [&](uint32_t row) {
    if (depth_ + 1 == kDeepest && walks_again_left_ > 0) {
      // The rows on the path between its first row and this one are seen
      // again when the path is walked again.
      --walks_again_left_;
      resume_.push_back(path_[0].row);
      for (size_t d = 1; d < depth_; ++d) unsee(path_[d].row);
      depth_ = 0;
    }
    see(row);
    // At the deepest step the row's occurrences are not followed.
    const uint32_t first = texts_.first_occurrence(row);
    const uint32_t end = depth_ + 1 < kDeepest ? texts_.first_occurrence(row + 1) : first;
    path_[depth_++] = Step{row, first, end, 0};
  };
  levels_.resize(room);
  // Each batch starts with an empty table, at most half full at its end.
  given_in_batch_.reset(2 * room);
  const auto raise_above = [&](Step& step, uint32_t level) {
    step.level = std::max(step.level, std::min(level + 1, kTopLevel));
  };
  while (given < room) {
    if (depth_ == 0 && !resume_.empty()) {
      step_onto(resume_.back());
      resume_.pop_back();
    } else if (depth_ == 0) {
      while (next_root_ < rows && seen(next_root_)) ++next_root_;
      if (next_root_ == rows) break;
      step_onto(next_root_);
    }
    Step& top = path_[depth_ - 1];
    uint32_t named = kNone;
    while (top.occurrence < top.end) {
      const uint32_t row = texts_.row_named_by(top.occurrence++);
      if (!seen(row)) {
        named = row;
        break;
      }
      const uint32_t earlier = given_earlier(out, row);
      if (earlier != BodyTable::kNoReference) raise_above(top, levels_[earlier]);
    }
    if (named == kNone) {
      // A row is given once: the bucket the table finds for it is empty.
      given_in_batch_.make_room();
      const BodyTable::Bucket bucket = given_in_batch_.find(mix_row(top.row), [](uint32_t) { return false; });
      given_in_batch_.insert_at(bucket.index, mix_row(top.row), static_cast<uint32_t>(given));
      levels_[given] = top.level;
      out[given++] = top.row;
      --depth_;
      if (depth_ > 0) raise_above(path_[depth_ - 1], top.level);
    } else {
      step_onto(named);
    }
  }
  sort_by_level(out, given);
  return given;
}

uint32_t NamedRowsFirst::given_earlier(const uint32_t* given, uint32_t row) const {
  return given_in_batch_.find(mix_row(row), [&](uint32_t earlier) { return given[earlier] == row; }).reference;
}

// A row is given after the rows it names all the same, and the rows of a
// level go to the table one after another with their texts final, so
// that their table buckets can be prefetched.
void NamedRowsFirst::sort_by_level(uint32_t* rows, size_t count) {
  uint32_t starts[kTopLevel + 2] = {};
  for (size_t i = 0; i < count; ++i) ++starts[levels_[i] + 1];
  for (uint32_t h = 1; h <= kTopLevel + 1; ++h) starts[h] += starts[h - 1];
  sorted_.resize(count);
  for (size_t i = 0; i < count; ++i) sorted_[starts[levels_[i]]++] = rows[i];
  std::copy(sorted_.begin(), sorted_.end(), rows);
}

void NamedRowsFirst::fall_back_to_file_order() {
  if (in_file_order_) return;
  // The rows on the path, and those of paths to be walked again, were
  // seen but not given; all of them lie at or after next_root_, since every
  // row before it had been given (next_root_ stays while paths wait to be
  // walked again).
  for (size_t d = 0; d < depth_; ++d) unsee(path_[d].row);
  for (const uint32_t row : resume_) unsee(row);
  resume_.clear();
  depth_ = 0;
  in_file_order_ = true;
}

}  // namespace p21dedup::merging
