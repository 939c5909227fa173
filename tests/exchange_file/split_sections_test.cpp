#include <gtest/gtest.h>

#include "exchange_file/exchange_file.h"

namespace p21dedup {
namespace {

using Lines = std::vector<std::string>;

Lines copy(const std::vector<std::string_view>& views) { return Lines(views.begin(), views.end()); }

struct SectionCase {
  const char* what;
  std::string input;
  Lines header, statements, trailer;
};

TEST(SplitSections, SortsLinesAndJoinsStatements) {
  const SectionCase cases[] = {
      {"empty input", "", {}, {}, {}},
      {"one line feed", "\n", {""}, {}, {}},
      {"no data section", "  ISO-10303-21;\n\nHEADER;", {"ISO-10303-21;", "", "HEADER;"}, {}, {}},
      {"typical file",
       "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n#1=A;\n#2=B(#1,\n#1);\nENDSEC;\nEND-ISO-10303-21;\n",
       {"ISO-10303-21;", "HEADER;", "ENDSEC;", "DATA;"},
       {"#1=A;", "#2=B(#1,#1);"},
       {"ENDSEC;", "END-ISO-10303-21;"}},
      {"capital continuation joins after a blank",
       "DATA;\n#1=(A()\nB());\nENDSEC;",
       {"DATA;"},
       {"#1=(A() B());"},
       {"ENDSEC;"}},
      {"crlf line ends", "DATA;\r\n#1=A;\r\nENDSEC;\r\n", {"DATA;"}, {"#1=A;"}, {"ENDSEC;"}},
      {"cr only is one line", "DATA;\r#1=A;\rENDSEC;\r", {"DATA;\r#1=A;\rENDSEC;"}, {}, {}},
      {"text after DATA; stays in the header", "DATA; #1=A;\n#2=B;", {"DATA; #1=A;"}, {"#2=B;"}, {}},
      {"lower-case data does not open", "data;\n#1=A;", {"data;", "#1=A;"}, {}, {}},
      {"byte-order mark hides DATA;", "\xEF\xBB\xBF" "DATA;\n#1=A;", {"\xEF\xBB\xBF" "DATA;", "#1=A;"}, {}, {}},
      {"ENDSEC; closes an open statement",
       "DATA;\n#1=A(\nENDSEC;\n\nEND;\n",
       {"DATA;"},
       {"#1=A("},
       {"ENDSEC;", "", "END;"}},
      {"ENDSEC without ; continues the statement",
       "DATA;\n#1=A(\nENDSEC\n);",
       {"DATA;"},
       {"#1=A( ENDSEC);"},
       {}},
      {"blank line starts an empty open entry",
       "DATA;\n#1=A;\n\n#2=B;\n\nC;\n\nENDSEC;",
       {"DATA;"},
       {"#1=A;", "#2=B;", " C;", ""},
       {"ENDSEC;"}},
      {"second blank line in an open statement is passed over",
       "DATA;\n#1=A(\n\n\n1);\n\n\n#2=B;\nENDSEC;",
       {"DATA;"},
       {"#1=A(1);", "#2=B;"},
       {"ENDSEC;"}},
      {"comment after ; keeps the statement open",
       "DATA;\n#1=A; /* c */\n#2=B;\nENDSEC;",
       {"DATA;"},
       {"#1=A; /* c */#2=B;"},
       {"ENDSEC;"}},
      {"input ends inside the data section", "DATA;\n#1=A(\n2", {"DATA;"}, {"#1=A(2"}, {}},
      {"everything after ENDSEC; is trailer, trimmed",
       "DATA;\nENDSEC;\n  DATA;  \n#5=X;\nENDSEC;",
       {"DATA;"},
       {},
       {"ENDSEC;", "DATA;", "#5=X;", "ENDSEC;"}},
      {"unicode white space trimmed at line ends",
       "DATA;\n\xE3\x80\x80#1=A;\xC2\xA0\nENDSEC;",
       {"DATA;"},
       {"#1=A;"},
       {"ENDSEC;"}},
  };
  for (const auto& c : cases) {
    const SectionedFile file = split_sections(c.input);
    EXPECT_EQ(copy(file.header_lines), c.header) << c.what;
    EXPECT_EQ(copy(file.entity_statements), c.statements) << c.what;
    EXPECT_EQ(copy(file.trailer_lines), c.trailer) << c.what;
  }
}

TEST(SplitSections, ViewsSurviveAMove) {
  SectionedFile file = split_sections("DATA;\n#1=A(\n1);\nENDSEC;\n");
  const SectionedFile moved = std::move(file);
  EXPECT_EQ(moved.entity_statements.at(0), "#1=A(1);");
  EXPECT_EQ(moved.header_lines.at(0), "DATA;");
}

}  // namespace
}  // namespace p21dedup
