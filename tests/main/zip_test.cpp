// ZIP .stpZ through the built binary: read in a single run and in place,
// written back in place as an archive of the same entry (read here by
// Python's zipfile, a reader of its own), and each refusal told and the
// file left as it is.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/small_model.h"
#include "support/tool_process.h"
#include "support/zip_fixture.h"

namespace p21dedup::testing {
namespace {

// Builds small ZIP archives in memory, writes them to a scratch folder, runs the tool on them and
// checks its messages, its exit status and the bytes on disk. Archives that can be read go through
// single runs, in-place runs and runs that write nothing; the unreadable ones go through both an
// in-place and a single run. The success line below is what a single run prints. The tests also
// call python3 and gzip through the shell, so both must be on the path.
const std::string kWritten = "file written successfully\n";

class ZipTest : public ::testing::Test {
 protected:
  ScratchFolder folder;
  std::string at(const std::string& name) { return folder.path(name); }
  // What Python's zipfile finds in the archive: "NAME=TEXT" of each entry,
  // after it has checked every CRC; a failure's message otherwise.
  std::string python_reads(const std::string& name) {
    const std::string listing = at("listing.txt");
    // testzip returns the name of the first bad entry or None, so the assert turns damage into a
    // failing exit status. Entries are joined with nothing between them: a second entry would
    // lengthen the text and break an equality check. The paths stand in single quotes, which lets
    // them hold spaces but not a single quote.
    const std::string command =
        "python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
        "assert z.testzip() is None; "
        "sys.stdout.buffer.write(b''.join(i.filename.encode() + b'=' + z.read(i) "
        "for i in z.infolist()))\" '" +
        at(name) + "' > '" + listing + "' 2>&1";
    // The command has finished before the listing is read, and 2>&1 has put any Python traceback
    // in that same file.
    return std::system(command.c_str()) == 0 ? read_file(listing) : "unreadable: " + read_file(listing);
  }
};

TEST_F(ZipTest, ASingleRunReadsAnArchiveOfOneStepFileAndWritesAsItsOutputNameSays) {
  for (const bool deflate : {true, false}) {
    const std::string what = deflate ? "deflated" : "stored";
    write_file(at("in.stpZ"), zip_of({{"Model.step", kModel, deflate}}));
    const ToolResult plain = run_tool({"-i", at("in.stpZ"), "-o", at("out.step")});
    EXPECT_EQ(plain.standard_output, kWritten) << what;
    EXPECT_EQ(read_file(at("out.step")), kShrunk) << what;
    // A .stpz output is gzip, as for every input.
    const ToolResult packed = run_tool({"--verify", "-i", at("in.stpZ"), "-o", at("out.stpz")});
    EXPECT_EQ(packed.standard_output, kWritten) << what;
    // Unpacked by the gzip program rather than by the tool, so an error shared by the tool's own
    // writer and reader would still show.
    EXPECT_EQ(std::system(("gzip -dc '" + at("out.stpz") + "' > '" + at("back.step") + "'").c_str()), 0) << what;
    EXPECT_EQ(read_file(at("back.step")), kShrunk) << what;
    const ToolResult dry = run_tool({"--dry-run", "-i", at("in.stpZ")});
    // The sizes are those of the STEP text inside, not of the archive, so the line is the same for
    // the stored and the deflated input.
    EXPECT_EQ(dry.standard_output, at("in.stpZ") + ": would be " + std::to_string(kModel.size()) + " -> " +
                                       std::to_string(kShrunk.size()) +
                                       " bytes (10.9% saved), 3 instances -> 2 instances\n")
        << what;
  }
}

TEST_F(ZipTest, InPlaceWritesBackOneDeflatedEntryOfTheSameNameAndLeavesItThen) {
  write_file(at("a.stpZ"), zip_of({{"Part A.step", kModel}}));
  // A stored entry and an upper-case extension, to differ from the archive above, whose entry name
  // has a space.
  write_file(at("b.STPZ"), zip_of({{"b.stp", kModel, false}}));
  const ToolResult result = run_tool({"--in-place", "--verify", folder.root()});
  EXPECT_EQ(result.exit_status, 0) << result.standard_output << result.standard_error;
  // Equality covers the entry's name, its text and the absence of further entries.
  EXPECT_EQ(python_reads("a.stpZ"), "Part A.step=" + kShrunk);
  EXPECT_EQ(python_reads("b.STPZ"), "b.stp=" + kShrunk);
  const std::string disk = " bytes (ZIP); verified\n";
  EXPECT_NE(result.standard_output.find(disk), std::string::npos) << result.standard_output;
  // Shrunk once, the archive is left as it is.
  const std::string after = read_file(at("a.stpZ"));
  // Status 0 from a check means that nothing is left to shrink; the real run after it must then
  // keep the bytes too.
  const ToolResult again = run_tool({"--in-place", "--check", at("a.stpZ")});
  EXPECT_EQ(again.exit_status, 0) << again.standard_output;
  EXPECT_EQ(run_tool({"--in-place", at("a.stpZ")}).exit_status, 0);
  EXPECT_EQ(read_file(at("a.stpZ")), after);
}

TEST_F(ZipTest, ACheckOrADryRunTellsOfAnArchiveAsOfAnyOtherFile) {
  const std::string archive = zip_of({{"m.step", kModel}});
  write_file(at("m.stpZ"), archive);
  const ToolResult check = run_tool({"--in-place", "--check", "-q", at("m.stpZ")});
  EXPECT_EQ(check.exit_status, 1);
  EXPECT_NE(check.standard_output.find(at("m.stpZ") + ": would be "), std::string::npos) << check.standard_output;
  const ToolResult dry = run_tool({"--in-place", "--dry-run", at("m.stpZ")});
  EXPECT_EQ(dry.exit_status, 0);
  // Here the size is that of the archive itself, unlike the STEP text sizes told earlier in the
  // line. The new size is left open.
  EXPECT_NE(dry.standard_output.find("; on disk " + std::to_string(archive.size()) + " -> "), std::string::npos)
      << dry.standard_output;
  EXPECT_NE(dry.standard_output.find(" bytes (ZIP)\n"), std::string::npos) << dry.standard_output;
  EXPECT_EQ(read_file(at("m.stpZ")), archive);
}

TEST_F(ZipTest, AnArchiveThatIsNotOneStepFileIsToldOfAndLeftAsItIs) {
  // Kept whole so that a case below can halve it; a ZIP file's directory stands at its end, so the
  // first half has none.
  const std::string one = zip_of({{"m.step", kModel}});
  // The reason is the text an in-place run prints after the file's path. It is matched in full up
  // to the line's end, so a changed wording in the tool must be changed here too.
  const struct {
    const char* what;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"two entries", zip_of({{"a.step", kModel}, {"b.step", kModel}}),
       "Input file not found: <a ZIP archive of 2 entries; only one holding a single STEP file is read>"},
      {"no entry", zip_of({}),
       "Input file not found: <a ZIP archive with no entry; only one holding a STEP file is read>"},
      {"encrypted", zip_of({{"a.step", kModel, true, 1}}),
       "Input file not found: <an encrypted ZIP entry, a.step; it is not read>"},
      {"another method", zip_of({{"a.step", kModel, false, 0, 14}}),
       "Input file not found: <a ZIP entry compressed by method 14, a.step; only stored and deflated entries are "
       "read>"},
      {"no STEP file inside", zip_of({{"notes.txt", "hello\n"}}),
       "its ZIP entry notes.txt is not an ISO 10303-21 file; left as it is"},
      {"cut short", one.substr(0, one.size() / 2),
       "Input file not found: <corrupt compressed data (a ZIP archive damaged or cut short)>"},
      {"a wrong CRC-32", zip_of({{"a.step", kModel, true, 0, -1, 7}}),
       "Input file not found: <corrupt compressed data (incorrect data check)>"},
  };
  for (const auto& c : cases) {
    write_file(at("in.stpZ"), c.bytes);
    const ToolResult in_place = run_tool({"--in-place", at("in.stpZ")});
    EXPECT_EQ(in_place.exit_status, 1) << c.what;
    EXPECT_NE(in_place.standard_error.find("p21dedup: " + at("in.stpZ") + ": " + c.reason + "\n"), std::string::npos)
        << c.what << ": " << in_place.standard_error;
    // Read before the single run below, so a change found here comes from the in-place run.
    EXPECT_EQ(read_file(at("in.stpZ")), c.bytes) << c.what;
    const ToolResult single = run_tool({"-i", at("in.stpZ"), "-o", at("out.step")});
    EXPECT_EQ(single.exit_status, 1) << c.what;
    // Just the opening is compared, because the rest may differ from the in-place reason: the case
    // with notes.txt has no such opening there, yet needs it here.
    EXPECT_EQ(single.standard_output.rfind("Input file not found: <", 0), 0u)
        << c.what << ": " << single.standard_output;
  }
}

}  // namespace
}  // namespace p21dedup::testing
