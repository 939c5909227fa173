// A scratch folder for the Windows backend's tests, made and read with the
// standard library and Windows' own calls, not with the code under test.
#ifndef P21DEDUP_TESTS_WINDOWS_SCRATCH_H
#define P21DEDUP_TESTS_WINDOWS_SCRATCH_H

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace p21dedup::testing {

class WindowsScratch {
 public:
  WindowsScratch() {
    std::random_device random;
    root_ = std::filesystem::temp_directory_path() / ("p21dedup-test-" + std::to_string(random()));
    std::filesystem::create_directories(root_);
  }
  ~WindowsScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(long_form(root_), ignored);
  }
  WindowsScratch(const WindowsScratch&) = delete;
  WindowsScratch& operator=(const WindowsScratch&) = delete;

  // The path of `name` (UTF-8, `\` between parts) as a user would give it.
  std::string path(const std::string& name) const { return utf8(root_) + "\\" + name; }
  std::filesystem::path fs_path(const std::string& name) const { return long_form(root_ / from_utf8(name)); }
  std::wstring wide(const std::string& name) const { return fs_path(name).wstring(); }

  void write(const std::string& name, const std::string& content) const {
    std::ofstream out(fs_path(name), std::ios::binary | std::ios::trunc);
    out << content;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(fs_path(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The names in the folder, sorted.
  std::vector<std::string> names(const std::string& folder = "") const {
    std::vector<std::string> found;
    WIN32_FIND_DATAW entry;
    const std::wstring pattern = (folder.empty() ? long_form(root_) : fs_path(folder)).wstring() + L"\\*";
    const HANDLE search = ::FindFirstFileW(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return found;
    do {
      const std::wstring name = entry.cFileName;
      if (name != L"." && name != L"..") found.push_back(utf8(std::filesystem::path(name)));
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
    std::sort(found.begin(), found.end());
    return found;
  }

 private:
  static std::filesystem::path from_utf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
  }
  static std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
  }
  // With the \\?\ prefix: paths past MAX_PATH.
  static std::filesystem::path long_form(const std::filesystem::path& path) {
    return std::filesystem::path(L"\\\\?\\" + std::filesystem::absolute(path).wstring());
  }
  std::filesystem::path root_;
};

}  // namespace p21dedup::testing

#endif
