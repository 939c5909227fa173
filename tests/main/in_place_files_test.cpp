// Which files an in-place run touches, and which it leaves and tells of:
// links met in folders, files that are not exchange files, FIFOs, the
// temporary files of an earlier run, bytes that are not UTF-8; and the
// help and version of every form of the command.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/messages.h"
#include "support/small_model.h"
#include "support/tool_process.h"

namespace p21dedup::testing {
namespace {

// Every test starts with an unshrunk model in lib and an empty folder beside it, outside what a
// run on lib should touch. A failed ASSERT in SetUp keeps the test body from running on a
// half-made tree.
class InPlaceFilesTest : public ::testing::Test {
 protected:
  ScratchFolder folder;
  std::string at(const std::string& name) { return folder.path(name); }
  void SetUp() override {
    ASSERT_EQ(mkdir(at("lib").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(at("elsewhere").c_str(), 0755), 0);
    write_file(at("lib/a.stp"), kModel);
  }
  // Builds one whole line of standard error. Tests compare the complete stream with one or more of
  // these joined, so the order of the notices counts and an extra one fails.
  std::string told(const std::string& path, const std::string& what) {
    return "p21dedup: " + path + ": " + what + "\n";
  }
};

const std::string kLinkLeft = "a symbolic link; left as it is (--follow-links follows links)";

// Covers a link to a file, to a folder, and back up to a parent, first left alone and then
// followed.
TEST_F(InPlaceFilesTest, LinksInAFolderAreLeftUnlessFollowed) {
  write_file(at("elsewhere/b.step"), kModel);
  ASSERT_EQ(symlink(at("elsewhere/b.step").c_str(), at("lib/b.step").c_str()), 0);
  ASSERT_EQ(symlink(at("elsewhere").c_str(), at("lib/more").c_str()), 0);
  // The target is relative to lib, so this link leads to the scratch folder, which holds lib
  // again. A walk that follows links without remembering where it has been would go round in a
  // circle.
  ASSERT_EQ(symlink("..", at("lib/up").c_str()), 0);
  ASSERT_EQ(symlink(at("elsewhere/notes.txt").c_str(), at("lib/notes.txt").c_str()), 0);  // no STEP name: not told

  const ToolResult left = run_tool({"--in-place", "-q", at("lib")});
  // One notice for each link with a STEP name or to a folder, in the order of their names.
  EXPECT_EQ(left.standard_error,
            told(at("lib/b.step"), kLinkLeft) + told(at("lib/more"), kLinkLeft) + told(at("lib/up"), kLinkLeft));
  EXPECT_EQ(left.exit_status, 0) << "a link left is no failure";
  EXPECT_EQ(read_file(at("lib/a.stp")), kShrunk);
  EXPECT_EQ(read_file(at("elsewhere/b.step")), kModel) << "the file outside the folder is not rewritten";

  // Followed, each file is done once, however often it is reached.
  write_file(at("lib/a.stp"), kModel);
  const ToolResult followed = run_tool({"--in-place", "--follow-links", at("lib")});
  EXPECT_EQ(followed.standard_error, "");
  EXPECT_EQ(followed.exit_status, 0);
  EXPECT_EQ(read_file(at("elsewhere/b.step")), kShrunk);
  EXPECT_EQ(read_file(at("lib/a.stp")), kShrunk);
  // The two are a.stp and b.step. With links followed, b.step can be reached as lib/b.step,
  // lib/more/b.step and lib/up/elsewhere/b.step, but it must count once.
  EXPECT_NE(followed.standard_output.find("total (2 files)"), std::string::npos) << followed.standard_output;
  struct stat info;
  // lstat looks at the link itself, where stat would look at its target. Replacing the file by the
  // link's own path would leave a regular file here.
  ASSERT_EQ(lstat(at("lib/b.step").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link stays a link";

  // A link named on the command line is followed: the user named it.
  write_file(at("elsewhere/b.step"), kModel);
  EXPECT_EQ(run_tool({"--in-place", "-q", at("lib/b.step")}).exit_status, 0);
  EXPECT_EQ(read_file(at("elsewhere/b.step")), kShrunk);
}

TEST_F(InPlaceFilesTest, AFileThatIsNotAnExchangeFileIsLeftAsItIs) {
  const std::string not_step = "not an ISO 10303-21 file; left as it is";
  // The binary row gives its length, 10, because the text holds zero bytes and would otherwise end
  // at the first. Its literal is split after \x7f since "E" would be read as another hex digit.
  // The last row has a data section and lacks just the final 1 of ISO-10303-21.
  const struct {
    std::string name, content;
  } cases[] = {
      {"text.step", "  some notes\r\nabout a model  \r\n"},
      {"binary.stp", std::string("\x7f"
                                 "ELF\x02\x01\x01\0\0\0",
                                 10)},
      {"empty.stp", ""},
      {"almost.p21", "ISO-10303-2;\nDATA;\n#1=A();\nENDSEC;\n"},
  };
  for (const auto& c : cases) {
    write_file(at("lib/" + c.name), c.content);
    // The modes that only report and the one that writes must agree on message, status and
    // untouched content.
    for (const std::string mode : {"--dry-run", "--check", "-q"}) {
      const ToolResult result = run_tool({"--in-place", mode, at("lib/" + c.name)});
      EXPECT_EQ(result.standard_error, told(at("lib/" + c.name), not_step)) << c.name << " " << mode;
      EXPECT_EQ(result.exit_status, 1) << c.name << " " << mode;
      EXPECT_EQ(read_file(at("lib/" + c.name)), c.content) << c.name << " " << mode;
    }
  }
  // White space and a byte-order mark before the first line are allowed.
  write_file(at("lib/b.stp"), "\xEF\xBB\xBF \r\n" + kModel);
  EXPECT_EQ(run_tool({"--in-place", "-q", at("lib/b.stp")}).exit_status, 0);
  // The first line loses its space and carriage return but keeps the byte-order mark, which is not
  // white space to trim, and it stays a line of its own.
  EXPECT_EQ(read_file(at("lib/b.stp")), "\xEF\xBB\xBF\n" + kShrunk);
}

TEST_F(InPlaceFilesTest, AFifoIsToldOfAndNeverOpened) {
  ASSERT_EQ(mkfifo(at("lib/pipe.stp").c_str(), 0644), 0);
  const std::string not_regular = "not a regular file or a folder; left as it is";
  // No writer ever comes: opened for reading, the run would wait for ever.
  const ToolResult named = run_tool({"--in-place", "-q", at("lib/pipe.stp"), at("lib/a.stp")});
  EXPECT_EQ(named.standard_error, told(at("lib/pipe.stp"), not_regular));
  EXPECT_EQ(named.exit_status, 1);
  EXPECT_EQ(read_file(at("lib/a.stp")), kShrunk) << "the others go on";
  // Found by walking the folder, the FIFO gives the same notice and still status 1, whereas a link
  // that is left gives 0.
  const ToolResult walked = run_tool({"--in-place", "-q", at("lib")});
  EXPECT_EQ(walked.standard_error, told(at("lib/pipe.stp"), not_regular));
  EXPECT_EQ(walked.exit_status, 1);
}

TEST_F(InPlaceFilesTest, TheTemporaryFilesOfAnEarlierRunAreToldOfOnceAndLeft) {
  write_file(at("lib/.p21dedup-AbC123"), kShrunk);
  write_file(at("lib/.p21dedup-notours.stp"), kModel);  // not a name the tool makes: an ordinary file
  // The folder is named twice to show that the leftover is told of once; it does not make the run
  // fail.
  const ToolResult result = run_tool({"--in-place", "-q", at("lib"), at("lib")});
  EXPECT_EQ(result.standard_error,
            told(at("lib/.p21dedup-AbC123"), "left by an earlier run that was stopped; it can be removed"));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(read_file(at("lib/.p21dedup-AbC123")), kShrunk);
  // This file went in as the full model, so finding kShrunk proves it was converted in spite of
  // its prefix.
  EXPECT_EQ(read_file(at("lib/.p21dedup-notours.stp")), kShrunk);
}

TEST_F(InPlaceFilesTest, BytesThatAreNotUtf8AreShrunkAndKeptInPlace) {
  // A name written in Latin-1, as one model of the KiCad library has it.
  const std::string latin =
      "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n#1=PRODUCT('R\xE9sistance','');\n"
      "#2=A(0.);\n#3=A(0.);\n#4=B(#3,'\xB5H');\nENDSEC;\nEND-ISO-10303-21;\n";
  // #3 repeats #2, so it goes and #4 now refers to #2. The bytes E9 and B5, which are not valid
  // UTF-8 here, come through unchanged.
  const std::string shrunk =
      "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n#1=PRODUCT('R\xE9sistance','');\n"
      "#2=A(0.);\n#4=B(#2,'\xB5H');\nENDSEC;\nEND-ISO-10303-21;\n";
  write_file(at("lib/latin.stp"), latin);
  const ToolResult result = run_tool({"--in-place", "-q", at("lib/latin.stp")});
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(read_file(at("lib/latin.stp")), shrunk);
  // The single run keeps its message.
  write_file(at("lib/latin.stp"), latin);
  const ToolResult single = run_tool({"-i", at("lib/latin.stp"), "-o", at("out.stp")});
  EXPECT_EQ(single.standard_output, "Input file not found: <stream did not contain valid UTF-8>\n");
  EXPECT_EQ(single.exit_status, 1);
}

TEST_F(InPlaceFilesTest, NamesInAnyScriptAndPathsPastWindowsOldLimitAreReachedAndToldAsGiven) {
  // Past 260 characters (Windows' MAX_PATH), in folders and a file whose
  // names are not ASCII: each is read, replaced and told by the path given.
  std::string deep = "lib";
  for (const std::string part : {"Modèles_3D_Ω", "модели-резисторов", "模型与封装", "Ünïcødé-Ämter"}) {
    // The length is spread over four folders, as file systems commonly limit a single name to 255
    // bytes. From lib to .step the path has 294 characters, before the scratch folder's own path
    // is added.
    deep += "/" + part + std::string(40, '_');
    ASSERT_EQ(mkdir(at(deep).c_str(), 0755), 0) << deep;
  }
  const std::string file = deep + "/Résistance_µH_" + std::string(60, 'x') + ".step";
  ASSERT_GT(at(file).size(), 260u);
  write_file(at(file), kModel);

  const ToolResult walked = run_tool({"--in-place", at("lib")});
  EXPECT_EQ(walked.standard_error, "");
  EXPECT_EQ(walked.exit_status, 0);
  EXPECT_NE(walked.standard_output.find(at(file) + ": " + std::to_string(kModel.size()) + " bytes -> "),
            std::string::npos)
      << walked.standard_output;
  EXPECT_EQ(read_file(at(file)), kShrunk);
  // The one entry is the model itself.
  EXPECT_EQ(list_folder(at(deep)).size(), 1u) << "no temporary file left beside it";

  const std::string out = deep + "/Ausgabe_é.stp";
  write_file(at(file), kModel);
  const ToolResult single = run_tool({"-i", at(file), "-o", at(out)});
  EXPECT_EQ(single.standard_output, "file written successfully\n");
  EXPECT_EQ(read_file(at(out)), kShrunk);
}

TEST_F(InPlaceFilesTest, HelpAndVersionInPlaceAreThoseOfTheCommandAlone) {
  for (const std::string asked : {"--help", "-h", "--version"}) {
    // The answer of the plain command is the reference. The other three runs put the same flag
    // straight after --in-place, behind other options, and after --output-dir, each of which must
    // give way to it.
    const ToolResult alone = run_tool({asked});
    const ToolResult in_place = run_tool({"--in-place", asked});
    const ToolResult with_paths = run_tool({"--in-place", "--jobs", "2", asked, at("lib")});
    const ToolResult output_dir = run_tool({"--output-dir", at("out"), asked, at("lib")});
    for (const ToolResult* result : {&in_place, &with_paths, &output_dir}) {
      EXPECT_EQ(result->standard_output, alone.standard_output) << asked;
      EXPECT_EQ(result->standard_error, alone.standard_error) << asked;
      EXPECT_EQ(result->exit_status, alone.exit_status) << asked;
    }
    EXPECT_EQ(read_file(at("lib/a.stp")), kModel) << "nothing is touched";
    // The output folder must not be created before the request for help or version is noticed.
    EXPECT_FALSE(file_exists(at("out"))) << "nothing is made";
  }
  const ToolResult help = run_tool({"--help"});
  EXPECT_EQ(help.standard_output, kHelpText + "No conversion specified; exiting the program.\n");
  for (const std::string option :
       {"--jobs", "--dry-run", "--check", "-q", "--follow-links", "--level", "--threads", "--output-dir"}) {
    // The line break and two spaces before the option, and the space after it, make sure it heads
    // a line of its own in the list; a mention inside another option's description does not count.
    EXPECT_NE(help.standard_output.find("\n  " + option + " "), std::string::npos) << option << " is listed";
  }
}

}  // namespace
}  // namespace p21dedup::testing
