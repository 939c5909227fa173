// What the Windows backend shares (built on Windows only): paths and
// arguments as UTF-8 outside, wide inside, and Windows' own error texts.
#ifndef P21DEDUP_WINDOWS_TEXT_H
#define P21DEDUP_WINDOWS_TEXT_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>

#include <string>
#include <string_view>

#include "p21dedup/result.h"
#include "platform/file_system.h"

namespace p21dedup {

std::wstring wide_of(std::string_view utf8);
std::string utf8_of(std::wstring_view wide);

// The path as Windows' wide calls take it: made absolute and given the
// \\?\ prefix, so that a path of any length is reached and its parts are
// taken as they are written.
std::wstring wide_path(const std::string& path);

// "The system cannot find the file specified. (os error 2)": Windows' own
// text for the code, with the code.
std::string windows_error_description(DWORD code);
inline Error windows_error(DWORD code) { return Error{windows_error_description(code)}; }
inline Error last_windows_error() { return windows_error(::GetLastError()); }

// A handle that closes itself.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) ::CloseHandle(handle_);
  }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// The path of `name` in the folder at `folder`: one separator between.
std::string path_in_folder(const std::string& folder, const std::string& name);

// The object at a path opened for its attributes only, a reparse point
// (junction, symbolic link) itself unless `follow`.
HANDLE open_for_attributes(const std::string& path, bool follow);

// Which file a handle holds (volume serial, file index), its size and the
// times of its last changes.
Result<FileStamp> stamp_of_handle(HANDLE handle);

// The path of the file a handle holds, every link on the way resolved (in
// the \\?\ form); empty when the system cannot say.
std::string final_path_of(HANDLE handle);

// The handle behind a descriptor of the C library.
inline HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

}  // namespace p21dedup

#endif
