#include "platform/utf8.h"

#include <gtest/gtest.h>

namespace p21dedup {
namespace {

struct Utf8Case {
  const char* what;
  std::string text;
  bool valid;
};

TEST(Utf8, AcceptsExactlyWellFormedText) {
  const Utf8Case cases[] = {
      {"empty", "", true},
      {"ascii longer than a block", "#1=CARTESIAN_POINT('',(0.,0.,0.));", true},
      {"two-byte", "caf\xC3\xA9", true},
      {"three-byte", "\xE2\x82\xAC", true},
      {"four-byte", "\xF0\x9F\x98\x80", true},
      {"highest scalar", "\xF4\x8F\xBF\xBF", true},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "ISO-10303-21;",
       true},
      {"lone continuation", "abc\x80", false},
      {"overlong two-byte", "\xC0\xAF", false},
      {"overlong C1", "\xC1\xBF", false},
      {"overlong three-byte", "\xE0\x80\xAF", false},
      {"overlong four-byte", "\xF0\x80\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"F5 lead", "\xF5\x80\x80\x80", false},
      {"truncated at end", "abcdefgh\xE2\x82", false},
      {"bad continuation", "\xE2\x28\xA1", false},
      {"invalid after ascii block", "0123456789\xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.what;
}

TEST(Utf8, JudgesACharacterWhereverItStandsInLongText) {
  // ASCII is passed over in blocks: a character at any place in or
  // between blocks, or at the very end, is looked at all the same.
  const struct {
    std::string piece;
    bool valid;
  } pieces[] = {{"\xC3\xA9", true}, {"\xF0\x9F\x98\x80", true}, {"\x80", false},
                {"\xC3", false},    {"\xED\xA0\x80", false},    {"\xFF", false}};
  for (const auto& p : pieces) {
    for (size_t at = 0; at + p.piece.size() <= 100; ++at) {
      std::string text(100, 'a');
      text.replace(at, p.piece.size(), p.piece);
      ASSERT_EQ(is_valid_utf8(text), p.valid) << "piece of " << p.piece.size() << " at " << at;
    }
  }
}

TEST(Utf8, ChunksCheckedSideBySideAgreeWithOneCheck) {
  // Characters of every length, and broken ones, right at the places where
  // the text is cut into chunks (at a quarter, a half, three quarters).
  std::string base(size_t{4} << 20, 'a');
  const std::string pieces[] = {"\xC3\xA9",     "\xE2\x82\xAC", "\xF0\x9F\x98\x80",    "\x80", "\xC3", "\xE2\x82",
                                "\xF0\x9F\x98", "\xED\xA0\x80", "\x80\x80\x80\x80\x80"};
  for (const std::string& piece : pieces) {
    for (const size_t cut : {base.size() / 4, base.size() / 2, base.size() * 3 / 4}) {
      for (size_t shift = 0; shift < 6; ++shift) {
        std::string text = base;
        text.replace(cut - 3 + shift, piece.size(), piece);
        ASSERT_EQ(is_valid_utf8(text, 4), is_valid_utf8(text))
            << "piece of " << piece.size() << " at " << cut << "+" << shift;
      }
    }
  }
}

}  // namespace
}  // namespace p21dedup
