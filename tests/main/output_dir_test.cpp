// p21dedup --output-dir DIR PATH... through the built binary: copies at
// their paths below the folder named, folders made, unchanged files copied,
// copies there replaced, the inputs never written, and the refusals where a
// copy could land on an input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <csignal>
#include <filesystem>
#include <map>

#include "support/small_model.h"
#include "support/tool_process.h"

namespace p21dedup::testing {
namespace {

// Runs the tool over a small tree of STEP files that the fixture builds anew for each test, and
// compares messages, exit status and the resulting output tree with exact expectations. The
// fixture's library map is the expected state of the input tree: a test that adds inputs enters
// them there before it calls expect_library_untouched, which compares bytes and time stamps.
// tree_of turns a folder into such a map, and stamp_of gives what the bytes cannot show. The
// totals in the expected texts imply 92 bytes for kModel and 82 for kShrunk, so one file saves 10
// of 92 bytes, or 10.9%.
const std::string kModelLine = std::to_string(kModel.size()) + " bytes -> " + std::to_string(kShrunk.size()) +
                               " bytes (10.9% saved), 3 instances -> 2 instances\n";

struct Stamp {
  time_t modified = 0;
  ino_t inode = 0;
  mode_t mode = 0;
};
// A path that cannot be examined gives all zeros, so a vanished file fails the comparison with the
// fixture's time of 1000000000 without a check of its own.
Stamp stamp_of(const std::string& path) {
  struct stat info;
  // lstat describes a link itself, where stat would describe the file it leads to.
  if (lstat(path.c_str(), &info) != 0) return {};
  // The mask drops the file type bits, so a plain file can be compared with a bare mode such as
  // 0640.
  return {info.st_mtime, info.st_ino, info.st_mode & 07777};
}

// Every file below `root`, by its path below it, with its bytes.
std::map<std::string, std::string> tree_of(const std::string& root) {
  std::map<std::string, std::string> tree;
  // A folder that was not made counts as an empty tree; the iterator below would throw on it.
  if (!std::filesystem::exists(root)) return tree;
  // The iterator does not descend into linked folders by default, so files listed below a folder
  // show that it is a real one.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string below = std::filesystem::relative(entry.path(), root).string();
    // A folder has no bytes, so its own path in parentheses stands for it. That way an extra or
    // missing folder, even an empty one, makes two trees differ.
    tree[below] = entry.is_regular_file() ? read_file(entry.path().string()) : "(" + below + ")";
  }
  return tree;
}

class OutputDirTest : public ::testing::Test {
 protected:
  ScratchFolder folder;
  std::string at(const std::string& name) { return folder.path(name); }
  // Keys are paths below lib, values are file bytes or the folder marks of tree_of. It has to
  // follow each change a test makes to lib, or the check of the inputs fails.
  std::map<std::string, std::string> library;  // lib as made, below lib
  void SetUp() override {
    // mkdir makes one level at a time, so the order is parent before child.
    for (const char* name : {"lib", "lib/sub", "lib/sub/deeper"}) ASSERT_EQ(mkdir(at(name).c_str(), 0755), 0);
    // Two files can shrink, c.p21 is shrunk already, and notes.txt holds a model under a name that
    // is not a STEP one, so it must not turn up in any output.
    library = {{"a.stp", kModel}, {"sub/B.STEP", kModel}, {"sub/deeper/c.p21", kShrunk}, {"notes.txt", kModel}};
    for (const auto& [below, text] : library) {
      write_file(at("lib/" + below), text);
      // A time far in the past: had a run written the file, even with the same bytes, its time
      // would have moved on to the present.
      const struct utimbuf old { 1000000000, 1000000000 };
      utime(at("lib/" + below).c_str(), &old);
    }
    // The folders are entered only after the loop, which writes each entry of the map as a file.
    library["sub"] = "(sub)";
    library["sub/deeper"] = "(sub/deeper)";
  }
  // The inputs byte for byte, and not one of them written (its time stamp
  // and inode as they were).
  void expect_library_untouched(const std::string& what) {
    // The whole tree is compared, so a temporary file or a new folder left among the inputs fails
    // here as well as a changed byte.
    EXPECT_EQ(tree_of(at("lib")), library) << what;
    for (const char* below : {"a.stp", "sub/B.STEP", "sub/deeper/c.p21"}) {
      EXPECT_EQ(stamp_of(at("lib/") + below).modified, 1000000000) << what << ": " << below;
    }
  }
};

TEST_F(OutputDirTest, EachFileIsWrittenShrunkAtItsPathBelowTheFolderNamed) {
  // chmod leaves the modification time alone, so the later check of the stamps still holds. The
  // mode is an unusual one so that a copy made with default permissions can be told apart.
  ASSERT_EQ(chmod(at("lib/a.stp").c_str(), 0640), 0);
  // The folder and the one above it are made.
  const ToolResult result = run_tool({"--output-dir", at("out/new"), "--jobs", "2", at("lib")});
  // The lines come in path order although two jobs share the work. The total adds 92 + 92 + 82 =
  // 266 bytes before and 3 * 82 = 246 after, 20 bytes or 7.5% less; the instances are 3 + 3 + 2 =
  // 8 before and 3 * 2 = 6 after.
  EXPECT_EQ(result.standard_output,
            at("lib/a.stp") + ": " + kModelLine + at("lib/sub/B.STEP") + ": " + kModelLine +
                at("lib/sub/deeper/c.p21") + ": unchanged\n" +
                "total (3 files): 266 bytes -> 246 bytes (7.5% saved), 8 instances -> 6 instances\n");
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(result.exit_status, 0);
  // notes.txt is missing here on purpose: only the STEP files are taken over.
  const std::map<std::string, std::string> expected = {{"a.stp", kShrunk},
                                                       {"sub", "(sub)"},
                                                       {"sub/B.STEP", kShrunk},
                                                       {"sub/deeper", "(sub/deeper)"},
                                                       {"sub/deeper/c.p21", kShrunk}};
  EXPECT_EQ(tree_of(at("out/new")), expected) << "the unchanged file copied, no other file, no temporary";
  // The mask can only be read by setting it, so it is set to 0 for a moment and put back at once.
  const mode_t mask = umask(0);
  umask(mask);
  // Windows has no such modes: a new copy is made there as any new file is.
  if (!tool_is_windows_program()) {
    // The mask applies to a new copy too: 0640 stays 0640 under 022, but becomes 0600 under 077.
    EXPECT_EQ(stamp_of(at("out/new/a.stp")).mode, 0640u & ~mask) << "a new copy has its file's permissions";
  }
  expect_library_untouched("a run");

  // A file named itself goes to DIR/its name, whatever folder it is in.
  const ToolResult named = run_tool({"--output-dir", at("flat"), "-q", at("lib/sub/B.STEP"), at("lib/sub/deeper")});
  EXPECT_EQ(named.standard_output, "");
  EXPECT_EQ(named.exit_status, 0);
  // Both land at the top of the output folder: B.STEP loses the sub it was in, and c.p21 is placed
  // by its path below lib/sub/deeper, the folder named.
  EXPECT_EQ(tree_of(at("flat")), (std::map<std::string, std::string>{{"B.STEP", kShrunk}, {"c.p21", kShrunk}}));
  expect_library_untouched("files named");

  // A link followed stands where it is met: its files go below its name.
  if (tool_is_windows_program()) return;  // Wine shows a Unix link as what it leads to
  // From here on lib gains a link that the library map does not hold, so the check of the inputs
  // cannot be called again in this test.
  ASSERT_EQ(mkdir(at("elsewhere").c_str(), 0755), 0);
  write_file(at("elsewhere/e.stp"), kModel);
  ASSERT_EQ(symlink(at("elsewhere").c_str(), at("lib/sub/more").c_str()), 0);
  ASSERT_EQ(run_tool({"--output-dir", at("linked"), "-q", "--follow-links", at("lib/sub")}).exit_status, 0);
  // Paths count from lib/sub, the folder named. That e.stp is listed below more shows that the
  // output has a real folder there and not a copy of the link.
  EXPECT_EQ(tree_of(at("linked")), (std::map<std::string, std::string>{{"B.STEP", kShrunk},
                                                                       {"deeper", "(deeper)"},
                                                                       {"deeper/c.p21", kShrunk},
                                                                       {"more", "(more)"},
                                                                       {"more/e.stp", kShrunk}}));
  EXPECT_EQ(read_file(at("elsewhere/e.stp")), kModel);
}

TEST_F(OutputDirTest, ACopyThatIsThereIsReplacedSafely) {
  ASSERT_EQ(mkdir(at("out").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(at("out/sub").c_str(), 0755), 0);
  // The old copies differ from both models, so neither leaving them nor adding to them could pass.
  write_file(at("out/a.stp"), "an older copy");
  ASSERT_EQ(chmod(at("out/a.stp").c_str(), 0600), 0);
  write_file(at("out/sub/B.STEP"), "another older copy");
  write_file(at("out/kept.txt"), "the folder's own");
  // Taken before the run, to compare with the file that stands there afterwards.
  const ino_t old_inode = stamp_of(at("out/a.stp")).inode;
  const ToolResult result = run_tool({"--output-dir", at("out"), "-q", at("lib")});
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(read_file(at("out/a.stp")), kShrunk);
  EXPECT_EQ(read_file(at("out/sub/B.STEP")), kShrunk);
  if (!tool_is_windows_program()) {
    EXPECT_EQ(stamp_of(at("out/a.stp")).mode, 0600u) << "a copy replaced keeps its permissions";
  }
  EXPECT_NE(stamp_of(at("out/a.stp")).inode, old_inode) << "a new file renamed over the old one";
  EXPECT_EQ(read_file(at("out/kept.txt")), "the folder's own");
  // Besides the folder's own file there is nothing new at the top: no temporary and no notes.txt.
  EXPECT_EQ(list_folder(at("out")), (std::vector<std::string>{"a.stp", "kept.txt", "sub"}));
  expect_library_untouched("replaced");
}

// Each failure names the file it is of: an input that cannot be taken, or
// the copy that cannot be written; the other files go on.
TEST_F(OutputDirTest, FailuresNameTheFileTheyAreOfAndTheOthersGoOn) {
  // A STEP name with other contents: it is picked up by its name and refused only once it is read.
  write_file(at("lib/sub/text.stp"), "no model\n");
  library["sub/text.stp"] = "no model\n";
  ASSERT_EQ(mkdir(at("out").c_str(), 0755), 0);
  write_file(at("out/a.stp"), "read-only");
  // Renaming over a file needs write permission on the folder only, so the refusal expected here
  // has to come from the mode of the file itself.
  ASSERT_EQ(chmod(at("out/a.stp").c_str(), 0444), 0);
  // This one file blocks two copies, sub/B.STEP and sub/deeper/c.p21, since both need out/sub as a
  // folder.
  write_file(at("out/sub"), "a file where the folder goes");
  write_file(at("elsewhere.stp"), "outside");
  ASSERT_EQ(mkdir(at("out/more").c_str(), 0755), 0);
  // A write that followed this link would change elsewhere.stp, which lies outside the output
  // folder.
  ASSERT_EQ(symlink(at("elsewhere.stp").c_str(), at("out/more/d.stp").c_str()), 0);
  ASSERT_EQ(mkdir(at("lib/more").c_str(), 0755), 0);
  write_file(at("lib/more/d.stp"), kModel);
  write_file(at("lib/more/e.stp"), kModel);
  library["more"] = "(more)";
  library["more/d.stp"] = kModel;
  library["more/e.stp"] = kModel;

  const ToolResult result = run_tool({"--output-dir", at("out"), "-q", at("lib")});
  // The messages follow the path order of the inputs: a.stp, more/d.stp, sub/B.STEP,
  // sub/deeper/c.p21, sub/text.stp. Failed writes name the copy, while text.stp, which failed as
  // an input, is named by its path in lib. For c.p21 the folder named is out/sub, where the way is
  // blocked, and not out/sub/deeper.
  EXPECT_EQ(result.standard_error,
            "p21dedup: " + at("out/a.stp") + ": error writing file: Permission denied (os error 13)\n" +
                "p21dedup: " + at("out/more/d.stp") +
                ": error writing file: a symbolic link is in its place (links in the output folder are not "
                "followed)\n" +
                "p21dedup: " + at("out/sub/B.STEP") + ": error writing file: cannot make its folder " + at("out/sub") +
                ": a file is in its place\n" + "p21dedup: " + at("out/sub/deeper/c.p21") +
                ": error writing file: cannot make its folder " + at("out/sub") + ": a file is in its place\n" +
                "p21dedup: " + at("lib/sub/text.stp") + ": not an ISO 10303-21 file; left as it is\n");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(read_file(at("out/a.stp")), "read-only");
  EXPECT_EQ(read_file(at("out/sub")), "a file where the folder goes");
  EXPECT_EQ(read_file(at("elsewhere.stp")), "outside") << "no link in the output folder is written through";
  EXPECT_EQ(read_file(at("out/more/e.stp")), kShrunk) << "the others go on";
  EXPECT_EQ(list_folder(at("out/more")), (std::vector<std::string>{"d.stp", "e.stp"})) << "no temporary left";
  expect_library_untouched("failures");

  // An output folder that cannot be made: told once, and nothing done.
  const ToolResult unmade = run_tool({"--output-dir", at("elsewhere.stp/out"), at("lib")});
  // elsewhere.stp is a plain file, so no folder can be made below it. The run ends there, with one
  // message rather than one for each input.
  EXPECT_EQ(unmade.standard_error,
            "p21dedup: " + at("elsewhere.stp/out") + ": cannot make this folder: Not a directory (os error 20)\n");
  EXPECT_EQ(unmade.standard_output, "");
  EXPECT_EQ(unmade.exit_status, 1);
  EXPECT_EQ(read_file(at("elsewhere.stp")), "outside");

  // Nothing to copy: no folder made either.
  ASSERT_EQ(mkdir(at("empty").c_str(), 0755), 0);
  const ToolResult nothing = run_tool({"--output-dir", at("none"), at("empty")});
  // An empty folder is a failure with status 1, not a run that succeeds with nothing to do.
  EXPECT_EQ(nothing.standard_error, "p21dedup: " + at("empty") + ": no STEP file in this folder\n");
  EXPECT_EQ(nothing.exit_status, 1);
  EXPECT_FALSE(file_exists(at("none")));
}

TEST_F(OutputDirTest, CompressedFilesStayCompressedAndUnchangedOnesAreCopiedByteForByte) {
  ASSERT_EQ(run_tool({"-i", at("lib/a.stp"), "-o", at("lib/a.stp.gz"), "--level", "9"}).exit_status, 0);
  ASSERT_EQ(run_tool({"-i", at("lib/a.stp"), "-o", at("lib/small.stpz")}).exit_status, 0);  // holds kShrunk
  // Kept from before the run, to hold the copy against later.
  const std::string small_stored = read_file(at("lib/small.stpz"));
  ASSERT_EQ(run_tool({"--output-dir", at("out"), "--verify", "-q", at("lib")}).exit_status, 0);
  const std::string copy = read_file(at("out/a.stp.gz"));
  // A gzip header takes ten bytes, so this keeps the look at byte 8 below within the text.
  ASSERT_GE(copy.size(), 10u);
  EXPECT_EQ(copy.substr(0, 2), "\x1f\x8b") << "gzip, as its input";
  // Byte 8 of a gzip header holds the extra flags, where 2 marks the slowest and strongest
  // compression, the one level 9 asks for.
  EXPECT_EQ(copy[8], '\x02') << "at the level its input says it was made at, as in place";
  // The copy goes through the tool once more, into a plain file, so that its contents can be
  // compared and not its compressed bytes.
  ASSERT_EQ(run_tool({"-i", at("out/a.stp.gz"), "-o", at("inflated.stp")}).exit_status, 0);
  EXPECT_EQ(read_file(at("inflated.stp")), kShrunk);
  EXPECT_EQ(read_file(at("out/small.stpz")), small_stored) << "copied as it is stored, not compressed again";
}

TEST_F(OutputDirTest, DryRunAndCheckWriteAndMakeNothing) {
  // A dry run words its lines differently from kModelLine: the sizes follow \"would be\", and
  // \"bytes\" comes once, after the second.
  const std::string would_be = "would be " + std::to_string(kModel.size()) + " -> " + std::to_string(kShrunk.size()) +
                               " bytes (10.9% saved), 3 instances -> 2 instances\n";
  const ToolResult dry = run_tool({"--output-dir", at("out"), "--dry-run", at("lib")});
  EXPECT_EQ(dry.standard_output, at("lib/a.stp") + ": " + would_be + at("lib/sub/B.STEP") + ": " + would_be +
                                     at("lib/sub/deeper/c.p21") + ": unchanged\n" +
                                     "total (3 files): would be 266 -> 246 bytes (7.5% saved), 8 instances -> 6 "
                                     "instances\n");
  EXPECT_EQ(dry.exit_status, 0);
  const ToolResult check = run_tool({"--output-dir", at("out"), "--check", "-q", at("lib")});
  // With --check and -q only the files that would shrink are listed; the unchanged c.p21 and the
  // total are left out.
  EXPECT_EQ(check.standard_output, at("lib/a.stp") + ": " + would_be + at("lib/sub/B.STEP") + ": " + would_be);
  EXPECT_EQ(check.exit_status, 1) << "a file would shrink";
  // lib/sub/deeper holds just the file that is shrunk already, so the check passes with status 0.
  const ToolResult passes = run_tool({"--output-dir", at("out"), "--check", at("lib/sub/deeper")});
  EXPECT_EQ(passes.exit_status, 0);
  EXPECT_FALSE(file_exists(at("out"))) << "no folder made";
  expect_library_untouched("dry runs");
}

// Refused before anything is made or written, in every mode: nothing a run
// writes may land on an input, or be taken for one by the next run.
TEST_F(OutputDirTest, WhereACopyCouldLandOnAnInputTheRunIsRefused) {
  ASSERT_EQ(mkdir(at("lib2").c_str(), 0755), 0);
  write_file(at("lib2/a.stp"), kModel);
  // A folder lib inside lib sets a trap: x.stp lies at lib/x.stp below the input folder, so with
  // the scratch folder itself as output its copy would go to lib/x.stp there, among the inputs.
  ASSERT_EQ(mkdir(at("lib/lib").c_str(), 0755), 0);
  write_file(at("lib/lib/x.stp"), kModel);
  library["lib"] = "(lib)";
  library["lib/x.stp"] = kModel;
  const std::string reads = ", whose files it reads; choose a folder outside it\n";
  // error is the text after the tool's name. The cases go from folders that overlap, through two
  // inputs with one target, to options that are wrong or missing; paths are quoted as they were
  // given, a closing slash included.
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"--output-dir", at("lib"), at("lib")},
       "the output folder " + at("lib") + " is the folder " + at("lib") + reads},
      {{"--output-dir", at("lib/"), "--dry-run", at("lib/")},
       "the output folder " + at("lib/") + " is the folder " + at("lib/") + reads},
      {{"--output-dir", at("lib/out/new"), at("lib")},
       "the output folder " + at("lib/out/new") + " lies inside " + at("lib") + reads},
      {{"--output-dir", at("lib/sub"), "--check", at("lib")},
       "the output folder " + at("lib/sub") + " is the folder " + at("lib/sub") + reads},
      {{"--output-dir", folder.root(), at("lib")},
       "the copy of " + at("lib/lib/x.stp") + " would go into " + at("lib") + reads},
      {{"--output-dir", at("lib"), at("lib/a.stp")},
       "the copy of " + at("lib/a.stp") + " would be written over the input " + at("lib/a.stp") +
           "; choose another output folder\n"},
      {{"--output-dir", at("out"), at("lib"), at("lib2")},
       at("lib/a.stp") + " and " + at("lib2/a.stp") + " would both be written to " + at("out/a.stp") + "\n"},
      {{"--output-dir", at("out"), at("lib/a.stp"), at("lib2/a.stp")},
       at("lib/a.stp") + " and " + at("lib2/a.stp") + " would both be written to " + at("out/a.stp") + "\n"},
      {{"--output-dir", at("lib/a.stp"), at("lib2")}, at("lib/a.stp") + ": not a folder; --output-dir takes one\n"},
      {{"--output-dir", at("out"), "--in-place", at("lib")},
       "--in-place and --output-dir do not go together: --in-place rewrites the files where they are, "
       "--output-dir writes shrunk copies elsewhere\n"},
      {{"--in-place", "--output-dir", at("out"), at("lib")},
       "--in-place and --output-dir do not go together: --in-place rewrites the files where they are, "
       "--output-dir writes shrunk copies elsewhere\n"},
      {{"--output-dir", at("out"), "--output-dir", at("out2"), at("lib")}, "--output-dir is given twice\n"},
      {{"--output-dir"}, "--output-dir takes a folder\n"},
      {{"--output-dir", "", at("lib")}, "--output-dir takes a folder\n"},
      {{"--output-dir", at("out")}, "no file or folder to shrink\n"},
      {{"--output-dir", at("out"), "--jobs", "0", at("lib")}, "--jobs takes a whole number from 1 to 1024\n"},
      {{"--output-dir", at("out"), "--bogus", at("lib")}, "unknown option: --bogus\n"},
  };
  // Taken once before the cases: as each of them must leave the scratch folder as it is, the list
  // holds for the whole loop.
  const std::vector<std::string> top = list_folder(folder.root());
  for (const auto& c : cases) {
    const ToolResult result = run_tool(c.arguments);
    EXPECT_EQ(result.standard_error, "p21dedup: " + c.error);
    EXPECT_EQ(result.standard_output, "");
    // Status 2 tells a refused command line from a run that started and had failures, which ends
    // with 1.
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(list_folder(folder.root()), top) << c.error << ": nothing made";
    expect_library_untouched(c.error);
  }
}

