// Which file a path names, flushing, and the system's error texts, on
// Windows.
#include <io.h>

#include <cerrno>

#include "platform/file_system.h"
#include "platform/windows_text.h"

namespace p21dedup {
namespace {

// The Windows error that the C library's errno stands for, so that a failed
// write through a descriptor reads as Windows tells it too.
DWORD windows_code_of(int code) {
  switch (code) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case EPIPE:
      return ERROR_BROKEN_PIPE;
    case EMFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    default:
      return ERROR_GEN_FAILURE;
  }
}

// Nanoseconds since 1970, as the system's clock tells them (a stamp's times
// are held against it: file_system.h), from Windows' 100 ns since 1601;
// counted from 1601 they would pass what 64 bits hold.
int64_t nanoseconds_of(LARGE_INTEGER time) {
  constexpr int64_t k1601To1970 = 116444736000000000;
  return (time.QuadPart - k1601To1970) * 100;
}

}  // namespace

std::string os_error_description(int code) { return windows_error_description(windows_code_of(code)); }

std::string directory_of(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) {
    // "C:name" is a name in the current folder of drive C.
    return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : ".";
  }
  if (slash == 0) return path.substr(0, 1);
  if (slash == 2 && path[1] == ':') return path.substr(0, 3);  // "C:\"
  return path.substr(0, slash);
}

std::string name_in_folder(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash != std::string::npos) return path.substr(slash + 1);
  return path.size() >= 2 && path[1] == ':' ? path.substr(2) : path;  // "C:name"
}

Result<FileStamp> stamp_of_handle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) return last_windows_error();
  FILE_BASIC_INFO times;
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times)) return last_windows_error();
  FileStamp stamp;
  stamp.device = info.dwVolumeSerialNumber;
  stamp.inode = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  stamp.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  stamp.modified_ns = nanoseconds_of(times.LastWriteTime);
  stamp.changed_ns = nanoseconds_of(times.ChangeTime);
  return stamp;
}

Result<FileStamp> stamp_of(const std::string& path) {
  const Handle file(open_for_attributes(path, false));
  if (!file.valid()) return last_windows_error();
  return stamp_of_handle(file.get());
}

int flush_to_disk(int fd) {
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return EBADF;
  return ::FlushFileBuffers(handle) ? 0 : EIO;
}

// A folder's entries reach the disk with the rename itself, which is made
// with MOVEFILE_WRITE_THROUGH or by ReplaceFileW on a journaled volume.

}  // namespace p21dedup
