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
#include "merge/in_degrees.h"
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

// What a chunk counts, on a cache line of its own: the chunks add to it for
// nearly every row, and a line shared between threads would pass from one
// to the other at each addition.
struct alignas(64) ChunkCount {
  size_t count = 0;
};

// What a chunk finds the next level's rows to be: listed as they come, up to
// a bound, and marked in the bits after that.
struct alignas(64) ChunkFound {
  size_t count = 0;
  std::vector<uint32_t> listed;
};

size_t total(const std::vector<ChunkCount>& chunks) {
  size_t sum = 0;
  for (const ChunkCount& chunk : chunks) sum += chunk.count;
  return sum;
}

class LevelMerger {
 public:
  LevelMerger(RowTexts& texts, size_t rows_per_chunk)
      : texts_(texts),
        rows_per_chunk_(std::max<size_t>(1, rows_per_chunk)),
        threads_(std::max(1u, texts.threads())),
        words_(texts.rows() / 64 + 1),
        listed_at_most_(std::max(words_ / 4, kListedAtLeast)),
        in_degrees_(texts.rows()),
        found_(threads_) {}

  std::vector<uint32_t> run() {
    const uint32_t rows = texts_.rows();
    // A mergeable row's in-degree is the count of its occurrences. A row
    // that never merges is never ready; the in-degrees of the rows that
    // name it drop for it now. The rows of in-degree zero then are the
    // first level. Chunks are
    // cut at whole words, so that each sets only its own bits.
    Level never_merging = empty_level(), level = empty_level(), next = empty_level();
    const unsigned chunks = chunks_for(rows);
    std::vector<ChunkCount> never(chunks), ready_at_first(chunks);
    for_each_chunk(words_, chunks, [&](size_t begin, size_t end, unsigned chunk) {
      for (size_t row = begin * 64; row < std::min<size_t>(rows, end * 64); ++row) {
        const uint32_t r = static_cast<uint32_t>(row);
        if (texts_.removed(r)) {
          in_degrees_.set_done(r);
        } else if (texts_.can_merge(r)) {
          in_degrees_.set_in_degree(r, texts_.occurrence_count(r));
        } else {
          in_degrees_.set_never_ready(r);
        }
        if (in_degrees_.never_ready(r)) {
          never_merging.bits[r / 64] |= uint64_t{1} << (r % 64);
          ++never[chunk].count;
        }
        if (in_degrees_.ready(r)) {
          level.bits[r / 64] |= uint64_t{1} << (r % 64);
          ++ready_at_first[chunk].count;
        }
      }
    });
    never_merging.count = total(never);
    never_merging.marked = true;
    level.count = total(ready_at_first);
    level.marked = true;
    decrement_in_degrees(never_merging, level);
    while (level.count > 0) {
      merge_identical(level);
      decrement_in_degrees(level, next);
      std::swap(level, next);
      clear(next);
    }
    if (texts_.named_elsewhere()) {
      for (uint32_t r = 0; r < rows; ++r) {
        if (texts_.can_merge(r) && texts_.removed(r)) texts_.name_instead_elsewhere(r, in_degrees_.kept_for(r));
      }
    }
    // The rows left, in order.
    std::vector<std::vector<uint32_t>> left(chunks);
    for_each_chunk(rows, chunks, [&](size_t begin, size_t end, unsigned chunk) {
      for (size_t row = begin; row < end; ++row) {
        const uint32_t r = static_cast<uint32_t>(row);
        if (texts_.can_merge(r) && !texts_.removed(r) && !in_degrees_.done(r)) left[chunk].push_back(r);
      }
    });
    return joined(std::move(left));
  }

 private:
  // Rows of a level are grouped in hash partitions of about this many, each in
  // a table that stays in the cache.
  static constexpr size_t kRowsPerPartition = 16384;
  // A level of up to a quarter as many rows as the table has words of bits
  // is listed: sorting the list then costs about what the passes over the
  // words would. Levels marked in the bits are then few (at most 256), so
  // their passes cost a few times the table's words in all. A few rows
  // are listed in any table, so that the small tables of the tests take
  // both forms.
  static constexpr size_t kListedAtLeast = 8;

