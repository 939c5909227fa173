/*
 * Checks how the text of an exchange file is sorted into header lines, entity statements joined
 * from their lines, and trailer lines. Tables of written cases pin the result, and each of their
 * inputs is then split again in small chunks on several threads and compared with the plain call.
 * Random inputs carry this further: one test sets chunked against whole, another the quick reading
 * of lines against the general one. The cursor that tracks strings and comments is tested by
 * itself against a simple scan written here. Seeds are fixed, so a failing round comes back with
 * the same input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "exchange_file/exchange_file.h"
#include "exchange_file/lexical_scan.h"
#include "exchange_file/sectioning_seams.h"

namespace p21dedup {
namespace {

using Lines = std::vector<std::string>;

// Makes owned strings of a section, so that sections of two files, or a section and a written
// list, compare by their text. The SectionedFile must still be alive when this is called.
template <class Views>
Lines copy(const Views& views) {
  return Lines(views.begin(), views.end());
}

// Sectioning in chunks, cut anywhere a statement may start, gives what one
// thread gives.
void expect_same_in_chunks(const std::string& input, const std::string& what) {
  // One result serves as the reference for all eight combinations of four chunk sizes and two
  // thread counts.
  const SectionedFile whole = split_sections(input);
  // A size of 1 asks for cuts as densely as the size can ask for them, while an input shorter than
  // 200 bytes fits in one chunk, which covers several threads with hardly anything to share out.
  for (const size_t chunk_bytes : {1, 3, 16, 200}) {
    for (const unsigned threads : {2u, 5u}) {
      const SectionedFile chunks = split_sections(input, threads, chunk_bytes);
      EXPECT_EQ(copy(chunks.header_lines), copy(whole.header_lines)) << what << ", chunks of " << chunk_bytes;
      EXPECT_EQ(copy(chunks.entity_statements), copy(whole.entity_statements)) << what << ", chunks of " << chunk_bytes;
      EXPECT_EQ(copy(chunks.trailer_lines), copy(whole.trailer_lines)) << what << ", chunks of " << chunk_bytes;
    }
  }
}

// `start`, then fewer than `most` of the pieces, drawn at random.
std::string drawn_from(std::mt19937& random, std::string start, const std::vector<std::string>& pieces, int most) {
  // Gives 0 to most - 1 pieces, so 60 means at most 59, and none leaves `start` alone. `most` must
  // be above zero, as it is the divisor. The plain remainder is used on the generator's own
  // numbers, which the standard fixes; the library's distributions may differ from one
  // implementation to another and would change the inputs.
  const int count = static_cast<int>(random() % static_cast<unsigned>(most));
  for (int i = 0; i < count; ++i) start += pieces[random() % pieces.size()];
  return start;
}

// One input and the sections expected of it, as they stand after trimming and joining. An empty
// list means that the section has no lines, whereas a list holding "" means one blank line.
struct SectionCase {
  const char* what;
  std::string input;
  Lines header, statements, trailer;
};

// The case's sections, on one thread and in chunks.
void expect_sections(const SectionCase& c) {
  // The written lists are checked against the plain call only. The chunked results are compared
  // with that same call, which ties them to the lists too.
  const SectionedFile file = split_sections(c.input);
  EXPECT_EQ(copy(file.header_lines), c.header) << c.what;
  EXPECT_EQ(copy(file.entity_statements), c.statements) << c.what;
  EXPECT_EQ(copy(file.trailer_lines), c.trailer) << c.what;
  expect_same_in_chunks(c.input, c.what);
}

TEST(SplitSections, SortsLinesAndJoinsStatements) {
  // The line "DATA;" ends the header and belongs to it; "ENDSEC;" begins the trailer. Lines of a
  // statement join without a blank, as "#2=B(#1," and "#1);" do, but a next line that starts with
  // a capital gets one: "#1=(A()" and "B());" give "#1=(A() B());". A blank line after a finished
  // statement opens an empty entry that the next line joins, hence " C;" with its blank, and hence
  // the "" left over when "ENDSEC;" comes next.
  const SectionCase cases[] = {
      {"empty input", "", {}, {}, {}},
      {"one line feed", "\n", {""}, {}, {}},
      {"no data section", "  ISO-10303-21;\n\nHEADER;", {"ISO-10303-21;", "", "HEADER;"}, {}, {}},
      // Kept aside from the other statements, which are packed.
      {"a statement of 64 KiB or more, joined from lines",
       "DATA;\n#1=A('" + std::string(70000, 'x') + "',\n#2);\n#2=B;\nENDSEC;\n",
       {"DATA;"},
       {"#1=A('" + std::string(70000, 'x') + "',#2);", "#2=B;"},
       {"ENDSEC;"}},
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
      {"byte-order mark hides DATA;",
       "\xEF\xBB\xBF"
       "DATA;\n#1=A;",
       {"\xEF\xBB\xBF"
        "DATA;",
        "#1=A;"},
       {},
       {}},
      {"ENDSEC; closes an open statement",
       "DATA;\n#1=A(\nENDSEC;\n\nEND;\n",
       {"DATA;"},
       {"#1=A("},
       {"ENDSEC;", "", "END;"}},
      {"ENDSEC without ; continues the statement", "DATA;\n#1=A(\nENDSEC\n);", {"DATA;"}, {"#1=A( ENDSEC);"}, {}},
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
      {"semicolon ending a line inside a string",
       "DATA;\n#1=A('x;\nmore');\n#2=B;\nENDSEC;",
       {"DATA;"},
       {"#1=A('x;more');", "#2=B;"},
       {"ENDSEC;"}},
      {"semicolon ending a line inside a comment",
       "DATA;\n#1=A(1) /* a;\nb */;\n#2=B;\nENDSEC;",
       {"DATA;"},
       {"#1=A(1) /* a;b */;", "#2=B;"},
       {"ENDSEC;"}},
      {"doubled apostrophe split over lines",
       "DATA;\n#1=A('it'\n's;\nx');\nENDSEC;",
       {"DATA;"},
       {"#1=A('it''s;x');"},
       {"ENDSEC;"}},
      {"an apostrophe that closes a string before a line break",
       "DATA;\n#1=A('x'\n);\n#2=B;\nENDSEC;",
       {"DATA;"},
       {"#1=A('x');", "#2=B;"},
       {"ENDSEC;"}},
      {"an unclosed string runs on to ENDSEC;",
       "DATA;\n#1=A('x);\n#2=B;\nENDSEC;\nEND;",
       {"DATA;"},
       {"#1=A('x);#2=B;"},
       {"ENDSEC;", "END;"}},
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
  for (const SectionCase& c : cases) expect_sections(c);
}

