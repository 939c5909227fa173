#include "merge/named_rows_first.h"

namespace p21dedup::merging {
namespace {

// Whether most references, in a sample of the rows, name later rows.
bool names_later_rows_mostly(const RowTexts& texts) {
  constexpr uint32_t kEvery = 16;
  size_t later = 0, earlier = 0;
  for (uint32_t row = 0; row < texts.rows(); row += kEvery) {
    for (uint32_t slot = texts.first_slot(row); slot < texts.first_slot(row + 1); ++slot) {
      if (texts.row_named_by(slot) > row) {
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
  if (!in_file_order_) seen_.assign(texts.rows() / 64 + 1, 0);
}

uint32_t NamedRowsFirst::next() {
  const uint32_t rows = texts_.rows();
  if (in_file_order_) {
    while (next_root_ < rows && !seen_.empty() && seen(next_root_)) ++next_root_;
    return next_root_ < rows ? next_root_++ : kNone;
  }
  for (;;) {
    if (path_.empty()) {
      while (next_root_ < rows && seen(next_root_)) ++next_root_;
      if (next_root_ == rows) return kNone;
      see(next_root_);
      path_.push_back(Step{next_root_, texts_.first_slot(next_root_)});
    }
    Step& top = path_.back();
    const uint32_t end = path_.size() < kDeepest ? texts_.first_slot(top.row + 1) : top.slot;
    uint32_t named = kNone;
    while (top.slot < end) {
      const uint32_t row = texts_.row_named_by(top.slot++);
      if (!seen(row)) {
        named = row;
        break;
      }
    }
    if (named == kNone) {
      const uint32_t row = top.row;
      path_.pop_back();
      return row;
    }
    see(named);
    path_.push_back(Step{named, texts_.first_slot(named)});
  }
}

void NamedRowsFirst::fall_back_to_file_order() {
  if (in_file_order_) return;
  // The rows on the path were seen but not given; all of them lie at or
  // after next_root_, since every row before it had been given.
  for (const Step& step : path_) unsee(step.row);
  path_.clear();
  in_file_order_ = true;
}

}  // namespace p21dedup::merging
