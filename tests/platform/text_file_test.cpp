/*
 * Checks reading, stamping and replacing of files against real files in a scratch folder made anew
 * for each test. The reading tests write known bytes, read them back and compare either the text
 * or the exact error description. The replacement tests follow one order: stamp the file, write
 * its replacement, tie the replacement to the stamp, hand it to the batch, then commit. After that
 * they look at both the contents and the folder listing, since a leftover new file would show up
 * only in the listing.
 */
#include "platform/text_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "platform/file_replacement.h"
#include "support/tool_process.h"

namespace p21dedup {
namespace {

using ::p21dedup::testing::ScratchFolder;

// Takes its argument by value, so the sort works on a copy and the caller's order stays. The batch
// test needs that: it matches results to names by index and compares the folder listing with the
// sorted names.
std::vector<std::string> names_in_byte_order(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReadFileBytes, ReturnsTheBytesAsTheyAre) {
  ScratchFolder folder;
  const std::string path = folder.path("a.stp");
  // A byte-order mark and carriage returns are what a text-mode read might strip or translate; the
  // comparison fails if either is touched.
  const std::string content =
      "\xEF\xBB\xBF"
      "ISO-10303-21;\r\nDATA;\r\n";
  ::p21dedup::testing::write_file(path, content);
  const auto text = read_file_bytes(path);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text.value(), content);
}

TEST(ReadFileBytes, DescribesFailures) {
  ScratchFolder folder;
  const auto missing = read_file_bytes(folder.path("none"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().description, "No such file or directory (os error 2)");
  // An empty path goes the same way as a missing file: an error with the system's code, not an
  // empty text.
  const auto empty_path = read_file_bytes("");
  ASSERT_FALSE(empty_path.ok());
  EXPECT_EQ(empty_path.error().description, "No such file or directory (os error 2)");
}

TEST(ReadFileBytes, ReportsAFileTooLargeToHold) {
  // A sparse file reports a size no memory can hold. Only where the system
  // refuses such an allocation outright: with overcommit forced on, it
  // would be granted and then filled.
  if (::p21dedup::testing::read_file("/proc/sys/vm/overcommit_memory") == "1\n") GTEST_SKIP() << "overcommit is on";
#if defined(__SANITIZE_ADDRESS__)
  // The skip returns from the test, so the code below is still compiled under the sanitizer but
  // not run.
  GTEST_SKIP() << "AddressSanitizer ends the process on a failed allocation instead of throwing";
#endif
  ScratchFolder folder;
  const std::string path = folder.path("huge.stp");
  ::p21dedup::testing::write_file(path, "");
  // The file has to exist already, since truncate changes a length and creates nothing. The shift
  // gives 8 * 2^40 bytes.
  ASSERT_EQ(truncate(path.c_str(), off_t{8} << 40), 0);  // 8 TiB, no block of it on disk
  const auto text = read_file_bytes(path);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().description, "out of memory");
}

TEST(ReadFileBytes, ReadsALargeFileInChunksAsInOne) {
  ScratchFolder folder;
  const std::string path = folder.path("large.stp");
  std::string content;
  // The text ends with the first line that reaches 40 MiB (41,943,040 bytes). Each line carries
  // its own number, so a chunk put at the wrong offset or read twice would make the texts differ.
  for (int i = 0; content.size() < (size_t{40} << 20); ++i)
    content += "#" + std::to_string(i) + "=POINT('',(1.,2.,3.));\n";
  ::p21dedup::testing::write_file(path, content);
  const auto in_chunks = read_file_bytes(path, 8);
  ASSERT_TRUE(in_chunks.ok());
  // Compared inside EXPECT_TRUE so that a failure does not print two texts of 40 MiB.
  EXPECT_TRUE(in_chunks.value() == content);
}

TEST(ReadFileBytes, ReadsFilesThatReportNoSize) {
  // A pipe reports no size: the read goes on without a reservation.
  const auto text = read_file_bytes("/proc/self/status");
  ASSERT_TRUE(text.ok());
  // The content belongs to the running process and has no fixed text to compare with, so a field
  // name known to be in it stands for a successful read.
  EXPECT_NE(text.value().find("Name:"), std::string::npos);
}

#if !defined(_WIN32)
// A stream of unknown length larger than one stretch of room (64 MiB) and
// past several doublings comes through byte for byte.
TEST(ReadFileBytes, ReadsALargeStreamOfUnknownLength) {
  ScratchFolder folder;
  const std::string path = folder.path("fifo");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  std::string content;
  // 72 MiB is 8 MiB more than one 64 MiB stretch, so the read cannot end within the first.
  for (int i = 0; content.size() < (size_t{72} << 20); ++i) content += "#" + std::to_string(i) + "=B(" + "'x');\n";
  // Opening a FIFO for writing blocks until a reader opens it, and the pipe holds far less than
  // the content. The writer therefore needs a thread of its own while this one reads.
  std::thread writer([&] {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return;
    (void)std::fwrite(content.data(), 1, content.size(), out);
    // Closing the only writing end is what gives the reader its end of file; without it the read
    // would wait forever.
    std::fclose(out);
  });
  const auto text = read_file_bytes(path);
  // Joined before the first ASSERT, which returns from the test on failure: destroying a thread
  // that is still joinable ends the process.
  writer.join();
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text.value().size(), content.size());
  EXPECT_TRUE(text.value() == content);
}
#endif

TEST(WriteTextFile, LeavesNoTemporaryFileBehind) {
  ScratchFolder folder;
  EXPECT_TRUE(write_text_file(folder.path("a.stp"), "abc").ok());
  // The second write goes over an existing file with an empty text, which must leave an empty file
  // rather than the old "abc".
  EXPECT_TRUE(write_text_file(folder.path("a.stp"), "").ok());
  EXPECT_EQ(::p21dedup::testing::read_file(folder.path("a.stp")), "");
  EXPECT_EQ(::p21dedup::testing::list_folder(folder.root()), std::vector<std::string>{"a.stp"});
}

