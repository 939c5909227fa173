// The table of bodies on its own, against a plain map of what it should
// hold: growth, erasing (the holes closed without tombstones, across the
// end of the array too), emptying for reuse, and collisions, which only
// the caller's equality tells apart.
#include "merge/body_table.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace p21dedup::merging {
namespace {

// Bodies are numbers; the hash of body b is given by the test, so that
// many bodies share a hash, or its home bucket, on purpose.
struct Model {
  std::map<uint32_t, uint32_t> hash_of;  // reference -> hash, for every entry held
};

void expect_holds_exactly(const BodyTable& table, const Model& model, uint64_t seed) {
  ASSERT_EQ(table.size(), model.hash_of.size()) << "seed " << seed;
  for (const auto& [reference, hash] : model.hash_of) {
    const BodyTable::Bucket bucket = table.find(hash, [&](uint32_t r) { return r == reference; });
    ASSERT_EQ(bucket.reference, reference) << "seed " << seed;
    ASSERT_EQ(table.bucket_of(reference, hash), bucket.index) << "seed " << seed;
  }
  ASSERT_LE(table.size() * 10, table.capacity() * 7) << "more than 70 per cent full, seed " << seed;
}

TEST(BodyTable, HoldsWhatAMapHoldsThroughGrowthErasingAndCollisions) {
  const uint64_t first_seed = std::random_device{}();
  for (uint64_t seed = first_seed; seed < first_seed + 300; ++seed) {
    std::mt19937_64 random(seed);
    // Few hashes, some differing only in their upper bits (one home bucket,
    // told apart by the hash kept in the entry), and the home buckets near
    // the end of the array, so that probe runs are long and wrap around.
    const uint32_t hashes[] = {15, 14, 31, 0xFFFF000Fu, 0x0001000Fu, 7, 0x80000003u};
    // Half of the tables grow in room set aside at the start.
    BodyTable table(random() % 40, random() % 2 == 0 ? 0 : 400);
    Model model;
    uint32_t next_reference = 0;
    for (int step = 0; step < 400; ++step) {
      if (random() % 100 == 0) {
        // Emptied for another use, smaller or larger, keeping its memory.
        table.reset(random() % 60);
        model.hash_of.clear();
      } else if (model.hash_of.empty() || random() % 3 != 0) {
        const uint32_t reference = next_reference++;
        const uint32_t hash = hashes[random() % std::size(hashes)];
        table.make_room();
        const BodyTable::Bucket bucket = table.find(hash, [&](uint32_t r) { return r == reference; });
        ASSERT_EQ(bucket.reference, BodyTable::kNoReference) << "seed " << seed;
        table.insert_at(bucket.index, hash, reference);
        model.hash_of[reference] = hash;
      } else {
        auto victim = model.hash_of.begin();
        std::advance(victim, static_cast<long>(random() % model.hash_of.size()));
        table.erase_at(table.bucket_of(victim->first, victim->second));
        model.hash_of.erase(victim);
      }
      expect_holds_exactly(table, model, seed);
    }
  }
}

TEST(BodyTable, EqualityDecidesBetweenEntriesOfOneHash) {
  BodyTable table;
  const uint32_t hash = 0x12340042u;
  for (uint32_t reference = 0; reference < 50; ++reference) {
    table.make_room();
    const BodyTable::Bucket bucket = table.find(hash, [](uint32_t) { return false; });
    table.insert_at(bucket.index, hash, reference);
  }
  EXPECT_GE(table.capacity(), 64u) << "the table grew";
  const BodyTable::Bucket found = table.find(hash, [](uint32_t r) { return r == 37; });
  EXPECT_EQ(found.reference, 37u);
  table.replace_at(found.index, 99);
  EXPECT_EQ(table.reference_at(found.index), 99u);
  EXPECT_EQ(table.find(hash, [](uint32_t r) { return r == 37; }).reference, BodyTable::kNoReference);
  // An entry whose hash differs is never offered, though its home bucket
  // is the same.
  EXPECT_EQ(table.find(hash ^ (1u << 30), [](uint32_t) { return true; }).reference, BodyTable::kNoReference);
}

}  // namespace
}  // namespace p21dedup::merging
