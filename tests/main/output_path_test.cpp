// The output path as a user means it: files the user may not write, the
// standard output, a run that is stopped, a file with several names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "support/messages.h"
#include "support/tool_process.h"

namespace p21dedup::testing {
namespace {

const std::string kWritten = "file written successfully\n";
const std::string kInput =
    "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n#1=A(0.);\n#2=A(0.);\n#3=B(#2);\nENDSEC;\nEND-ISO-10303-21;\n";
const std::string kOutput =
    "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n#1=A(0.);\n#3=B(#1);\nENDSEC;\nEND-ISO-10303-21;\n";
constexpr int kNobody = 65534;

class OutputPathTest : public ::testing::Test {
 protected:
  ScratchFolder folder;
  std::string in = folder.path("in.stp");
  std::string out = folder.path("out.stp");
  void SetUp() override { write_file(in, kInput); }
};

TEST_F(OutputPathTest, AFileTheUserMayNotWriteIsNotReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
  // The folder is the user's to write, so renaming over the file would
  // succeed: only the file's own permissions stand in the way.
  ASSERT_EQ(chmod(folder.root().c_str(), 0777), 0);
  ASSERT_EQ(chmod(in.c_str(), 0644), 0);
  const struct {
    const char* what;
    int owner;
    mode_t mode;
  } cases[] = {
      {"read-only, the user's own", kNobody, 0444},
      {"writable by its owner only, someone else's", 0, 0644},
  };
  for (const auto& c : cases) {
    write_file(out, "the old text\n");
    ASSERT_EQ(chown(out.c_str(), static_cast<uid_t>(c.owner), static_cast<gid_t>(c.owner)), 0);
    ASSERT_EQ(chmod(out.c_str(), c.mode), 0);
    ToolLimits as_nobody;
    as_nobody.user = kNobody;
    const ToolResult result = run_tool({"-i", in, "-o", out}, as_nobody);
    EXPECT_EQ(result.standard_output, "error writing file: Permission denied (os error 13)\n") << c.what;
    EXPECT_EQ(result.exit_status, 1) << c.what;
    EXPECT_EQ(read_file(out), "the old text\n") << c.what;
    struct stat info;
    ASSERT_EQ(stat(out.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.mode) << c.what;
    EXPECT_EQ(list_folder(folder.root()), (std::vector<std::string>{"in.stp", "out.stp"})) << c.what;
    ASSERT_EQ(unlink(out.c_str()), 0);
  }
  // The same user's writable file is replaced.
  write_file(out, "the old text\n");
  ASSERT_EQ(chown(out.c_str(), kNobody, kNobody), 0);
  ToolLimits as_nobody;
  as_nobody.user = kNobody;
  const ToolResult result = run_tool({"-i", in, "-o", out}, as_nobody);
  EXPECT_EQ(result.standard_output, kWritten);
  EXPECT_EQ(read_file(out), kOutput);
}

TEST_F(OutputPathTest, StandardOutputGetsTheDataAndNoMessage) {
  ToolLimits pipe;
  pipe.pipe_output = true;
  for (const std::string& path : {std::string("/dev/stdout"), std::string("/proc/self/fd/1")}) {
    const ToolResult result = run_tool({"-i", in, "--help", "-o", path, "bogus"}, pipe);
    EXPECT_EQ(result.standard_output, kOutput) << path;
    EXPECT_EQ(result.standard_error, kHelpText + "\nUnrecognized command line argument found: bogus\n" + kWritten)
        << path;
    EXPECT_EQ(result.exit_status, 0) << path;
  }
  // Another output path: the messages stay on standard output.
  const ToolResult result = run_tool({"-i", in, "-o", out}, pipe);
  EXPECT_EQ(result.standard_output, kWritten);
  EXPECT_EQ(result.standard_error, "");
}

TEST_F(OutputPathTest, AStoppedRunLeavesNoTemporaryFileAndTheOutputAsItWas) {
  // Large enough that writing takes a while, so the watch sees the file.
  std::string big = "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n";
  for (int i = 1; i <= 1500000; ++i)
    big += "#" + std::to_string(i) + "=CARTESIAN_POINT('',(" + std::to_string(i) + ".,0.,0.));\n";
  big += "ENDSEC;\nEND-ISO-10303-21;\n";
  write_file(in, big);
  for (const int stop : stop_signals_of_tool()) {
    bool stopped = false;
    // A run may finish before the watch sees its file: then it goes again.
    for (int attempt = 0; attempt < 5 && !stopped; ++attempt) {
      write_file(out, "the old text\n");
      ToolLimits limits;
      limits.stop_signal = stop;
      limits.watched_folder = folder.root();
      const ToolResult result = run_tool({"-i", in, "-o", out}, limits);
      if (result.exit_status == 0) continue;
      stopped = true;
      EXPECT_EQ(result.signal, stop) << "ended by the same signal";
      EXPECT_EQ(read_file(out), "the old text\n") << stop;
      EXPECT_EQ(list_folder(folder.root()), (std::vector<std::string>{"in.stp", "out.stp"})) << stop;
    }
    EXPECT_TRUE(stopped) << "no run was caught while writing, signal " << stop;
  }
}

TEST_F(OutputPathTest, AFileWithSeveralNamesIsReplacedUnderTheNameGiven) {
  write_file(out, "the old text\n");
  const std::string other = folder.path("other-name.stp");
  ASSERT_EQ(link(out.c_str(), other.c_str()), 0);
  const ToolResult result = run_tool({"-i", in, "-o", out});
  EXPECT_EQ(result.standard_output, kWritten);
  EXPECT_EQ(read_file(out), kOutput);
  // The new text is a new file: the other name still holds the old one.
  EXPECT_EQ(read_file(other), "the old text\n");
  struct stat info;
  ASSERT_EQ(stat(out.c_str(), &info), 0);
  EXPECT_EQ(info.st_nlink, 1u);
}

}  // namespace
}  // namespace p21dedup::testing
