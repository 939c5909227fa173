#include "exchange_file/lexical_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace p21dedup {
namespace {

TEST(LexicalScan, SkipsStringsAndComments) {
  const struct {
    std::string text;
    size_t start, end;
  } cases[] = {
      {"'abc'x", 0, 5},   {"''x", 0, 2},      {"'it''s'x", 0, 7}, {"''''x", 0, 4},
      {"'open", 0, 5},    {"/* c */x", 0, 7}, {"/*/x", 0, 4},  // the "*" of "/*" does not close it
      {"/* ' */x", 0, 7},                                      // an apostrophe in a comment starts nothing
      {"'/*'x", 0, 4},                                         // a comment opener in a string starts nothing
      {"/* open", 0, 7},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(opens_string_or_comment(c.text, c.start)) << c.text;
    EXPECT_EQ(skip_string_or_comment(c.text, c.start), c.end) << c.text;
  }
  EXPECT_FALSE(opens_string_or_comment("/", 0));
  EXPECT_FALSE(opens_string_or_comment("/x", 0));
}

// The wide scan against the plain one: every length around the width of a
// block, every start, the bytes found anywhere or nowhere.
TEST(LexicalScan, FindsTheFirstOfThreeBytesAsAPlainSearchDoes) {
  std::mt19937 random(7);
  for (size_t size = 0; size <= 50; ++size) {
    for (int trial = 0; trial < 20; ++trial) {
      std::string text(size, 'x');
      const int found = size == 0 ? 0 : static_cast<int>(random() % 4);
      for (int k = 0; k < found; ++k) text[random() % size] = "#'/"[random() % 3];
      for (size_t from = 0; from <= size; ++from) {
        const size_t plain = std::string_view(text).find_first_of("#'/", from);
        EXPECT_EQ(find_first_of_three(text, from, '#', '\'', '/'), plain == std::string_view::npos ? size : plain)
            << text << " from " << from;
      }
    }
  }
}

TEST(LexicalScan, FindsTheFirstCharacterOutside) {
  const struct {
    std::string text;
    size_t position;
  } cases[] = {
      {"#1=A;", 2},
      {"'a=b'#1=A;", 7},
      {"/* x=1 */#1=A;", 11},
      {"'a=b", std::string_view::npos},
      {"/* = */", std::string_view::npos},
      {"a/b=c", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(find_outside(c.text, '='), c.position) << c.text;
}

}  // namespace
}  // namespace p21dedup
