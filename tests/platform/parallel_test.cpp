#include "platform/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace p21dedup {
namespace {

// Every index of the range lies in exactly one chunk, and the chunks follow
// each other in the order of their numbers: the stages put their results
// together chunk after chunk on that ground.
TEST(ForEachChunk, ChunksCoverTheRangeOnceAndInOrder) {
  struct Case {
    size_t count;
    unsigned chunks;
  };
  const Case cases[] = {{0, 1}, {0, 8}, {1, 8}, {5, 8}, {8, 8}, {100, 3}, {1001, 15}, {64, 1}};
  for (const Case c : cases) {
    std::vector<std::atomic<int>> visits(c.count);
    std::vector<std::pair<size_t, size_t>> ranges(c.chunks, {0, 0});
    std::vector<std::atomic<bool>> ran(c.chunks);
    for_each_chunk(c.count, c.chunks, [&](size_t begin, size_t end, unsigned chunk) {
      ASSERT_LT(chunk, c.chunks);
      ranges[chunk] = {begin, end};
      ran[chunk] = true;
      for (size_t i = begin; i < end; ++i) ++visits[i];
    });
    for (size_t i = 0; i < c.count; ++i) EXPECT_EQ(visits[i], 1) << c.count << " in " << c.chunks << ", index " << i;
    size_t next = 0;
    for (unsigned chunk = 0; chunk < c.chunks; ++chunk) {
      if (!ran[chunk]) continue;
      EXPECT_EQ(ranges[chunk].first, next) << c.count << " in " << c.chunks << ", chunk " << chunk;
      next = ranges[chunk].second;
    }
    EXPECT_EQ(next, c.count) << c.count << " in " << c.chunks;
  }
}

// A chunk that fails (out of memory, say) fails the call, once every other
// chunk has finished with the memory it shares; the failure is not lost on
// its thread, which would end the process.
TEST(ForEachChunk, AFailingChunkFailsTheCallOnceTheOthersAreDone) {
  for (const unsigned failing : {0u, 2u, 3u}) {
    std::atomic<int> finished{0};
    try {
      for_each_chunk(100, 4, [&](size_t, size_t, unsigned chunk) {
        if (chunk == failing) throw std::runtime_error("chunk " + std::to_string(chunk));
        ++finished;
      });
      ADD_FAILURE() << "no failure from chunk " << failing;
    } catch (const std::runtime_error& failure) {
      EXPECT_EQ(std::string(failure.what()), "chunk " + std::to_string(failing));
    }
    EXPECT_EQ(finished, 3) << "chunk " << failing << " failing";
  }
}

}  // namespace
}  // namespace p21dedup
