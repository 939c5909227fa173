#include "exchange_file/lexical_scan.h"

#include <gtest/gtest.h>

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
