// The check of a conversion's output through the library: it passes what
// the conversion writes, and catches each way that a fault between the
// merge and the disk would show in the written text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "p21dedup/p21dedup.h"

namespace p21dedup {
namespace {

// Duplicates, a chain of merges (#6 equals #5 once #2 and #4 are merged),
// a reference written with leading zeros to a merged instance, two equal
// instances that must not merge, a removed instance, references after the
// data section.
const std::string kHeader =
    "ISO-10303-21;\n"
    "HEADER;\n"
    "FILE_NAME('m.stp');\n"
    "ENDSEC;\n"
    "DATA;\n";

// Traced through: #2 becomes #1 and #4 becomes #3, so #5 and #6 both read ('',#1,#3,#3) and #6
// goes too. #8 and #9 then read alike as well, yet both stay. #004 means #4 and so comes out as
// #3. #-1 has the text of #3 but is taken out, not merged. #10 stands in a second DATA section,
// where its references must still follow the merges.
const std::string kModel = kHeader +
                           "#1=CARTESIAN_POINT('',(0.,0.,0.));\n"
                           "#2=CARTESIAN_POINT('',(0.,0.,0.));\n"
                           "#3=DIRECTION('',(0.,0.,1.));\n"
                           "#4=DIRECTION('',(0.,0.,1.));\n"
                           "#5=AXIS2_PLACEMENT_3D('',#2,#4,#3);\n"
                           "#6=AXIS2_PLACEMENT_3D('',#1,#3,#3);\n"
                           "#7=CARTESIAN_POINT('',(0.,0.,1.));\n"
                           "#8=SHAPE_REPRESENTATION('',(#5),#7);\n"
                           "#9=SHAPE_REPRESENTATION('',(#6),#7);\n"
                           "#-1=DIRECTION('',(0.,0.,1.));\n"
                           "#11=Y(#004,#12);\n"
                           "#12=CARTESIAN_POINT('',(0.,0.,2.));\n"
                           "ENDSEC;\n"
                           "DATA;\n"
                           "#10=X(#2,#4);\n"
                           "ENDSEC;\n"
                           "END-ISO-10303-21;\n";

const std::string kModelShrunk = kHeader +
                                 "#1=CARTESIAN_POINT('',(0.,0.,0.));\n"
                                 "#3=DIRECTION('',(0.,0.,1.));\n"
                                 "#5=AXIS2_PLACEMENT_3D('',#1,#3,#3);\n"
                                 "#7=CARTESIAN_POINT('',(0.,0.,1.));\n"
                                 "#8=SHAPE_REPRESENTATION('',(#5),#7);\n"
                                 "#9=SHAPE_REPRESENTATION('',(#5),#7);\n"
                                 "#11=Y(#3,#12);\n"
                                 "#12=CARTESIAN_POINT('',(0.,0.,2.));\n"
                                 "ENDSEC;\n"
                                 "DATA;\n"
                                 "#10=X(#1,#3);\n"
                                 "ENDSEC;\n"
                                 "END-ISO-10303-21;\n";

// What the check is given beside the input. Both halves are plain values, so that a test can
// damage either one and leave the other as the conversion made it.
struct Conversion {
  std::string output;
  // One entry for each row of the input: the row itself if it was written, the row that stands for
  // it if it was merged, or Certificate::kNotWritten if it was removed.
  std::vector<uint32_t> kept_rows;
};

// Runs a conversion with its own verification switched on, so a conversion that fails its check
// already fails here. On failure the result is empty, and the calling test goes on with no output
// and no rows.
Conversion converted(const std::string& input, unsigned threads = 1) {
  ConvertOptions options;
  options.verify = true;
  options.threads = threads;
  Result<ConvertedFile> result = convert(input, options, [](std::string_view) {});
  EXPECT_TRUE(result.ok());
  if (!result.ok()) return {};
  Conversion conversion;
  conversion.output = result.value().whole();
  // The certificate is read out row by row into a vector, because the tests below change single
  // entries and build a new certificate from them.
  const Certificate certificate = result.value().take_certificate();
  for (size_t row = 0; row < certificate.rows(); ++row) conversion.kept_rows.push_back(certificate.kept_row(row));
  return conversion;
}

// "" when the check passes, else its description.
std::string checked(const std::string& input, const Conversion& conversion, unsigned threads = 1) {
  ConvertOptions options;
  options.threads = threads;
  const Status status = verify_conversion(input, Certificate(conversion.kept_rows), conversion.output, options);
  if (status.ok()) return "";
  // A failure with another code is reported here, but the description is still returned, so the
  // caller's comparison shows what went wrong.
  EXPECT_EQ(status.error().code, ErrorCode::kOutputMismatch) << status.error().description;
  return status.error().description;
}

// Changes the first occurrence only, so the text looked for must be long enough to single out its
// place. Text that is not found fails the test; otherwise a fault case would go on to check an
// undamaged output.
std::string replaced(std::string text, const std::string& what, const std::string& by) {
  const size_t at = text.find(what);
  EXPECT_NE(at, std::string::npos) << what;
  return at == std::string::npos ? text : text.replace(at, what.size(), by);
}

// Rows of kModel: the statements with "=" in order.
enum ModelRow : uint32_t { k1, k2, k3, k4, k5, k6, k7, k8, k9, kRemoved, k11, k12, kRows };

TEST(Verify, PassesWhatTheConversionWrites) {
  const Conversion conversion = converted(kModel);
  EXPECT_EQ(conversion.output, kModelShrunk);
  // Row k6 points straight to k5 and row k2 to k1: an entry names a row that is itself written.
  // #10 has no entry, so thirteen statements give twelve rows; this is why a fault in #10 is told
  // by its line and not by its instance.
  EXPECT_EQ(conversion.kept_rows,
            (std::vector<uint32_t>{k1, k1, k3, k3, k5, k5, k7, k8, k9, Certificate::kNotWritten, k11, k12}));
  EXPECT_EQ(checked(kModel, conversion), "");
}

TEST(Verify, CatchesEveryBrokenLink) {
  const Conversion good = converted(kModel);
  // A fault in the text alone: the certificate stays the correct one.
  const auto with_output = [&](std::string output) { return Conversion{std::move(output), good.kept_rows}; };
  // A fault in the certificate, with an output that either follows the same mistake or is left
  // correct.
  const auto with_rows = [&](std::vector<uint32_t> rows, std::string output) {
    return Conversion{std::move(output), std::move(rows)};
  };
  std::vector<uint32_t> joined_differing = good.kept_rows;
  // The output of this case follows the mistake: the line of #12 is gone and #11 refers to #7.
  // Certificate and output therefore agree with each other, and just the comparison with the input
  // can tell that something was lost.
  joined_differing[k12] = k7;  // (0.,0.,2.) taken for (0.,0.,1.)
  std::vector<uint32_t> joined_keyword = good.kept_rows;
  // Nothing in the model refers to #9, so dropping its line is all it takes to make the output
  // agree with this certificate.
  joined_keyword[k9] = k8;  // equal texts, but a shape representation
  std::vector<uint32_t> kept_later = good.kept_rows;
  // Rows 0 and 1 are both given row 1. The group is the right one, but its first row has to be the
  // one kept, so the complaint is about #1.
  kept_later[k1] = k2;
  kept_later[k2] = k2;
  std::vector<uint32_t> kept_dropped = good.kept_rows;
  // Row k2 is itself kept as k1, so this entry would need a second step to reach a written row.
  // Such chains are refused, though the output is correct.
  kept_dropped[k6] = k2;  // a row kept for another that is itself dropped
  std::vector<uint32_t> removed_written = good.kept_rows;
  removed_written[kRemoved] = kRemoved;
  std::vector<uint32_t> lost_row = good.kept_rows;
  lost_row[k7] = Certificate::kNotWritten;
  const struct {
    const char* what;
    Conversion conversion;
    // The part of the message in brackets. It names the instance whose line was due where the text
    // first departs, not the line found there: with #3 doubled, the second #3 stands where #5 is
    // due, so #5 is named. Outside the rows of the first data section it is a line number of the
    // output.
    std::string error;
  } cases[] = {
      {"a merge of two instances that differ in one byte",
       with_rows(joined_differing, replaced(replaced(good.output, "#12=CARTESIAN_POINT('',(0.,0.,2.));\n", ""),
                                            "#11=Y(#3,#12)", "#11=Y(#3,#7)")),
       "instance #12"},
      {"a reference rewritten to the wrong id", with_output(replaced(good.output, "#11=Y(#3,", "#11=Y(#1,")),
       "instance #11"},
      {"a reference to a merged instance left as it was",
       with_output(replaced(good.output, "#5=AXIS2_PLACEMENT_3D('',#1,#3,#3)", "#5=AXIS2_PLACEMENT_3D('',#2,#3,#3)")),
       "instance #5"},
      {"a dropped line", with_output(replaced(good.output, "#7=CARTESIAN_POINT('',(0.,0.,1.));\n", "")), "instance #7"},
      {"a doubled line",
       with_output(replaced(good.output, "#3=DIRECTION('',(0.,0.,1.));\n",
                            "#3=DIRECTION('',(0.,0.,1.));\n#3=DIRECTION('',(0.,0.,1.));\n")),
       "instance #5"},
      {"two lines swapped",
       with_output(replaced(good.output, "#11=Y(#3,#12);\n#12=CARTESIAN_POINT('',(0.,0.,2.));\n",
                            "#12=CARTESIAN_POINT('',(0.,0.,2.));\n#11=Y(#3,#12);\n")),
       "instance #11"},
      {"a damaged byte",
       with_output(replaced(good.output, "#8=SHAPE_REPRESENTATION('',(", "#8=SHAPE_REPRESENTATION('',[")),
       "instance #8"},
      {"a damaged name", with_output(replaced(good.output, "#8=SHAPE", "#9=SHAPE")), "instance #8"},
      // The table holds these entity names and empty labels as codes.
      {"a damaged entity name", with_output(replaced(good.output, "#7=CARTESIAN_POINT(", "#7=CARTESIAN_POINS(")),
       "instance #7"},
      {"an entity name taken for another",
       with_output(replaced(good.output, "#3=DIRECTION('',(0.,0.,1.))", "#3=VECTOR('',(0.,0.,1.))")), "instance #3"},
      {"an empty label lost", with_output(replaced(good.output, "#12=CARTESIAN_POINT('',", "#12=CARTESIAN_POINT(")),
       "instance #12"},
      {"a write cut short in the data section", with_output(good.output.substr(0, good.output.find("#9=") + 5)),
       "instance #9"},
      {"a write cut short at the end", with_output(good.output.substr(0, good.output.size() - 1)), "line 18"},
      {"a line more at the end", with_output(good.output + "#99=Z();\n"), "line 19"},
      {"a header line changed", with_output(replaced(good.output, "'m.stp'", "'n.stp'")), "line 3"},
      {"a reference after the data section not rewritten", with_output(replaced(good.output, "#10=X(#1,", "#10=X(#2,")),
       "line 16"},
      {"a merge of instances that must not merge",
       with_rows(joined_keyword, replaced(good.output, "#9=SHAPE_REPRESENTATION('',(#5),#7);\n", "")), "instance #9"},
      {"a row kept for an earlier one", with_rows(kept_later, good.output), "instance #1"},
      {"a row kept for a dropped one", with_rows(kept_dropped, good.output), "instance #6"},
      {"a removed instance taken as written", with_rows(removed_written, good.output), "instance #-1"},
      {"an instance written as removed", with_rows(lost_row, good.output), "instance #7"},
      {"the certificate of another file",
       with_rows(std::vector<uint32_t>(good.kept_rows.begin(), good.kept_rows.end() - 1), good.output),
       "the certificate is of another file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(checked(kModel, c.conversion), "the written file does not match its input (" + c.error + ")") << c.what;
  }
}

// Where ids repeat, which instance a reference means is not known: a
// reference to a repeated id may name any instance written.
TEST(Verify, HoldsReferencesToRepeatedIdsToInstancesWritten) {
  // #1 is defined twice, as A(1.) and as A(2.), so #1 in #4 may mean either. No instance carries
  // #77, so that reference is wrong under both readings.
  const std::string input = "DATA;\n#1=A(1.);\n#2=B(#1);\n#1=A(2.);\n#3=A(2.);\n#4=C(#1,#3);\n#5=C(#1,#3);\nENDSEC;\n";
  const Conversion good = converted(input);
  EXPECT_EQ(checked(input, good), "");
  Conversion wrong = good;
  wrong.output = replaced(good.output, "#4=C(#1,", "#4=C(#77,");
  EXPECT_EQ(checked(input, wrong), "the written file does not match its input (instance #4)");
}

// Ids of every kind through the check: far apart (looked up in a hash
// table, not an array), negative, 0 to 2, at the ends of their range, and
// repeated. Each file passes as converted and fails with a reference of
// its output changed.
TEST(Verify, HoldsReferencesWhateverTheIds) {
  const struct {
    const char* what;
    std::string input;
    // The text to find in the output and what to put in its place. As the first must be there word
    // for word, it also pins what the conversion wrote: in the first case #0 was merged into
    // #-2147483648, so the second reference of #1000003 names that id.
    std::string written, changed;  // in the output
    std::string error;
  } cases[] = {
      {"far apart, negative and at the ends, merged into a negative one",
       "DATA;\n#-2=A(1.);\n#2147483647=A(1.);\n#-2147483648=B(#2147483647,#-2);\n#0=B(#-2,#-2);\n"
       "#1000003=C(#-2147483648,#0,#1);\n#1=D(#1000003);\nENDSEC;\n",
       "#1000003=C(#-2147483648,#-2147483648,#1)", "#1000003=C(#-2147483648,#0,#1)", "instance #1000003"},
      {"far apart, a reference rewritten to an instance not written",
       "DATA;\n#-2=A(1.);\n#2147483647=A(1.);\n#-2147483648=B(#2147483647,#-2);\n#0=B(#-2,#-2);\n"
       "#1000003=C(#-2147483648,#0,#1);\n#1=D(#1000003);\nENDSEC;\n",
       "#-2147483648=B(#-2,#-2)", "#-2147483648=B(#2147483647,#-2)", "instance #-2147483648"},
      {"far apart and repeated: a reference to an id no instance written carries",
       "DATA;\n#0=A(1.);\n#2=A(1.);\n#0=A(2.);\n#1=B(#0,#2);\n#1=B(#0,#2);\n#900000001=C(#1,#0);\n"
       "#-900000001=C(#1,#0);\nENDSEC;\n",
       "#900000001=C(#1,#0)", "#900000001=C(#2,#0)", "instance #900000001"},
      {"close together and repeated, 0 to 2 among them",
       "DATA;\n#0=A(1.);\n#2=A(1.);\n#0=A(2.);\n#1=B(#0,#2);\n#1=B(#0,#2);\n#3=C(#1,#0);\n"
       "#4=C(#1,#0);\nENDSEC;\n",
       "#3=C(#1,#0)", "#3=C(#2,#0)", "instance #3"},
  };
  for (const auto& c : cases) {
    const Conversion good = converted(c.input);
    EXPECT_EQ(checked(c.input, good), "") << c.what << "\n" << good.output;
    Conversion wrong = good;
    wrong.output = replaced(good.output, c.written, c.changed);
    EXPECT_EQ(checked(c.input, wrong), "the written file does not match its input (" + c.error + ")") << c.what;
  }
}

// Files of every size and shape through the check, on one thread and on
// several (a file of some megabytes is checked side by side).
TEST(Verify, PassesConversionsOfLargeFilesOnAnyThreads) {
  std::string input = "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n";
  for (int id = 1; id <= 120000; ++id) {
    // Shapes 0 to 2 are points with only 97 different values, so nearly all of them merge. The
    // others are edges, whose references to the points must then be rewritten.
    const int shape = id % 7;
    const std::string value = std::to_string(id % 97) + ".";
    if (shape < 3) {
      input += "#" + std::to_string(id) + "=CARTESIAN_POINT('',(" + value + ",0.,0.));\n";
    } else if (id > 10) {
      input += "#" + std::to_string(id) + "=EDGE('/*#" + std::to_string(id - 1) + "*/',#" + std::to_string(id - 3) +
               ",#" + std::to_string(id - 10) + ");\n";
    } else {
      input += "#" + std::to_string(id) + "=VERTEX(#" + std::to_string(id) + ");\n";
    }
  }
  input += "ENDSEC;\nEND-ISO-10303-21;\n";
  // Guards the purpose of the test: a smaller input might not be split among threads at all.
  ASSERT_GT(input.size(), size_t{4} << 20);
  for (const unsigned threads : {1u, 4u}) {
    const Conversion conversion = converted(input, threads);
    ASSERT_LT(conversion.output.size(), input.size());
    EXPECT_EQ(checked(input, conversion, threads), "") << threads << " threads";
    // A fault far into the file is told by the instance whose line it is
    // in: lines are matched to the rows written wherever a chunk starts.
    const auto line_at = [&](size_t at) {
      // On the first line rfind gives npos, and npos + 1 is 0, the start of the text. The line is
      // returned with its newline, so that removing it leaves no empty line behind.
      const size_t begin = conversion.output.rfind('\n', at) + 1;
      return conversion.output.substr(begin, conversion.output.find('\n', at) + 1 - begin);
    };
    const auto instance_of = [](const std::string& line) {
      return "the written file does not match its input (instance " + line.substr(0, line.find('=')) + ")";
    };
    for (const size_t at : {conversion.output.size() / 2, conversion.output.size() * 3 / 4}) {
      Conversion damaged = conversion;
      // The generated input contains no "~", so this changes the byte wherever it falls. The
      // expected name is read from the undamaged output, and so holds even if the byte hit is part
      // of the id.
      damaged.output[at] = '~';
      EXPECT_EQ(checked(input, damaged, threads), instance_of(line_at(at))) << threads << " threads";
      Conversion dropped = conversion;
      const std::string line = line_at(at);
      // Each line begins with its own id, so the first occurrence is the line meant. The check
      // must name the missing instance, not the one whose line has moved up into its place.
      dropped.output = replaced(conversion.output, line, "");
      EXPECT_EQ(checked(input, dropped, threads), instance_of(line)) << threads << " threads, a line dropped";
    }
  }
}

TEST(Verify, TakesTheOutputInPiecesOfAnySize) {
  const Conversion good = converted(kModel);
  // Pieces of 1 and 7 bytes break the text inside ids, names and strings, so the check has to
  // carry unfinished lines from one piece to the next. The last size hands over everything at
  // once.
  for (const size_t size : {size_t{1}, size_t{7}, good.output.size()}) {
    size_t at = 0;
    const Status status = verify_conversion(
        kModel, Certificate(good.kept_rows),
        [&](std::string& piece) {
          // The position moves on by the full size even when the last piece is shorter, so it can
          // end beyond the output; hence ">=" and not "==". False means that there is no more
          // text.
          if (at >= good.output.size()) return false;
          piece.append(good.output.substr(at, size));
          at += size;
          return true;
        },
        ConvertOptions{});
    EXPECT_TRUE(status.ok()) << size << ": " << (status.ok() ? "" : status.error().description);
  }
}

}  // namespace
}  // namespace p21dedup