TEST_F(OutputDirTest, WithVerifyADamagedWriteReplacesNothing) {
  ASSERT_EQ(mkdir(at("out").c_str(), 0755), 0);
  // The only copy that is there beforehand, to show that a failed write leaves the old one
  // standing.
  write_file(at("out/a.stp"), "the copy before");
  // The byte past the header: damaged in a shrunk file and in a copy alike.
  ToolLimits faulty;
  faulty.write_fault = "damage:40";
  const ToolResult result = run_tool({"--output-dir", at("out"), "--verify", "-q", at("lib")}, faulty);
  // The two shrunk files differ from their inputs by design, so they are compared by instance and
  // the message names #1. The unchanged file is copied as it is, so there the message can name the
  // byte, 40.
  EXPECT_EQ(result.standard_error,
            "p21dedup: " + at("out/a.stp") +
                ": error writing file: the written file does not match its input (instance #1)\n" +
                "p21dedup: " + at("out/sub/B.STEP") +
                ": error writing file: the written file does not match its input (instance #1)\n" +
                "p21dedup: " + at("out/sub/deeper/c.p21") +
                ": error writing file: the written file does not match its input (byte 40)\n");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(read_file(at("out/a.stp")), "the copy before");
  EXPECT_EQ(list_folder(at("out/sub/deeper")), std::vector<std::string>{}) << "no temporary left";
  expect_library_untouched("damaged");
}

