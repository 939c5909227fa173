// The reference rule as merging reads it: which "#" forms are references,
// and their values, against a table of cases and against the literal
// reading of the rule that the literal merge uses.
#include "exchange_file/references.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "merge/literal_merge.h"

namespace p21dedup {
namespace {

using ::p21dedup::testing::literal_rewrite;

// Up to `longest` bytes, each drawn from `alphabet`.
std::string random_body(std::mt19937_64& random, size_t longest, std::string_view alphabet) {
  std::string body(random() % (longest + 1), 'x');
  for (char& c : body) c = alphabet[random() % alphabet.size()];
  return body;
}

// Every reference's text and value, in order.
std::vector<std::pair<std::string, int32_t>> references_in(const std::string& body) {
  std::vector<std::pair<std::string, int32_t>> found;
  ReferenceScanner references(body);
  for (auto ref = references.next(0); ref; ref = references.next(ref->end)) {
    found.emplace_back(body.substr(ref->begin, ref->end - ref->begin), ref->value);
  }
  return found;
}

// Each reference whose value is dup_id becomes "#" and keep_id, through
// the scanner.
std::string rewritten_by_scanner(const std::string& body, int32_t dup_id, int32_t keep_id) {
  std::string out;
  size_t from = 0;
  ReferenceScanner references(body);
  for (auto ref = references.next(0); ref; ref = references.next(ref->end)) {
    out += body.substr(from, ref->begin - from);
    if (ref->value == dup_id) {
      append_reference(out, keep_id);
    } else {
      out += body.substr(ref->begin, ref->end - ref->begin);
    }
    from = ref->end;
  }
  return out + body.substr(from);
}

TEST(References, FollowTheReferenceRule) {
  const struct {
    std::string body;
    std::vector<std::pair<std::string, int32_t>> references;
  } cases[] = {
      {"A(#1,#2)", {{"#1", 1}, {"#2", 2}}},
      {"A(#-5,#007,#-0)", {{"#-5", -5}, {"#007", 7}, {"#-0", 0}}},
      {"A('#1',/*#2*/,#3)", {{"#3", 3}}},
      {"A(#4=B(#5))", {{"#5", 5}}},
      {"A(#4 \t=1,#6 ,#7", {{"#6", 6}, {"#7", 7}}},
      {"A(#2147483647,#2147483648,#-2147483648,#-2147483649)",
       {{"#2147483647", 2147483647}, {"#-2147483648", INT32_MIN}}},
      {"A(#,#-,#--1,##8)", {{"#8", 8}}},
      {"A('it''s #1',#9)", {{"#9", 9}}},
      {"A(#00000000000000000001)", {{"#00000000000000000001", 1}}},
      // Digits are read eight at a time where eight bytes are left: runs
      // of every length up to and past eight, at the end of the text and
      // not, ended by the bytes just outside '0'..'9' and by non-ASCII.
      {"#12345678", {{"#12345678", 12345678}}},
      {"#1234567", {{"#1234567", 1234567}}},
      {"(#12345678)", {{"#12345678", 12345678}}},
      {"(#123456789,#1234567890)", {{"#123456789", 123456789}, {"#1234567890", 1234567890}}},
      {"(#0000000042,#00000000)", {{"#0000000042", 42}, {"#00000000", 0}}},
      {"(#1/#2:#3\xC3\xA9#4\x80)", {{"#1", 1}, {"#2", 2}, {"#3", 3}, {"#4", 4}}},
      {"#9", {{"#9", 9}}},
      {"(#21474836470)", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(references_in(c.body), c.references) << c.body;
}

// Random bodies made of the pieces the rule turns on, rewritten through
// the scanner and through the literal reading, which must agree.
TEST(References, ScannerAgreesWithTheLiteralReadingOnRandomBodies) {
  const char* const pieces[] = {"#",          "-",          "0",  "7",  "12", "99999999", "123456789", "2147483647",
                                "2147483648", "0000000042", "'",  "''", "/*", "*/",       "/",         "*",
                                "=",          " ",          "\t", ",",  "(",  "A",        "\xC3\xA9"};
  const int32_t ids[] = {0, 7, 12, 42, 99999999, 123456789, 2147483647, -7};
  const uint64_t first_seed = std::random_device{}();
  for (uint64_t seed = first_seed; seed < first_seed + 20000; ++seed) {
    std::mt19937_64 random(seed);
    std::string body;
    // Up to a few windows of sixty-four bytes long, so that the scanner
    // crosses from one to the next.
    for (size_t n = random() % 48; n > 0; --n) body += pieces[random() % std::size(pieces)];
    const int32_t dup_id = ids[random() % std::size(ids)];
    ASSERT_EQ(rewritten_by_scanner(body, dup_id, 5), literal_rewrite(body, dup_id, 5))
        << "body " << body << ", id " << dup_id << ", seed " << seed;
  }
}

// The end of a reference found from its "#" alone is where the scanner
// ends it, whatever follows: digits past what fits, "=", a string.
TEST(References, TheEndOfAReferenceIsWhereTheScannerEndsIt) {
  const uint64_t first_seed = std::random_device{}();
  for (uint64_t seed = first_seed; seed < first_seed + 2000; ++seed) {
    std::mt19937_64 random(seed);
    const std::string body = random_body(random, 120, "#-0123456789'=,x");
    ReferenceScanner scanner(body);
    for (auto ref = scanner.next(0); ref; ref = scanner.next(ref->end)) {
      ASSERT_EQ(reference_end(body, ref->begin), ref->end) << "body " << body << " at " << ref->begin;
    }
  }
}

// A scanner asked again and again, from positions that jump ahead by any
// amount (past its window too), then from positions in any order, finds
// what a fresh scanner finds from each.
TEST(References, AScannerKeptAcrossCallsFindsWhatAFreshOneFinds) {
  const uint64_t first_seed = std::random_device{}();
  for (uint64_t seed = first_seed; seed < first_seed + 2000; ++seed) {
    std::mt19937_64 random(seed);
    const std::string body = random_body(random, 299, "#1#2'/*x= ");
    ReferenceScanner kept(body);
    std::vector<size_t> positions;
    for (size_t from = 0; from <= body.size(); from += random() % 80) positions.push_back(from);
    for (int k = 0; k < 20; ++k) positions.push_back(random() % (body.size() + 1));
    for (const size_t from : positions) {
      const auto found = kept.next(from);
      const auto fresh = ReferenceScanner(body).next(from);
      ASSERT_EQ(found.has_value(), fresh.has_value()) << "seed " << seed << " from " << from;
      if (!found) continue;
      ASSERT_EQ(found->begin, fresh->begin) << "seed " << seed;
      ASSERT_EQ(found->end, fresh->end) << "seed " << seed;
      ASSERT_EQ(found->value, fresh->value) << "seed " << seed;
    }
  }
}

TEST(References, LiteralRewriteAgreesWithTheScannerOnTheFormsThatMatter) {
  const std::string body = "X(#2,#02,#-0,#2 ,#2=,'#2',/*#2*/,#12,#2";
  EXPECT_EQ(rewritten_by_scanner(body, 2, 7), literal_rewrite(body, 2, 7));
  EXPECT_EQ(rewritten_by_scanner(body, 2, 7), "X(#7,#7,#-0,#7 ,#2=,'#2',/*#2*/,#12,#7");
}

}  // namespace
}  // namespace p21dedup
