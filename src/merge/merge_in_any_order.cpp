// Merging when every live row has an id of its own. Then the outcome does
// not depend on the order of the merges: two rows that are identical stay
// identical whatever else is rewritten, so every order of merging ends with
// the same groups of rows, each kept as its smallest row, and the texts of
// the kept rows follow from the groups alone (a reference is rewritten
// exactly when the row it names was dropped). So rows go into the table one
// by one, each merging at once with an identical row already there, and a
// merge puts the rows it rewrites back into the queue. No entry of the
// table is ever more than one row.
#include <vector>

#include "merge/body_table.h"
#include "merge/strategies.h"

namespace p21dedup::merging {
namespace {

enum class RowState : uint8_t { NeverCompared, WaitingForTable, InTable };

class AnyOrderMerger {
 public:
  explicit AnyOrderMerger(RowTexts& texts) : texts_(texts), bodies_(texts.rows()), state_(texts.rows()) {
    for (uint32_t row = 0; row < texts.rows(); ++row) {
      state_[row] = texts.compared(row) ? RowState::WaitingForTable : RowState::NeverCompared;
    }
  }

  void run() {
    const uint32_t rows = texts_.rows();
    constexpr uint32_t kAhead = 16;  // rows whose table places are fetched early
    for (uint32_t row = 0; row < rows; ++row) {
      if (row + kAhead < rows) bodies_.prefetch(texts_.hash(row + kAhead));
      if (state_[row] != RowState::WaitingForTable) continue;
      insert_or_merge(row);
      while (!reinsert_.empty()) {
        const uint32_t next = reinsert_.back();
        reinsert_.pop_back();
        if (state_[next] == RowState::WaitingForTable && !texts_.removed(next)) insert_or_merge(next);
      }
    }
  }

 private:
  void insert_or_merge(uint32_t row) {
    const auto hash_of = [this](uint32_t r) { return texts_.hash(r); };
    bodies_.make_room(hash_of);
    const BodyTable::Place place =
        bodies_.find(texts_.hash(row), [&](uint32_t other) { return texts_.same_text(row, other); });
    if (place.reference == BodyTable::kNoReference) {
      bodies_.insert_at(place.position, texts_.hash(row), row);
      state_[row] = RowState::InTable;
      return;
    }
    uint32_t kept = place.reference, dropped = row;
    if (row < kept) {
      bodies_.replace_at(place.position, row);
      state_[row] = RowState::InTable;
      dropped = kept;
      kept = row;
    }
    texts_.remove(dropped);
    state_[dropped] = RowState::NeverCompared;
    texts_.rewrite_references(texts_.id(dropped), texts_.id(kept), [&](uint32_t changed) {
      if (state_[changed] != RowState::InTable) return;
      // Its hash is still the old one here: it leaves the table under it.
      bodies_.erase_at(bodies_.position_of(changed, texts_.hash(changed)), hash_of);
      state_[changed] = RowState::WaitingForTable;
      reinsert_.push_back(changed);
    });
  }

  RowTexts& texts_;
  BodyTable bodies_;
  std::vector<RowState> state_;
  std::vector<uint32_t> reinsert_;
};

}  // namespace

void merge_in_any_order(RowTexts& texts) { AnyOrderMerger(texts).run(); }

}  // namespace p21dedup::merging
