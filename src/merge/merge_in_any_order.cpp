// Merging when every live row has an id of its own. Then the outcome does
// not depend on the order of the merges: two rows that are identical stay
// identical whatever else is rewritten, so every order of merging ends with
// the same groups of rows, each kept as its smallest row, and the texts of
// the kept rows follow from the groups alone (a reference is rewritten
// exactly when the row it names was dropped).
//
// On one or two threads the rows go into the table one by one, each
// merging at once with an identical row already there, and a merge puts
// the rows it rewrites back into the queue. They go in after the rows
// they name where that is cheap to have (named_rows_first.*), so that
// most go in once, with their final text. No entry of the table is ever
// more than one row. On more threads the rows that reach no cycle of
// references are merged first, level by level (merge_acyclic_rows.cpp),
// and only the rest go through the table so; that takes more work in all,
// which pays once it is shared among three threads or more. (An earlier
// try, one table split by hash for a parallel first round, was twice as
// slow: the rows all sat in the table when the merges rewrote them.)
#include <algorithm>
#include <iterator>
#include <vector>

#include "merge/body_table.h"
#include "merge/named_rows_first.h"
#include "merge/read_ahead.h"
#include "merge/strategies.h"

namespace p21dedup::merging {
namespace {

template <ReadAhead kWay>
class AnyOrderMerger {
 public:
  // The table holds a row of each distinct text, often a quarter of the
  // rows or fewer: it starts at an eighth of `most` and grows in place.
  AnyOrderMerger(RowTexts& texts, size_t most)
      : texts_(texts), bodies_(most / 8, most), in_table_(texts.rows(), false) {}

  // The rows row_at(0), ..., row_at(count - 1), in order. A row that is
  // never given to the merger names none of those it is given, so that
  // their merges rewrite no row left out.
  template <class RowAt>
  void run(size_t count, RowAt&& row_at) {
    // Given after the rows they name, the rows are far apart in memory:
    // the table buckets of rows a little ahead are prefetched, and the
    // hashes that find those buckets further ahead still.
    constexpr size_t kAhead = 16, kHashAhead = 32;
    for (size_t i = 0; i < count; ++i) {
      if constexpr (kWay == ReadAhead::prefetches) {
        if (i + kHashAhead < count) texts_.prefetch_hash(row_at(i + kHashAhead));
        if (i + kAhead < count) bodies_.prefetch(texts_.hash(row_at(i + kAhead)));
      } else if (i % kAhead == 0) {
        touch_ahead(i + kAhead, std::min(count, i + 2 * kAhead), row_at);
      }
      const uint32_t row = row_at(i);
      if (!waiting_for_table(row)) continue;
      insert_or_merge(row);
      while (!reinsert_.empty()) {
        const uint32_t next = reinsert_.back();
        reinsert_.pop_back();
        if (waiting_for_table(next)) insert_or_merge(next);
      }
    }
  }

  // Without prefetches, the hashes of the rows [from, to) (at most
  // kAhead) and their table buckets are read ahead in two runs of loads
  // that do not wait for one another, so that their trips to memory
  // overlap: one by one, as the rows come, each would wait for its own.
  template <class RowAt>
  void touch_ahead(size_t from, size_t to, RowAt& row_at) {
    uint32_t hashes[16];
    const size_t count = std::min<size_t>(to > from ? to - from : 0, std::size(hashes));
    for (size_t k = 0; k < count; ++k) hashes[k] = texts_.hash(row_at(from + k));
    uint32_t read = 0;
    for (size_t k = 0; k < count; ++k) read ^= bodies_.reference_at_home(hashes[k]);
    touched_ ^= read;
  }

  // All rows, each after the rows it names where that is cheap to have.
  // The order may lead to many rewrites of the same references: a group of
  // identical rows met from the last to the first moves the references it
  // gathered to each new first one. Past a bound on the rewrites, linear
  // in the size of the table, the rest come in the order of the file.
  void run_named_rows_first() {
    NamedRowsFirst order(texts_);
    if (order.in_file_order()) {
      run(texts_.rows(), [](size_t i) { return static_cast<uint32_t>(i); });
      return;
    }
    const uint64_t bound = uint64_t{texts_.occurrences()} + texts_.rows() / 4;
    uint32_t batch[4096];
    for (;;) {
      if (rewritten_occurrences_ > bound) order.fall_back_to_file_order();
      const size_t count = order.next_rows(batch, std::size(batch));
      if (count == 0) return;
      run(count, [&](size_t i) { return batch[i]; });
    }
  }

