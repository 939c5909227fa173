#include "platform/bytes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace p21dedup::bytes {
namespace {

TEST(Bytes, CountsEveryMatchWhereverItStands) {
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
    EXPECT_EQ(portable::count_byte(c.text, '#'), c.hashes) << c.what;
#if P21DEDUP_HAVE_SSE2
    EXPECT_EQ(sse2::count_byte(c.text, '#'), c.hashes) << c.what << " (SSE2)";
#endif
  }
}

// The SSE2 forms against the portable ones, whichever the build takes
// (P21DEDUP_SSE2): under the sanitizers too, where a load past the bytes
// given shows.
TEST(Bytes, TheSse2FormsAgreeWithThePortableOnesOnRandomBytes) {
#if !P21DEDUP_HAVE_SSE2
  GTEST_SKIP() << "the target has no SSE2";
#else
  std::mt19937 random(std::random_device{}());
  const char alphabet[] = {'#', '\n', 'a', '\0', '\xFF', '\x80', '\x7F', '\'', '/'};
  for (int k = 0; k < 2000; ++k) {
    const size_t size = 32 + random() % (k % 50 == 0 ? 9000 : 200);
    std::string text(size, ' ');
    for (char& byte : text) byte = alphabet[random() % sizeof alphabet];
    // Views that start anywhere, so that blocks are read unaligned.
    const size_t skip = random() % 17;
    const std::string_view view = std::string_view(text).substr(skip);
    for (const char c : {'#', '\n', '\xFF'}) {
      ASSERT_EQ(sse2::count_byte(view, c), portable::count_byte(view, c)) << "size " << view.size();
    }
    for (size_t at = 0; at + 32 <= view.size(); at += 1 + random() % 7) {
      const char* p = view.data() + at;
      ASSERT_EQ(sse2::equal_mask16(p, '\n'), portable::equal_mask16(p, '\n'));
      ASSERT_EQ(sse2::equal_mask16(p, '\xFF'), portable::equal_mask16(p, '\xFF'));
      ASSERT_EQ(sse2::Block16(p).equal_mask('#'), portable::Block16(p).equal_mask('#'));
      ASSERT_EQ(sse2::any_of_three_mask16(p, '#', '\'', '/'), portable::any_of_three_mask16(p, '#', '\'', '/'));
      ASSERT_EQ(sse2::ascii32(p), portable::ascii32(p));
    }
  }
#endif
}

// The word forms (WebAssembly's) in place of the C library's and of 128-bit
// products, against the plain ones, at every size around the word and
// block lengths: one byte different anywhere, or the byte found anywhere.
TEST(Bytes, TheWordFormsAgreeWithTheLibraryOnes) {
  std::mt19937_64 random(std::random_device{}());
  for (size_t size = 0; size <= 70; ++size) {
    for (int k = 0; k < 200; ++k) {
      std::string a(size + 3, ' ');
      for (char& byte : a) byte = "ab#\n\xFF"[random() % 5];
      std::string b = a;
      const size_t skip = random() % 4;  // unaligned views
      if (size > 0 && k % 2 == 0) b[skip + random() % size] ^= static_cast<char>(1 + random() % 255);
      const std::string_view x = std::string_view(a).substr(skip, size), y = std::string_view(b).substr(skip, size);
      ASSERT_EQ(words::same_bytes(x, y), x == y) << "size " << size;
      ASSERT_FALSE(words::same_bytes(x, y.substr(0, size > 0 ? size - 1 : 0)) && size > 0);
#if P21DEDUP_HAVE_SSE2
      for (const char c : {'#', '\n', '\xFF', 'z'}) {
        ASSERT_EQ(sse2::find_byte(x.data(), size, c), portable::find_byte(x.data(), size, c)) << "size " << size;
      }
#endif
    }
  }
  for (int k = 0; k < 100000; ++k) {
    const uint64_t a = random(), b = k % 10 == 0 ? ~uint64_t{0} : random();
    ASSERT_EQ(words::multiply_fold(a, b), portable::multiply_fold(a, b)) << a << " * " << b;
  }
  EXPECT_EQ(words::multiply_fold(~uint64_t{0}, ~uint64_t{0}), portable::multiply_fold(~uint64_t{0}, ~uint64_t{0}));
}

TEST(Bytes, MasksAndCountsOfWords) {
  const std::string text = "#1=A('x/y');\n..";
  EXPECT_EQ(portable::equal_mask16(text.data(), '#'), 0x0001u);
  EXPECT_EQ(portable::any_of_three_mask16(text.data(), '#', '\'', '/'), 0x0001u | 0x0020u | 0x0080u | 0x0200u);
  EXPECT_TRUE(portable::ascii32("0123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(portable::ascii32("0123456789abcdef0123456789abcde\x80"));
  for (const uint64_t word : {uint64_t{0}, uint64_t{1}, ~uint64_t{0}, uint64_t{0x8000000000000001}, uint64_t{0xF0F0}}) {
    EXPECT_EQ(bit_count(word), static_cast<unsigned>(std::popcount(word))) << word;
  }
  EXPECT_EQ(lowest_bit(0x10), 4u);
  EXPECT_EQ(load_partial_word("ab", 2), uint64_t{'a'} | uint64_t{'b'} << 8);
}

}  // namespace
}  // namespace p21dedup::bytes
