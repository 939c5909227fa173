// Reparse points met in a folder on Windows: a junction is a link, left and
// told of unless links are followed. Wine (8) has no reparse points: there
// the test says so and is skipped; on Windows it runs.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <cstring>

#include "main/step_files.h"
#include "support/windows_scratch.h"

namespace p21dedup {
namespace {

using testing::WindowsScratch;

// The layout of a junction's reparse data (REPARSE_DATA_BUFFER's mount
// point form), which MinGW's headers leave out.
struct MountPoint {
  DWORD tag;
  WORD data_length, reserved;
  WORD target_offset, target_length, print_offset, print_length;
  WCHAR names[512];
};

// Makes `junction` (an empty folder) lead to `target`: 0, or Windows' error.
DWORD make_junction(const std::wstring& junction, const std::wstring& target) {
  const HANDLE folder = ::CreateFileW(junction.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return ::GetLastError();
  std::wstring native = L"\\??\\" + (target.rfind(L"\\\\?\\", 0) == 0 ? target.substr(4) : target);
  MountPoint point{};
  point.tag = IO_REPARSE_TAG_MOUNT_POINT;
  point.target_length = static_cast<WORD>(native.size() * sizeof(WCHAR));
  point.print_offset = static_cast<WORD>(point.target_length + sizeof(WCHAR));
  std::memcpy(point.names, native.data(), point.target_length);
  point.data_length = static_cast<WORD>(8 + point.print_offset + sizeof(WCHAR));
  DWORD returned = 0;
  const BOOL made =
      ::DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, &point, point.data_length + 8, nullptr, 0, &returned, nullptr);
  const DWORD code = made ? 0 : ::GetLastError();
  ::CloseHandle(folder);
  return code;
}

TEST(WindowsWalk, AJunctionInAFolderIsLeftUnlessLinksAreFollowed) {
  WindowsScratch folder;
  ASSERT_TRUE(std::filesystem::create_directory(folder.fs_path("lib")));
  ASSERT_TRUE(std::filesystem::create_directory(folder.fs_path("elsewhere")));
  ASSERT_TRUE(std::filesystem::create_directory(folder.fs_path("lib\\more")));
  folder.write("lib\\a.stp", "ISO-10303-21;\n");
  folder.write("elsewhere\\b.stp", "ISO-10303-21;\n");
  const DWORD made = make_junction(folder.wide("lib\\more"), folder.wide("elsewhere"));
  if (made == ERROR_NOT_SUPPORTED || made == ERROR_INVALID_FUNCTION) {
    GTEST_SKIP() << "this system has no junctions (Wine 8 has no reparse points)";
  }
  ASSERT_EQ(made, 0u);

  const FoundFiles left = find_step_files({folder.path("lib")}, false);
  ASSERT_EQ(left.files.size(), 1u);
  EXPECT_EQ(left.files[0].path, folder.path("lib") + "/a.stp");
  ASSERT_EQ(left.notes.size(), 1u);
  EXPECT_EQ(left.notes[0].line, "p21dedup: " + folder.path("lib") +
                                    "/more: a symbolic link; left as it is (--follow-links follows links)\n");
  EXPECT_FALSE(left.notes[0].fails);

  const FoundFiles followed = find_step_files({folder.path("lib")}, true);
  ASSERT_EQ(followed.files.size(), 2u);
  EXPECT_EQ(followed.files[1].path, folder.path("lib") + "/more/b.stp");
  EXPECT_TRUE(followed.notes.empty());
}

}  // namespace
}  // namespace p21dedup
