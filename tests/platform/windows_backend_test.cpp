// The Windows backend of the platform layer, run under Wine in CI: files
// replaced through a new file beside them, keeping their attributes; the
// read-only attribute; paths past MAX_PATH and names in any script; the
// file identity that tells a change by another program; Windows' own error
// codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/file_replacement.h"
#include "platform/held_folder.h"
#include "platform/text_file.h"
#include "support/windows_scratch.h"

namespace p21dedup {
namespace {

using testing::WindowsScratch;

TEST(WindowsFiles, AReplacedFileKeepsItsAttributesAndNoNewFileIsLeft) {
  WindowsScratch folder;
  const std::string path = folder.path("model.stp");
  folder.write("model.stp", "old text\r\n");
  ASSERT_TRUE(::SetFileAttributesW(folder.wide("model.stp").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  ASSERT_TRUE(write_text_file(path, "new text\n").ok());
  EXPECT_EQ(folder.read("model.stp"), "new text\n") << "bytes as they are: no carriage return added";
  EXPECT_TRUE(::GetFileAttributesW(folder.wide("model.stp").c_str()) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"model.stp"});
  // A path that names nothing yet becomes the new file.
  ASSERT_TRUE(write_text_file(folder.path("fresh.stp"), "fresh").ok());
  EXPECT_EQ(folder.read("fresh.stp"), "fresh");
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"fresh.stp", "model.stp"}));
}

TEST(WindowsFiles, AFileWithTheReadOnlyAttributeIsRefusedAndLeftAsItIs) {
  WindowsScratch folder;
  folder.write("kept.stp", "old");
  ASSERT_TRUE(::SetFileAttributesW(folder.wide("kept.stp").c_str(), FILE_ATTRIBUTE_READONLY));
  // Refused before any new file is written, as for a file without write
  // permission elsewhere.
  const Result<FileReplacement> opened = write_replacement(folder.path("kept.stp"), "new", std::nullopt);
  ASSERT_FALSE(opened.ok());
  EXPECT_NE(opened.error().description.find("(os error 5)"), std::string::npos) << opened.error().description;
  EXPECT_FALSE(write_text_file(folder.path("kept.stp"), "new").ok());
  EXPECT_EQ(folder.read("kept.stp"), "old");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"kept.stp"});
  ::SetFileAttributesW(folder.wide("kept.stp").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsFiles, PathsPastMaxPathAndNamesInAnyScriptAreReadAndReplaced) {
  WindowsScratch folder;
  std::string deep;
  for (const std::string part : {"Modèles_Ω", "модели", "模型与封装", "Ämter"}) {
    deep += (deep.empty() ? "" : "\\") + part + std::string(50, '_');
    ASSERT_TRUE(std::filesystem::create_directory(folder.fs_path(deep)));
  }
  const std::string name = deep + "\\Résistance_µH.step";
  ASSERT_GT(folder.path(name).size(), size_t{MAX_PATH});
  ASSERT_TRUE(write_text_file(folder.path(name), "ISO-10303-21;\n").ok());
  const Result<std::string> read = read_file_bytes(folder.path(name));
  ASSERT_TRUE(read.ok()) << read.error().description;
  EXPECT_EQ(read.value(), "ISO-10303-21;\n");
  EXPECT_TRUE(stamp_of(folder.path(name)).ok());
  ASSERT_TRUE(write_text_file(folder.path(name), "ISO-10303-21;\nnew\n").ok());
  EXPECT_EQ(folder.read(name), "ISO-10303-21;\nnew\n");
  EXPECT_EQ(folder.names(deep), std::vector<std::string>{"Résistance_µH.step"}) << "no new file left beside it";
}

// Errors carry Windows' own codes (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND),
// each with its text on one line, not the C library's.
TEST(WindowsFiles, ErrorsHaveWindowsOwnCodesAndTexts) {
  WindowsScratch folder;
  const struct {
    std::string path, code;
  } cases[] = {
      {folder.path("none.stp"), "(os error 2)"},
      {folder.path("no folder\\none.stp"), "(os error 3)"},
  };
  for (const auto& c : cases) {
    const Result<std::string> read = read_file_bytes(c.path);
    ASSERT_FALSE(read.ok()) << c.path;
    const std::string& text = read.error().description;
    EXPECT_EQ(text.substr(text.size() - c.code.size()), c.code) << text;
    EXPECT_GT(text.size(), c.code.size() + 1) << "a text before the code";
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  }
}

