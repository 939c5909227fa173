// Replacing a file on Windows: the new file made beside the old one,
// flushed with FlushFileBuffers and put in its place by ReplaceFileW, which
// keeps the old file's attributes and security, or, where there was none,
// by MoveFileExW with MOVEFILE_WRITE_THROUGH. A file with the read-only
// attribute is refused, as one without write permission is elsewhere.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <random>

#include "platform/file_replacement.h"
#include "platform/file_system.h"
#include "platform/folder_walk.h"
#include "platform/held_folder_windows.h"
#include "platform/stop_signals.h"
#include "platform/windows_text.h"

namespace p21dedup {
namespace {

// A descriptor of the C library for the handle, which then closes with it.
int descriptor_of(HANDLE handle) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  if (fd < 0) ::CloseHandle(handle);
  return fd;
}

// What the path names: nothing, a file on a disk (links followed), or
// something else (a folder, a device such as NUL or CON, a pipe).
enum class PathKind { kNothing, kDiskFile, kOther };
PathKind kind_of(const std::string& path, std::string* final_path = nullptr) {
  const Handle file(open_for_attributes(path, true));
  if (!file.valid()) return ::GetLastError() == ERROR_FILE_NOT_FOUND ? PathKind::kNothing : PathKind::kOther;
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return PathKind::kOther;
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(file.get(), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return PathKind::kOther;
  }
  if (final_path) {
    // Where a chain of links ends: the file that is replaced.
    *final_path = final_path_of(file.get());
    if (final_path->empty()) return PathKind::kOther;
  }
  return PathKind::kDiskFile;
}

// What a replaced file keeps of its attributes (the others are set by
// their own calls, or refused: read-only).
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// ".p21dedup-" and six letters or digits.
std::string temporary_name() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 random(std::random_device{}() ^ ::GetCurrentThreadId());
  std::string name(kTemporaryPrefix);
  for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  return name;
}

}  // namespace

Result<FileReplacement> FileReplacement::written_directly(const std::string& path) {
  const HANDLE handle = ::CreateFileW(wide_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_windows_error();
  // A file is cut to what is written; a device is written as it is.
  if (::GetFileType(handle) == FILE_TYPE_DISK) ::SetEndOfFile(handle);
  FileReplacement replacement;
  replacement.fd_ = descriptor_of(handle);
  if (replacement.fd_ < 0) return os_error(errno);
  return replacement;
}

bool replaced_through_new_file(const std::string& path) { return kind_of(path) != PathKind::kOther; }

Result<FileReplacement> FileReplacement::open(const std::string& path, DirectWrite direct) {
  std::string target;
  const PathKind kind = kind_of(path, &target);
  if (kind == PathKind::kOther) return written_directly(path);
  if (kind == PathKind::kNothing) target = path;
  Result<std::shared_ptr<HeldFolder>> folder = HeldFolder::open(directory_of(target));
  if (!folder.ok()) return folder.error();
  return beside(std::move(folder.value()), name_in_folder(target), direct);
}

Result<FileReplacement> FileReplacement::beside(std::shared_ptr<HeldFolder> folder, const std::string& name,
                                                DirectWrite direct, std::optional<uint32_t>) {
  const Result<PathInfo> existing = folder->look_at(name, false);
  if (!existing.ok()) return existing.error();
  const bool exists = existing.value().kind != PathInfo::Kind::kNothing;
  if (exists && existing.value().kind != PathInfo::Kind::kFile) return Error{kChangedMeanwhile};
  const std::string path = path_in_folder(folder->path(), name);
  DWORD kept_attributes = 0;
  if (exists) {
    const DWORD attributes = ::GetFileAttributesW(wide_path(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
      return windows_error(ERROR_ACCESS_DENIED);
    }
    if (attributes != INVALID_FILE_ATTRIBUTES) kept_attributes = attributes & kKeptAttributes;
  }
  // The new file is made only in the folder held, not in one put at its
  // path meanwhile.
  if (Status here = still_held(*folder); !here.ok()) return here.error();
  FileReplacement replacement;
  replacement.folder_ = std::move(folder);
  replacement.name_ = name;
  DWORD made = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 100 && made == ERROR_FILE_EXISTS; ++attempt) {
    std::string temporary = temporary_name();
    // Made and remembered as one step, so that a stop removes it.
    const StopHeld held;
    // FILE_SHARE_DELETE: a stop can remove it while it is open (it goes
    // when the process ends and the handle with it).
    const HANDLE handle = ::CreateFileW(wide_path(path_in_folder(replacement.folder_->path(), temporary)).c_str(),
                                        GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      made = ::GetLastError();
      continue;
    }
    made = ERROR_SUCCESS;
    replacement.fd_ = descriptor_of(handle);
    replacement.temporary_key_ = remember_temporary(replacement.folder_, temporary);
    replacement.temporary_ = std::move(temporary);
    if (replacement.fd_ < 0) return os_error(errno);
    // The old file's attributes go with the new one, as its mode does on
    // POSIX systems (ReplaceFileW keeps them on Windows, not under Wine).
    if (kept_attributes != 0) {
      FILE_BASIC_INFO basic{};
      basic.FileAttributes = kept_attributes;
      if (!::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic)) return last_windows_error();
    }
  }
  if (made == ERROR_SUCCESS) return replacement;
  if (direct == DirectWrite::kRefused) {
    return Error{std::string(kNoNewFileBeside) + windows_error_description(made) + "; left as it is"};
  }
  // A folder where no new file can be made: the file itself is written.
  return written_directly(path);
}

Result<size_t> FileReplacement::read_back(uint64_t offset, size_t size, std::string& out) const {
  const size_t filled = out.size();
  const DWORD wanted = static_cast<DWORD>(std::min<size_t>(size, DWORD{1} << 30));
  out.resize(filled + wanted);
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (!::ReadFile(handle_of(fd_), out.data() + filled, wanted, &got, &at) && ::GetLastError() != ERROR_HANDLE_EOF) {
    out.resize(filled);
    return last_windows_error();
  }
  out.resize(filled + got);
  return static_cast<size_t>(got);
}

}  // namespace p21dedup
