// Compressed STEP through the built binary: gzip in (by its signature,
// whatever the name), gzip out (by the name), corrupt and cut-short data,
// an input that inflates without end, and compressed files in place.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/small_model.h"
#include "support/tool_process.h"

namespace p21dedup::testing {
namespace {

// The entire standard output of a successful single run. Tests compare it for equality, so an
// extra warning or a missing line fails them.
const std::string kWritten = "file written successfully\n";

// gzip itself, so that what the tool writes is read back by another reader.
std::string shell(const std::string& command) {
  // std::system gives 0 only when the shell itself ended with 0. For a pipeline that is the status
  // of its last command. The failure comes back as text, so that ASSERT_EQ against "" prints the
  // command that failed.
  const int status = std::system(command.c_str());
  return status == 0 ? "" : "command failed: " + command;
}

class CompressedTest : public ::testing::Test {
 protected:
  ScratchFolder folder;
  std::string at(const std::string& name) { return folder.path(name); }
};

// The three names cover the short ending, upper case, and a second ending after .step. Each result
// is unpacked by gzip before it is compared.
TEST_F(CompressedTest, ANameEndingInStpzOrGzIsWrittenCompressed) {
  write_file(at("in.stp"), kModel);
  for (const std::string name : {"out.stpz", "out.STP.GZ", "out.step.gz"}) {
    const ToolResult result = run_tool({"-i", at("in.stp"), "-o", at(name)});
    EXPECT_EQ(result.standard_output, kWritten) << name;
    ASSERT_EQ(shell("gzip -dc '" + at(name) + "' > '" + at("back.stp") + "'"), "") << name;
    EXPECT_EQ(read_file(at("back.stp")), kShrunk) << name;
  }
  const ToolResult plain = run_tool({"-i", at("in.stp"), "-o", at("out.stp")});
  EXPECT_EQ(read_file(at("out.stp")), kShrunk) << "other names are written plain";
}

TEST_F(CompressedTest, GzipInputIsReadWhateverItsName) {
  // Cutting the model at byte 40 puts its text into two gzip members. A reader that stopped at the
  // end of the first would see 40 bytes and no more, and the comparison with kShrunk would fail.
  write_file(at("model.stp"), kModel.substr(0, 40));
  write_file(at("rest.stp"), kModel.substr(40));
  // Two members in a row, as gzip reads them; the name says nothing.
  ASSERT_EQ(shell("cd '" + folder.root() + "' && gzip -c model.stp > in.stp && gzip -c rest.stp >> in.stp"), "");
  const ToolResult result = run_tool({"-i", at("in.stp"), "-o", at("out.stp")});
  EXPECT_EQ(result.standard_output, kWritten);
  EXPECT_EQ(read_file(at("out.stp")), kShrunk);
  // Zero padding after the last member, which gzip -t accepts.
  ASSERT_EQ(shell("cd '" + folder.root() + "' && gzip -c model.stp > padded.stpz && gzip -c rest.stp >> padded.stpz" +
                  " && head -c 1000 /dev/zero >> padded.stpz && gzip -t padded.stpz"),
            "");
  // The 1000 zero bytes must be taken as the end of the data, not as the start of a third member.
  // The corrupt cases below hold the other side: zeros followed by another byte are an error.
  const ToolResult padded = run_tool({"-i", at("padded.stpz"), "-o", at("padded.stp")});
  EXPECT_EQ(padded.standard_output, kWritten);
  EXPECT_EQ(read_file(at("padded.stp")), kShrunk);
  // Plain text named .stpz is plain text.
  write_file(at("plain.stpz"), kModel);
  EXPECT_EQ(run_tool({"-i", at("plain.stpz"), "-o", at("out2.stp")}).exit_status, 0);
  EXPECT_EQ(read_file(at("out2.stp")), kShrunk);
}

TEST_F(CompressedTest, CorruptOrCutShortDataIsAnInputThatCannotBeRead) {
  write_file(at("model.stp"), kModel);
  ASSERT_EQ(shell("gzip -c '" + at("model.stp") + "' > '" + at("whole.stpz") + "'"), "");
  const std::string whole = read_file(at("whole.stpz"));
  // Each row damages the data at another place: inside the member, in its header, and after its
  // end. In the second row the hex escape stops at "g", which is no hex digit, so the signature is
  // followed by a method byte that gzip does not know.
  const struct {
    const char* what;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"cut short", whole.substr(0, whole.size() / 2),
       "Input file not found: <compressed data cut short (unexpected end of file)>\n"},
      {"not deflate data", "\x1f\x8bgarbage",
       "Input file not found: <corrupt compressed data (unknown compression method)>\n"},
      {"zero padding, then other bytes", whole + std::string(100, '\0') + "x",
       "Input file not found: <corrupt compressed data (incorrect header check)>\n"},
      {"other bytes after the member", whole + "garbage",
       "Input file not found: <corrupt compressed data (incorrect header check)>\n"},
  };
  for (const auto& c : cases) {
    write_file(at("in.stpz"), c.bytes);
    // Written afresh for every case, so that an output opened or emptied before the input has been
    // read to its end shows up as a changed file.
    write_file(at("out.stp"), "the old text\n");
    const ToolResult result = run_tool({"-i", at("in.stpz"), "-o", at("out.stp")});
    // The reason for a failed read is told on standard output, inside the angle brackets; the exit
    // status is what marks the run as failed.
    EXPECT_EQ(result.standard_output, c.message) << c.what;
    EXPECT_EQ(result.exit_status, 1) << c.what;
    EXPECT_EQ(read_file(at("out.stp")), "the old text\n") << c.what;
  }
}

TEST_F(CompressedTest, AnInputThatInflatesWithoutEndStopsTheRun) {
#if defined(__SANITIZE_ADDRESS__)
  // GTEST_SKIP returns from the test body, so nothing below runs in that build, though it is still
  // compiled.
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
  // A few hundred kilobytes that inflate to 300 MB; the address space allows
  // a small part of that.
  ASSERT_EQ(shell("head -c 300000000 /dev/zero | gzip -1 > '" + at("bomb.stpz") + "'"), "");
  write_file(at("out.stp"), "the old text\n");
  ToolLimits limits;
  // 120L << 20 is 125,829,120 bytes, less than half of the 300,000,000 the input inflates to, so
  // the whole text can't be held. The run must end with a message and status 1, not with a crash.
  limits.address_space_limit = 120L << 20;
  const ToolResult result = run_tool({"-i", at("bomb.stpz"), "-o", at("out.stp")}, limits);
  EXPECT_EQ(result.standard_output, "Input file not found: <out of memory>\n");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(read_file(at("out.stp")), "the old text\n");
}

TEST_F(CompressedTest, InPlaceACompressedFileStaysCompressedAndAPlainOnePlain) {
  write_file(at("a.stp"), kModel);
  write_file(at("b.stp"), kModel);
  // The plain a.stp is removed once it is packed, which leaves the folder with one compressed and
  // one plain model for the same run.
  ASSERT_EQ(shell("gzip -c '" + at("a.stp") + "' > '" + at("a.stpz") + "' && rm '" + at("a.stp") + "'"), "");
  const ToolResult result = run_tool({"--in-place", "-q", folder.root()});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_error, "");
  // Checked apart from the content below: a file written back as plain text would fail here first.
  ASSERT_EQ(shell("gzip -t '" + at("a.stpz") + "'"), "") << "still gzip";
  ASSERT_EQ(shell("gzip -dc '" + at("a.stpz") + "' > '" + at("back.txt") + "'"), "");
  EXPECT_EQ(read_file(at("back.txt")), kShrunk);
  EXPECT_EQ(read_file(at("b.stp")), kShrunk);
}

}  // namespace
}  // namespace p21dedup::testing

