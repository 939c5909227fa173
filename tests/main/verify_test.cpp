// --verify through the binary: what it writes is what runs without it
// gives, the report says verified, and a write damaged or cut short on
// purpose (through a fault in the write path of a build made for it) is
// caught before it replaces anything.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/small_model.h"
#include "support/tool_process.h"

namespace p21dedup::testing {
namespace {

// The byte counts follow the two texts, but the percentage and the instance counts are written
// out: a changed model needs them changed by hand.
const std::string kCounts = std::to_string(kModel.size()) + " bytes -> " + std::to_string(kShrunk.size()) +
                            " bytes (10.9% saved), 3 instances -> 2 instances";
// Has no line end, since the tests append "; verified" to it for a run that passed and only a line
// end for one that failed.
const std::string kStats = "stats: " + kCounts;
// Stands at the output path before a run that must fail, so that finding it afterwards shows that
// nothing was replaced.
const std::string kOld = "the old text\n";

class VerifyTest : public ::testing::Test {
 protected:
  ScratchFolder folder;
  std::string at(const std::string& name) { return folder.path(name); }
  // Unpacks with the gzip command and leaves NAME.back in the folder, which a later listing of
  // that folder has to count. The single quotes hold only for paths without a quote of their own.
  std::string gunzipped(const std::string& name) {
    const std::string back = at(name + ".back");
    EXPECT_EQ(std::system(("gzip -dc '" + at(name) + "' > '" + back + "'").c_str()), 0);
    return read_file(back);
  }
};

TEST_F(VerifyTest, WritesWhatARunWithoutItWritesAndSaysVerified) {
  write_file(at("in.stp"), kModel);
  const ToolResult plain = run_tool({"-i", at("in.stp"), "-o", at("out.stp"), "--verify", "--stats"});
  EXPECT_EQ(plain.standard_output, "file written successfully\n" + kStats + "; verified\n");
  EXPECT_EQ(plain.exit_status, 0);
  EXPECT_EQ(read_file(at("out.stp")), kShrunk);

  const ToolResult packed = run_tool({"-i", at("in.stp"), "-o", at("out.stpz"), "--verify", "--stats"});
  EXPECT_EQ(packed.standard_output, "file written successfully\n" + kStats + "; verified\n");
  EXPECT_EQ(gunzipped("out.stpz"), kShrunk);

  ToolLimits from_input;
  from_input.standard_input = kModel;
  const ToolResult piped = run_tool({"-i", "-", "-o", at("piped.stp"), "--verify", "--stats"}, from_input);
  EXPECT_EQ(piped.standard_output, "file written successfully\n" + kStats + "; verified\n");
  EXPECT_EQ(read_file(at("piped.stp")), kShrunk);

  // Without --stats nothing more is said.
  EXPECT_EQ(run_tool({"-i", at("in.stp"), "-o", at("quiet.stp"), "--verify"}).standard_output,
            "file written successfully\n");
}

TEST_F(VerifyTest, RefusesOutputsThatCannotBeReadBack) {
  write_file(at("in.stp"), kModel);
  const std::string refusal =
      "p21dedup: --verify checks the written file: it needs an output file (-o PATH), which standard output, pipes "
      "and devices are not\n";
  // A missing -o is refused like "-o -", and --verify stands first in the last case, so its place
  // among the options must make no difference.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"-i", at("in.stp"), "-o", "-", "--verify"},
           {"-i", at("in.stp"), "--verify"},
           {"--verify", "-i", at("in.stp"), "-o", "/dev/null"},
       }) {
    const ToolResult result = run_tool(arguments);
    EXPECT_EQ(result.standard_error, refusal) << arguments.back();
    EXPECT_EQ(result.standard_output, "") << arguments.back();
    // Status 2 goes with a refused command line; a write that fails its check gives 1 in the next
    // test.
    EXPECT_EQ(result.exit_status, 2) << arguments.back();
  }
}

