// The small types that pack what merging knows of each row, and the rule
// of which rows may merge.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <thread>
#include <vector>

#include "merge/in_degrees.h"
#include "merge/merge_rules.h"
#include "merge/occurrence_index.h"
#include "merge/occurrence_rows.h"
#include "merge/packed_fields.h"
#include "merge/row_marks.h"

namespace p21dedup::merging {
namespace {

TEST(RowMarks, EachMarkStandsAloneAndTheTableGetsPlainRemovalFlagsBack) {
  // Row 1 starts out removed by the flags given to the constructor, not by a call to remove, so
  // the table's earlier removals must count from the start.
  RowMarks marks(std::vector<uint8_t>{0, 1, 0, 0});
  EXPECT_TRUE(marks.removed(1));
  marks.allow_merging(0);
  marks.allow_merging(2);
  marks.mark_rewritten(2);
  // Row 3 is marked through the shared form and never allowed to merge; it must read back as
  // rewritten exactly as row 2 does through the plain form, with its other marks still unset.
  marks.mark_rewritten_shared(3);
  marks.remove(2);
  EXPECT_TRUE(marks.can_merge(0) && !marks.rewritten(0) && !marks.removed(0));
  EXPECT_TRUE(marks.can_merge(2) && marks.rewritten(2) && marks.removed(2));
  EXPECT_TRUE(!marks.can_merge(3) && marks.rewritten(3) && !marks.removed(3));
  // Flags 1 and 2 are set, one from construction and one from remove. Rows 0, 2 and 3 carry
  // merging or rewritten marks by now, and none of those may leak into the flags: row 0 has to
  // come back as plain 0, not as a nonzero byte.
  EXPECT_EQ(marks.give_back(2), (std::vector<uint8_t>{0, 1, 1, 0}));
}

TEST(InDegrees, AnInDegreeReachesZeroOnceAndADroppedRowHoldsItsKeptRow) {
  InDegrees degrees(4);
  // With an in-degree of 2 the first decrement below returns false (2 to 1) and the second true (1
  // to 0); that true is the signal that the row has just become ready.
  degrees.set_in_degree(0, 2);
  degrees.set_in_degree(1, 0);
  degrees.set_never_ready(2);
  degrees.set_done(3);
  EXPECT_TRUE(degrees.ready(1));
  EXPECT_TRUE(degrees.never_ready(2) && !degrees.done(2));
  EXPECT_TRUE(degrees.done(3) && !degrees.never_ready(3));
  EXPECT_FALSE(degrees.decrement(0));
  EXPECT_TRUE(degrees.decrement(0));
  // Row 1 was ready, with in-degree 0, and now holds the row kept in its place. That row is 0 on
  // purpose: a kept row of index 0 must still be told apart from the done state checked below.
  degrees.set_kept_for(1, 0);
  EXPECT_EQ(degrees.kept_for(1), 0u);
  EXPECT_FALSE(degrees.done(1));
  // Decremented side by side, zero is reached once.
  InDegrees shared(1);
  // Divisible by the four threads, so each makes 10000 decrements and together they take the count
  // exactly to zero. A remainder would leave it above zero and no call would return true.
  constexpr uint32_t kDecrements = 40000;
  shared.set_in_degree(0, kDecrements);
  std::vector<int> lasts(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Each thread adds to its own element of lasts, so the tally needs no lock; the elements are
      // summed after the joins.
      for (uint32_t k = 0; k < kDecrements / 4; ++k) lasts[t] += shared.decrement(0) ? 1 : 0;
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Which thread makes the last decrement is left open; the sum says that exactly one of the 40000
  // calls saw zero. Two would mean a row handled twice, none a row never released.
  EXPECT_EQ(lasts[0] + lasts[1] + lasts[2] + lasts[3], 1);
}

TEST(MergeRules, TheKeywordsThatKeepARowApart) {
  // The match is on the text anywhere in the body, not on the entity's name. SHAPE_ASPECT shares
  // just a first word with a keyword and may merge. The last three bodies are shorter than the
  // keywords, down to the empty one, so a search must cope with text that ends before a keyword
  // could.
  const struct {
    const char* body;
    bool kept_apart;
  } cases[] = {
      {"PRODUCT_DEFINITION('design','',#2,#3);", true},
      {"SHAPE_REPRESENTATION('',(#11),#4);", true},
      {"PRODUCT_DEFINITION_SHAPE('','',#5);", true},  // the keyword within a longer name
      {"ADVANCED_BREP_SHAPE_REPRESENTATION('',(#1),#2);", true},
      {"A('PRODUCT_DEFINITION');", true},  // in a string too: the text holds it
      {"PRODUCT('x','y','',(#9));", false},
      {"SHAPE_ASPECT('',#1);", false},
      {"PRODUCT_DEFINITIO", false},
      {"_DEFINITION", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(holds_unmergeable_keyword(c.body), c.kept_apart) << c.body;
}

}  // namespace
}  // namespace p21dedup::merging

namespace p21dedup::merging {
namespace {

TEST(PackedFields, EachFieldComesBackAsItWasPut) {
  // 0 and kRowLimit - 1 are the two ends of the range an index may take; the upper end shows that
  // the row-or-class mark does not overlap the index.
  for (const uint32_t row : {0u, 1u, 12345u, static_cast<uint32_t>(kRowLimit - 1)}) {
    const RowOrClass as_row = RowOrClass::row(row), as_class = RowOrClass::of_class(row);
    EXPECT_FALSE(as_row.is_class());
    EXPECT_TRUE(as_class.is_class());
    EXPECT_EQ(as_row.index(), row);
    EXPECT_EQ(as_class.index(), row);
    EXPECT_EQ(RowOrClass::from_bits(as_class.bits()).index(), row);
    // The same index as a row and as a class must give different words, or a row would compare
    // equal to an unrelated class of the same number.
    EXPECT_NE(as_row.bits(), as_class.bits());
  }
  // A reference written as "#" and its value never has the text id of one
  // written otherwise, whatever the hash of that text.
  for (const int32_t value : {0, 1, -1, INT32_MAX, INT32_MIN}) {
    // The middle hash is the value's own 32 bits, widened without sign extension: for -1 it is
    // 0x00000000FFFFFFFF. It is the likeliest to collide with the id made of the value, so the two
    // kinds must differ by more than those low bits.
    for (const uint64_t hash : {uint64_t{0}, static_cast<uint64_t>(static_cast<uint32_t>(value)), ~uint64_t{0}}) {
      EXPECT_NE(OccurrenceTextId::of_value(value).bits(), OccurrenceTextId::of_noncanonical_text(hash).bits());
      EXPECT_TRUE(OccurrenceTextId::of_noncanonical_text(hash).noncanonical_text());
    }
    EXPECT_FALSE(OccurrenceTextId::of_value(value).noncanonical_text());
  }
  static_assert(sizeof(RowOrClass) == 4, "one word");
}

}  // namespace
}  // namespace p21dedup::merging

namespace p21dedup::merging {
namespace {

TEST(OccurrenceIndex, ListsTheOccurrencesOfEachDenseIdCanonicalThenNoncanonicalAndGivesThemUpWhole) {
  struct FakeOccurrence {
    uint32_t next_or_dense_id = kNone;
  };
  std::vector<FakeOccurrence> occurrences(6);
  OccurrenceIndex index(3, 1);
  // Occurrences 1 and 4 go to dense id 0 in that order and come back as 4, 1, since a newly added
  // one goes to the front. Dense id 1 gets none, to show an empty list.
  index.add(occurrences, 0, 1);
  index.add(occurrences, 0, 4);
  index.add(occurrences, 2, 3);
  index.add_noncanonical(0, 5);
  const auto listed = [&](uint32_t dense_id) {
    std::vector<uint32_t> seen;
    index.each(occurrences, dense_id, [&](uint32_t occurrence) { seen.push_back(occurrence); });
    return seen;
  };
  EXPECT_EQ(listed(0), (std::vector<uint32_t>{4, 1, 5}))
      << "the newest canonical occurrence first, the noncanonical ones last";
  EXPECT_EQ(listed(1), std::vector<uint32_t>{});
  EXPECT_TRUE(index.any_noncanonical());
  // Taking the canonical list returns its newest occurrence, 4, and empties it in the index; the
  // noncanonical 5 stays listed until it is taken separately.
  EXPECT_EQ(index.take_canonical(0), 4u);
  EXPECT_EQ(listed(0), (std::vector<uint32_t>{5}));
  EXPECT_EQ(index.take_noncanonical(0), (std::vector<uint32_t>{5}));
  EXPECT_FALSE(index.any_noncanonical());
  EXPECT_EQ(listed(0), std::vector<uint32_t>{});
  // Dense id 2 keeps its occurrence 3 after both lists of dense id 0 were taken.
  EXPECT_EQ(listed(2), (std::vector<uint32_t>{3}));
}

TEST(NoncanonicalOccurrences, MarksOnlyTheListedAndForgetsThemOnceRewritten) {
  NoncanonicalOccurrences none;
  // With nothing listed, clearing and asking must still work, for occurrences on both sides of 64
  // too.
  none.mark(200, std::vector<std::pair<uint32_t, uint32_t>>{});
  none.clear(3);
  EXPECT_FALSE(none(0) || none(63) || none(64));
  NoncanonicalOccurrences some;
  // The first number of each pair is the occurrence that gets marked. 0 and 199 are the ends of
  // the 200, and 63 and 64 lie on either side of a 64-bit word boundary, where a wrong shift would
  // show.
  some.mark(200, std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {63, 5}, {64, 5}, {199, 9}});
  for (uint32_t occurrence = 0; occurrence < 200; ++occurrence) {
    const bool listed = occurrence == 0 || occurrence == 63 || occurrence == 64 || occurrence == 199;
    EXPECT_EQ(some(occurrence), listed) << occurrence;
  }
  some.clear(63);
  // The shared form must clear like the plain one. 64 staying marked after 63 is cleared shows
  // that a neighbour is left alone.
  some.clear_shared(199);
  EXPECT_TRUE(some(0) && !some(63) && some(64) && !some(199));
}

TEST(OccurrenceRows, FindsTheRowOfEveryOccurrence) {
  // Each case: the occurrences of each row, in order. Rows without any
  // stand at the start, the end and in long runs between samples.
  struct Case {
    const char* what;
    std::vector<uint32_t> counts;
  };
  std::vector<Case> cases{
      {"one row", {5}},
      {"no occurrences at all", {0, 0, 0}},
      {"empty rows at both ends", {0, 0, 3, 1, 0, 2, 0, 0}},
      {"a row of exactly a sample step, then one more", {OccurrenceRows::kSampleStep, 1}},
      {"one row holding many samples", {0, 1, 1000, 0, 1}},
  };
  {
    // Rows as in a model: most without occurrences (points, directions),
    // some with a few, some with hundreds; runs of thousands of empty
    // rows between two samples.
    std::vector<uint32_t> counts;
    for (uint32_t row = 0; row < 20000; ++row) {
      // The unsigned product wraps, and its top four bits give a scattered but repeatable kind
      // from 0 to 15.
      const uint32_t kind = (row * 2654435761u) >> 28;
      // The first 3000 rows of each 5000 are empty. Among the rest, kinds 0 to 7 give no
      // occurrences, 8 to 13 give 1 to 6 (kind 10 gives 3), and 14 and 15 give 300.
      counts.push_back(row % 5000 < 3000 ? 0 : kind < 8 ? 0 : kind < 14 ? kind - 7 : 300);
    }
    cases.push_back({"a model's mix", counts});
  }
  for (const Case& c : cases) {
    std::vector<uint32_t> first{0};
    std::vector<uint32_t> expected;
    for (uint32_t row = 0; row < c.counts.size(); ++row) {
      // Running sums, one entry more than there are rows. Counts {0, 0, 3, 1} give first = {0, 0,
      // 0, 3, 4} and expected = {2, 2, 2, 3}: rows 0, 1 and 2 all start at 0, yet occurrence 0
      // belongs to row 2, the last of them.
      first.push_back(first.back() + c.counts[row]);
      expected.insert(expected.end(), c.counts[row], row);
    }
    const uint32_t rows = static_cast<uint32_t>(c.counts.size());
    for (const unsigned threads : {1u, 3u}) {
      const OccurrenceRows index(first.data(), rows, threads);
      uint32_t wrong = 0;
      for (uint32_t occurrence = 0; occurrence < expected.size(); ++occurrence) {
        // The short circuit counts mismatches alone, and just the first one is reported, so a
        // broken index does not print thousands of failures.
        if (index.row_of(occurrence, first.data()) != expected[occurrence] && wrong++ == 0) {
          ADD_FAILURE() << c.what << " on " << threads << " threads: occurrence " << occurrence << " in row "
                        << index.row_of(occurrence, first.data()) << ", not " << expected[occurrence];
        }
      }
    }
  }
}

}  // namespace
}  // namespace p21dedup::merging