  unsigned chunks_for(size_t count) const {
    return static_cast<unsigned>(std::min<size_t>(threads_, count / rows_per_chunk_ + 1));
  }
  Level empty_level() const { return Level{{}, std::vector<uint64_t>(words_, 0), false, 0}; }

  // Empties a level for its next use; only a marked one has bits to clear.
  void clear(Level& level) const {
    if (level.marked) std::fill(level.bits.begin(), level.bits.end(), 0);
    level.listed.clear();
    level.marked = false;
    level.count = 0;
  }

  // visit(row, chunk) for each row of the level, in order within each of
  // chunks_for(level.count) chunks; the bits are cut at whole words.
  template <class Visit>
  void each_row(const Level& level, Visit&& visit) const {
    const unsigned chunks = chunks_for(level.count);
    if (!level.marked) {
      for_each_chunk(level.listed.size(), chunks, [&](size_t begin, size_t end, unsigned chunk) {
        for (size_t i = begin; i < end; ++i) visit(level.listed[i], chunk);
      });
      return;
    }
    for_each_chunk(words_, chunks, [&](size_t begin, size_t end, unsigned chunk) {
      for (size_t word = begin; word < end; ++word) {
        for (uint64_t bits = level.bits[word]; bits != 0; bits &= bits - 1) {
          visit(static_cast<uint32_t>(word * 64 + size_t{bytes::lowest_bit(bits)}), chunk);
        }
      }
    });
  }

  // The rows that name the level's rows now take the ids kept for them,
  // and their in-degrees drop; a kept row is done. The rows whose in-degree
  // reaches zero so are added to `next`. It drops after the occurrence is
  // rewritten, with release and acquire: the thread that ends it sees
  // every occurrence of the row rewritten.
  void decrement_in_degrees(const Level& level, Level& next) {
    const unsigned chunks = chunks_for(level.count);
    each_row(level, [&](uint32_t row, unsigned chunk) {
      const uint32_t kept = texts_.removed(row) ? in_degrees_.kept_for(row) : row;
      // Nothing names a row of a level while it is taken, so its in-degree can
      // be written.
      if (kept == row && texts_.can_merge(row)) in_degrees_.set_done(row);
      ChunkFound& found = found_[chunk];
      texts_.name_instead(texts_.dense_id(texts_.id(row)), texts_.id(kept), [&](uint32_t naming) {
        if (!in_degrees_.decrement(naming)) return;
        ++found.count;
        if (!next.marked && found.listed.size() < listed_at_most_) {
          found.listed.push_back(naming);
        } else {
          mark(next, naming);
        }
      });
    });
    take_found(chunks, next);
  }

  // Rows of one word may reach in-degree zero on different threads.
  static void mark(Level& level, uint32_t row) {
    shared::fetch_or_relaxed(level.bits[row / 64], uint64_t{1} << (row % 64));
  }

  // Adds what the chunks found to `next`, which is empty or marked already
  // (the first level): listed in order while the level stays small
  // enough, else marked in its bits, side by side.
  void take_found(unsigned chunks, Level& next) {
    for (unsigned chunk = 0; chunk < chunks; ++chunk) next.count += found_[chunk].count;
    if (next.count > listed_at_most_) next.marked = true;
    if (next.marked) {
      for_each_chunk(chunks, chunks, [&](size_t begin, size_t end, unsigned) {
        for (size_t chunk = begin; chunk < end; ++chunk) {
          for (const uint32_t row : found_[chunk].listed) mark(next, row);
        }
      });
    } else {
      for (unsigned chunk = 0; chunk < chunks; ++chunk) {
        next.listed.insert(next.listed.end(), found_[chunk].listed.begin(), found_[chunk].listed.end());
      }
      std::sort(next.listed.begin(), next.listed.end());
    }
    for (unsigned chunk = 0; chunk < chunks; ++chunk) {
      found_[chunk].count = 0;
      found_[chunk].listed.clear();
    }
  }