// Another program's text, written into the file or put in its place after
// the stamp was taken, stays: the volume, file index and times tell it.
TEST(WindowsFiles, AFileChangedMeanwhileIsLeftAsTheOtherProgramWroteIt) {
  WindowsScratch folder;
  const std::vector<std::string> names = {"kept.stp", "written_into.stp", "replaced.stp"};
  ReplacementBatch batch;
  for (const std::string& name : names) {
    folder.write(name, "old " + name);
    const Result<FileStamp> stamp = stamp_of(folder.path(name));
    ASSERT_TRUE(stamp.ok());
    Result<FileReplacement> replacement = write_replacement(folder.path(name), "new " + name, std::nullopt);
    ASSERT_TRUE(replacement.ok());
    replacement.value().expect_unchanged(stamp.value());
    ASSERT_TRUE(batch.add(std::move(replacement.value())).ok());
  }
  folder.write("written_into.stp", "other written_into.stp");
  folder.write("elsewhere", "other replaced.stp");
  ASSERT_TRUE(
      ::MoveFileExW(folder.wide("elsewhere").c_str(), folder.wide("replaced.stp").c_str(), MOVEFILE_REPLACE_EXISTING));
  const std::vector<Status> committed = batch.commit();
  ASSERT_EQ(committed.size(), names.size());
  EXPECT_TRUE(committed[0].ok());
  EXPECT_EQ(folder.read("kept.stp"), "new kept.stp");
  for (size_t i = 1; i < names.size(); ++i) {
    ASSERT_FALSE(committed[i].ok()) << names[i];
    EXPECT_EQ(committed[i].error().description, kChangedMeanwhile);
  }
  EXPECT_EQ(folder.read("written_into.stp"), "other written_into.stp");
  EXPECT_EQ(folder.read("replaced.stp"), "other replaced.stp");
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"kept.stp", "replaced.stp", "written_into.stp"}));
}

// Folders are held by path on Windows, each step checked against the folder
// held: one moved away and another put at its path, before the new file is
// made or before it is put in place, is not written through, and its own
// file stays as it was.
TEST(WindowsFiles, AHeldFolderMovedAwayMeanwhileIsNotWrittenThrough) {
  for (const bool before_the_new_file : {true, false}) {
    SCOPED_TRACE(before_the_new_file ? "moved before the new file is made" : "moved before the commit");
    WindowsScratch folder;
    ASSERT_TRUE(::CreateDirectoryW(folder.wide("lib").c_str(), nullptr));
    folder.write("lib\\a.stp", "old");
    Result<std::shared_ptr<HeldFolder>> held = HeldFolder::open(folder.path("lib"));
    ASSERT_TRUE(held.ok());
    const auto swap = [&] {
      // Windows itself may refuse to move a folder with a file open in it.
      if (!::MoveFileExW(folder.wide("lib").c_str(), folder.wide("lib.moved").c_str(), 0)) return false;
      EXPECT_TRUE(::CreateDirectoryW(folder.wide("lib").c_str(), nullptr));
      folder.write("lib\\a.stp", "other");
      return true;
    };
    Status outcome;
    if (before_the_new_file) {
      ASSERT_TRUE(swap());
      Result<FileReplacement> replacement = write_replacement(held.value(), "a.stp", "new", std::nullopt);
      outcome = replacement.ok() ? replacement.value().commit() : Status(replacement.error());
    } else {
      Result<FileReplacement> replacement = write_replacement(held.value(), "a.stp", "new", std::nullopt);
      ASSERT_TRUE(replacement.ok());
      if (!swap()) GTEST_SKIP() << "the folder cannot be moved while its new file is open";
      outcome = replacement.value().commit();
    }
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().description, kFolderChanged);
    EXPECT_EQ(folder.read("lib\\a.stp"), "other");
    EXPECT_EQ(folder.names("lib"), std::vector<std::string>{"a.stp"}) << "nothing made in the folder now at the path";
    EXPECT_EQ(folder.read("lib.moved\\a.stp"), "old");
  }
}

TEST(WindowsFiles, AReplacementDroppedBeforeItsCommitLeavesTheFileAndNoNewOne) {
  WindowsScratch folder;
  folder.write("a.stp", "old");
  {
    Result<FileReplacement> replacement = write_replacement(folder.path("a.stp"), "new", std::nullopt);
    ASSERT_TRUE(replacement.ok());
    EXPECT_EQ(folder.names().size(), 2u) << "the new file beside the old one";
    std::string back;
    ASSERT_TRUE(replacement.value().read_back(0, 100, back).ok());
    EXPECT_EQ(back, "new") << "read back as written";
  }
  EXPECT_EQ(folder.read("a.stp"), "old");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"a.stp"});
}

TEST(WindowsFiles, ALargeFileReadInChunksIsTheFileReadInOne) {
  WindowsScratch folder;
  std::string content;
  for (int i = 0; content.size() < (size_t{40} << 20); ++i)
    content += "#" + std::to_string(i) + "=POINT('',(1.,2.,3.));\n";
  folder.write("large.stp", content);
  const Result<std::string> in_chunks = read_file_bytes(folder.path("large.stp"), 8);
  ASSERT_TRUE(in_chunks.ok());
  EXPECT_TRUE(in_chunks.value() == content);
  const Result<FileText> in_place = read_file_in_place(folder.path("large.stp"), InPlaceReading{8});
  ASSERT_TRUE(in_place.ok());
  EXPECT_TRUE(in_place.value().text == content);
}

// Devices are written as they are, never through a new file beside them.
TEST(WindowsFiles, ADeviceIsWrittenDirectly) {
  EXPECT_FALSE(replaced_through_new_file("NUL"));
  EXPECT_TRUE(write_text_file("NUL", "discarded").ok());
  const Result<FileText> read = read_file_in_place("NUL", InPlaceReading{});
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().description, kNotARegularFile);
}

}  // namespace
}  // namespace p21dedup
