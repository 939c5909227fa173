#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "exchange_file/exchange_file.h"

namespace p21dedup {
namespace {

// The text, checked against the size counted before it is written.
std::string convert_without_merging(const std::string& input) {
  SectionedFile file = split_sections(input);
  Result<EntityTable> table = parse_entities(file, [](std::string_view) {});
  // No case expects this text, so a table that stops shows as a failed comparison.
  if (!table.ok()) return "<stopped>";
  const std::string text = render_output(file, table.value()).whole();
  EXPECT_EQ(render_output(file, table.value()).size(), text.size()) << input;
  return text;
}

TEST(RenderOutput, WritesHeaderLiveRowsAndNonEmptyTrailer) {
  const struct {
    const char* what;
    std::string input, output;
  } cases[] = {
      {"empty input", "", ""},
      {"no data section", " A;\r\n\n B; ", "A;\n\nB;\n"},
      {"ids from their value", "DATA;\n#007=A;\n+12=B;\n#-0=C;\n#-5 = D ;\n", "DATA;\n#7=A;\n#12=B;\n#0=C;\n#-5=D ;\n"},
      {"removed rows are not written", "DATA;\n#-1=A;\n#2=B;\n", "DATA;\n#2=B;\n"},
      {"range limits", "DATA;\n#2147483647=A;\n#-2147483648=B;\n", "DATA;\n#2147483647=A;\n#-2147483648=B;\n"},
      {"blank header lines kept, blank trailer lines dropped", "X;\n\nDATA;\n#1=A;\nENDSEC;\n\nEND;\n\n",
       "X;\n\nDATA;\n#1=A;\nENDSEC;\nEND;\n"},
      {"empty body", "DATA;\n#5=\n", "DATA;\n#5=\n"},
      {"names held as codes written back",
       "DATA;\n#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=VERTEX_POINT( '' , #1 );\n#3=COLOUR_RGB('a',1.,0.,0.);\n"
       "#4=EDGE_LOOP('''',(#2));\n#5=LINE;\n#6=(LINE('',#1)CIRCLE('',#2,1.));\n",
       "DATA;\n#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=VERTEX_POINT('',#1);\n#3=COLOUR_RGB('a',1.,0.,0.);\n"
       "#4=EDGE_LOOP('''',(#2));\n#5=LINE;\n#6=(LINE('',#1)CIRCLE('',#2,1.));\n"},
      {"first bytes that are codes, taken without the UTF-8 check",
       "DATA;\n#1=\x80(1);\n#2=\xFF;\n#3=\xC0LINE('',#1);\n", "DATA;\n#1=\x80(1);\n#2=\xFF;\n#3=\xC0LINE('',#1);\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(convert_without_merging(c.input), c.output) << c.what;
}

TEST(RenderOutput, PiecesAddUpToTheWholeText) {
  std::string input = "H1;\n\nDATA;\n";
  for (int i = 1; i <= 50; ++i) input += "#" + std::to_string(i) + "=P(" + std::to_string(i) + ");\n";
  input += "#-1=GONE;\nENDSEC;\n\nEND;\n";
  SectionedFile file = split_sections(input);
  const EntityTable table = parse_entities(file, [](std::string_view) {}).value();
  const std::string whole = render_output(file, table).whole();
  // The text has 55 lines: 3 of header, 50 rows and 2 of trailer. A limit of one byte gives about
  // a piece to a line, and 100000 is more than the whole text.
  for (const size_t limit : {size_t{1}, size_t{7}, size_t{64}, size_t{100000}}) {
    OutputText text = render_output(file, table);
    std::string joined, piece;
    int pieces = 0;
    // append_next adds to the string it is given, so piece is emptied after each call, while
    // `started` below is left to grow.
    while (text.append_next(piece, limit)) {
      EXPECT_EQ(piece.back(), '\n') << "pieces end with whole lines";
      joined += piece;
      piece.clear();
      ++pieces;
    }
    EXPECT_EQ(joined, whole) << limit;
    EXPECT_GE(pieces, limit == 1 ? 54 : 1);
    // A few pieces, then the rest at once, goes on where the pieces ended.
    OutputText again = render_output(file, table);
    std::string started;
    for (int k = 0; k < 3 && again.append_next(started, limit); ++k) {
    }
    EXPECT_EQ(started + again.whole(), whole) << limit;
  }
}

// Pieces built side by side end where one call after another ends them,
// on a text of many blocks of lines with rows of every size, removed ones
// (which add nothing) among them. Only the last piece of the rows may end
// apart: one call after another goes on into the trailer.
TEST(RenderOutput, PiecesSideBySideEndWhereOneAfterAnotherEnd) {
  std::string input = "H1;\nDATA;\n";
  for (int i = 1; i <= 20000; ++i) {
    // Every other body's name is held as a code: its line is longer than
    // its stored body, and the pieces must end where the lines do.
    input += (i % 7 == 0 ? std::string("#-1") : "#" + std::to_string(i)) + (i % 2 ? "=P('" : "=FACE_BOUND('") +
             std::string(i % 37, 'x') + "');\n";
  }
  input += "ENDSEC;\nEND;\n";
  SectionedFile file = split_sections(input);
  const EntityTable table = parse_entities(file, [](std::string_view) {}).value();
  const std::string whole = render_output(file, table).whole();
  EXPECT_EQ(render_output(file, table, 3).size(), whole.size());
  for (const size_t limit : {size_t{3000}, size_t{100000}, size_t{1} << 20}) {
    for (const size_t count : {size_t{2}, size_t{3}, size_t{8}}) {
      OutputText side_by_side = render_output(file, table, 3), one_by_one = render_output(file, table);
      std::vector<std::string> built, given, pieces(count);
      while (side_by_side.append_next_pieces(pieces, limit)) {
        for (std::string& piece : pieces) {
          if (!piece.empty()) built.push_back(piece);
          piece.clear();
        }
      }
      for (std::string piece; one_by_one.append_next(piece, limit); piece.clear()) given.push_back(piece);
      std::string built_text, given_text;
      for (const std::string& piece : built) built_text += piece;
      for (const std::string& piece : given) given_text += piece;
      EXPECT_EQ(built_text, whole);
      EXPECT_EQ(given_text, whole);
      const size_t compared = std::min(built.size(), given.size()) - 1;
      for (size_t k = 0; k < compared; ++k) {
        ASSERT_EQ(built[k].size(), given[k].size()) << "limit " << limit << ", " << count << " pieces, piece " << k;
      }
    }
  }
}

}  // namespace
}  // namespace p21dedup
