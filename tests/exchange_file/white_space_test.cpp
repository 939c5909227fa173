#include "exchange_file/white_space.h"

#include <gtest/gtest.h>

namespace p21dedup {
namespace {

TEST(Trim, RemovesExactlyTheWhiteSpaceSet) {
  const struct {
    std::string text, trimmed;
  } cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"  a b  ", "a b"},
      {"\xC2\x85x\xC2\xA0", "x"},                      // U+0085, U+00A0
      {"\xE1\x9A\x80x\xE3\x80\x80", "x"},              // U+1680, U+3000
      {"\xE2\x80\x80\xE2\x80\x8Ax\xE2\x80\xA8", "x"},  // U+2000, U+200A, U+2028
      {"\xE2\x80\xA9x\xE2\x80\xAF\xE2\x81\x9F", "x"},  // U+2029, U+202F, U+205F
      // Not White_Space: zero width space U+200B, byte-order mark, U+180E.
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},
      {"\xEF\xBB\xBFx ", "\xEF\xBB\xBFx"},
      {"x\xE1\xA0\x8E", "x\xE1\xA0\x8E"},
      // A character that ends in the same byte as a space is left alone.
      {"x\xC3\xA0", "x\xC3\xA0"},
      {"x\xE2\x82\x80", "x\xE2\x82\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.text), c.trimmed) << c.text;
}

}  // namespace
}  // namespace p21dedup