// Stopped once a new file shows in the output folder: no temporary left
// there, every copy whole and told of, the inputs as they were.
TEST_F(OutputDirTest, AStoppedRunLeavesNoTemporaryAndEveryCopyWhole) {
  std::string model = "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n";
  // The values repeat after 89 instances, #90 being the same as #1, so that each file gives the
  // tool many duplicates to merge.
  for (int i = 1; i <= 40000; ++i) model += "#" + std::to_string(i) + "=A(" + std::to_string(i % 89) + ".);\n";
  model += "ENDSEC;\nEND-ISO-10303-21;\n";
  ASSERT_EQ(mkdir(at("big").c_str(), 0755), 0);
  for (int k = 0; k < 24; ++k) write_file(at("big/m" + std::to_string(k) + ".stp"), model);
  write_file(at("in.stp"), model);
  // As all 24 inputs hold the same text, one run on a single file gives the bytes expected of
  // every copy.
  ASSERT_EQ(run_tool({"-i", at("in.stp"), "-o", at("shrunk.stp")}).exit_status, 0);
  const std::string shrunk = read_file(at("shrunk.stp"));
  // The folder has to exist before the run, because it is the one being watched.
  ASSERT_EQ(mkdir(at("out").c_str(), 0755), 0);
  int stopped = 0;
  for (const int stop : stop_signals_of_tool()) {
    SCOPED_TRACE("signal " + std::to_string(stop));
    ToolLimits limits;
    limits.stop_signal = stop;
    limits.watched_folder = at("out");
    const ToolResult result = run_tool({"--output-dir", at("out"), "--jobs", "3", at("big")}, limits);
    // A run may finish before the signal reaches it, which is no failure; the count below makes
    // sure that this was not so for all of them.
    EXPECT_TRUE(result.signal == stop || result.exit_status == 0);
    if (result.signal == stop) ++stopped;
    EXPECT_EQ(result.standard_error, "");
    // How many copies are there depends on the moment of the signal, so the checks go over
    // whatever is found, even nothing.
    for (const std::string& name : list_folder(at("out"))) {
      // rfind with position 0 looks at the start of the name only, and finds nothing unless the
      // name begins with the prefix.
      EXPECT_EQ(name.rfind(".p21dedup-", 0), std::string::npos) << "left: " << name;
      EXPECT_EQ(read_file(at("out/" + name)), shrunk) << name;
      // A stopped run still has to print the line of each copy it put in place.
      EXPECT_NE(result.standard_output.find(at("big/" + name) + ": "), std::string::npos) << name << " is told of";
    }
    for (int k = 0; k < 24; ++k) EXPECT_EQ(read_file(at("big/m" + std::to_string(k) + ".stp")), model);
    // Emptied for the next signal: copies left from this run would pass for copies of the next.
    std::filesystem::remove_all(at("out"));
    ASSERT_EQ(mkdir(at("out").c_str(), 0755), 0);
  }
  EXPECT_GT(stopped, 0) << "no run was stopped";
}

}  // namespace
}  // namespace p21dedup::testing
