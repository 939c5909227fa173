/*
 * Converts text between UTF-8 and the UTF-16 of Windows' wide calls, and builds on that to make
 * paths absolute, open objects and describe errors. A path goes through wide_of and wide_path
 * before it is opened, and names from Windows come back through utf8_of. Nothing is kept between
 * calls, and a failed conversion gives an empty string.
 */
#include "platform/windows_text.h"

namespace p21dedup {

std::wstring wide_of(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The first call only measures. As the input's length is passed, no ending zero is counted: the
  // two bytes of "é" give a size of 1.
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

std::string utf8_of(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr, nullptr);
  }
  return utf8;
}

std::wstring wide_path(const std::string& path) {
  const std::wstring given = wide_of(path);
  if (given.empty() || given.rfind(L"\\\\?\\", 0) == 0) return given;
  // Device names (NUL, CON, \\.\pipe\...) keep their own form.
  if (given.rfind(L"\\\\.\\", 0) == 0) return given;
  // Without a buffer the size returned counts the ending zero, with one the length does not: for
  // C:\a first 5, then 4. A length that reaches the size means the result did not fit.
  const DWORD size = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  if (size == 0) return given;
  std::wstring full(size, L'\0');
  const DWORD length = ::GetFullPathNameW(given.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return given;
  full.resize(length);
  if (full.rfind(L"\\\\.\\", 0) == 0) return full;                           // NUL, CON and the like
  // \\server\share\a becomes \\?\UNC\server\share\a.
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);  // a share
  return L"\\\\?\\" + full;
}

std::string windows_error_description(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length > 0 ? utf8_of(std::wstring_view(text, length)) : "error " + std::to_string(code);
  // Windows allocated this buffer, so it is freed here, after utf8_of has copied from it.
  if (text != nullptr) ::LocalFree(text);
  // System messages end in a line break, which would split the text from its code.
  while (!message.empty() && std::string_view(" \t\r\n\f").find(message.back()) != std::string_view::npos) {
    message.pop_back();
  }
  return message + " (os error " + std::to_string(code) + ")";
}

std::string path_in_folder(const std::string& folder, const std::string& name) {
  const bool ends_in_separator = !folder.empty() && (folder.back() == '\\' || folder.back() == '/');
  return ends_in_separator ? folder + name : folder + "\\" + name;
}

HANDLE open_for_attributes(const std::string& path, bool follow) {
  // Without backup semantics CreateFileW cannot open a folder.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return ::CreateFileW(wide_path(path).c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, flags, nullptr);
}

std::string final_path_of(HANDLE handle) {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return {};
    // On success the length leaves out the ending zero and so is below the size; otherwise it is
    // the size needed, and the loop asks again.
    if (length < name.size()) {
      name.resize(length);
      return utf8_of(name);
    }
    name.resize(length + 1);
  }
}

}  // namespace p21dedup
