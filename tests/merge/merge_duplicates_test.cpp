#include "merge/merge_duplicates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <utility>

#include "check/conversion_check.h"
#include "merge/literal_merge.h"
#include "merge/merge_seams.h"

namespace p21dedup {
namespace {

using ::p21dedup::testing::literal_merge;
using ::p21dedup::testing::LiteralTable;
using Rows = std::vector<std::pair<int32_t, std::string>>;

// The rows that would be written: live ids with their bodies.
Rows live_rows(const std::vector<int32_t>& ids, const std::vector<std::string>& bodies) {
  Rows rows;
  for (size_t r = 0; r < ids.size(); ++r) {
    if (ids[r] != -1) rows.emplace_back(ids[r], bodies[r]);
  }
  return rows;
}

// The rows that would be written, and the trailer.
using Merged = std::pair<Rows, std::string>;

// `threads` above one cuts the work into chunks of `rows_per_chunk` rows,
// by default one, so that even a small table takes the ways that larger
// ones take on several threads.
Merged merged_with_trailer(const LiteralTable& input, int hash_bits = 64, unsigned threads = 1,
                           size_t rows_per_chunk = 1, merging::ReadAhead read_ahead = merging::kReadAhead) {
  // Merging may rewrite a body in its own bytes: the table gets copies.
  std::vector<std::string> texts = input.bodies;
  EntityTable table;
  table.ids = input.ids;
  for (const auto& body : texts) table.bodies.push_back(body);
  for (const int32_t id : input.ids) table.removed.push_back(id == kRemovedName ? 1 : 0);
  table.trailer = input.trailer;
  // The check reads the bodies as they were: merging rewrites `texts`.
  const std::vector<std::string> original_texts = input.bodies;
  EntityTable before = table;
  for (size_t r = 0; r < original_texts.size(); ++r) before.bodies.set(r, original_texts[r]);
  KeptRows kept_rows;
  merge_duplicates_with_hash_bits(table, hash_bits, threads, threads > 1 ? rows_per_chunk : 16384, &kept_rows,
                                  read_ahead);
  Rows rows;
  for (size_t r = 0; r < table.ids.size(); ++r) {
    if (!table.removed[r]) rows.emplace_back(table.ids[r], std::string(table.bodies[r]));
  }
  // What the merge says it did must hold for what it wrote: a failed
  // check shows in the trailer, which then differs from the literal one.
  SectionedFile no_header;
  const std::string output = render_output(no_header, table).whole();
  const Status checked = checking::check_rows(
      {}, before, kept_rows,
      [&, given = false](std::string& piece) mutable {
        if (!given) piece.append(output);
        return !std::exchange(given, true);
      },
      threads);
  return {rows, table.trailer + (checked.ok() ? "" : " [" + checked.error().description + "]")};
}

Merged literally_merged_with_trailer(LiteralTable input) {
  literal_merge(input);
  return {live_rows(input.ids, input.bodies), input.trailer};
}

Rows merged(const LiteralTable& input, int hash_bits = 64) { return merged_with_trailer(input, hash_bits).first; }
Rows literally_merged(LiteralTable input) { return literally_merged_with_trailer(std::move(input)).first; }

struct MergeCase {
  const char* what;
  struct {
    std::vector<int32_t> ids;
    std::vector<std::string> bodies;
  } rows;
  Rows output;
};

TEST(MergeDuplicates, ExamplesAndEdgeCases) {
  const MergeCase cases[] = {
      {"empty table", {}, {}},
      {"one row", {{1}, {"A;"}}, {{1, "A;"}}},
      {"example 1",
       {{1, 2, 3, 4, 5}, {"A(0.);", "A(0.);", "B(#1);", "B(#2);", "C(#3,#4);"}},
       {{1, "A(0.);"}, {3, "B(#1);"}, {5, "C(#3,#3);"}}},
      {"example 2",
       {{1, 2, 3, 8, 9, 10}, {"G(#9);", "G(#8);", "G(#8);", "Z();", "Z();", "H(#3,#2);"}},
       {{1, "G(#8);"}, {8, "Z();"}, {10, "H(#1,#1);"}}},
      {"three identical rows", {{1, 2, 3, 4}, {"A;", "A;", "A;", "B(#2,#3);"}}, {{1, "A;"}, {4, "B(#1,#1);"}}},
      {"keywords are never merged but rewritten",
       {{1, 2, 3, 4, 5, 6},
        {"P;", "P;", "PRODUCT_DEFINITION('',#2);", "PRODUCT_DEFINITION('',#2);", "X('SHAPE_REPRESENTATION');",
         "X('SHAPE_REPRESENTATION');"}},
       {{1, "P;"},
        {3, "PRODUCT_DEFINITION('',#1);"},
        {4, "PRODUCT_DEFINITION('',#1);"},
        {5, "X('SHAPE_REPRESENTATION');"},
        {6, "X('SHAPE_REPRESENTATION');"}}},
      {"keyword inside a longer name and lower case",
       {{1, 2, 3, 4},
        {"MY_PRODUCT_DEFINITIONS;", "MY_PRODUCT_DEFINITIONS;", "product_definition;", "product_definition;"}},
       {{1, "MY_PRODUCT_DEFINITIONS;"}, {2, "MY_PRODUCT_DEFINITIONS;"}, {3, "product_definition;"}}},
      {"a row read as -1 takes part in nothing", {{-1, 2, 3}, {"A;", "A;", "B(#2);"}}, {{2, "A;"}, {3, "B(#2);"}}},
      {"same id twice", {{5, 5, 6}, {"A;", "A;", "B(#5);"}}, {{5, "A;"}, {6, "B(#5);"}}},
      {"dropped id shared by another row",
       {{1, 2, 2, 3}, {"A;", "A;", "B;", "C(#2);"}},
       {{1, "A;"}, {2, "B;"}, {3, "C(#1);"}}},
      {"self reference after merging",
       {{1, 2, 5, 6}, {"A(#2);", "A(#2);", "A(#5);", "A(#6);"}},
       {{1, "A(#1);"}, {5, "A(#5);"}, {6, "A(#6);"}}},
      {"blank left by normalisation keeps bodies apart", {{1, 2}, {"A ;", "A;"}}, {{1, "A ;"}, {2, "A;"}}},
      {"reference forms",
       {{1, 2, 3}, {"P;", "P;", "X(#2,#2),#2 ,#2\t,#002,#12,#20,'#2,',/*#2,*/,#2=,#2"}},
       {{1, "P;"}, {3, "X(#1,#1),#1 ,#1\t,#1,#12,#20,'#2,',/*#2,*/,#2=,#1"}}},
      {"same id still rewrites noncanonical forms",
       {{2, 2, 3}, {"P;", "P;", "X(#002,#-0,#02)"}},
       {{2, "P;"}, {3, "X(#2,#-0,#2)"}}},
      {"zero and negative ids", {{0, -7, 4}, {"P;", "P;", "X(#-7,#-0,#00)"}}, {{0, "P;"}, {4, "X(#0,#-0,#00)"}}},
      {"cascade",
       {{1, 2, 3, 4, 5, 6, 7}, {"Z();", "Z();", "G(#1);", "G(#2);", "H(#3);", "H(#4);", "T(#5,#6);"}},
       {{1, "Z();"}, {3, "G(#1);"}, {5, "H(#3);"}, {7, "T(#5,#5);"}}},
  };
  for (const auto& c : cases) {
    const LiteralTable input{c.rows.ids, c.rows.bodies, ""};
    EXPECT_EQ(merged(input), c.output) << c.what;
    EXPECT_EQ(literally_merged(input), c.output) << c.what << " (literal merge)";
  }
}

// A rewritten row is compared with one as parsed piece by piece, the
// literal bytes in loads of several at once and the references by their
// digits: with every hash the same, every pair is compared, and rows that
// differ in any one byte of a piece (of every length about the loads), or
// in how a reference is written, must stay apart.
TEST(MergeDuplicates, RewrittenRowsAreComparedByEveryByte) {
  std::vector<LiteralTable> tables;
  for (size_t size = 1; size <= 40; ++size) {
    for (const size_t differs : {size, size_t{0}, size / 2, size - 1}) {
      std::string other(size, 'x');
      if (differs < size) other[differs] = 'y';
      const std::string same(size, 'x');
      // The piece after the reference, the one before it, and the one
      // between two.
      tables.push_back({{1, 3, 2, 4}, {"P;", "P;", "Q(#1,'" + same + "');", "Q(#3,'" + other + "');"}, ""});
      tables.push_back({{1, 3, 2, 4}, {"P;", "P;", "Q" + same + "(#1);", "Q" + other + "(#3);"}, ""});
      tables.push_back({{1, 3, 2, 4}, {"P;", "P;", "Q(#1" + same + "#1);", "Q(#3" + other + "#3);"}, ""});
    }
  }
  // Rows 12345678 and the others are there so that references to them are
  // occurrences; the row as parsed writes them in every form.
  const std::vector<int32_t> named = {7, 12345678, 123456789, 2147483647, -5};
  for (const std::string written :
       {"#7", "#07", "#70", "#12345678", "#012345678", "#123456789", "#1234567", "#2147483647", "#-5", "#-05"}) {
    for (const int32_t value : named) {
      LiteralTable table{
          {1, 3, 2, 4}, {"P;", "P;", "R(#1," + written + ");", "R(#3,#" + std::to_string(value) + ");"}, ""};
      for (const int32_t id : named) {
        table.ids.push_back(id);
        table.bodies.push_back("U" + std::to_string(id) + ";");
      }
      tables.push_back(table);
    }
  }
  for (const LiteralTable& table : tables) {
    EXPECT_EQ(merged(table, 0), literally_merged(table)) << table.bodies[2] << " against " << table.bodies[3];
  }
}

// Bodies of 64 KiB and more are held apart from the others: rewritten in
// their own bytes, or into the store when their text grows, like any body.
TEST(MergeDuplicates, RewritesLongBodies) {
  const std::string long_text = "L('" + std::string(70000, 'x') + "'";
  const struct {
    const char* what;
    LiteralTable input;
    Rows output;
  } cases[] = {
      {"rewritten in its own bytes, then merged",
       {{1, 2, 3, 4}, {"A;", "A;", long_text + ",#2);", long_text + ",#1);"}, ""},
       {{1, "A;"}, {3, long_text + ",#1);"}}},
      {"rewritten into a longer text",
       {{100000, 2, 3}, {"A;", "A;", long_text + ",#2,#2);"}, ""},
       {{100000, "A;"}, {3, long_text + ",#100000,#100000);"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(merged(c.input), c.output) << c.what;
    EXPECT_EQ(literally_merged(c.input), c.output) << c.what << " (literal merge)";
  }
}

TEST(MergeDuplicates, RewritesReferencesInTheTrailer) {
  const struct {
    const char* what;
    LiteralTable input;
    std::string trailer;
  } cases[] = {
      {"a further data section and an anchor section",
       {{1, 2, 3},
        {"A;", "A;", "B(#2);"},
        "ENDSEC;\nDATA;\n#10=C(#2,#3);\n#11=D((#2),'#2');\nENDSEC;\nANCHOR;\n<a>=#2;\n"},
       "ENDSEC;\nDATA;\n#10=C(#1,#3);\n#11=D((#1),'#2');\nENDSEC;\nANCHOR;\n<a>=#1;\n"},
      {"a chain of merges is followed, names are left alone",
       {{1, 2, 3, 4}, {"Z;", "Z;", "G(#1);", "G(#2);"}, "#2=X(#4 ,/*#4*/#2\n);\n#004\n"},
       "#2=X(#3 ,/*#4*/#1\n);\n#3\n"},
      {"ids that repeat", {{5, 5, 6}, {"A;", "A;", "B(#05);"}, "E(#05,#5,#6);\n"}, "E(#5,#5,#6);\n"},
      {"nothing merged, nothing changed", {{1, 2}, {"A;", "B;"}, "#2=X(#002);\n"}, "#2=X(#002);\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(merged_with_trailer(c.input).second, c.trailer) << c.what;
    EXPECT_EQ(literally_merged_with_trailer(c.input).second, c.trailer) << c.what << " (literal merge)";
  }
}

// While merging, the table's ids are given back where they stand in few
// runs of consecutive ids, and written again afterwards: every row's id,
// removed or dropped, comes back as it was, and the merge reads the same
// ids either way.
TEST(MergeDuplicates, GivesTheTableItsIdsBackAsTheyWere) {
  constexpr int32_t kRows = 700;
  const auto numbered = [](int32_t first) {
    std::vector<int32_t> ids;
    for (int32_t row = 0; row < kRows; ++row) ids.push_back(first + row);
    return ids;
  };
  struct Case {
    const char* what;
    std::vector<int32_t> ids;
  };
  std::vector<Case> cases{{"1, 2, 3, ...", numbered(1)}, {"from another number", numbered(-350)}};
  cases.push_back({"consecutive but for one", numbered(1)});
  cases.back().ids[400] = 5000;
  cases.push_back({"rows removed from the start", numbered(1)});
  for (const int32_t row : {0, 9, 10, 699}) cases.back().ids[static_cast<size_t>(row)] = kRemovedName;
  cases.push_back({"falling, too many runs to give back", numbered(1)});
  std::reverse(cases.back().ids.begin(), cases.back().ids.end());
  for (const Case& c : cases) {
    // Groups of seven: a leaf, then rows naming it, identical in every
    // group but for the leaf's id, so that groups merge into the first.
    LiteralTable input{c.ids, {}, ""};
    for (int32_t row = 0; row < kRows; ++row) {
      input.bodies.push_back(row % 7 == 0 ? "Z();"
                                          : "G(#" + std::to_string(c.ids[static_cast<size_t>(row - row % 7)]) + ");");
    }
    const Rows expected = literally_merged(input);
    for (const unsigned threads : {1u, 3u}) {
      std::vector<std::string> texts = input.bodies;
      EntityTable table;
      table.ids = input.ids;
      for (const auto& body : texts) table.bodies.push_back(body);
      for (const int32_t id : input.ids) table.removed.push_back(id == kRemovedName ? 1 : 0);
      merge_duplicates_with_hash_bits(table, 64, threads, 1);
      EXPECT_EQ(table.ids, input.ids) << c.what << " on " << threads << " threads";
      Rows rows;
      for (size_t r = 0; r < table.ids.size(); ++r) {
        if (!table.removed[r]) rows.emplace_back(table.ids[r], std::string(table.bodies[r]));
      }
      EXPECT_EQ(rows, expected) << c.what << " on " << threads << " threads";
    }
  }
}

// Random tables built to hit what breaks shortcuts: few distinct ids, so
// that ids repeat and bodies coincide; -1, 0 and negative ids; references
// in every written form, inside strings, comments and names, and far
// apart; keywords.
LiteralTable random_table(std::mt19937& random) {
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // A tenth of the tables use ids far apart, which the id index holds in
  // its sparse form.
  const bool far_apart = pick(10) == 0;
  const int32_t near_pool[] = {1, 2, 3, 4, 5, 6, 7, 8, 0, -1, -3, 12, 20};
  const int32_t far_pool[] = {1, 2, 70000, 4, 2147483647, -2147483648, 900000, 8, 0, -1, -3000000, 12, 20};
  const int32_t* id_pool = far_apart ? far_pool : near_pool;
  const auto id = [&]() { return id_pool[pick(pick(4) == 0 ? 13 : 8)]; };
  const auto reference = [&]() {
    const int32_t value = id();
    std::string text = "#";
    switch (pick(8)) {
      case 0:
        text += (value < 0 ? "-0" : "0") + std::to_string(value < 0 ? -int64_t{value} : int64_t{value});
        break;
      case 1:
        text += value == 0 ? "-0" : std::to_string(value);
        break;
      default:
        text += std::to_string(value);
    }
    const char* after[] = {"", "", "", " ", "\t", "="};
    return text + after[pick(6)];
  };
  const auto parameter = [&]() -> std::string {
    switch (pick(11)) {
      case 10:
        // Long enough, now and then, that the next reference stands 255
        // bytes and more after the one before it.
        return "'" + std::string(static_cast<size_t>(240 + pick(30)), 'y') + "'";
      case 0:
        return "'" + reference() + ",'";
      case 1:
        return "/*" + reference() + ")*/";
      case 2:
        return "'it''s " + reference() + "'";
      case 3:
        return "0.";
      case 4:
        return "*";
      default:
        return reference();
    }
  };
  const char* names[] = {"A", "B", "G", "Z", "PRODUCT_DEFINITION", "X_SHAPE_REPRESENTATION_Y", "A"};
  // An eighth of the tables are long enough that the table of bodies
  // grows past its first size.
  const int rows = pick(8) == 0 ? 20 + pick(40) : pick(11);
  LiteralTable table;
  // Half the tables give every live row an id of its own (-1 may repeat:
  // those rows are removed), which takes the merge down its other path.
  std::vector<int32_t> unique_ids(id_pool, id_pool + 13);
  for (int32_t extra = 100; unique_ids.size() < static_cast<size_t>(rows); ++extra) unique_ids.push_back(extra * 37);
  std::shuffle(unique_ids.begin(), unique_ids.end(), random);
  const bool unique = pick(2) == 0;
  const bool small_alphabet = pick(3) == 0;
  std::vector<std::string> pool;
  for (int r = 0; r < rows; ++r) {
    table.ids.push_back(unique ? (pick(8) == 0 ? -1 : unique_ids[static_cast<size_t>(r)]) : id());
    if (small_alphabet) {
      // Few, short bodies: rows keep becoming identical as others merge,
      // in any order of rows, as in cascades.
      const char* forms[] = {"Z();", "G(#%);", "G(#%);", "H(#%,#%);"};
      std::string body = forms[pick(4)];
      for (size_t at = body.find('%'); at != std::string::npos; at = body.find('%')) {
        body.replace(at, 1, std::to_string(unique ? unique_ids[static_cast<size_t>(pick(rows))] : id()));
      }
      table.bodies.push_back(body);
      continue;
    }
    if (!pool.empty() && pick(3) == 0) {
      table.bodies.push_back(pool[static_cast<size_t>(pick(static_cast<int>(pool.size())))]);
      continue;
    }
    std::string body = names[pick(pick(5) == 0 ? 7 : 4)];
    body += "(";
    const int count = pick(4);
    for (int p = 0; p < count; ++p) body += (p ? "," : "") + parameter();
    body += pick(6) == 0 ? "" : ");";
    if (pick(10) == 0) body += reference();
    pool.push_back(body);
    table.bodies.push_back(body);
  }
  if (pick(3) == 0) {
    const int count = pick(5);
    for (int p = 0; p < count; ++p) table.trailer += (pick(2) ? "X(" : "#9=(\n") + parameter() + ");\n";
  }
  return table;
}

// Merges `tables` tables from `make` and checks each against the literal
// merge, with hashes whole and colliding, on one thread and on three, and
// with the way of reading ahead the build does not take (prefetches or
// loads: under the sanitizers, a read past the rows shows).
void expect_agreement_on(LiteralTable (*make)(std::mt19937&), uint32_t tables) {
  using merging::ReadAhead;
  const ReadAhead other_way = merging::kReadAhead == ReadAhead::prefetches ? ReadAhead::loads : ReadAhead::prefetches;
  // P21DEDUP_SEED repeats the tables of a failed run.
  const char* const given = std::getenv("P21DEDUP_SEED");
  const uint32_t first_seed = given != nullptr ? static_cast<uint32_t>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
  for (uint32_t k = 0; k < tables; ++k) {
    const uint32_t seed = first_seed + k;
    std::mt19937 random(seed);
    const LiteralTable table = make(random);
    const Merged expected = literally_merged_with_trailer(table);
    ASSERT_EQ(merged_with_trailer(table), expected) << "seed " << seed;
    ASSERT_EQ(merged_with_trailer(table, 1), expected) << "seed " << seed << " with colliding hashes";
    // Tables whose ids are unique merge level by level on three threads;
    // threads are costly to start, so a share of the tables is enough.
    if (k % 8 == 0) {
      ASSERT_EQ(merged_with_trailer(table, 64, 3), expected) << "seed " << seed << " on three threads";
    }
    if (k % 8 == 4) {
      ASSERT_EQ(merged_with_trailer(table, 2, 3), expected) << "seed " << seed << " on three threads, colliding hashes";
    }
    if (k % 4 == 2) {
      ASSERT_EQ(merged_with_trailer(table, 64, 1, 1, other_way), expected)
          << "seed " << seed << " read ahead the other way";
    }
    if (k % 16 == 6) {
      ASSERT_EQ(merged_with_trailer(table, 2, 3, 1, other_way), expected)
          << "seed " << seed << " on three threads, read ahead the other way";
    }
  }
}

TEST(MergeDuplicates, AgreesWithTheLiteralMergeOnRandomTables) { expect_agreement_on(random_table, 30000); }

// Tables as most exporters write them: ids that rise from row to row, and an
// instance before the instances it names (mostly), which the one-by-one merge
// takes in an order of its own. Few forms, so that rows keep becoming identical
// as the rows they name merge; noncanonical forms of references and keywords
// now and then.
LiteralTable parents_first_table(std::mt19937& random) {
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const int rows = 1 + (pick(4) == 0 ? pick(80) : pick(30));
  LiteralTable table;
  int32_t id = pick(5) - 2;
  for (int r = 0; r < rows; ++r) {
    table.ids.push_back(id);
    id += 1 + (pick(4) == 0 ? pick(70) : 0);
  }
  const auto named = [&](int row) {
    const int target = pick(5) == 0 || row + 1 == rows ? pick(rows) : row + 1 + pick(rows - row - 1);
    const int32_t value = table.ids[static_cast<size_t>(target)];
    return "#" + std::string(pick(20) == 0 && value >= 0 ? "0" : "") + std::to_string(value);
  };
  const char* forms[] = {"Z();",    "Y();",    "G(%);",       "G(%);",
                         "H(%,%);", "H(%,%);", "K((%,%,%));", "PRODUCT_DEFINITION(%);"};
  for (int r = 0; r < rows; ++r) {
    std::string body = forms[pick(pick(10) == 0 ? 8 : 7)];
    for (size_t at = body.find('%'); at != std::string::npos; at = body.find('%')) body.replace(at, 1, named(r));
    table.bodies.push_back(body);
  }
  if (pick(4) == 0) table.trailer = "#7=X(" + named(0) + ");\n";
  return table;
}

TEST(MergeDuplicates, AgreesWithTheLiteralMergeOnTablesWrittenParentsFirst) {
  expect_agreement_on(parents_first_table, 4000);
}

// A graph as deep as it is long: `depth` levels of `width` rows, every
// `wide_every` levels one of `wide` rows. Row j of a level names row 3j
// of the level below (the copy of its own number where that has two), so
// that copies at the bottom, identical, make the copies above identical
// level after level, and a wide level's rows fall into three groups. The
// rows stand in the file in shuffled order, so that a level's rows reach
// in-degree zero in no order, and the first of a group is no first to come.
LiteralTable deep_table(int depth, int width, int wide_every, int wide) {
  std::vector<std::vector<std::string>> levels;
  for (int level = 0; level < depth; ++level) {
    const int rows = wide_every > 0 && level % wide_every == wide_every / 2 ? wide : width;
    std::vector<std::string> bodies;
    for (int j = 0; j < rows; ++j) bodies.push_back(std::to_string(level) + "," + std::to_string(j));
    levels.push_back(std::move(bodies));
  }
  std::vector<size_t> positions;
  for (const auto& level : levels) {
    for (size_t j = 0; j < level.size(); ++j) positions.push_back(positions.size());
  }
  std::mt19937 random(7);
  std::shuffle(positions.begin(), positions.end(), random);
  LiteralTable table;
  table.ids.resize(positions.size());
  table.bodies.resize(positions.size());
  size_t next = 0;
  std::vector<int32_t> ids_below;
  for (size_t level = 0; level < levels.size(); ++level) {
    const size_t rows = levels[level].size();
    std::vector<int32_t> ids;
    for (size_t j = 0; j < rows; ++j) {
      const size_t at = positions[next++];
      const int32_t id = static_cast<int32_t>(at) + 1;
      ids.push_back(id);
      table.ids[at] = id;
      table.bodies[at] = level == 0 ? "L(0.);"
                                    : "N(#" + std::to_string(ids_below[3 * j % ids_below.size()]) + "," +
                                          std::to_string(rows > 2 ? j % 3 : 0) + ");";
    }
    ids_below = std::move(ids);
  }
  return table;
}

TEST(MergeDuplicates, DeepGraphsMergeOnThreadsAsOnOne) {
  // On three threads these go through thousands of levels of a few rows,
  // listed, and now and then one too wide to list. In chunks of a row each
  // level is shared out among the threads; in chunks of a third of the
  // table, as the tool cuts a large one, a small level is grouped on one.
  struct DeepCase {
    const char* what;
    int depth, width, wide_every, wide;
    size_t kept;  // a row a level, three groups a wide level
  };
  const DeepCase cases[] = {
      {"a chain", 3000, 1, 0, 0, 3000},
      {"two identical chains", 2000, 2, 0, 0, 2000},
      {"two identical chains, widening now and then", 2000, 2, 600, 48, 2000 + 3 * 2},
      {"a chain of wide levels", 300, 48, 0, 0, 1 + 299 * 3},
  };
  for (const DeepCase& c : cases) {
    const LiteralTable table = deep_table(c.depth, c.width, c.wide_every, c.wide);
    const Merged one = merged_with_trailer(table);
    EXPECT_EQ(one.first.size(), c.kept) << c.what;
    EXPECT_EQ(merged_with_trailer(table, 2), one) << c.what << " on one thread, colliding hashes";
    EXPECT_EQ(merged_with_trailer(table, 64, 3), one) << c.what;
    EXPECT_EQ(merged_with_trailer(table, 2, 3), one) << c.what << ", colliding hashes";
    const size_t third = table.ids.size() / 3;
    EXPECT_EQ(merged_with_trailer(table, 64, 3, third), one) << c.what << " in chunks of a third";
    EXPECT_EQ(merged_with_trailer(table, 2, 3, third), one) << c.what << " in chunks of a third, colliding hashes";
  }
}

TEST(MergeDuplicates, OrdersThatCostMoreThanTheySpareChangeNothing) {
  // Parents first, each naming one of many identical rows, the first
  // parent the last of them: met in that order, each new first one of the
  // identical rows takes over the references gathered so far, until the
  // merge falls back to the order of the file.
  constexpr int32_t kCopies = 2000;
  // A first row of its own, so that the order stands half way through a
  // parent when the merge falls back.
  LiteralTable descending{{0}, {"S();"}, ""};
  Rows parents_and_first_copy{{0, "S();"}};
  for (int32_t p = 0; p < kCopies; ++p) {
    descending.ids.push_back(p + 1);
    descending.bodies.push_back("P(" + std::to_string(p) + ".,#" + std::to_string(2 * kCopies - p) + ");");
    parents_and_first_copy.emplace_back(p + 1, "P(" + std::to_string(p) + ".,#" + std::to_string(kCopies + 1) + ");");
  }
  for (int32_t l = 0; l < kCopies; ++l) {
    descending.ids.push_back(kCopies + l + 1);
    descending.bodies.push_back("L(0.);");
  }
  parents_and_first_copy.emplace_back(kCopies + 1, "L(0.);");
  // Two identical chains, each row naming the next, far longer than the
  // order follows a path: the second chain merges into the first whole.
  constexpr int32_t kLength = 6000;
  LiteralTable chains;
  Rows first_chain;
  for (int32_t c = 0; c < 2; ++c) {
    for (int32_t r = 0; r < kLength; ++r) {
      const int32_t id = c * kLength + r + 1;
      chains.ids.push_back(id);
      chains.bodies.push_back(r + 1 < kLength ? "C(#" + std::to_string(id + 1) + ");" : "E();");
      if (c == 0) first_chain.emplace_back(id, chains.bodies.back());
    }
  }
  EXPECT_EQ(merged(descending), parents_and_first_copy);
  EXPECT_EQ(merged(chains), first_chain);
}

}  // namespace
}  // namespace p21dedup
