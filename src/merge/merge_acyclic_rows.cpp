// Merging, on several threads, the rows whose references reach no cycle,
// when every live row has an id of its own.
//
// Such a row has a level: 0 when it names no row that can merge, else one
// more than the highest level it names. Identical texts name the same ids,
// so identical rows are of one level, and once every lower level is merged
// the texts of a level's rows are final but for merges among themselves.
// So the levels are taken from the bottom up: the rows of a level first
// take the ids kept for the rows they name, then are grouped by text, each
// group kept as its smallest row. Every merge made so is one the literal
// definition could make at that point, and merging in any order ends with
// the same result (merge_in_any_order.cpp), so the outcome is the same.
//
// Rows in a cycle, or naming one, never reach a level; they are left to
// the merge in any order, and can never equal a row of a level: they name
// at least one row without a level.
#include <algorithm>
#include <vector>

#include "merge/body_table.h"
#include "merge/row_waits.h"
#include "merge/strategies.h"
#include "platform/bytes.h"
#include "platform/memory.h"
#include "platform/parallel.h"
#include "platform/shared_values.h"

namespace p21dedup::merging {
namespace {

// A level's rows: listed in order while they are few, else a bit for each
// row of the table. A pass over a list costs its rows; a pass over the
// bits costs a look at every word of the table as well, which a level
// pays only when it has rows enough to pay for it: a deep, thin graph
// (a chain of references) has as many levels as rows.
struct Level {
  std::vector<uint32_t> listed;  // in order, unless marked
  std::vector<uint64_t> bits;    // when marked; all clear otherwise
  bool marked = false;
  size_t count = 0;
};

// What a part counts, on a cache line of its own: the parts add to it for
// nearly every row, and a line shared between threads would pass from one
// to the other at each addition.
struct alignas(64) PartCount {
  size_t count = 0;
};

// What a part finds the next level's rows to be: listed as they come, up to
// a bound, and marked in the bits after that.
struct alignas(64) PartFound {
  size_t count = 0;
  std::vector<uint32_t> listed;
};

size_t total(const std::vector<PartCount>& parts) {
  size_t sum = 0;
  for (const PartCount& part : parts) sum += part.count;
  return sum;
}

class LevelMerger {
 public:
  LevelMerger(RowTexts& texts, size_t rows_per_part)
      : texts_(texts),
        rows_per_part_(std::max<size_t>(1, rows_per_part)),
        threads_(std::max(1u, texts.threads())),
        words_(texts.rows() / 64 + 1),
        listed_at_most_(std::max(words_ / 4, kListedAtLeast)),
        waits_(texts.rows()),
        found_(threads_) {}

  std::vector<uint32_t> run() {
    const uint32_t rows = texts_.rows();
    // A mergeable row waits once for each of its slots (its in-degree). A row that never
    // merges waits for ever; the rows that name it stop waiting for it now.
    // The rows that wait for nothing then are the first level. Parts are
    // cut at whole words, so that each sets only its own bits.
    Level never_merging = empty_level(), level = empty_level(), next = empty_level();
    const unsigned parts = parts_for(rows);
    std::vector<PartCount> never(parts), ready_at_first(parts);
    for_each_part(words_, parts, [&](size_t begin, size_t end, unsigned part) {
      for (size_t row = begin * 64; row < std::min<size_t>(rows, end * 64); ++row) {
        const uint32_t r = static_cast<uint32_t>(row);
        if (texts_.removed(r)) {
          waits_.set_done(r);
        } else if (texts_.can_merge(r)) {
          waits_.wait_for(r, texts_.slot_count(r));
        } else {
          waits_.wait_for_ever(r);
        }
        if (waits_.waits_for_ever(r)) {
          never_merging.bits[r / 64] |= uint64_t{1} << (r % 64);
          ++never[part].count;
        }
        if (waits_.waits_for_nothing(r)) {
          level.bits[r / 64] |= uint64_t{1} << (r % 64);
          ++ready_at_first[part].count;
        }
      }
    });
    never_merging.count = total(never);
    never_merging.marked = true;
    level.count = total(ready_at_first);
    level.marked = true;
    end_waits_for(never_merging, level);
    while (level.count > 0) {
      merge_identical(level);
      end_waits_for(level, next);
      std::swap(level, next);
      clear(next);
    }
    if (texts_.named_elsewhere()) {
      for (uint32_t r = 0; r < rows; ++r) {
        if (texts_.can_merge(r) && texts_.removed(r)) texts_.name_instead_elsewhere(r, waits_.kept_for(r));
      }
    }
    // The rows left, in order.
    std::vector<std::vector<uint32_t>> left(parts);
    for_each_part(rows, parts, [&](size_t begin, size_t end, unsigned part) {
      for (size_t row = begin; row < end; ++row) {
        const uint32_t r = static_cast<uint32_t>(row);
        if (texts_.can_merge(r) && !texts_.removed(r) && !waits_.done(r)) left[part].push_back(r);
      }
    });
    return joined(std::move(left));
  }

