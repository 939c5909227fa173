// The command line through the built binary: messages and their order, exit
// status, and which files are read, written or left alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/messages.h"
#include "support/reference_integrity.h"
#include "support/tool_process.h"

namespace p21dedup::testing {
namespace {

// Runs the tool with -i and -o on short STEP texts and compares both output streams, the exit
// status and the files left behind with exact expectations. The fixture writes kSample to in and
// leaves out absent, so a test can tell by out whether its run wrote anything. The tests go from
// merging and the standard streams through the scan of the arguments and errors in the input to
// the way an output file is replaced. Status 1 marks input that could not be taken, and 2 a
// command line that gave the tool nothing it could do.
const std::string kUsage = kHelpText;
const std::string kNoConversion = "No conversion specified; exiting the program.\n";
const std::string kWritten = "file written successfully\n";
// #1 and #2 differ by one blank, so they merge and #3 has to refer to #1. #4 is broken over two
// lines, which the output joins.
const std::string kSample =
    "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n#1=CARTESIAN_POINT('',(0.,0.,0.));\n"
    "#2=CARTESIAN_POINT('', (0.,0.,0.));\n#3=VERTEX_POINT('',#2);\n#4=LINE('',#1,\n#3);\n"
    "ENDSEC;\nEND-ISO-10303-21;\n";

// The message begins with an empty line of its own, so two in a row have a blank line between
// them.
std::string unrecognized(const std::string& argument) {
  return "\nUnrecognized command line argument found: " + argument + "\n";
}

class RunTest : public ::testing::Test {
 protected:
  // Declared before in and out, whose initializers call it; members are initialized in the order
  // they are declared.
  ScratchFolder folder;
  std::string in = folder.path("in.stp");
  std::string out = folder.path("out.stp");
  void SetUp() override { write_file(in, kSample); }
};

TEST_F(RunTest, ConvertsTheSampleEndToEnd) {
  const ToolResult result = run_tool({"--input", in, "--output", out});
  EXPECT_EQ(result.standard_output, kWritten);
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(result.exit_status, 0);
  // #2 is gone and its number is not given out again: the survivors keep the numbers they had.
  EXPECT_EQ(read_file(out),
            "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n#1=CARTESIAN_POINT('',(0.,0.,0.));\n"
            "#3=VERTEX_POINT('',#1);\n#4=LINE('',#1,#3);\nENDSEC;\nEND-ISO-10303-21;\n");
  EXPECT_EQ(list_folder(folder.root()), (std::vector<std::string>{"in.stp", "out.stp"}));
}

TEST_F(RunTest, StringsWrappedOverLinesComeThroughAndStayApart) {
  // In the data section a line break inside a string is dropped and the blanks beside it stay. #1
  // thus reads 'Housed_ Mounting' like #2 and merges with it, while #3 becomes 'Housed_Mounting',
  // without the blank, and stays apart. The break in the header's string is kept as it is.
  write_file(in,
             "ISO-10303-21;\nHEADER;\nFILE_NAME('C:/Program \nFiles/a.step');\nENDSEC;\nDATA;\n"
             "#1=NAME('Housed_ \nMounting');\n#2=NAME('Housed_ Mounting');\n#3=NAME('Housed_\nMounting');\n"
             "#4=USE(#1,#2,#3);\nENDSEC;\nEND-ISO-10303-21;\n");
  const ToolResult result = run_tool({"-i", in, "-o", out});
  EXPECT_EQ(result.standard_output, kWritten);
  EXPECT_EQ(read_file(out),
            "ISO-10303-21;\nHEADER;\nFILE_NAME('C:/Program \nFiles/a.step');\nENDSEC;\nDATA;\n"
            "#1=NAME('Housed_ Mounting');\n#3=NAME('Housed_Mounting');\n#4=USE(#1,#1,#3);\n"
            "ENDSEC;\nEND-ISO-10303-21;\n");
}

TEST_F(RunTest, StandardStreamsVersionAndStats) {
  const std::string converted =
      "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n#1=CARTESIAN_POINT('',(0.,0.,0.));\n"
      "#3=VERTEX_POINT('',#1);\n#4=LINE('',#1,#3);\nENDSEC;\nEND-ISO-10303-21;\n";
  // The sample has 177 bytes and the result 140: the line of #2 takes 36 with it and the joined #4
  // one more, so 37 of 177 are saved, or 20.9%.
  const std::string stats = "stats: " + std::to_string(kSample.size()) + " bytes -> " +
                            std::to_string(converted.size()) + " bytes (20.9% saved), 4 instances -> 3 instances\n";
  ToolLimits from_standard_input;
  from_standard_input.standard_input = kSample;
  {
    // - reads standard input and writes standard output; the messages go
    // to standard error.
    const ToolResult result = run_tool({"-i", "-", "-o", "-", "--stats"}, from_standard_input);
    EXPECT_EQ(result.standard_output, converted);
    EXPECT_EQ(result.standard_error, kWritten + stats);
    EXPECT_EQ(result.exit_status, 0);
  }
  {
    // A file named - is reached by any other path to it, ./- say.
    write_file(folder.path("-"), kSample);
    const ToolResult result = run_tool({"-i", folder.root() + "/./-", "-o", out, "--stats"});
    // With a file as output, the messages and the counts go to standard output.
    EXPECT_EQ(result.standard_output, kWritten + stats);
    EXPECT_EQ(read_file(out), converted);
  }
  {
    // Without an output the counts are still given.
    const ToolResult result = run_tool({"--stats", "-i", in});
    // Nothing was written, so the counts come without the message about a written file.
    EXPECT_EQ(result.standard_output, stats);
  }
  {
    const std::string untouched = folder.path("untouched.stp");
    // --version stands between a complete input and the output, so it must win over a conversion
    // that could otherwise go ahead.
    const ToolResult result = run_tool({"-i", in, "--version", "-o", untouched});
    EXPECT_EQ(result.standard_output, "p21dedup " P21DEDUP_VERSION "\n");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_FALSE(file_exists(untouched)) << "--version ends the run";
  }
  // The comparison above would also pass with an empty version, since the macro is on its expected
  // side.
  EXPECT_FALSE(std::string(P21DEDUP_VERSION).empty());
}

TEST_F(RunTest, MessagesAndExitStatusOfTheCommandLine) {
  const std::string missing = folder.path("missing.stp");
  const std::string no_such_file = "Input file not found: <No such file or directory (os error 2)>\n";
  // The cases fix how the scan works: -i and -o take the next argument whatever it looks like, so
  // \"-o -i\" names an output file -i and leaves the path after it unrecognized. Inputs are read
  // as they are met, so a failed read ends the scan before a later --help or unknown option is
  // reported. Asking for help turns the status of a run without conversion from 2 into 0.
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::string output;
    int status;
  } cases[] = {
      {"no arguments", {}, kNoConversion, 2},
      {"help only", {"--help"}, kUsage + kNoConversion, 0},
      {"short help only", {"-h"}, kUsage + kNoConversion, 0},
      {"help among complete options", {"-i", in, "--help", "-o", out}, kUsage + kWritten, 0},
      {"other capitals", {"--Input", in}, unrecognized("--Input") + unrecognized(in) + kNoConversion, 2},
      {"joined value", {"--input=" + in}, unrecognized("--input=" + in) + kNoConversion, 2},
      {"single dash long option", {"-input"}, unrecognized("-input") + kNoConversion, 2},
      {"slash option", {"/i"}, unrecognized("/i") + kNoConversion, 2},
      {"empty argument", {""}, unrecognized("") + kNoConversion, 2},
      {"value that looks like an option", {"-o", "-i", in}, unrecognized(in) + kNoConversion, 2},
      {"input option last", {"-i"}, kNoConversion, 2},
      {"output option last keeps the earlier path", {"-o", out, "-i", in, "-o"}, kWritten, 0},
      {"help taken as an input path", {"-i", "--help"}, no_such_file, 1},
      {"failed read stops the scan", {"-i", missing, "--help", "-x"}, no_such_file, 1},
      {"second input unreadable", {"-i", in, "-i", missing, "-o", out}, no_such_file, 1},
      {"empty output path writes nothing", {"-i", in, "--output", ""}, "", 0},
      {"no output path", {"-i", in}, "", 0},
      {"output without input", {"-o", out}, kNoConversion, 2},
      {"input is a folder", {"-i", folder.root()}, "Input file not found: <Is a directory (os error 21)>\n", 1},
  };
  for (const auto& c : cases) {
    // Removed before each case, so that a file found afterwards was written by this case.
    unlink(out.c_str());
    const ToolResult result = run_tool(c.arguments);
    EXPECT_EQ(result.standard_output, c.output) << c.what;
    EXPECT_EQ(result.exit_status, c.status) << c.what;
    // In these cases errors too go to standard output, since no data is sent there.
    EXPECT_EQ(result.standard_error, "") << c.what;
    // Whether a file must exist follows from the expected text, so a message about a written file
    // without the file fails, and so does a file without the message.
    const bool written = c.output.find(kWritten) != std::string::npos;
    EXPECT_EQ(file_exists(out), written) << c.what;
  }
  // One case gives -i as its output path; as it has no input, no file of that name may appear.
  EXPECT_FALSE(file_exists(folder.path("-i")));
}

TEST_F(RunTest, SecondInputIsConvertedAndOnlyTheSecondOutputWritten) {
  const std::string other = folder.path("other.stp");
  const std::string first_out = folder.path("first.stp");
  write_file(other, "DATA;\n#9=X;\n");
  // Of several inputs or outputs the last one counts, wherever it stands among the options.
  const ToolResult result = run_tool({"-i", in, "-i", other, "-o", first_out, "-o", out});
  EXPECT_EQ(result.standard_output, kWritten);
  EXPECT_EQ(read_file(out), "DATA;\n#9=X;\n");
  EXPECT_FALSE(file_exists(first_out));
}

TEST_F(RunTest, StatementMessagesComeBeforeTheWriteOutcome) {
  // The comment before #1 is dropped without a message, as an instance follows it. The one before
  // ENDSEC has no instance to belong to and is reported.
  write_file(in, "DATA;\n/* c */\n#1=A;\n/* d */\nENDSEC;\n");
  const ToolResult result = run_tool({"-o", out, "-i", in, "-h"});
  // -h is the last argument, yet its text comes first: help is printed during the scan, the rest
  // once the scan is over.
  EXPECT_EQ(result.standard_output, kUsage + "ERROR - No equal sign found - /* d */\n" + kWritten);
  EXPECT_EQ(read_file(out), "DATA;\n#1=A;\nENDSEC;\n");
}

TEST_F(RunTest, StatementMessagesAppearWithoutAnOutputPath) {
  write_file(in, "DATA;\nX;\n");
  const ToolResult result = run_tool({"-i", in});
  EXPECT_EQ(result.standard_output, "ERROR - No equal sign found - X;\n");
  // A statement without an equal sign is reported and passed over; it does not make the run fail.
  EXPECT_EQ(result.exit_status, 0);
}

TEST_F(RunTest, InvalidNameStopsWithoutWriting) {
  // The blank inside the number of the fourth line makes the name invalid. Unlike X; before it,
  // this ends the run, so #3 is not reached and out keeps its old text.
  write_file(in, "DATA;\nX;\n#1=A;\n#1 2=B;\n#3=C;\n");
  write_file(out, "previous");
  const ToolResult result = run_tool({"-i", in, "-o", out});
  EXPECT_EQ(result.standard_output,
            "ERROR - No equal sign found - X;\nERROR - Invalid entity instance name - #1 2=B;\n");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(read_file(out), "previous");
}

TEST_F(RunTest, InvalidUtf8InputIsReportedAndNothingWritten) {
  // C3 opens a two-byte character in UTF-8, but a quote follows where the second byte belongs.
  write_file(in, "DATA;\n#1=A('\xC3');\n");
  const ToolResult result = run_tool({"-i", in, "-o", out, "--help"});
  // No help text is expected although --help is given: it comes after the input, whose read has
  // already ended the run.
  EXPECT_EQ(result.standard_output, "Input file not found: <stream did not contain valid UTF-8>\n");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_FALSE(file_exists(out));
}

TEST_F(RunTest, InvalidUtf8ArgumentReadsAndWritesNothing) {
  // The byte FF does not occur in valid UTF-8.
  const std::string bad_out = folder.path("out\xFF.stp");
  const ToolResult result = run_tool({"-i", in, "-o", bad_out});
  // Arguments are counted from 1 without the program's name: -i, its path, -o, and then the bad
  // one as number 4.
  EXPECT_EQ(result.standard_output, "Command line argument 4 is not valid UTF-8; exiting the program.\n");
  EXPECT_EQ(result.exit_status, 2);
  // Nor may the output turn up under some altered form of the name.
  EXPECT_EQ(list_folder(folder.root()), std::vector<std::string>{"in.stp"});
}

TEST_F(RunTest, EmptyInputGivesAnEmptyOutput) {
  write_file(in, "");
  write_file(out, "old");
  const ToolResult result = run_tool({"-i", in, "-o", out});
  EXPECT_EQ(result.standard_output, kWritten);
  // The old text must be gone: an empty result is still written, not taken for nothing to write.
  EXPECT_EQ(read_file(out), "");
}

TEST_F(RunTest, SameFileForInputAndOutputIsReplaced) {
  const ToolResult result = run_tool({"-i", in, "-o", in});
  EXPECT_EQ(result.standard_output, kWritten);
  // The missing #2 shows that the file was converted and not just left alone, so its text was read
  // before it was replaced.
  EXPECT_EQ(read_file(in).find("#2="), std::string::npos);
  EXPECT_EQ(list_folder(folder.root()), std::vector<std::string>{"in.stp"});
}

TEST_F(RunTest, ReplacedFileKeepsItsPermissionsAndLinksAreFollowed) {
  write_file(out, "old");
  chmod(out.c_str(), 0640);
  const std::string link = folder.path("link.stp");
  // The target is relative, so it is looked up from the link's own folder and not from the working
  // directory.
  ASSERT_EQ(symlink("out.stp", link.c_str()), 0);
  const ToolResult result = run_tool({"-i", in, "-o", link});
  EXPECT_EQ(result.standard_output, kWritten);
  struct stat link_info, target_info;
  ASSERT_EQ(lstat(link.c_str(), &link_info), 0);
  // The link itself has to survive: the new text goes to the file it leads to.
  EXPECT_TRUE(S_ISLNK(link_info.st_mode));
  ASSERT_EQ(stat(out.c_str(), &target_info), 0);
  EXPECT_EQ(target_info.st_mode & 07777, 0640u);
  if (geteuid() == 0) {
    // Only a privileged process may give a file to someone else, so only
    // then can the owner be kept.
    ASSERT_EQ(chown(out.c_str(), 4321, 4321), 0);
    ASSERT_EQ(run_tool({"-i", in, "-o", link}).standard_output, kWritten);
    ASSERT_EQ(stat(out.c_str(), &target_info), 0);
    EXPECT_EQ(target_info.st_uid, 4321u);
    EXPECT_EQ(target_info.st_gid, 4321u);
  }
  EXPECT_NE(read_file(out).find("#4=LINE"), std::string::npos);
}

TEST_F(RunTest, NewFileGetsTheUsualPermissions) {
  // The tool inherits this mask, under which a file made with 0666 gets 0644.
  const mode_t mask = umask(022);
  const ToolResult result = run_tool({"-i", in, "-o", out});
  // Put back before any assertion, since one that fails would leave the test early and the mask
  // changed for those after it.
  umask(mask);
  struct stat info;
  ASSERT_EQ(stat(out.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST_F(RunTest, UnwritableStandardOutputStillWritesTheFile) {
  for (const bool broken_pipe : {false, true}) {
    unlink(out.c_str());
    ToolLimits limits;
    // One pass closes standard output, so that writing to it fails; the other gives it a pipe that
    // nobody reads.
    limits.close_standard_output = !broken_pipe;
    limits.broken_pipe_output = broken_pipe;
    // The unknown option makes sure there is a message to print before the file is written, so the
    // failing stream is met in time.
    const ToolResult result = run_tool({"-i", in, "-o", out, "--bogus"}, limits);
    // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process before
    // the file is written.
    EXPECT_EQ(result.signal, 0) << "broken pipe: " << broken_pipe;
    EXPECT_EQ(result.exit_status, 0) << "broken pipe: " << broken_pipe;
    EXPECT_NE(read_file(out).find("#4=LINE"), std::string::npos) << "broken pipe: " << broken_pipe;
  }
}

TEST_F(RunTest, MergedFileKeepsSurvivorsInOrderAndEveryReference) {
  // Duplicates spread over lines, behind comments, with references in
  // strings, in noncanonical forms and followed by blanks, and merges that
  // cascade.
  const std::string input =
      "ISO-10303-21;\nHEADER;\nFILE_NAME('a #2, b','',(''),(''),'','','');\nENDSEC;\nDATA;\n"
      "#10=G(#19);\n#11=G(#18);\n#12=G(\n#18);\n#18=Z('x');\n/* the same again */\n#19=Z( 'x' );\n"
      "#20=H(#12\t,#11,'#12,',/* #12) */#012);\n#21=PRODUCT_DEFINITION('',#12);\n"
      "#22=PRODUCT_DEFINITION('',#11);\n#23=P(#21,#22,#99);\nENDSEC;\nEND-ISO-10303-21;\n";
  write_file(in, input);
  const ToolResult result = run_tool({"-i", in, "-o", out});
  ASSERT_EQ(result.standard_output, kWritten);
  const std::string output = read_file(out);
  // #19 equals #18 and merges first. That turns #10 into G(#18), the same as #11 and #12, so those
  // two go as well and #012 becomes #10. The #12 in the string and in the comment stay. #21 and
  // #22 end up alike but both remain, as product definitions are not merged.
  EXPECT_EQ(output,
            "ISO-10303-21;\nHEADER;\nFILE_NAME('a #2, b','',(''),(''),'','','');\nENDSEC;\nDATA;\n"
            "#10=G(#18);\n#18=Z('x');\n#20=H(#10\t,#10,'#12,',/* #12) */#10);\n#21=PRODUCT_DEFINITION('',#10);\n"
            "#22=PRODUCT_DEFINITION('',#10);\n#23=P(#21,#22,#99);\nENDSEC;\nEND-ISO-10303-21;\n");
  EXPECT_LT(output.size(), input.size());
  // #99 is defined in neither text, yet the list has to be empty: a reference that led nowhere in
  // the input does not count as lost.
  EXPECT_EQ(dangling_references(input, output), std::vector<std::string>{});
}

}  // namespace
}  // namespace p21dedup::testing