namespace p21dedup::testing {
namespace {

// The byte of a gzip header that says what the member was made for: 2 the
// best ratio, 4 the best speed, 0 otherwise.
int extra_flags_of(const std::string& path) {
  const std::string bytes = read_file(path);
  // The cast keeps a byte of 0x80 or more from turning negative. A file too short to have this
  // byte gives -1, which equals none of the expected flags.
  return bytes.size() > 8 ? static_cast<unsigned char>(bytes[8]) : -1;
}

TEST_F(CompressedTest, InPlaceAFileKeepsTheLevelItWasMadeAtUnlessOneIsAsked) {
  // The first three rows ask for no level, so the flag of the old file must come back. In the last
  // two --level wins: made with -6 and run with --level 9, the flag goes from 0 to 2.
  const struct {
    std::string gzip_flag;
    std::vector<std::string> options;
    int flags_after;
  } cases[] = {
      {"-9", {}, 2}, {"-1", {}, 4}, {"-6", {}, 0}, {"-6", {"--level", "9"}, 2}, {"-9", {"--level", "1"}, 4},
  };
  for (const auto& c : cases) {
    // options[1] is read only when options is not empty, so a row must have either no options or a
    // flag with its value.
    const std::string what = "gzip " + c.gzip_flag + (c.options.empty() ? "" : " then --level " + c.options[1]);
    write_file(at("m.stp"), kModel);
    // With -n, gzip leaves the file name and time out of the header, so the bytes depend on the
    // text and the level alone.
    ASSERT_EQ(shell("gzip -n " + c.gzip_flag + " -c '" + at("m.stp") + "' > '" + at("m.stpz") + "' && rm '" +
                    at("m.stp") + "'"),
              "");
    // Read before the run, which replaces the file; its size is the first number of the report
    // looked for below.
    const std::string before = read_file(at("m.stpz"));
    std::vector<std::string> arguments{"--in-place"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back(at("m.stpz"));
    const ToolResult result = run_tool(arguments);
    EXPECT_EQ(result.exit_status, 0) << what;
    EXPECT_EQ(extra_flags_of(at("m.stpz")), c.flags_after) << what;
    ASSERT_EQ(shell("gzip -dc '" + at("m.stpz") + "' > '" + at("back.txt") + "'"), "") << what;
    EXPECT_EQ(read_file(at("back.txt")), kShrunk) << what;
    // The bytes on disk, before and after, beside the text's.
    const std::string disk = "; on disk " + std::to_string(before.size()) + " -> " +
                             std::to_string(read_file(at("m.stpz")).size()) + " bytes (gzip)\n";
    EXPECT_NE(result.standard_output.find(disk), std::string::npos) << what << ": " << result.standard_output;
  }
}

TEST_F(CompressedTest, ASingleRunWritesAtTheDefaultLevelOrTheOneAsked) {
  write_file(at("in.stp"), kModel);
  const struct {
    std::vector<std::string> options;
    int flags;
  } cases[] = {{{}, 0}, {{"--level", "1"}, 4}, {{"--level", "9"}, 2}};
  for (const auto& c : cases) {
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"-i", at("in.stp"), "-o", at("out.stpz")});
    const ToolResult result = run_tool(arguments);
    EXPECT_EQ(result.standard_output, kWritten);
    EXPECT_EQ(extra_flags_of(at("out.stpz")), c.flags);
    ASSERT_EQ(shell("gzip -dc '" + at("out.stpz") + "' > '" + at("back.stp") + "'"), "");
    EXPECT_EQ(read_file(at("back.stp")), kShrunk);
  }
  // Level 0 is not accepted: the value is told of as an unrecognized argument, yet the conversion
  // goes on and the success line follows the complaint.
  const ToolResult bad = run_tool({"--level", "0", "-i", at("in.stp"), "-o", at("out.stpz")});
  EXPECT_EQ(bad.standard_output, "\nUnrecognized command line argument found: 0\n" + kWritten);
}

}  // namespace
}  // namespace p21dedup::testing