  // Groups the level's rows by text, each group kept as its smallest row.
  // Rows are partitioned by the top bits of their hashes, so that identical
  // rows meet in one partition.
  void merge_identical(const Level& level) {
    const size_t count = level.count;
    if (count < 2) return;  // a row alone merges with none
    const unsigned chunks = chunks_for(count);
    size_t partitions = 1;
    while (partitions < chunks || partitions * kRowsPerPartition < count) partitions *= 2;
    if (partitions == 1) {
      // One partition, so one chunk: the rows in order as they stand, on this
      // thread, in a table kept from level to level.
      if (level.marked) {
        by_partition_.resize(count);
        size_t placed = 0;
        each_row(level, [&](uint32_t row, unsigned) { by_partition_[placed++] = row; });
      }
      merge_identical_in(level.marked ? by_partition_.data() : level.listed.data(), count, table_);
      return;
    }
    const auto partition_of = [&](uint32_t hash) { return static_cast<size_t>(uint64_t{hash} * partitions >> 32); };
    // Counted, then placed, chunk by chunk: by_partition_ holds partition after
    // partition.
    std::vector<size_t> place(size_t{chunks} * partitions, 0);
    each_row(level,
             [&](uint32_t row, unsigned chunk) { ++place[chunk * partitions + partition_of(texts_.hash(row))]; });
    std::vector<size_t> partition_start(partitions + 1, 0);
    size_t placed = 0;
    for (size_t partition = 0; partition < partitions; ++partition) {
      partition_start[partition] = placed;
      for (unsigned chunk = 0; chunk < chunks; ++chunk) {
        const size_t in_partition = place[chunk * partitions + partition];
        place[chunk * partitions + partition] = placed;
        placed += in_partition;
      }
    }
    partition_start[partitions] = placed;
    if (by_partition_.capacity() < count) reserve_large(by_partition_, count);
    by_partition_.resize(count);
    each_row(level, [&](uint32_t row, unsigned chunk) {
      by_partition_[place[chunk * partitions + partition_of(texts_.hash(row))]++] = row;
    });
    for_each_chunk(partitions, chunks_for(count), [&](size_t begin, size_t end, unsigned) {
      BodyTable table;
      for (size_t partition = begin; partition < end; ++partition) {
        merge_identical_in(by_partition_.data() + partition_start[partition],
                           partition_start[partition + 1] - partition_start[partition], table);
      }
    });
  }

  // The rows come in order (a level is in order, and partitioning keeps
  // it), so the row a later one meets in the table is the smallest of its
  // group. A partition's rows lie far apart: each row's hash is prefetched,
  // its bucket in the table and what comparing it reads later, once the
  // hash is there, and last what comparing the row it will meet reads.
  void merge_identical_in(const uint32_t* rows, size_t count, BodyTable& table) {
    table.reset(count);
    constexpr size_t kHashAhead = 16, kBucketAhead = 8, kRowAhead = 4, kTextAhead = 2;
    for (size_t i = 0; i < count; ++i) {
      if (i + kHashAhead < count) texts_.prefetch_hash(rows[i + kHashAhead]);
      if (i + kBucketAhead < count) {
        table.prefetch(texts_.hash(rows[i + kBucketAhead]));
        texts_.prefetch_row(rows[i + kBucketAhead]);
      }
      // The row it will most likely be compared with: the first of its
      // group, found at its hash's home bucket.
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
      const BodyTable::Bucket bucket =
          table.find(texts_.hash(row), [&](uint32_t other) { return texts_.same_text(row, other); });
      if (bucket.reference == BodyTable::kNoReference) {
        table.insert_at(bucket.index, texts_.hash(row), row);
      } else {
        texts_.drop(row, bucket.reference);
        in_degrees_.set_kept_for(row, bucket.reference);
      }
    }
  }

  RowTexts& texts_;
  const size_t rows_per_chunk_;
  const unsigned threads_;
  const size_t words_;  // of the marks
  const size_t listed_at_most_;
  InDegrees in_degrees_;
  std::vector<ChunkFound> found_;       // for each chunk, while the in-degrees drop
  BodyTable table_;                     // for a level of one partition
  FilledLater<uint32_t> by_partition_;  // a level's rows, partition after partition; filled whole once sized
};

}  // namespace

std::vector<uint32_t> merge_acyclic_rows(RowTexts& texts, size_t rows_per_chunk) {
  return LevelMerger(texts, rows_per_chunk).run();
}

}  // namespace p21dedup::merging
