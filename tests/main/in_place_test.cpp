// p21dedup --in-place through the built binary: folders of models, what is
// rewritten and what is not, the report, failures and bad arguments.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "support/small_model.h"
#include "support/tool_process.h"

namespace p21dedup::testing {
namespace {

// Starts the tool on small folder trees of models and compares its standard output, standard
// error, exit status and the files themselves with expected values. Each test begins with the
// fixture's fresh tree, changes it as the case needs, runs the tool and reads the tree back. The
// two report lines take their byte counts from the shared model texts, while their percentages and
// instance counts are written out and must change with those texts. One test also lets a thread
// write to the same file during the run.
const std::string kModelLine = std::to_string(kModel.size()) + " bytes -> " + std::to_string(kShrunk.size()) +
                               " bytes (10.9% saved), 3 instances -> 2 instances\n";
// The totals in the dry-run test fix the two sizes at 92 and 82 bytes, and 10 bytes saved of 92 is
// 10.9%.
const std::string kWouldBeLine = "would be " + std::to_string(kModel.size()) + " -> " + std::to_string(kShrunk.size()) +
                                 " bytes (10.9% saved), 3 instances -> 2 instances\n";

// A failed stat gives 0, so a file that has vanished cannot pass for one that kept its old time
// stamp.
time_t modified(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_mtime : 0;
}

// Call this after the last write to the file, since writing sets a new time. The result of utime
// is not checked here: if it fails, the file keeps its recent time and the later comparison with
// modified() fails.
void set_old_time(const std::string& path) {
  const struct utimbuf old { 1000000000, 1000000000 };
  utime(path.c_str(), &old);
}

// Three copies of the same model carry the endings .stp, .STEP and .p21, so endings and capitals
// are covered. The fourth copy, notes.txt, differs in its name only, so if it stays whole, the
// name was what excluded it. A fatal failure in SetUp keeps the test body from running on half a
// tree.
class InPlaceTest : public ::testing::Test {
 protected:
  ScratchFolder folder;
  std::string at(const std::string& name) { return folder.path(name); }
  void SetUp() override {
    ASSERT_EQ(mkdir(at("lib").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(at("lib/sub").c_str(), 0755), 0);
    write_file(at("lib/a.stp"), kModel);
    write_file(at("lib/sub/B.STEP"), kModel);
    write_file(at("lib/sub/c.p21"), kModel);
    write_file(at("lib/notes.txt"), kModel);
  }
};

TEST_F(InPlaceTest, ShrinksTheStepFilesOfAFolderAndReportsInOrder) {
  const ToolResult result = run_tool({"--in-place", at("lib")});
  // The files come in path order and each one adds 3 instances before and 2 after, which gives 9
  // and 6 in the total.
  EXPECT_EQ(result.standard_output,
            at("lib/a.stp") + ": " + kModelLine + at("lib/sub/B.STEP") + ": " + kModelLine + at("lib/sub/c.p21") +
                ": " + kModelLine + "total (3 files): " + std::to_string(3 * kModel.size()) + " bytes -> " +
                std::to_string(3 * kShrunk.size()) + " bytes (10.9% saved), 9 instances -> 6 instances\n");
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(result.exit_status, 0);
  for (const char* name : {"lib/a.stp", "lib/sub/B.STEP", "lib/sub/c.p21"}) EXPECT_EQ(read_file(at(name)), kShrunk);
  EXPECT_EQ(read_file(at("lib/notes.txt")), kModel) << "not a STEP file";
  EXPECT_EQ(list_folder(at("lib")), (std::vector<std::string>{"a.stp", "notes.txt", "sub"})) << "no temporary left";
}

TEST_F(InPlaceTest, AFileWhoseTextWouldNotChangeIsNotRewritten) {
  write_file(at("lib/a.stp"), kShrunk);
  // The stamp is set after the shrunk text is written. Had the tool replaced the file with
  // identical bytes, the content check alone would not notice, but the time would.
  set_old_time(at("lib/a.stp"));
  const ToolResult result = run_tool({"--in-place", "--jobs", "2", at("lib/a.stp")});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(modified(at("lib/a.stp")), 1000000000) << "the time stamp stays";
  EXPECT_EQ(read_file(at("lib/a.stp")), kShrunk);
}

TEST_F(InPlaceTest, DryRunAndCheckWriteNothing) {
  set_old_time(at("lib/a.stp"));
  write_file(at("lib/sub/c.p21"), kShrunk);
  const ToolResult dry = run_tool({"--in-place", "--dry-run", at("lib/a.stp"), at("lib/sub/c.p21")});
  // One file would shrink and one is shrunk already: 92 + 82 = 174 bytes before and 2 * 82 = 164
  // after. The 10 bytes saved are 5.7% of 174, and the instances go from 3 + 2 to 2 + 2.
  EXPECT_EQ(dry.standard_output,
            at("lib/a.stp") + ": " + kWouldBeLine + at("lib/sub/c.p21") + ": unchanged\n" +
                "total (2 files): would be 174 -> 164 bytes (5.7% saved), 5 instances -> 4 instances\n");
  EXPECT_EQ(dry.exit_status, 0);
  // Quiet, a check still names the files that would shrink.
  const ToolResult check = run_tool({"--in-place", "--check", "-q", at("lib")});
  EXPECT_EQ(check.exit_status, 1) << "a file would shrink";
  EXPECT_EQ(check.standard_output, at("lib/a.stp") + ": " + kWouldBeLine + at("lib/sub/B.STEP") + ": " + kWouldBeLine);
  EXPECT_EQ(read_file(at("lib/a.stp")), kModel);
  EXPECT_EQ(modified(at("lib/a.stp")), 1000000000);
  // The dry run and the check must have left the models unshrunk up to here. This real run shrinks
  // them, so that the next check finds nothing to do and its status turns from 1 to 0.
  ASSERT_EQ(run_tool({"--in-place", "-q", at("lib")}).exit_status, 0);
  const ToolResult again = run_tool({"--in-place", "--check", at("lib")});
  EXPECT_EQ(again.exit_status, 0) << "nothing left to shrink";
  EXPECT_EQ(again.standard_output,
            at("lib/a.stp") + ": unchanged\n" + at("lib/sub/B.STEP") + ": unchanged\n" + at("lib/sub/c.p21") +
                ": unchanged\n" +
                "total (3 files): would be 246 -> 246 bytes (0.0% saved), 6 instances -> 6 instances\n");
}

TEST_F(InPlaceTest, AFailingFileIsReportedAndTheOthersGoOn) {
  write_file(at("lib/sub/bad.stp"), "ISO-10303-21;\nDATA;\n#A=B;\n");
  ASSERT_EQ(mkdir(at("empty").c_str(), 0755), 0);
  const ToolResult result = run_tool({"--in-place", "-q", at("missing.stp"), at("empty"), at("lib")});
  // The errors follow the order of the arguments. The malformed file gets two lines, first the
  // statement at fault and then the outcome for the file, and both carry its path because several
  // files share the stream.
  EXPECT_EQ(result.standard_error,
            "p21dedup: " + at("missing.stp") + ": No such file or directory (os error 2)\n" +
                "p21dedup: " + at("empty") + ": no STEP file in this folder\n" + "p21dedup: " + at("lib/sub/bad.stp") +
                ": ERROR - Invalid entity instance name - #A=B;\n" + "p21dedup: " + at("lib/sub/bad.stp") +
                ": nothing written: invalid entity instance name\n");
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(read_file(at("lib/sub/bad.stp")), "ISO-10303-21;\nDATA;\n#A=B;\n");
  EXPECT_EQ(read_file(at("lib/a.stp")), kShrunk) << "the others were shrunk";
}

TEST_F(InPlaceTest, AFileTheUserMayNotWriteStaysAsItIs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
  // The folders are opened to everyone so that creating or renaming a file in them cannot be what
  // fails. Only the 0444 mode of a.stp is left to refuse the write, while the 0666 files must
  // still be shrunk.
  for (const char* name : {"", "lib", "lib/sub"}) ASSERT_EQ(chmod(at(name).c_str(), 0777), 0);
  for (const char* name : {"lib/sub/B.STEP", "lib/sub/c.p21"}) ASSERT_EQ(chmod(at(name).c_str(), 0666), 0);
  ASSERT_EQ(chmod(at("lib/a.stp").c_str(), 0444), 0);
  ToolLimits as_nobody;
  as_nobody.user = 65534;
  const ToolResult result = run_tool({"--in-place", "-q", at("lib")}, as_nobody);
  // The tool's own lines only: a build that records coverage cannot write
  // its records as that user, and says so on standard error too.
  std::string own_lines;
  // Keeps the lines that start with the tool's prefix. A last line without a line break is handled
  // too: find gives npos, substr then takes the rest, and from moves to the end so that the loop
  // stops.
  for (size_t from = 0; from < result.standard_error.size();) {
    const size_t end = result.standard_error.find('\n', from);
    const std::string line = result.standard_error.substr(from, end - from);
    if (line.rfind("p21dedup: ", 0) == 0) own_lines += line + "\n";
    from = end == std::string::npos ? result.standard_error.size() : end + 1;
  }
  EXPECT_EQ(own_lines, "p21dedup: " + at("lib/a.stp") + ": error writing file: Permission denied (os error 13)\n");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(read_file(at("lib/a.stp")), kModel);
  EXPECT_EQ(read_file(at("lib/sub/c.p21")), kShrunk);
}

// A file with no write bit is someone's choice: it stays as it is for
// every user, root included, who could otherwise write it.
TEST_F(InPlaceTest, AFileWithNoWriteBitStaysAsItIsForEveryUser) {
  ASSERT_EQ(chmod(at("lib/a.stp").c_str(), 0444), 0);
  const ToolResult result = run_tool({"--in-place", "-q", at("lib")});
  EXPECT_EQ(result.standard_error,
            "p21dedup: " + at("lib/a.stp") + ": error writing file: Permission denied (os error 13)\n");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(read_file(at("lib/a.stp")), kModel);
  struct stat info;
  ASSERT_EQ(stat(at("lib/a.stp").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0444u);
  EXPECT_EQ(read_file(at("lib/sub/c.p21")), kShrunk);
}

TEST_F(InPlaceTest, AFileNamedTwiceIsDoneOnce) {
  ASSERT_EQ(symlink(at("lib/a.stp").c_str(), at("link.stp").c_str()), 0);
  const ToolResult result = run_tool({"--in-place", at("lib/a.stp"), at("link.stp"), at("lib/a.stp")});
  EXPECT_EQ(result.standard_output, at("lib/a.stp") + ": " + kModelLine + "total (1 file): " + kModelLine);
  EXPECT_EQ(read_file(at("link.stp")), kShrunk);
}

// The value repeats after distinct instances, so model_of(3, 2) gives A(1.), A(0.), A(1.) and #3
// duplicates #1. distinct must not be 0, and there are duplicates only when instances is larger
// than distinct.
std::string model_of(int instances, int distinct) {
  std::string text = "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n";
  for (int i = 1; i <= instances; ++i) text += "#" + std::to_string(i) + "=A(" + std::to_string(i % distinct) + ".);\n";
  return text + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// Another program rewrites a model while the tool shrinks it in place: at
// every moment the file holds one whole text, either the other program's
// or the tool's shrinking of one of them, never a mix, and the tool either
// replaces it or says that it left it.
TEST_F(InPlaceTest, AFileChangedByAnotherProgramMeanwhileIsWholeAfterwards) {
  const std::string versions[] = {model_of(20000, 97), model_of(30000, 89)};
  std::set<std::string> whole;
  for (const std::string& version : versions) {
    whole.insert(version);
    write_file(at("version.stp"), version);
    ASSERT_EQ(run_tool({"-i", at("version.stp"), "-o", at("shrunk.stp")}).exit_status, 0);
    whole.insert(read_file(at("shrunk.stp")));
  }
  ASSERT_EQ(whole.size(), 4u);
  for (int round = 0; round < 20; ++round) {
    write_file(at("lib/a.stp"), versions[0]);
    std::atomic<bool> stop{false};
    std::thread other_program([&] {
      for (int i = 1; !stop.load(); ++i) {
        write_file(at("lib/a.stp"), versions[i % 2]);
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (round % 5)));
      }
    });
    const ToolResult result = run_tool({"--in-place", "-q", at("lib/a.stp")});
    stop.store(true);
    other_program.join();
    EXPECT_TRUE(whole.count(read_file(at("lib/a.stp")))) << "round " << round;
    if (result.exit_status != 0) {
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_NE(result.standard_error.find(at("lib/a.stp") + ": "), std::string::npos)
          << result.standard_error << "OUT:" << result.standard_output;
      // Or caught while the other program had emptied the file to write it.
      const bool told = result.standard_error.find("changed by another program") != std::string::npos ||
                        result.standard_error.find("not an ISO 10303-21 file") != std::string::npos;
      EXPECT_TRUE(told) << result.standard_error;
    }
    EXPECT_EQ(list_folder(at("lib")), (std::vector<std::string>{"a.stp", "notes.txt", "sub"})) << "round " << round;
  }
}

// Another program rewrites a model in place, to a text of the same size,
// at a moment of the run that each round moves on: its text is not lost
// under the tool's shrinking of the old one. (A stamp blind to changes
// within a second, or within a tick of the clock, lost it in a third of
// the rounds.) A write that lands between the last look at the file and
// the rename that replaces it is lost whatever the tool does, short of a
// lock other programs would have to take too; on a loaded machine a round
// may meet that moment, so one round of the twelve may lose it.
TEST_F(InPlaceTest, AFileRewrittenToTheSameSizeMeanwhileKeepsTheOtherProgramsText) {
  const std::string before = model_of(200000, 97);
  std::string after = before;
  after.replace(after.find("#1=A(1.)"), 8, "#1=A(3.)");
  const auto shrunk = [&](const std::string& text) {
    write_file(at("version.stp"), text);
    EXPECT_EQ(run_tool({"-i", at("version.stp"), "-o", at("shrunk.stp")}).exit_status, 0);
    return read_file(at("shrunk.stp"));
  };
  const std::string shrunk_before = shrunk(before);
  ASSERT_NE(shrunk_before, shrunk(after));
  std::vector<int> lost;
  for (int round = 0; round < 12; ++round) {
    write_file(at("lib/a.stp"), before);
    std::thread other_program([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(40 * round));
      std::fstream file(at("lib/a.stp"), std::ios::in | std::ios::out | std::ios::binary);
      file.write(after.data(), static_cast<std::streamsize>(after.size()));
    });
    run_tool({"--in-place", "-q", at("lib/a.stp")});
    other_program.join();
    if (read_file(at("lib/a.stp")) == shrunk_before) lost.push_back(round);
  }
  EXPECT_LE(lost.size(), 1u) << "the other program's text lost in rounds " << ::testing::PrintToString(lost);
}

TEST_F(InPlaceTest, ArgumentsItDoesNotUnderstandTouchNothing) {
  // All cases share one tree, which works because none may change it. The last case puts the file
  // before --in-place and so shows that the mode is not accepted later on the line.
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"--in-place", "--bogus", at("lib")}, "p21dedup: unknown option: --bogus\n"},
      {{"--in-place", "--jobs", "0", at("lib")}, "p21dedup: --jobs takes a whole number from 1 to 1024\n"},
      {{"--in-place"}, "p21dedup: no file or folder to shrink\n"},
      {{at("lib/a.stp"), "--in-place"}, "p21dedup: --in-place must be the first argument\n"},
  };
  for (const auto& c : cases) {
    const ToolResult result = run_tool(c.arguments);
    EXPECT_EQ(result.standard_error, c.error);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(read_file(at("lib/a.stp")), kModel);
  }
}

}  // namespace
}  // namespace p21dedup::testing
