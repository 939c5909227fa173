// Reading files on Windows: by wide paths, ReadFile at offsets for the chunks
// of a large file; the rest is whole_file.cpp's.
#include <algorithm>

#include "platform/file_system.h"
#include "platform/text_file.h"
#include "platform/whole_file.h"
#include "platform/windows_text.h"

namespace p21dedup {
namespace {

// One ReadFile, at `offset` when it is given: how many bytes, 0 at the end
// (of a file, or of a pipe whose writer closed its end).
Result<size_t> read_once(HANDLE file, char* out, size_t size, const uint64_t* offset) {
  OVERLAPPED at{};
  if (offset) {
    at.Offset = static_cast<DWORD>(*offset);
    at.OffsetHigh = static_cast<DWORD>(*offset >> 32);
  }
  DWORD got = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<size_t>(size, DWORD{1} << 30));
  if (!::ReadFile(file, out, wanted, &got, offset ? &at : nullptr)) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return size_t{0};
    return windows_error(code);
  }
  return static_cast<size_t>(got);
}

FileReads reads_of(HANDLE file) {
  FileReads reads;
  LARGE_INTEGER size{};
  if (::GetFileType(file) == FILE_TYPE_DISK && ::GetFileSizeEx(file, &size) && size.QuadPart > 0) {
    reads.reported_size = static_cast<uint64_t>(size.QuadPart);
  }
  reads.read_at = [file](char* out, size_t size, uint64_t offset) { return read_once(file, out, size, &offset); };
  reads.read_on = [file](char* out, size_t size) { return read_once(file, out, size, nullptr); };
  reads.seek = [file](uint64_t offset) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    return ::SetFilePointerEx(file, to, nullptr, FILE_BEGIN) != 0;
  };
  return reads;
}

HANDLE open_for_reading(const std::string& path, DWORD flags) {
  return ::CreateFileW(wide_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, flags | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

}  // namespace

Result<std::string> read_file_bytes(const std::string& path, unsigned threads) {
  const Handle file(open_for_reading(path, 0));
  if (!file.valid()) return last_windows_error();
  return read_whole(reads_of(file.get()), threads);
}

Result<FileText> read_file_in_place(const std::string& path, const InPlaceReading& how) {
  Result<std::shared_ptr<HeldFolder>> folder = HeldFolder::open(directory_of(path));
  if (!folder.ok()) return folder.error();
  return read_file_in_place(*folder.value(), name_in_folder(path), how);
}

Result<FileText> read_file_in_place(const HeldFolder& folder, const std::string& name, const InPlaceReading& how) {
  const std::string path = path_in_folder(folder.path(), name);
  // The name itself, not what a junction or link there leads to.
  const Handle file(open_for_reading(path, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS));
  if (!file.valid()) return last_windows_error();
  // A device (NUL, CON) or a pipe is not waited on.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return Error{kNotARegularFile};
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(file.get(), &info)) return last_windows_error();
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return Error{kChangedMeanwhile};
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Error{kNotARegularFile};
  Result<std::string> read = read_whole(reads_of(file.get()), how.threads);
  if (!read.ok()) return read.error();
  return in_place_text(std::move(read.value()), how.as_stored);
}

Result<std::string> read_standard_input_bytes() { return read_whole(reads_of(::GetStdHandle(STD_INPUT_HANDLE)), 1); }

}  // namespace p21dedup
