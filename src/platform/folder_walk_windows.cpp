// Walking folders on Windows. A reparse point (a junction, a symbolic link
// to a file or a folder) is a link: the walk leaves it unless it is asked
// to follow links.
#include "platform/folder_walk.h"
#include "platform/windows_text.h"

namespace p21dedup {

Result<PathInfo> look_at(const std::string& path, bool follow) {
  const Handle file(open_for_attributes(path, follow));
  if (!file.valid()) return last_windows_error();
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(file.get(), &info)) return last_windows_error();
  PathInfo found;
  if (!follow && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    found.kind = PathInfo::Kind::kLink;
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    found.kind = PathInfo::Kind::kFolder;
  } else if (::GetFileType(file.get()) == FILE_TYPE_DISK) {
    found.kind = PathInfo::Kind::kFile;
  }
  found.device = info.dwVolumeSerialNumber;
  found.inode = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  found.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  return found;
}

Result<std::vector<std::string>> folder_names(const std::string& path) {
  // "lib/" and "lib" alike: one separator before the pattern.
  std::wstring pattern = wide_path(path);
  while (!pattern.empty() && pattern.back() == L'\\') pattern.pop_back();
  pattern += L"\\*";
  WIN32_FIND_DATAW entry;
  const HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                           FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return last_windows_error();
  std::vector<std::string> names;
  do {
    const std::wstring_view name = entry.cFileName;
    if (name != L"." && name != L"..") names.push_back(utf8_of(name));
  } while (::FindNextFileW(search, &entry));
  const DWORD code = ::GetLastError();
  ::FindClose(search);
  if (code != ERROR_NO_MORE_FILES) return windows_error(code);
  return names;
}

std::string resolved_path(const std::string& path) {
  const Handle file(open_for_attributes(path, true));
  if (!file.valid()) return path;
  const std::string location = final_path_of(file.get());
  return location.empty() ? path : location;
}

}  // namespace p21dedup
