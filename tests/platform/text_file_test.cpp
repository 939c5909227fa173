#include "platform/text_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/tool_process.h"

namespace p21dedup {
namespace {

using ::p21dedup::testing::ScratchFolder;

TEST(ReadTextFile, ReturnsTheBytesAsTheyAre) {
  ScratchFolder folder;
  const std::string path = folder.path("a.stp");
  const std::string content =
      "\xEF\xBB\xBF"
      "ISO-10303-21;\r\nDATA;\r\n";
  ::p21dedup::testing::write_file(path, content);
  const auto text = read_text_file(path);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text.value(), content);
}

TEST(ReadTextFile, DescribesFailures) {
  ScratchFolder folder;
  const auto missing = read_text_file(folder.path("none"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().description, "No such file or directory (os error 2)");
  const auto empty_path = read_text_file("");
  ASSERT_FALSE(empty_path.ok());
  EXPECT_EQ(empty_path.error().description, "No such file or directory (os error 2)");
}

TEST(ReadTextFile, ReportsAFileTooLargeToHold) {
  // A sparse file reports a size no memory can hold. Only where the system
  // refuses such an allocation outright: with overcommit forced on, it
  // would be granted and then filled.
  if (::p21dedup::testing::read_file("/proc/sys/vm/overcommit_memory") == "1\n") GTEST_SKIP() << "overcommit is on";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer ends the process on a failed allocation instead of throwing";
#endif
  ScratchFolder folder;
  const std::string path = folder.path("huge.stp");
  ::p21dedup::testing::write_file(path, "");
  ASSERT_EQ(truncate(path.c_str(), off_t{8} << 40), 0);  // 8 TiB, no block of it on disk
  const auto text = read_text_file(path);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().description, "out of memory");
}

TEST(ReadTextFile, ReadsALargeFileInPartsAsInOne) {
  ScratchFolder folder;
  const std::string path = folder.path("large.stp");
  std::string content;
  for (int i = 0; content.size() < (size_t{40} << 20); ++i)
    content += "#" + std::to_string(i) + "=POINT('',(1.,2.,3.));\n";
  ::p21dedup::testing::write_file(path, content);
  const auto in_parts = read_text_file(path, 8);
  ASSERT_TRUE(in_parts.ok());
  EXPECT_TRUE(in_parts.value() == content);
}

TEST(ReadTextFile, ReadsFilesThatReportNoSize) {
  // A pipe reports no size: the read goes on without a reservation.
  const auto text = read_text_file("/proc/self/status");
  ASSERT_TRUE(text.ok());
  EXPECT_NE(text.value().find("Name:"), std::string::npos);
}

TEST(WriteTextFile, LeavesNoTemporaryFileBehind) {
  ScratchFolder folder;
  EXPECT_TRUE(write_text_file(folder.path("a.stp"), "abc").ok());
  EXPECT_TRUE(write_text_file(folder.path("a.stp"), "").ok());
  EXPECT_EQ(::p21dedup::testing::read_file(folder.path("a.stp")), "");
  EXPECT_EQ(::p21dedup::testing::list_folder(folder.root()), std::vector<std::string>{"a.stp"});
}

TEST(OsErrorDescription, HasTheSystemMessageAndCode) {
  EXPECT_EQ(os_error_description(2), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace p21dedup