// Whether a text ends inside a string or a comment, read in one go.
bool ends_inside(const std::string& text) {
  enum { Outside, InString, InComment } mode = Outside;
  for (size_t i = 0; i < text.size(); ++i) {
    // Past the end `next` is a zero byte, so a final apostrophe closes its string: "'a'" ends
    // outside, while "'a''" ends inside, its last two apostrophes being a doubled one.
    const char c = text[i], next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (mode == Outside && c == '\'') {
      mode = InString;
    } else if (mode == Outside && c == '/' && next == '*') {
      mode = InComment;
      ++i;
    } else if (mode == InString && c == '\'') {
      if (next == '\'') {
        ++i;
      } else {
        mode = Outside;
      }
    } else if (mode == InComment && c == '*' && next == '/') {
      mode = Outside;
      ++i;
    }
  }
  return mode != Outside;
}

TEST(LexicalCursor, AgreesWithAScanOfTheWholeTextWhereverItIsCut) {
  std::mt19937 random(12345);
  // The three characters that change the state, and two that do not. The 5 in the drawing below
  // must match the number of entries.
  const char alphabet[] = {'\'', '/', '*', 'a', ';'};
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 14);
    for (int k = 0; k < length; ++k) text += alphabet[random() % 5];
    LexicalCursor cursor;
    size_t from = 0;
    while (from < text.size()) {
      // At least one byte, or the loop would not advance. The last piece may reach past the end:
      // with 5 bytes and `from` at 4, a piece of 3 feeds one byte and leaves `from` at 7, which is
      // why the text so far is cut to the real length.
      const size_t piece = 1 + random() % 4;
      cursor.feed(std::string_view(text).substr(from, piece));
      from += piece;
      const std::string so_far = text.substr(0, std::min(from, text.size()));
      // Asked after every piece, the cursor must answer as if the text ended there and still
      // change its mind later: after "'a'" it is outside, and one more apostrophe puts it inside
      // again. In the same way "/" is outside until a "*" follows in the next piece.
      ASSERT_EQ(cursor.inside(), ends_inside(so_far)) << "text so far: " << so_far;
    }
  }
}