 private:
  // Rows of a level are grouped in hash partitions (shares) of about this many, each in a
  // table that stays in the cache.
  static constexpr size_t kRowsPerShare = 16384;
  // A level of up to a quarter as many rows as the table has words of bits
  // is listed: sorting the list then costs about what the passes over the
  // words would. Levels marked in the bits are then few (at most 256), so
  // their passes cost a few times the table's words in all. A few rows
  // are listed in any table, so that the small tables of the tests take
  // both forms.
  static constexpr size_t kListedAtLeast = 8;

  unsigned parts_for(size_t count) const {
    return static_cast<unsigned>(std::min<size_t>(threads_, count / rows_per_part_ + 1));
  }
  Level empty_level() const { return Level{{}, std::vector<uint64_t>(words_, 0), false, 0}; }

  // Empties a level for its next use; only a marked one has bits to clear.
  void clear(Level& level) const {
    if (level.marked) std::fill(level.bits.begin(), level.bits.end(), 0);
    level.listed.clear();
    level.marked = false;
    level.count = 0;
  }

  // visit(row, part) for each row of the level, in order within each of
  // parts_for(level.count) parts; the bits are cut at whole words.
  template <class Visit>
  void each_row(const Level& level, Visit&& visit) const {
    const unsigned parts = parts_for(level.count);
    if (!level.marked) {
      for_each_part(level.listed.size(), parts, [&](size_t begin, size_t end, unsigned part) {
        for (size_t i = begin; i < end; ++i) visit(level.listed[i], part);
      });
      return;
    }
    for_each_part(words_, parts, [&](size_t begin, size_t end, unsigned part) {
      for (size_t word = begin; word < end; ++word) {
        for (uint64_t bits = level.bits[word]; bits != 0; bits &= bits - 1) {
          visit(static_cast<uint32_t>(word * 64 + size_t{bytes::lowest_bit(bits)}), part);
        }
      }
    });
  }

  // The rows that name the level's rows now take the ids kept for them,
  // and wait for them no more; a kept row is done. The rows whose last
  // wait ended so are added to `next`. The wait ends after the slot is
  // rewritten, with release and acquire: the thread that ends it sees
  // every slot of the row rewritten.
  void end_waits_for(const Level& level, Level& next) {
    const unsigned parts = parts_for(level.count);
    each_row(level, [&](uint32_t row, unsigned part) {
      const uint32_t kept = texts_.removed(row) ? waits_.kept_for(row) : row;
      // Nothing names a row of a level while it is taken, so its wait can
      // be written.
      if (kept == row && texts_.can_merge(row)) waits_.set_done(row);
      PartFound& found = found_[part];
      texts_.name_instead(texts_.key(texts_.id(row)), texts_.id(kept), [&](uint32_t naming) {
        if (!waits_.end_one_wait(naming)) return;
        ++found.count;
        if (!next.marked && found.listed.size() < listed_at_most_) {
          found.listed.push_back(naming);
        } else {
          mark(next, naming);
        }
      });
    });
    take_found(parts, next);
  }

  // Rows of one word may end their waits on different threads.
  static void mark(Level& level, uint32_t row) {
    shared::fetch_or_relaxed(level.bits[row / 64], uint64_t{1} << (row % 64));
  }

  // Adds what the parts found to `next`, which is empty or marked already
  // (the first level): listed in order while the level stays small
  // enough, else marked in its bits, side by side.
  void take_found(unsigned parts, Level& next) {
    for (unsigned part = 0; part < parts; ++part) next.count += found_[part].count;
    if (next.count > listed_at_most_) next.marked = true;
    if (next.marked) {
      for_each_part(parts, parts, [&](size_t begin, size_t end, unsigned) {
        for (size_t part = begin; part < end; ++part) {
          for (const uint32_t row : found_[part].listed) mark(next, row);
        }
      });
    } else {
      for (unsigned part = 0; part < parts; ++part) {
        next.listed.insert(next.listed.end(), found_[part].listed.begin(), found_[part].listed.end());
      }
      std::sort(next.listed.begin(), next.listed.end());
    }
    for (unsigned part = 0; part < parts; ++part) {
      found_[part].count = 0;
      found_[part].listed.clear();
    }
  }

