// A single run's --dry-run, --check and -q, which mean what they mean in
// place; the options only the runs over many files take, refused before
// anything is read;
// and a folder named with a trailing slash.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/small_model.h"
#include "support/tool_process.h"

namespace p21dedup::testing {
namespace {

// Runs the built tool as a separate process on small files in a scratch folder, then judges it by
// its two output streams, its exit status and the bytes left on disk. SetUp writes one file that
// can shrink and one that cannot, while the output path is just a name, so a file found there
// proves a write. Status 1 stands for a check that found something to shrink or for a failed run,
// status 2 for refused arguments.
class SingleRunModesTest : public ::testing::Test {
 protected:
  // Stands first because members are initialised in order of declaration, and the three paths
  // below are built from it.
  ScratchFolder folder;
  std::string model = folder.path("model.step");
  std::string shrunk = folder.path("shrunk.step");
  std::string out = folder.path("out.step");
  void SetUp() override {
    write_file(model, kModel);
    write_file(shrunk, kShrunk);
  }
};

TEST_F(SingleRunModesTest, DryRunAndCheckWriteNothingAndSayWhatWouldBe) {
  // The sizes follow the model texts, but the percentage and the instance counts are written out,
  // so a change to those texts has to be carried over here by hand.
  const std::string would_shrink = model + ": would be " + std::to_string(kModel.size()) + " -> " +
                                   std::to_string(kShrunk.size()) + " bytes (10.9% saved), 3 instances -> 2 instances\n";
  const std::string would_stay = shrunk + ": would be " + std::to_string(kShrunk.size()) + " -> " +
                                 std::to_string(kShrunk.size()) + " bytes (0.0% saved), 2 instances -> 2 instances\n";
  // The same file gives status 0 under a dry run and 1 under a check. With -q the report goes
  // away, except where a check ends in 1: there the line is still expected.
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::string output;
    int status;
  } cases[] = {
      {"dry run over the input itself", {"--dry-run", "-i", model, "-o", model}, would_shrink, 0},
      {"dry run to another file", {"-i", model, "-o", out, "--dry-run"}, would_shrink, 0},
      {"dry run without an output", {"-i", model, "--dry-run"}, would_shrink, 0},
      {"quiet dry run", {"--dry-run", "-q", "-i", model, "-o", model}, "", 0},
      {"check: the file would shrink", {"--check", "-i", model, "-o", model}, would_shrink, 1},
      {"quiet check still names a file that would shrink", {"-q", "--check", "-i", model, "-o", model},
       would_shrink, 1},
      {"check: the file would stay", {"--check", "-i", shrunk, "-o", shrunk}, would_stay, 0},
      {"quiet check of a file that would stay", {"--check", "-q", "-i", shrunk, "-o", shrunk}, "", 0},
      {"check beats an earlier dry run", {"--dry-run", "--check", "-i", model, "-o", out}, would_shrink, 1},
      {"dry run with the counts", {"--dry-run", "--stats", "-i", model, "-o", out},
       would_shrink + "stats: " + std::to_string(kModel.size()) + " bytes -> " + std::to_string(kShrunk.size()) +
           " bytes (10.9% saved), 3 instances -> 2 instances\n",
       0},
  };
  for (const auto& c : cases) {
    // Both inputs are written anew, so a case that spoils one of them does not fail the cases
    // after it.
    SetUp();
    // The result is ignored because the file is normally absent already.
    unlink(out.c_str());
    const ToolResult result = run_tool(c.arguments);
    EXPECT_EQ(result.standard_output, c.output) << c.what;
    EXPECT_EQ(result.standard_error, "") << c.what;
    EXPECT_EQ(result.exit_status, c.status) << c.what;
    EXPECT_EQ(read_file(model), kModel) << c.what << ": the input is left byte for byte";
    EXPECT_EQ(read_file(shrunk), kShrunk) << c.what;
    EXPECT_FALSE(file_exists(out)) << c.what << ": nothing is written";
    // The whole listing is compared, so a temporary file left beside the models is caught, which
    // the checks by name would miss.
    EXPECT_EQ(list_folder(folder.root()), (std::vector<std::string>{"model.step", "shrunk.step"})) << c.what;
  }
}

TEST_F(SingleRunModesTest, ADryRunToStandardOutputWritesNoData) {
  const ToolResult result = run_tool({"--check", "-i", model, "-o", "-"});
  EXPECT_EQ(result.standard_output, "");
  // With - as the output, the report moves to standard error and standard output stays free for
  // data.
  EXPECT_NE(result.standard_error.find(": would be "), std::string::npos) << result.standard_error;
  EXPECT_EQ(result.exit_status, 1);
}

TEST_F(SingleRunModesTest, QuietSilencesOnlyTheSuccessLine) {
  const ToolResult quiet = run_tool({"-q", "-i", model, "-o", out});
  EXPECT_EQ(quiet.standard_output, "");
  EXPECT_EQ(quiet.exit_status, 0);
  EXPECT_EQ(read_file(out), kShrunk);
  // What was asked for, and what went wrong, is still said.
  const ToolResult stats = run_tool({"-q", "--stats", "-i", model, "-o", out});
  // rfind from position 0 matches at the very start alone, so a success line printed ahead of the
  // counts would fail here.
  EXPECT_EQ(stats.standard_output.rfind("stats: ", 0), 0u) << stats.standard_output;
  const ToolResult failed = run_tool({"-q", "-i", folder.path("missing.step"), "-o", out});
  // A single run tells of a missing input on standard output, not on standard error.
  EXPECT_EQ(failed.standard_output, "Input file not found: <No such file or directory (os error 2)>\n");
  EXPECT_EQ(failed.exit_status, 1);
}

TEST_F(SingleRunModesTest, OptionsOfManyFilesAreRefusedBeforeAnythingIsRead) {
  // A read would fail first (the input is missing) and then say so: the
  // refusal comes before it.
  const std::string missing = folder.path("missing.step");
  const auto only_many = [](const std::string& option) {
    return "p21dedup: " + option + " is an option of --in-place and --output-dir only; a single run converts one file\n";
  };
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"-i", missing, "-o", model, "--jobs", "2"}, only_many("--jobs")},
      {{"-i", missing, "--follow-links", "-o", model}, only_many("--follow-links")},
      {{"--version", "--jobs", "2"}, only_many("--jobs")},
      {{"-i", missing, "--output-dir", out}, "p21dedup: --output-dir must be the first argument\n"},
      {{"-i", missing, "--in-place"}, "p21dedup: --in-place must be the first argument\n"},
  };
  for (const auto& c : cases) {
    const ToolResult result = run_tool(c.arguments);
    // Compared whole, so a read error added before or after the refusal would fail the case.
    EXPECT_EQ(result.standard_error, c.error);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.exit_status, 2);
    // Two of the cases name this file as their output, so it would show a write made before the
    // refusal.
    EXPECT_EQ(read_file(model), kModel);
    EXPECT_FALSE(file_exists(out));
  }
}

TEST_F(SingleRunModesTest, AFolderNamedWithATrailingSlashIsReportedWithOneSlash) {
  ASSERT_EQ(mkdir(folder.path("lib").c_str(), 0755), 0);
  write_file(folder.path("lib/a.step"), kModel);
  for (const std::string& named : {folder.path("lib/"), folder.path("lib//")}) {
    write_file(folder.path("lib/a.step"), kModel);
    const ToolResult result = run_tool({"--in-place", "--dry-run", named});
    // The expected path has one slash before a.step for both spellings; appending a slash and the
    // name to lib// as given would leave three.
    EXPECT_EQ(result.standard_output.rfind(folder.path("lib/a.step") + ": would be ", 0), 0u)
        << result.standard_output;
    EXPECT_NE(result.standard_output.find("\ntotal (1 file): "), std::string::npos) << result.standard_output;
  }
}

}  // namespace
}  // namespace p21dedup::testing
