// The small types that pack what merging knows of each row, and the rule
// of which rows may merge.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <thread>
#include <vector>

#include "merge/merge_rules.h"
#include "merge/packed_fields.h"
#include "merge/row_marks.h"
#include "merge/row_waits.h"
#include "merge/slot_index.h"

namespace p21dedup::merging {
namespace {

// Each row takes a different mix of marks, so a mark that spilled into another or into a
// neighbouring row would show. Row 1 comes in as removed through the constructor's flags. Row 3 is
// rewritten by the shared form but never allowed to merge, and must read so.
TEST(RowMarks, EachMarkStandsAloneAndTheTableGetsPlainRemovalFlagsBack) {
  RowMarks marks(std::vector<uint8_t>{0, 1, 0, 0});
  EXPECT_TRUE(marks.removed(1));
  marks.allow_merging(0);
  marks.allow_merging(2);
  marks.mark_rewritten(2);
  marks.mark_rewritten_shared(3);
  marks.remove(2);
  EXPECT_TRUE(marks.can_merge(0) && !marks.rewritten(0) && !marks.removed(0));
  EXPECT_TRUE(marks.can_merge(2) && marks.rewritten(2) && marks.removed(2));
  EXPECT_TRUE(!marks.can_merge(3) && marks.rewritten(3) && !marks.removed(3));
  // Only removal survives here: rows 0 and 3, which carry other marks, come back as plain 0, and
  // row 2, which carries all three, as 1.
  EXPECT_EQ(marks.give_back(2), (std::vector<uint8_t>{0, 1, 1, 0}));
}

// Row 0 waits for two rows, so the first end_one_wait returns false and the second true. Row 1
// gets a count of zero, which reads as waiting for nothing and not as done. Waiting for ever and
// being done must each exclude the other.
TEST(RowWaits, ACountEndsAtItsLastWaitAndADroppedRowHoldsItsKeptRow) {
  RowWaits waits(4);
  waits.wait_for(0, 2);
  waits.wait_for(1, 0);
  waits.wait_for_ever(2);
  waits.set_done(3);
  EXPECT_TRUE(waits.waits_for_nothing(1));
  EXPECT_TRUE(waits.waits_for_ever(2) && !waits.done(2));
  EXPECT_TRUE(waits.done(3) && !waits.waits_for_ever(3));
  EXPECT_FALSE(waits.end_one_wait(0));
  EXPECT_TRUE(waits.end_one_wait(0));
  // Row 0 as the kept row is the edge case: an index of zero must come back as 0 and must not make
  // row 1 read as done.
  waits.set_kept_for(1, 0);
  EXPECT_EQ(waits.kept_for(1), 0u);
  EXPECT_FALSE(waits.done(1));
  // Ended side by side, the last wait is seen once.
  RowWaits shared(1);
  constexpr uint32_t kWaits = 40000;
  shared.wait_for(0, kWaits);
  std::vector<int> lasts(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Four threads end 10000 waits each, 40000 in all, which matches the count exactly. Each
      // thread adds to its own element of lasts, and the sum is read after the joins, so only the
      // count itself is contended.
      for (uint32_t k = 0; k < kWaits / 4; ++k) lasts[t] += shared.end_one_wait(0) ? 1 : 0;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(lasts[0] + lasts[1] + lasts[2] + lasts[3], 1);
}

// The rule searches the text for the keywords and does not parse it. The bodies that are not kept
// apart include one cut a letter short, a bare tail of the keyword and an empty one, where a
// search could match too early or read past the end.
TEST(MergeRules, TheKeywordsThatKeepARowApart) {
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
  // The largest row, kRowLimit - 1, is where the row's bits come closest to the flag that shares
  // its word. Clearing the flag must leave the row as it was.
  for (const uint32_t row : {0u, 1u, 12345u, static_cast<uint32_t>(kRowLimit - 1)}) {
    for (const bool flag : {false, true}) {
      RowAndFlag packed(row, flag);
      EXPECT_EQ(packed.row(), row);
      EXPECT_EQ(packed.flag(), flag);
      packed.clear_flag();
      EXPECT_EQ(packed.row(), row);
      EXPECT_FALSE(packed.flag());
    }
    const RowOrClass as_row = RowOrClass::row(row), as_class = RowOrClass::of_class(row);
    EXPECT_FALSE(as_row.is_class());
    EXPECT_TRUE(as_class.is_class());
    EXPECT_EQ(as_row.index(), row);
    EXPECT_EQ(as_class.index(), row);
    EXPECT_EQ(RowOrClass::from_bits(as_class.bits()).index(), row);
    // The same index as a row and as a class must differ in bits, or the two could not be told
    // apart once stored.
    EXPECT_NE(as_row.bits(), as_class.bits());
  }
  // A reference written as "#" and its value never has the text id of one
  // written otherwise, whatever the hash of that text.
  for (const int32_t value : {0, 1, -1, INT32_MAX, INT32_MIN}) {
    // The middle hash equals the value's own 32 bits, for -1 that is 0xFFFFFFFF, so the ids can
    // differ only by what marks a text as odd.
    for (const uint64_t hash : {uint64_t{0}, static_cast<uint64_t>(static_cast<uint32_t>(value)), ~uint64_t{0}}) {
      EXPECT_NE(SlotTextId::of_value(value).bits(), SlotTextId::of_odd_text(hash).bits());
      EXPECT_TRUE(SlotTextId::of_odd_text(hash).odd_text());
    }
    EXPECT_FALSE(SlotTextId::of_value(value).odd_text());
  }
  static_assert(sizeof(RowAndFlag) == 4 && sizeof(RowOrClass) == 4, "one word each");
}

}  // namespace
}  // namespace p21dedup::merging

namespace p21dedup::merging {
namespace {

TEST(SlotIndex, ListsTheSlotsOfEachKeyPlainThenOddAndGivesThemUpWhole) {
  struct FakeSlot {
    // The index is handed the slots on each call and can use no other member than this one, so a
    // slot needs nothing more to be listed.
    uint32_t next_or_key = kNone;
  };
  std::vector<FakeSlot> slots(6);
  SlotIndex index(3, 1);
  index.add(slots, 0, 1);
  index.add(slots, 0, 4);
  index.add(slots, 2, 3);
  index.add_odd(0, 5);
  const auto listed = [&](uint32_t key) {
    std::vector<uint32_t> seen;
    index.each(slots, key, [&](uint32_t slot) { seen.push_back(slot); });
    return seen;
  };
  // Slots 1 and 4 were added to key 0 in that order, so 4 comes before 1, and the odd slot 5
  // follows.
  EXPECT_EQ(listed(0), (std::vector<uint32_t>{4, 1, 5})) << "the newest plain slot first, the odd ones last";
  EXPECT_EQ(listed(1), std::vector<uint32_t>{});
  EXPECT_TRUE(index.any_odd());
  // Taking returns just the newest slot, 4, yet slot 1 leaves the key's list with it; the odd
  // slots stay until they are taken themselves.
  EXPECT_EQ(index.take_plain(0), 4u);
  EXPECT_EQ(listed(0), (std::vector<uint32_t>{5}));
  EXPECT_EQ(index.take_odd(0), (std::vector<uint32_t>{5}));
  EXPECT_FALSE(index.any_odd());
  EXPECT_EQ(listed(0), std::vector<uint32_t>{});
  // Key 2 still has its slot: taking from key 0 leaves the other keys alone.
  EXPECT_EQ(listed(2), (std::vector<uint32_t>{3}));
}

}  // namespace
}  // namespace p21dedup::merging