  // Groups the level's rows by text, each group kept as its smallest row.
  // Rows are shared out by the top bits of their hashes, so that identical
  // rows meet in one share.
  void merge_identical(const Level& level) {
    const size_t count = level.count;
    if (count < 2) return;  // a row alone merges with none
    const unsigned parts = parts_for(count);
    size_t shares = 1;
    while (shares < parts || shares * kRowsPerShare < count) shares *= 2;
    if (shares == 1) {
      // One share, so one part: the rows in order as they stand, on this
      // thread, in a table kept from level to level.
      if (level.marked) {
        by_share_.resize(count);
        size_t placed = 0;
        each_row(level, [&](uint32_t row, unsigned) { by_share_[placed++] = row; });
      }
      merge_identical_in(level.marked ? by_share_.data() : level.listed.data(), count, table_);
      return;
    }
    const auto share_of = [&](uint32_t hash) { return static_cast<size_t>(uint64_t{hash} * shares >> 32); };
    // Counted, then placed, part by part: by_share_ holds share after share.
    std::vector<size_t> place(size_t{parts} * shares, 0);
    each_row(level, [&](uint32_t row, unsigned part) { ++place[part * shares + share_of(texts_.hash(row))]; });
    std::vector<size_t> share_start(shares + 1, 0);
    size_t placed = 0;
    for (size_t share = 0; share < shares; ++share) {
      share_start[share] = placed;
      for (unsigned part = 0; part < parts; ++part) {
        const size_t in_share = place[part * shares + share];
        place[part * shares + share] = placed;
        placed += in_share;
      }
    }
    share_start[shares] = placed;
    if (by_share_.capacity() < count) reserve_large(by_share_, count);
    by_share_.resize(count);
    each_row(level, [&](uint32_t row, unsigned part) {
      by_share_[place[part * shares + share_of(texts_.hash(row))]++] = row;
    });
    for_each_part(shares, parts_for(count), [&](size_t begin, size_t end, unsigned) {
      BodyTable table;
      for (size_t share = begin; share < end; ++share) {
        merge_identical_in(by_share_.data() + share_start[share], share_start[share + 1] - share_start[share], table);
      }
    });
  }

  // The rows come in order (a level is in order, and sharing out keeps
  // it), so the row a later one meets in the table is the smallest of its
  // group. A share's rows lie far apart: each row's hash is prefetched,
  // its place in the table and what comparing it reads later, once the
  // hash is there, and last what comparing the row it will meet reads.
  void merge_identical_in(const uint32_t* rows, size_t count, BodyTable& table) {
    table.reset(count);
    constexpr size_t kHashAhead = 16, kPlaceAhead = 8, kRowAhead = 4, kTextAhead = 2;
    for (size_t i = 0; i < count; ++i) {
      if (i + kHashAhead < count) texts_.prefetch_hash(rows[i + kHashAhead]);
      if (i + kPlaceAhead < count) {
        table.prefetch(texts_.hash(rows[i + kPlaceAhead]));
        texts_.prefetch_row(rows[i + kPlaceAhead]);
      }
      // The row it will most likely be compared with: the first of its
      // group, found at its hash's home place.
      if (i + kRowAhead < count) {
        const uint32_t ahead = rows[i + kRowAhead];
        texts_.prefetch_row_text(ahead);
        const uint32_t other = table.reference_at_home(texts_.hash(ahead));
        if (other != BodyTable::kNoReference) texts_.prefetch_row(other);
      }
      if (i + kTextAhead < count) {
        const uint32_t other = table.reference_at_home(texts_.hash(rows[i + kTextAhead]));
        if (other != BodyTable::kNoReference) texts_.prefetch_row_text(other);
      }
      const uint32_t row = rows[i];
      table.make_room();
      const BodyTable::Place place =
          table.find(texts_.hash(row), [&](uint32_t other) { return texts_.same_text(row, other); });
      if (place.reference == BodyTable::kNoReference) {
        table.insert_at(place.position, texts_.hash(row), row);
      } else {
        texts_.drop(row, place.reference);
        waits_.set_kept_for(row, place.reference);
      }
    }
  }

  RowTexts& texts_;
  const size_t rows_per_part_;
  const unsigned threads_;
  const size_t words_;  // of the marks
  const size_t listed_at_most_;
  RowWaits waits_;
  std::vector<PartFound> found_;  // for each part, while the waits end
  BodyTable table_;               // for a level of one share
  FilledLater<uint32_t> by_share_;  // a level's rows, share after share; filled whole once sized
};

}  // namespace

std::vector<uint32_t> merge_acyclic_rows(RowTexts& texts, size_t rows_per_part) {
  return LevelMerger(texts, rows_per_part).run();
}

}  // namespace p21dedup::merging
