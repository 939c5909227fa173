#include "platform/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace p21dedup {
namespace {

// Every index of the range lies in exactly one part, and the parts follow
// each other in the order of their numbers: the stages put their results
// together part after part on that ground.
TEST(ForEachPart, PartsCoverTheRangeOnceAndInOrder) {
  struct Case {
    size_t count;
    unsigned parts;
  };
  const Case cases[] = {{0, 1}, {0, 8}, {1, 8}, {5, 8}, {8, 8}, {100, 3}, {1001, 15}, {64, 1}};
  for (const Case c : cases) {
    std::vector<std::atomic<int>> visits(c.count);
    std::vector<std::pair<size_t, size_t>> ranges(c.parts, {0, 0});
    std::vector<std::atomic<bool>> ran(c.parts);
    for_each_part(c.count, c.parts, [&](size_t begin, size_t end, unsigned part) {
      ASSERT_LT(part, c.parts);
      ranges[part] = {begin, end};
      ran[part] = true;
      for (size_t i = begin; i < end; ++i) ++visits[i];
    });
    for (size_t i = 0; i < c.count; ++i) EXPECT_EQ(visits[i], 1) << c.count << " in " << c.parts << ", index " << i;
    size_t next = 0;
    for (unsigned part = 0; part < c.parts; ++part) {
      if (!ran[part]) continue;
      EXPECT_EQ(ranges[part].first, next) << c.count << " in " << c.parts << ", part " << part;
      next = ranges[part].second;
    }
    EXPECT_EQ(next, c.count) << c.count << " in " << c.parts;
  }
}

// A part that fails (out of memory, say) fails the call, once every other
// part has finished with the memory it shares; the failure is not lost on
// its thread, which would end the process.
TEST(ForEachPart, AFailingPartFailsTheCallOnceTheOthersAreDone) {
  for (const unsigned failing : {0u, 2u, 3u}) {
    std::atomic<int> finished{0};
    try {
      for_each_part(100, 4, [&](size_t, size_t, unsigned part) {
        if (part == failing) throw std::runtime_error("part " + std::to_string(part));
        ++finished;
      });
      ADD_FAILURE() << "no failure from part " << failing;
    } catch (const std::runtime_error& failure) {
      EXPECT_EQ(std::string(failure.what()), "part " + std::to_string(failing));
    }
    EXPECT_EQ(finished, 3) << "part " << failing << " failing";
  }
}

}  // namespace
}  // namespace p21dedup