 private:
  // A row is never compared (it holds a keyword, or is removed), in the
  // table, or waiting to go in: rows not given yet, and the rows a merge
  // took out again. Rows merged level by level are never given.
  bool waiting_for_table(uint32_t row) const {
    return texts_.can_merge(row) && !texts_.removed(row) && !in_table_[row];
  }

  void insert_or_merge(uint32_t row) {
    bodies_.make_room();
    // An entry whose row is out of the table is one left to be erased.
    const BodyTable::Bucket bucket = bodies_.find(
        texts_.hash(row), [&](uint32_t other) { return in_table_[other] && texts_.same_text(row, other); });
    if (bucket.reference == BodyTable::kNoReference) {
      bodies_.insert_at(bucket.index, texts_.hash(row), row);
      in_table_[row] = true;
      return;
    }
    uint32_t kept = bucket.reference, dropped = row;
    if (row < kept) {
      bodies_.replace_at(bucket.index, row);
      in_table_[row] = true;
      dropped = kept;
      kept = row;
    }
    texts_.drop(dropped, kept);
    in_table_[dropped] = false;
    texts_.rewrite_references(texts_.id(dropped), texts_.id(kept), [&](uint32_t changed) {
      ++rewritten_occurrences_;
      if (!in_table_[changed]) return;
      // Its hash is still the old one here: it leaves the table under it.
      in_table_[changed] = false;
      erase_later(changed, texts_.hash(changed));
      reinsert_.push_back(changed);
    });
  }

  // A row a merge rewrote leaves the table under its old hash and goes back
  // under its new one, most often at once: in a cascade of merges each
  // rewrites the row that names the row just dropped, one after another,
  // and the next merge waits for the bucket of the one before. The old
  // bucket is far from the new one, and erasing the entry there at once
  // would put a second wait on that path; it is erased some merges later,
  // its bucket fetched meanwhile. Until then the entry stays, its row out of
  // the table (finds pass over it), and it is the only entry for that row
  // and hash but for the row's own, when it went back under the same hash:
  // erasing either of the two then leaves the right one.
  void erase_later(uint32_t row, uint32_t hash) {
    Leaving& slot = leaving_[leaving_next_];
    if (slot.row != BodyTable::kNoReference) bodies_.erase_at(bodies_.bucket_of(slot.row, slot.hash));
    slot = Leaving{row, hash};
    leaving_next_ = (leaving_next_ + 1) % std::size(leaving_);
    if constexpr (kWay == ReadAhead::prefetches) {
      bodies_.prefetch(hash);
    } else {
      touched_ ^= bodies_.reference_at_home(hash);
    }
  }

  RowTexts& texts_;
  BodyTable bodies_;
  std::vector<bool> in_table_;  // a bit for each row
  struct Leaving {
    uint32_t row = BodyTable::kNoReference;  // none
    uint32_t hash = 0;
  };
  Leaving leaving_[16];  // entries left to be erased, the oldest at leaving_next_
  size_t leaving_next_ = 0;
  std::vector<uint32_t> reinsert_;
  uint64_t rewritten_occurrences_ = 0;
  uint32_t touched_ = 0;  // what touch_ahead() read: kept, so that its loads are made
};

template <ReadAhead kWay>
void merge_reading_ahead(RowTexts& texts, size_t rows_per_chunk) {
  constexpr unsigned kThreadsForLevels = 3;
  if (texts.threads() < kThreadsForLevels) {
    AnyOrderMerger<kWay>(texts, texts.rows()).run_named_rows_first();
    return;
  }
  const std::vector<uint32_t> left = merge_acyclic_rows(texts, rows_per_chunk);
  if (!left.empty()) AnyOrderMerger<kWay>(texts, left.size()).run(left.size(), [&](size_t i) { return left[i]; });
}

}  // namespace

void merge_in_any_order(RowTexts& texts, size_t rows_per_chunk, ReadAhead read_ahead) {
  if (read_ahead == ReadAhead::prefetches) {
    merge_reading_ahead<ReadAhead::prefetches>(texts, rows_per_chunk);
  } else {
    merge_reading_ahead<ReadAhead::loads>(texts, rows_per_chunk);
  }
}

}  // namespace p21dedup::merging
