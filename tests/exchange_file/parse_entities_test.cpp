#include <gtest/gtest.h>

#include "exchange_file/exchange_file.h"
#include "exchange_file/lexical_scan.h"
#include "support/table_texts.h"

namespace p21dedup {
namespace {

// In the cases below "_" stands for one blank, so that blanks can be seen.
std::string blanks(std::string text) {
  for (char& c : text) {
    if (c == '_') c = ' ';
  }
  return text;
}

// The parameter is a copy, so normalise_body gets a writable buffer of its own, and its result is
// made into a new string before that buffer goes.
std::string normalised(std::string text) { return std::string(normalise_body(text.data(), text.size())); }

// The "#" may be left out, one sign at most may follow it, and blanks may stand around the name
// but not within it. Leading zeros do not count towards the range, so twenty zeros and a 1 give 1,
// while 2147483648 is one past int32_t and gives no id.
TEST(ParseEntityId, ReadsTheIdentifierSyntax) {
  const struct {
    std::string text;
    std::optional<int32_t> id;
  } cases[] = {
      {"#10", 10},
      {" #10 ", 10},
      {"10", 10},
      {"#007", 7},
      {"#+12", 12},
      {"+12", 12},
      {"#-5", -5},
      {"#-0", 0},
      {"#-1", -1},
      {"#2147483647", 2147483647},
      {"#-2147483648", INT32_MIN},
      {"#000000000000000000001", 1},
      {"\t#3\xE3\x80\x80", 3},
      // Comments are cut out before the name is read.
      {"/* part */#4", 4},
      {"#5 /* = */", 5},
      // Outside the syntax.
      {"", std::nullopt},
      {"#", std::nullopt},
      {"# 12", std::nullopt},
      {"##12", std::nullopt},
      {"-", std::nullopt},
      {"#+", std::nullopt},
      {"#--1", std::nullopt},
      {"#+-1", std::nullopt},
      {"#12a", std::nullopt},
      {"#1 2", std::nullopt},
      {"#2147483648", std::nullopt},
      {"#-2147483649", std::nullopt},
      {"#99999999999999999999", std::nullopt},
      {"FILE_NAME('x'", std::nullopt},
      {"'#1'", std::nullopt},
  };
  // The optionals are compared whole, so an id of 0 ("#-0") is told from no id at all.
  for (const auto& c : cases) EXPECT_EQ(parse_entity_id(c.text), c.id) << c.text;
}

// Each rule takes at most one blank at a place: "(__1." keeps one of its two. "(__)" loses both,
// one for following "(" and one for standing before ")". A blank before "(" or before ";" stays,
// and a tab is not a blank here.
TEST(NormaliseBody, AppliesTheFourRulesOnceEachOutsideStringsAndComments) {
  const struct {
    std::string text, body;
  } cases[] = {
      {"_POINT_(_'A'_,_(_0._,_1._,_2._)_)_;", "POINT_('A',(0.,1.,2.))_;"},
      {"FOO((__1.,2.__));", "FOO((_1.,2._));"},
      {"_BAR_(_#5_,__#6_,_#7_)_;", "BAR_(#5,_#6,#7)_;"},
      {"X(_,_);", "X(,);"},
      {"A(_(_x_)_);", "A((x));"},
      {"__;", ";"},
      {"(__)", "()"},
      {",_,", ",,"},
      {"_,_", ","},
      {"A(\t1);", "A(\t1);"},
      // Strings and comments keep their blanks.
      {"NAME('a_,_b');", "NAME('a_,_b');"},
      {"NAME('it''s_(_x_)'_,_1);", "NAME('it''s_(_x_)',1);"},
      {"A(1_,_/*_a_,_b_*/_2);", "A(1,/*_a_,_b_*/_2);"},
      {"A('_/*_'_,_'_*/_');", "A('_/*_','_*/_');"},
      {"A(/*_'_*/_,_'x_,_y');", "A(/*_'_*/,'x_,_y');"},
      {"A('open_,_string_", "A('open_,_string"},
      {"A(/*_open_,_comment", "A(/*_open_,_comment"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalised(blanks(c.text)), blanks(c.body)) << c.text;
}

// The messages are joined in the order given. Where completes is false there is no table to look
// at, so ids and bodies are not compared.
struct TableCase {
  const char* what;
  std::string input;
  std::vector<int32_t> ids;
  std::vector<std::string> bodies;
  std::string messages;
  bool completes = true;
};

TEST(ParseEntities, BuildsRowsAndReportsStatements) {
  const TableCase cases[] = {
      {"rows in order",
       "DATA;\n#10 = POINT ( 'A' , ( 0. ) ) ;\n#5=A('x=y');\n",
       {10, 5},
       {"POINT ('A',(0.)) ;", "A('x=y');"},
       ""},
      {"no equal sign",
       "DATA;\n#1=A;\n/* note */\nENDSEC;\n",
       {1},
       {"A;"},
       "ERROR - No equal sign found - /* note */\n"},
      {"empty entry", "DATA;\n\n", {}, {}, "ERROR - No equal sign found - \n"},
      {"equal sign only inside a string",
       "DATA;\nFOO('a=b');\n#1=A;\n",
       {1},
       {"A;"},
       "ERROR - No equal sign found - FOO('a=b');\n"},
      {"comment joined to the next statement", "DATA;\n/* a=b */\n#3=C;\n", {3}, {"C;"}, ""},
      {"ids that repeat, -1 and an empty body",
       "DATA;\n#5=A;\n#5=B;\n#-1=A;\n#6=\n",
       {5, 5, -1, 6},
       {"A;", "B;", "A;", ""},
       ""},
      {"invalid name ends the table",
       "DATA;\nX;\n#1=A;\n#A=B;\n#2=C;\n",
       {},
       {},
       "ERROR - No equal sign found - X;\nERROR - Invalid entity instance name - #A=B;\n",
       false},
      {"a comment holding = is no name", "DATA;\n#1=A; /* x=y */\n", {1}, {"A; /* x=y */"}, ""},
  };
  for (const auto& c : cases) {
    SectionedFile file = split_sections(c.input);
    std::string messages;
    const Result<EntityTable> table = parse_entities(file, [&](std::string_view m) { messages += m; });
    EXPECT_EQ(messages, c.messages) << c.what;
    ASSERT_EQ(table.ok(), c.completes) << c.what;
    if (!table.ok()) continue;
    EXPECT_EQ(table.value().ids, c.ids) << c.what;
    EXPECT_EQ(testing::body_texts(table.value()), c.bodies) << c.what;
  }
}

// The bodies are closed up towards the start of each thread's chunk and the
// pages behind them given back: every body, every statement that makes no
// row (its message printed after the reading) and the lines about the data
// section must come through whole, on one thread and on several, in a table
// large enough for chunks of many pages.
TEST(ParseEntities, BodiesClosedUpKeepEveryText) {
  std::string input = "ISO-10303-21;\nHEADER;\nFILE_NAME('h');\nENDSEC;\nDATA;\n";
  std::vector<int32_t> ids;
  std::vector<std::string> bodies;
  std::string messages;
  for (int i = 1; i <= 100000; ++i) {
    if (i % 9973 == 0) {
      const std::string lone = "NO_NAME('" + std::to_string(i) + "');";
      input += lone + "\n";
      messages += "ERROR - No equal sign found - " + lone + "\n";
    }
    // Bodies with a name that is stored as a code, with one that is not,
    // and (taken without the UTF-8 check) with a first byte that is a code.
    const std::string label = "'" + std::string(i % 7, 'p') + "'";
    const std::string next = "#" + std::to_string(i + 1);
    switch (i % 4) {
      case 0:
        input += "#" + std::to_string(i) + " = POINT ( " + label + " , " + next + " ) ;\n";
        bodies.push_back("POINT (" + label + "," + next + ") ;");
        break;
      case 1:
        input += "#" + std::to_string(i) + "=VERTEX_POINT( " + label + " , " + next + ");\n";
        bodies.push_back("VERTEX_POINT(" + label + "," + next + ");");
        break;
      case 2:
        input += "#" + std::to_string(i) + "=\xBF" + label + ";\n";
        bodies.push_back("\xBF" + label + ";");
        break;
      default:
        input += "#" + std::to_string(i) + "=\xFF;\n";
        bodies.push_back("\xFF;");
        break;
    }
    ids.push_back(i);
  }
  input += "ENDSEC;\nDATA;\n#1=TAIL(#5);\nENDSEC;\nEND-ISO-10303-21;\n";
  for (const unsigned threads : {1u, 4u}) {
    SectionedFile file = split_sections(input, threads);
    std::string said;
    const Result<EntityTable> table = parse_entities(
        file, [&](std::string_view m) { said += m; }, threads);
    ASSERT_TRUE(table.ok());
    EXPECT_EQ(said, messages) << threads;
    EXPECT_EQ(table.value().ids, ids) << threads;
    EXPECT_EQ(testing::body_texts(table.value()), bodies) << threads;
    EXPECT_EQ(table.value().trailer, "ENDSEC;\nDATA;\n#1=TAIL(#5);\nENDSEC;\nEND-ISO-10303-21;\n") << threads;
    EXPECT_EQ(std::vector<std::string>(file.header_lines.begin(), file.header_lines.end()),
              (std::vector<std::string>{"ISO-10303-21;", "HEADER;", "FILE_NAME('h');", "ENDSEC;", "DATA;"}))
        << threads;
  }
}

// Names of "#" and at most eight digits are read at once; the table holds
// what the general reading (the first "=" outside strings and comments,
// the name before it) gives, for those and for the names about them.
TEST(ParseEntities, NamesReadAtOnceAsTheGeneralWayReadsThem) {
  const std::string names[] = {"#1",
                               "#0",
                               "#00000001",
                               "#12345678",
                               "#99999999",
                               "#123456789",
                               "#2147483647",
                               "#2147483648",
                               "#1 ",
                               "#1\t \t",
                               "#1\xE3\x80\x80",
                               "# 1",
                               "#1/*x*/",
                               "#-1",
                               "#+1",
                               "#1a",
                               "#",
                               "1",
                               "#'1'",
                               "#12'",
                               "#7/",
                               ""};
  const std::string bodies[] = {"A;", "B('=');", "", "=C;"};
  for (const std::string& name : names) {
    for (const std::string& body : bodies) {
      const std::string statement = name + "=" + body;
      const size_t equals = find_outside(statement, '=');
      const std::optional<int32_t> id = parse_entity_id(std::string_view(statement).substr(0, equals));
      SectionedFile file = split_sections("DATA;\n" + statement + "\n");
      bool messages = false;
      const Result<EntityTable> table = parse_entities(file, [&](std::string_view) { messages = true; });
      const bool row = equals != std::string::npos && id.has_value();
      // No "=": a message, and no row; an invalid name ends the table.
      ASSERT_EQ(table.ok(), equals == std::string::npos || id.has_value()) << statement;
      EXPECT_EQ(messages, !row) << statement;
      if (!row) continue;
      ASSERT_EQ(table.value().ids.size(), 1u) << statement;
      EXPECT_EQ(table.value().ids[0], *id) << statement;
      EXPECT_EQ(testing::body_text_of(table.value(), 0), normalised(statement.substr(equals + 1))) << statement;
    }
  }
}

}  // namespace
}  // namespace p21dedup
