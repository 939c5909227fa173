#include "platform/byte_count.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace p21dedup {
namespace {

TEST(ByteCount, CountsEveryMatchWhereverItStands) {
  struct Case {
    const char* what;
    std::string text;
    size_t hashes;
  };
  const Case cases[] = {
      {"empty", "", 0},
      {"none", "CARTESIAN_POINT('',(0.,0.,0.));", 0},
      {"shorter than a block", "(#1,#2)", 2},
      {"first and last byte of a block", "#23456789012345#", 2},
      {"in the tail after a block", "0123456789abcdef#x#", 2},
      // Every byte a match, past the 255 blocks a lane counts before the
      // lanes are added up: a lane that wrapped would lose 256.
      {"every byte, past 255 blocks", std::string(255 * 16 + 17, '#'), 255 * 16 + 17},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(count_byte(c.text, '#'), c.hashes) << c.what;
    EXPECT_EQ(count_byte_plainly(c.text, '#'), c.hashes) << c.what;
  }
}

TEST(ByteCount, AgreesWithCountingOneByOneOnRandomTexts) {
  std::mt19937 random(std::random_device{}());
  const char alphabet[] = {'#', '\n', 'a', '\0', '\xFF', '#'};
  for (int k = 0; k < 2000; ++k) {
    const size_t size = random() % (k % 50 == 0 ? 9000 : 200);
    std::string text(size, ' ');
    for (char& byte : text) byte = alphabet[random() % sizeof alphabet];
    // Views that start and end anywhere, so that blocks are read unaligned.
    const size_t skip = size == 0 ? 0 : random() % std::min<size_t>(size, 17);
    const std::string_view view = std::string_view(text).substr(skip);
    for (const char c : {'#', '\n', '\xFF'}) {
      ASSERT_EQ(count_byte(view, c), count_byte_plainly(view, c)) << "size " << view.size();
    }
  }
}

}  // namespace
}  // namespace p21dedup