// A line break is no part of a string: the text on both sides of a break
// inside a string stays as it stands, with nothing put in between.
TEST(SplitSections, KeepsStringsWhole) {
  const SectionCase cases[] = {
      {"a capital letter after a break inside a string gets no blank",
       "DATA;\n#7=PRODUCT('DSUB-9_Housed_\nMountingHolesOffset7.48mm','',(#2));\nENDSEC;",
       {"DATA;"},
       {"#7=PRODUCT('DSUB-9_Housed_MountingHolesOffset7.48mm','',(#2));"},
       {"ENDSEC;"}},
      {"blanks on both sides of a break inside a string stay",
       "DATA;\n#1=A('two  \n  parts');\nENDSEC;",
       {"DATA;"},
       {"#1=A('two    parts');"},
       {"ENDSEC;"}},
      {"crlf inside a string drops only the line end",
       "DATA;\r\n#1=A('a \r\n b');\r\nENDSEC;\r\n",
       {"DATA;"},
       {"#1=A('a  b');"},
       {"ENDSEC;"}},
      {"a break inside a doubled apostrophe",
       "DATA;\n#1=A('it'\n's  \n x');\nENDSEC;",
       {"DATA;"},
       {"#1=A('it''s   x');"},
       {"ENDSEC;"}},
      {"a string closed at the break joins as outside",
       "DATA;\n#1=A('x'  \n  ,B);\nENDSEC;",
       {"DATA;"},
       {"#1=A('x',B);"},
       {"ENDSEC;"}},
      {"outside strings the joining is unchanged, comments included",
       "DATA;\n#1=(A('s')\n  B() /* c  \n  D */);\nENDSEC;",
       {"DATA;"},
       {"#1=(A('s') B() /* c D */);"},
       {"ENDSEC;"}},
      {"a wrapped string in the header",
       "ISO-10303-21;\nHEADER;\nFILE_NAME('C:/Program \nFiles/KiCad/a.step');\nENDSEC;\nDATA;\n",
       {"ISO-10303-21;", "HEADER;", "FILE_NAME('C:/Program ", "Files/KiCad/a.step');", "ENDSEC;", "DATA;"},
       {},
       {}},
      {"a header line that starts inside a string keeps its leading blanks",
       "HEADER;\nFILE_DESCRIPTION(('a\n   b'),'2;1');\nDATA;",
       {"HEADER;", "FILE_DESCRIPTION(('a", "   b'),'2;1');", "DATA;"},
       {},
       {}},
      {"an apostrophe inside a header comment starts no string",
       "HEADER;\n/* it's a note */  \n  FILE_NAME('x');  \nDATA;",
       {"HEADER;", "/* it's a note */", "FILE_NAME('x');", "DATA;"},
       {},
       {}},
      {"a wrapped string in the trailer",
       "DATA;\nENDSEC;\nANCHOR;\n<a>=#1('long \n  name');\nENDSEC;",
       {"DATA;"},
       {},
       {"ENDSEC;", "ANCHOR;", "<a>=#1('long ", "  name');", "ENDSEC;"}},
      {"white space between two strings is not trimmed into a doubled apostrophe",
       "X('a'  \n'b');\nY('c'\n  'd');\nDATA;\n#1=A('a'  \n'b');\n#2=B('c'\n  'd');\n#3=C(x/\n *y*/);\nENDSEC;",
       {"X('a'  ", "'b');", "Y('c'", "  'd');", "DATA;"},
       {"#1=A('a' 'b');", "#2=B('c'  'd');", "#3=C(x/ *y*/);"},
       {"ENDSEC;"}},
      {"DATA; and ENDSEC; are recognised as before, strings or not",
       "HEADER('\nDATA;\n#1=A('x\nENDSEC;  \nEND;",
       {"HEADER('", "DATA;"},
       {"#1=A('x"},
       {"ENDSEC;", "END;"}},
  };
  for (const SectionCase& c : cases) expect_sections(c);
}

// Statements that look as if they started a line (";" at the end of one
// line, "#" at the start of the next) but lie inside strings, comments and
// statements not yet ended, so that cuts fall in every kind of place; a
// second data section and an ENDSEC; inside a string too.
TEST(SplitSections, InChunksAsInOneWhereverTheCutsFall) {
  std::mt19937 random(20261220);
  // In "#2=B('x;" followed by "#3=C(2.);" the second line looks like a new statement but is string
  // text, so all three lines of that piece are one statement. Other pieces do the same with a
  // comment, with "#7" after a comma, and with a ";" alone on its line.
  const std::vector<std::string> pieces = {
      "#1=A(1.);\n",
      "#2=B('x;\n#3=C(2.);\n');\n",
      "#4=D(/* ;\n#5=E; */ 3.);\n",
      "#6=F(\n4.,\n#7);\n",
      "\n",
      "  #8=G('a'  \n'b');  \r\n",
      "#9=H(\n\n  5.);\n",
      "#10=I('it''s;\n');\n",
      "#11=J(x/\n*y*/);\n",
      "#12=K\n(6.)\n;\n",
  };
  for (int round = 0; round < 200; ++round) {
    std::string input = drawn_from(random, "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n", pieces, 60);
    // The line "ENDSEC;" ends the data section although a string is open, so "#13=L('" stays
    // unfinished and "');" falls into the trailer.
    if (random() % 3 == 0) input += "#13=L('\nENDSEC;\n');\n";
    // Everything after the first "ENDSEC;" is trailer, so "#14=M(#1);" must not turn up among the
    // statements, even when a chunk starts close to it.
    if (random() % 2 == 0) input += "ENDSEC;\nDATA;\n#14=M(#1);\nENDSEC;\nEND-ISO-10303-21;\n";
    expect_same_in_chunks(input, "round " + std::to_string(round));
    // The comparisons do not stop the test by themselves; without this, one fault could be
    // reported for each remaining round.
    if (::testing::Test::HasFailure()) break;
  }
}