// Files that another program writes between the read and the rename keep
// what that program wrote, whether it wrote into the file or replaced it.
TEST(ReplacementBatch, LeavesFilesChangedMeanwhileAsTheyAre) {
  ScratchFolder folder;
  // The order matters: index 0 is the file nobody else touches, and the loop over the results from
  // index 1 expects a refusal for the others.
  const std::vector<std::string> names = {"kept.stp", "written_into.stp", "replaced.stp", "touched.stp"};
  ReplacementBatch batch;
  for (const std::string& name : names) {
    ::p21dedup::testing::write_file(folder.path(name), "old " + name);
    const Result<FileStamp> stamp = stamp_of(folder.path(name));
    ASSERT_TRUE(stamp.ok());
    Result<FileReplacement> replacement = write_replacement(folder.path(name), "new " + name, std::nullopt);
    ASSERT_TRUE(replacement.ok());
    // The stamp is set before the replacement is moved into the batch, because the moved-from
    // object is not used afterwards.
    replacement.value().expect_unchanged(stamp.value());
    ASSERT_TRUE(batch.add(std::move(replacement.value())).ok());
  }
  // Another program, after the stamps were taken.
  ::p21dedup::testing::write_file(folder.path("written_into.stp"), "other written_into.stp");
  ::p21dedup::testing::write_file(folder.path("elsewhere"), "other replaced.stp");
  // The rename puts a different file at the path and takes the name "elsewhere" away, so the final
  // listing holds just the four names.
  ASSERT_EQ(::rename(folder.path("elsewhere").c_str(), folder.path("replaced.stp").c_str()), 0);
  // The same bytes, written again: the time of the change tells it.
  ::p21dedup::testing::write_file(folder.path("touched.stp"), "old touched.stp");

  // One status comes back for each replacement, in the order they were added; a refused one does
  // not stop the others.
  const std::vector<Status> committed = batch.commit();
  ASSERT_EQ(committed.size(), names.size());
  EXPECT_TRUE(committed[0].ok());
  EXPECT_EQ(::p21dedup::testing::read_file(folder.path("kept.stp")), "new kept.stp");
  for (size_t i = 1; i < names.size(); ++i) {
    ASSERT_FALSE(committed[i].ok()) << names[i];
    EXPECT_EQ(committed[i].error().description,
              "the file was changed by another program meanwhile; it is left as that program wrote it");
  }
  EXPECT_EQ(::p21dedup::testing::read_file(folder.path("written_into.stp")), "other written_into.stp");
  EXPECT_EQ(::p21dedup::testing::read_file(folder.path("replaced.stp")), "other replaced.stp");
  EXPECT_EQ(::p21dedup::testing::read_file(folder.path("touched.stp")), "old touched.stp");
  // Refused replacements must take their new files with them, or the listing would have extra
  // names.
  EXPECT_EQ(::p21dedup::testing::list_folder(folder.root()), names_in_byte_order(names));
  // The commit empties the batch, the refused replacements included.
  EXPECT_EQ(batch.size(), 0u);
}

TEST(ReplacementBatch, DroppedBeforeItsCommitLeavesEveryFileAsItWas) {
  ScratchFolder folder;
  {
    // The inner scope destroys the batch, with two replacements still uncommitted, before the
    // checks below look at the folder.
    ReplacementBatch batch;
    for (const std::string name : {"a.stp", "b.stp"}) {
      ::p21dedup::testing::write_file(folder.path(name), "old");
      Result<FileReplacement> replacement = write_replacement(folder.path(name), "new", std::nullopt);
      ASSERT_TRUE(replacement.ok());
      ASSERT_TRUE(batch.add(std::move(replacement.value())).ok());
    }
  }
  EXPECT_EQ(::p21dedup::testing::read_file(folder.path("a.stp")), "old");
  EXPECT_EQ(::p21dedup::testing::read_file(folder.path("b.stp")), "old");
  EXPECT_EQ(::p21dedup::testing::list_folder(folder.root()), (std::vector<std::string>{"a.stp", "b.stp"}));
}

TEST(OsErrorDescription, HasTheSystemMessageAndCode) {
  EXPECT_EQ(os_error_description(2), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace p21dedup

namespace p21dedup {
namespace {

// In place, a link swapped in for the file that was found must neither be
// read through nor lead the write elsewhere.
TEST(InPlaceFiles, ALinkWhereTheFileWasIsNeitherReadNorWrittenThrough) {
  testing::ScratchFolder folder;
  testing::write_file(folder.path("other.stp"), "ISO-10303-21;\nother\n");
  ASSERT_EQ(symlink(folder.path("other.stp").c_str(), folder.path("found.stp").c_str()), 0);
  const Result<FileText> read = read_file_in_place(folder.path("found.stp"), InPlaceReading{});
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().description,
            "the file was changed by another program meanwhile; it is left as that program wrote it");
  // The refusal comes already when the replacement is written, not at a commit.
  const Result<FileReplacement> written = write_replacement(folder.path("found.stp"), "new", std::nullopt);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().description,
            "the file was changed by another program meanwhile; it is left as that program wrote it");
  EXPECT_EQ(testing::read_file(folder.path("other.stp")), "ISO-10303-21;\nother\n");
  // The link itself is still in place and no new file was made beside it.
  EXPECT_EQ(testing::list_folder(folder.root()), (std::vector<std::string>{"found.stp", "other.stp"}));
}

}  // namespace
}  // namespace p21dedup
