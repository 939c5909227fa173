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
  if (in_file_order_) return;
  seen_.assign(texts.rows() / 64 + 1, 0);
  path_.resize(kDeepest);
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
    see(row);
    // At the deepest step the row's slots are not followed.
    const uint32_t first = texts_.first_slot(row);
    const uint32_t end = depth_ + 1 < kDeepest ? texts_.first_slot(row + 1) : first;
    path_[depth_++] = Step{row, first, end};
  };
  while (given < room) {
    if (depth_ == 0) {
      while (next_root_ < rows && seen(next_root_)) ++next_root_;
      if (next_root_ == rows) break;
      step_onto(next_root_);
    }
    Step& top = path_[depth_ - 1];
    uint32_t named = kNone;
    while (top.slot < top.end) {
      const uint32_t row = texts_.row_named_by(top.slot++);
      if (!seen(row)) {
        named = row;
        break;
      }
    }
    if (named == kNone) {
      out[given++] = top.row;
      --depth_;
    } else {
      step_onto(named);
    }
  }
  return given;
}

void NamedRowsFirst::fall_back_to_file_order() {
  if (in_file_order_) return;
  // The rows on the path were seen but not given; all of them lie at or
  // after next_root_, since every row before it had been given.
  for (size_t d = 0; d < depth_; ++d) unsee(path_[d].row);
  depth_ = 0;
  in_file_order_ = true;
}

}  // namespace p21dedup::merging
