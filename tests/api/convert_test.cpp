// The library's public interface: what a plug-in of a CAD program would
// call, with a sink of its own for the messages.
#include <gtest/gtest.h>

#include <cstdint>

#include "p21dedup/p21dedup.h"

namespace p21dedup {
namespace {

// Holds either outcome in one flat record: text_or_error is the converted text when ok is true and
// the error's description when it is false. run_convert fills it by position, so the order of the
// fields matters. The success path leaves code out, which then stays kFailed; read it only when ok
// is false.
struct Converted {
  bool ok;
  std::string text_or_error;
  std::string messages;
  ConvertCounts counts;
  ErrorCode code = ErrorCode::kFailed;
};

// Collects the messages in the order the sink receives them and returns them on failure too, so a
// test can see what was reported before the error. On success whole() builds the text before the
// counts are read.
Converted run_convert(std::string input, ConvertOptions options = {}) {
  std::string messages;
  Result<ConvertedFile> converted =
      convert(std::move(input), options, [&](std::string_view message) { messages += message; });
  if (!converted.ok()) return {false, converted.error().description, messages, {}, converted.error().code};
  std::string text = converted.value().whole();
  return {true, text, messages, converted.value().counts()};
}

// Four statements count as input: #1, #2, #3 and #-1. "note;" has no equal sign, so it is
// reported, dropped and not counted. #2 repeats the body of #1 and goes, which turns B(#2) into
// B(#1), and #-1 is left out without a message. That leaves #1 and #3, two instances.
TEST(Convert, GivesTheTextTheMessagesAndTheCounts) {
  const std::string input = "HEADER;\nDATA;\n#1=A(0.);\nnote;\n#2=A(0.);\n#3=B(#2);\n#-1=C;\nENDSEC;\n";
  const Converted result = run_convert(input);
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.text_or_error, "HEADER;\nDATA;\n#1=A(0.);\n#3=B(#1);\nENDSEC;\n");
  EXPECT_EQ(result.messages, "ERROR - No equal sign found - note;\n");
  EXPECT_EQ(result.counts.input_bytes, input.size());
  EXPECT_EQ(result.counts.output_bytes, result.text_or_error.size());
  EXPECT_EQ(result.counts.input_instances, 4u);
  EXPECT_EQ(result.counts.output_instances, 2u);
}

// A statement without an equal sign only gives a message and the conversion goes on, while a name
// such as #A ends it, after its own message. In the second case 0xC3 opens a two-byte character
// but 0x28 is no continuation byte, so the text is refused before any message.
TEST(Convert, FailsAfterItsMessage) {
  const struct {
    const char* what;
    std::string input;
    std::string error, messages;
    ErrorCode code;
  } cases[] = {
      {"an instance name that cannot be read", "DATA;\nx;\n#A=B;\n#1=C;\n", "invalid entity instance name",
       "ERROR - No equal sign found - x;\nERROR - Invalid entity instance name - #A=B;\n",
       ErrorCode::kInvalidInstanceName},
      {"text that is not UTF-8", "DATA;\n#1=A('\xC3\x28');\n", "stream did not contain valid UTF-8", "",
       ErrorCode::kNotUtf8},
  };
  for (const auto& c : cases) {
    const Converted result = run_convert(c.input);
    EXPECT_FALSE(result.ok) << c.what;
    EXPECT_EQ(result.text_or_error, c.error) << c.what;
    EXPECT_EQ(result.messages, c.messages) << c.what;
    EXPECT_EQ(result.code, c.code) << c.what;
  }
}

TEST(Convert, BytesThatAreNotUtf8PassThroughWhenAccepted) {
  ConvertOptions options;
  options.accept_invalid_utf8 = true;
  const Converted result = run_convert("DATA;\n#1=A('\xE9');\n#2=A('\xE9');\n#3=B(#2,'\xC3\x28');\nENDSEC;\n", options);
  ASSERT_TRUE(result.ok) << result.text_or_error;
  EXPECT_EQ(result.text_or_error, "DATA;\n#1=A('\xE9');\n#3=B(#1,'\xC3\x28');\nENDSEC;\n");
  // Bodies that start with bytes the table uses as codes for entity names
  // merge among themselves, and never with the names those codes stand for
  // (#5 is stored as #1 would be were it not escaped).
  const Converted first_bytes = run_convert(
      "DATA;\n#1=\x80(#9);\n#2=\x80(#9);\n#3=\xFF;\n#4=\xFF;\n#5=CARTESIAN_POINT((#9);\n#6=\xC0(#9);\n"
      "#9=C(#2,#4);\nENDSEC;\n",
      options);
  ASSERT_TRUE(first_bytes.ok) << first_bytes.text_or_error;
  EXPECT_EQ(first_bytes.text_or_error,
            "DATA;\n#1=\x80(#9);\n#3=\xFF;\n#5=CARTESIAN_POINT((#9);\n#6=\xC0(#9);\n#9=C(#1,#3);\nENDSEC;\n");
}

// The semicolon belongs to the mark and the case of the letters counts. Only white space or a
// byte-order mark may come before it; the wide space here is U+00A0, written C2 A0.
TEST(Convert, AnExchangeFileIsToldByItsFirstLine) {
  const struct {
    std::string text;
    bool is_one;
  } cases[] = {
      {"ISO-10303-21;\nHEADER;", true},
      {" \t\r\n\xC2\xA0ISO-10303-21;", true},  // white space first, a wide one too
      {"\xEF\xBB\xBFISO-10303-21;", true},     // a byte-order mark
      {"", false},
      {"ISO-10303-21", false},
      {"iso-10303-21;", false},
      {"x ISO-10303-21;", false},
      {"\x1f\x8b\x08", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_exchange_file(c.text), c.is_one) << c.text;
}

TEST(Convert, PiecesAreWholeLinesThatAddUpToTheText) {
  std::string input = "HEADER;\nDATA;\n";
  // The values are i % 7, so only #1 to #7 stay. #9 has the value 2 and merges into #2, which is
  // why #500 must end up as Q(#2).
  for (int i = 1; i <= 200; ++i) input += "#" + std::to_string(i) + "=P(" + std::to_string(i % 7) + ".);\n";
  input += "ENDSEC;\nDATA;\n#500=Q(#9);\nENDSEC;\n";
  const std::string whole = run_convert(input).text_or_error;
  Result<ConvertedFile> converted = convert(input, {}, [](std::string_view) {});
  ASSERT_TRUE(converted.ok());
  std::string joined, piece;
  // append_next adds to the piece, so without the clear below the joined text would repeat earlier
  // bytes. A true result must come with at least one byte, since back() needs one.
  while (converted.value().append_next(piece, 16)) {
    EXPECT_EQ(piece.back(), '\n');
    joined += piece;
    piece.clear();
  }
  EXPECT_EQ(joined, whole);
  EXPECT_NE(whole.find("#500=Q(#2);"), std::string::npos) << "the reference after the data section follows the merge";
}

TEST(Convert, TheThreadCountChangesNothing) {
  // Large enough that every stage that splits is cut into chunks: the same
  // bytes and the same messages, in the same order, whatever the count.
  std::string input = "ISO-10303-21;\nHEADER;\nFILE_NAME('big \nfile');\nENDSEC;\nDATA;\n";
  // The points take 1013 values, so #1014 already repeats #1. The offsets 200000 and 400000 keep
  // the three groups of ids apart. The edges add a line end and a "#1" inside quotes, and a
  // reference with leading zeros.
  for (int i = 1; i <= 150000; ++i) {
    const std::string id = std::to_string(i);
    input += "#" + id + "=CARTESIAN_POINT('',(" + std::to_string(i % 1013) + ".,0.,1.));\n";
    if (i % 3 == 0) input += "#" + std::to_string(200000 + i) + "=VERTEX_POINT('',#" + id + ");\n";
    if (i % 20011 == 0) input += "stray text " + id + ";\n";
    if (i % 7 == 0) input += "#" + std::to_string(400000 + i) + "=EDGE('a\nB #1', #" + id + " ,#002);\n";
  }
  // 1018 % 1013 is 5, so #1018 merges into #5 and this reference from the second data section has
  // to follow.
  input += "ENDSEC;\nDATA;\n#999999=SET((#5,#1018));\nENDSEC;\nEND-ISO-10303-21;\n";
  // This is twice kConversionBytes; a text below that threshold runs on one thread, and the
  // comparison would then show nothing.
  ASSERT_GT(input.size(), size_t{8} << 20);
  const auto run_with = [&](unsigned threads) {
    ConvertOptions options;
    options.threads = threads;
    return run_convert(input, options);
  };
  const Converted one = run_with(1);
  ASSERT_TRUE(one.ok);
  EXPECT_LT(one.counts.output_instances, one.counts.input_instances);
  EXPECT_NE(one.messages.find("ERROR - No equal sign found - stray text 20011;"), std::string::npos);
  for (const unsigned threads : {2u, 8u}) {
    const Converted many = run_with(threads);
    ASSERT_TRUE(many.ok) << threads;
    // Compared inside EXPECT_TRUE so that a failure doesn't print megabytes of text.
    EXPECT_TRUE(many.text_or_error == one.text_or_error) << threads << " threads give other bytes";
    EXPECT_EQ(many.messages, one.messages) << threads;
    EXPECT_EQ(many.counts.output_bytes, one.counts.output_bytes) << threads;
    // Piece by piece, as the tool writes it (the pieces built side by side,
    // a round ahead), all the way or for a while and then the rest at once.
    // Small pieces, so that a round of them may start where only removed
    // rows are left before the trailer, and give nothing.
    for (const size_t pieces_first : {SIZE_MAX, size_t{37}}) {
      ConvertOptions options;
      options.threads = threads;
      Result<ConvertedFile> converted = convert(input, options, [](std::string_view) {});
      ASSERT_TRUE(converted.ok());
      std::string joined, piece;
      // With SIZE_MAX the loop ends only when append_next returns false; with 37 it stops early
      // and leaves the rest to whole().
      for (size_t k = 0; k < pieces_first && converted.value().append_next(piece, 1000); ++k) {
        joined += piece;
        piece.clear();
      }
      // After pieces have been taken, whole() gives only what is left, so the two joined must
      // equal the full text.
      const std::string rest = converted.value().whole();
      if (pieces_first == SIZE_MAX) {
        EXPECT_EQ(rest, "") << threads << " threads: the pieces alone stopped short";
      }
      joined += rest;
      EXPECT_TRUE(joined == one.text_or_error) << threads << " threads, " << pieces_first << " pieces first";
      piece.clear();
      EXPECT_FALSE(converted.value().append_next(piece, 1000)) << "nothing left after the rest";
    }
  }
}

}  // namespace
}  // namespace p21dedup
