// The stored form of a body: every head of the list is coded and comes back
// as written, every other body comes back as written too, and nothing
// stored starts with a byte that reads as STEP syntax.
#include "exchange_file/name_codes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "merge/merge_rules.h"

namespace p21dedup {
namespace {

// The stored form written as parsing writes it: over the text of the
// statement, one byte before the body (its "=").
std::string stored_in_place(const std::string& body) {
  std::string statement = "=" + body;
  const size_t size = store_body(statement.data(), std::string_view(statement).substr(1));
  return statement.substr(0, size);
}

TEST(NameCodes, EveryNameOfTheListIsOneByteAndComesBack) {
  std::set<unsigned char> codes;
  for (const std::string_view name : kCommonEntityNames) {
    const std::string text(name);
    const struct {
      std::string body;
      std::string head;
    } cases[] = {
        {text + "('',#1,(0.,1.))", text + "('',"},
        {text + "('',", text + "('',"},
        {text + "((#1,#2))", text + "("},
        {text + "('a',#1)", text + "("},
        {text + "('''',#1)", text + "("},  // a label of one apostrophe
        {text + "('')", text + "("},
        {text + "(", text + "("},
    };
    for (const auto& c : cases) {
      for (const std::string& stored : {stored_body(c.body), stored_in_place(c.body)}) {
        ASSERT_EQ(stored.size(), c.body.size() - c.head.size() + 1) << c.body;
        EXPECT_TRUE(name_codes::is_code(static_cast<unsigned char>(stored[0]))) << c.body;
        EXPECT_EQ(body_text(stored).head, c.head) << c.body;
        EXPECT_EQ(decoded_body(stored), c.body);
        codes.insert(static_cast<unsigned char>(stored[0]));
      }
    }
  }
  EXPECT_EQ(codes.size(), 2 * kCommonEntityNames.size()) << "each head a code of its own";
  EXPECT_EQ(codes.count(name_codes::kEscape), 0u);
}

TEST(NameCodes, OtherBodiesAreStoredAsTheyAre) {
  const std::string cases[] = {
      "",
      "LINE",                              // no parameters
      "LINE ('',#1)",                      // a blank before "("
      "LINES('',#1)",                      // a longer name
      "INE('',#1)",                        // a shorter one
      "line('',#1)",                       // not as the format writes names
      "CARTESIAN_POINTS('',(0.,0.,0.))",   // a name of the same length as one of the list
      "CONICAL_SURFACF('',#1,1.,0.1)",     // one byte from a name
      "(LINE('',#1)CIRCLE('',#2,1.))",     // a complex instance
      "PRODUCT_DEFINITION('',$,#1,#2)",    // never coded: such rows never merge
      "SHAPE_REPRESENTATION('',(#5),#7)",  //
      "'LINE('",
      "#5",
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ_ABCDEFGHIJ(1)",  // longer than any name
      "\xC3\xA9(1)",                               // a letter of UTF-8 first
      "\x7F(1)",
  };
  for (const std::string& body : cases) {
    EXPECT_EQ(stored_body(body), body) << body;
    EXPECT_EQ(stored_in_place(body), body) << body;
    EXPECT_EQ(body_text(body).head, "") << body;
  }
}

// Taken without the UTF-8 check, a body may start with a byte that is a
// code: it is stored behind the escape and comes back whole.
TEST(NameCodes, BodiesThatStartWithACodeByteComeBackWhole) {
  for (const int first : {0x80, 0x9F, 0xBF, 0xC0, 0xC1, 0xF5, 0xFE, 0xFF}) {
    for (const std::string& rest : {std::string(), std::string("(1)"), std::string("\x80LINE('',#1)")}) {
      const std::string body = std::string(1, static_cast<char>(first)) + rest;
      for (const std::string& stored : {stored_body(body), stored_in_place(body)}) {
        ASSERT_EQ(stored.size(), body.size() + 1) << first;
        EXPECT_EQ(body_text(stored).head, "") << first;
        EXPECT_EQ(body_text(stored).rest, body) << first;
        EXPECT_EQ(decoded_body(stored), body) << first;
      }
    }
  }
}

// The rule that rows holding these keywords never merge reads the stored
// bodies: no head may hide one.
TEST(NameCodes, NoHeadHoldsAKeywordThatForbidsMerging) {
  for (int code = 0; code < 256; ++code) {
    const std::string_view head = name_codes::kHeads[static_cast<size_t>(code)];
    EXPECT_FALSE(holds_unmergeable_keyword(head)) << head;
  }
}

}  // namespace
}  // namespace p21dedup