TEST_F(VerifyTest, AWriteDamagedOrCutShortReplacesNothing) {
  write_file(at("in.stp"), kModel);
  // Index 3 of "B(#1)" is the digit. The fault flips bit 0x04, so '1' (0x31) becomes '5' (0x35):
  // the text still reads as a reference, only to another id, and syntax alone does not show the
  // damage.
  const size_t reference = kShrunk.find("B(#1)") + 3;  // the "1" of the rewritten reference
  // Cutting here drops instance #3 and all that follows it.
  const size_t last_line = kShrunk.find("#3=");
  const struct {
    const char* what;
    std::string output, fault;
    std::string message;  // empty: any "error writing file: " line
  } cases[] = {
      {"a damaged byte", "out.stp", "damage:" + std::to_string(reference),
       "error writing file: the written file does not match its input (instance #3)\n"},
      {"a write cut short", "out.stp", "cut:" + std::to_string(last_line),
       "error writing file: the written file does not match its input (instance #3)\n"},
      {"a damaged byte of compressed output", "out.stpz", "damage:20", ""},
      {"compressed output cut short", "out.stpz", "cut:30",
       "error writing file: compressed data cut short (unexpected end of file)\n"},
  };
  for (const auto& c : cases) {
    write_file(at(c.output), kOld);
    ToolLimits faulty;
    faulty.write_fault = c.fault;
    const ToolResult result = run_tool({"-i", at("in.stp"), "-o", at(c.output), "--verify", "--stats"}, faulty);
    EXPECT_EQ(result.exit_status, 1) << c.what;
    if (c.message.empty()) {
      EXPECT_EQ(result.standard_output.rfind("error writing file: ", 0), 0u)
          << c.what << ": " << result.standard_output;
    } else {
      // The failure is told on standard output, with the figures after it but without the word
      // verified.
      EXPECT_EQ(result.standard_output, c.message + kStats + "\n") << c.what;
    }
    EXPECT_EQ(read_file(at(c.output)), kOld) << c.what;
    // The exact listing also shows that no temporary file stays behind. It holds for the next case
    // only because this output is deleted below.
    EXPECT_EQ(list_folder(folder.root()), (std::vector<std::string>{"in.stp", c.output})) << c.what;
    std::remove(at(c.output).c_str());
  }
  // The fault is real: without --verify the damaged text takes the path.
  ToolLimits faulty;
  faulty.write_fault = "damage:" + std::to_string(reference);
  const ToolResult unchecked = run_tool({"-i", at("in.stp"), "-o", at("out.stp")}, faulty);
  EXPECT_EQ(unchecked.exit_status, 0);
  EXPECT_NE(read_file(at("out.stp")), kShrunk);
}

TEST_F(VerifyTest, InPlaceEachFileIsCheckedBeforeItIsReplaced) {
  write_file(at("a.stp"), kModel);
  ASSERT_EQ(std::system(("gzip -c '" + at("a.stp") + "' > '" + at("b.stpz") + "'").c_str()), 0);
  const ToolResult result = run_tool({"--in-place", "--verify", "--jobs", "2", folder.root()});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_error, "");
  // Lines are searched for rather than compared as a whole, since two jobs may finish in either
  // order.
  EXPECT_NE(result.standard_output.find(at("a.stp") + ": " + kCounts + "; verified\n"), std::string::npos)
      << result.standard_output;
  // The counts are those of the unpacked text, the same as for a.stp; the sizes on disk depend on
  // gzip, so their figures are not compared.
  EXPECT_NE(result.standard_output.find(at("b.stpz") + ": " + kCounts + "; on disk "), std::string::npos);
  EXPECT_NE(result.standard_output.find("(gzip); verified\n"), std::string::npos) << result.standard_output;
  EXPECT_EQ(read_file(at("a.stp")), kShrunk);
  EXPECT_EQ(gunzipped("b.stpz"), kShrunk);

  // The run above shrank a.stp, so the model is put back; this text must still be there after the
  // failed check.
  write_file(at("a.stp"), kModel);
  ToolLimits faulty;
  faulty.write_fault = "damage:" + std::to_string(kShrunk.find("B(#1)") + 3);
  const ToolResult damaged = run_tool({"--in-place", "--verify", at("a.stp")}, faulty);
  EXPECT_EQ(damaged.exit_status, 1);
  // In place, the error goes to standard error behind the file's path, unlike in the runs with -o.
  EXPECT_EQ(
      damaged.standard_error,
      "p21dedup: " + at("a.stp") + ": error writing file: the written file does not match its input (instance #3)\n");
  EXPECT_EQ(read_file(at("a.stp")), kModel);
  // b.stpz.back comes from gunzipped above; a further name would be a leftover of the failed
  // write.
  EXPECT_EQ(list_folder(folder.root()), (std::vector<std::string>{"a.stp", "b.stpz", "b.stpz.back"}));
}

}  // namespace
}  // namespace p21dedup::testing