// Lines that are one whole statement each are taken at one look; every
// other line goes the general way. Both ways give the same sections, on
// lines of every length about the sixteen bytes looked at together, near
// the end of the text too, whatever the apostrophes, slashes and line ends.
TEST(SplitSections, TheQuickWayAgreesWithTheGeneralOne) {
  std::mt19937 random(20261221);
  // Pieces run from shorter than sixteen bytes to well past it. "#17" has no line feed, so it
  // either ends the text or shares its line with the next piece. In "#13=L(''');" the second and
  // third apostrophes are a doubled one, so the ";" at the line end is still inside the string.
  const std::vector<std::string> pieces = {
      "#1=A;\n",
      "#2=B('',(0.,0.,1.));\n",
      "#3=CARTESIAN_POINT('',(-1.25,3.5,0.125));\n",
      "#4=C('it''s');\r\n",
      "#5=D('x;\n#6=E(1.);\n');\n",
      "#7=F(/* ; */ 2.);\n",
      "#8=G(3.)/* x */;\n",
      "#18=Q(/* ;\n*/ 1.);\n",
      "#9=H(\n4.);\n",
      "#10=I('a'\n'b');\n",
      "#11=J(5.); \n",
      "  #12=K(6.);\n",
      "#13=L(''');\n');\n",
      "#14=M('/');\n",
      "#15=N(7.)\r\r\n",
      "#16=O('" + std::string(40, 'x') + "');\n",
      "#17=P(" + std::string(30, '8') + ");",
      "\n",
      ";\n",
      "#\n",
      "#;\n",
  };
  for (int round = 0; round < 400; ++round) {
    std::string input = drawn_from(random, "ISO-10303-21;\nDATA;\n", pieces, 40);
    if (random() % 2 == 0) input += "ENDSEC;\nEND-ISO-10303-21;\n";
    // One thread with the regular chunk size, then two setups with small chunks. The thread counts
    // differ, so the count in the message is enough to tell which setup failed.
    for (const auto& [threads, chunk_bytes] :
         {std::pair{1u, kSectioningChunkBytes}, {3u, size_t{7}}, {2u, size_t{64}}}) {
      const SectionedFile quick = split_sections(input, threads, chunk_bytes, LineReading::quick);
      const SectionedFile general = split_sections(input, threads, chunk_bytes, LineReading::general);
      const std::string what = "round " + std::to_string(round) + ", " + std::to_string(threads) + " threads";
      EXPECT_EQ(copy(quick.header_lines), copy(general.header_lines)) << what;
      EXPECT_EQ(copy(quick.entity_statements), copy(general.entity_statements)) << what;
      EXPECT_EQ(copy(quick.trailer_lines), copy(general.trailer_lines)) << what;
    }
    if (::testing::Test::HasFailure()) break;
  }
}

// Moving a string that lives inside its object copies the bytes to a new address, while a heap
// buffer usually just changes hands. Views that kept pointing into the old object would fail on
// the first text, which is 15 bytes long.
TEST(SplitSections, ViewsSurviveAMove) {
  // A text short enough to live inside the string object itself, and one
  // on the heap.
  for (const std::string input : {"DATA;\n#1=A(\n1);", "DATA;\n#1=A(\n1);\nENDSEC;\nEND-ISO-10303-21;\n"}) {
    SectionedFile file = split_sections(input);
    const SectionedFile moved = std::move(file);
    // Stops here if the count is wrong, since the next line indexes without a check.
    ASSERT_EQ(moved.entity_statements.size(), 1u) << input;
    EXPECT_EQ(moved.entity_statements[0], "#1=A(1);") << input;
    EXPECT_EQ(moved.header_lines.at(0), "DATA;") << input;
  }
}

}  // namespace
}  // namespace p21dedup
