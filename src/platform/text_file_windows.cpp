// Reading whole files on Windows, by wide paths, in parts side by side for
// a large file.
#include <algorithm>
#include <atomic>
#include <new>
#include <stdexcept>

#include "platform/file_system.h"
#include "platform/gzip.h"
#include "platform/memory.h"
#include "platform/parallel.h"
#include "platform/text_file.h"
#include "platform/thread_thresholds.h"
#include "platform/utf8.h"
#include "platform/windows_text.h"

namespace p21dedup {
namespace {

// Reads [begin, end) of the file into the same place of `out`: 0, or the
// Windows error (ERROR_HANDLE_EOF also for a file that ends early).
DWORD read_range(HANDLE file, char* out, uint64_t begin, uint64_t end) {
  while (begin < end) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(begin);
    at.OffsetHigh = static_cast<DWORD>(begin >> 32);
    DWORD got = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<uint64_t>(end - begin, DWORD{1} << 30));
    if (!::ReadFile(file, out + begin, wanted, &got, &at)) return ::GetLastError();
    if (got == 0) return ERROR_HANDLE_EOF;
    begin += got;
  }
  return 0;
}

// Reads on to the end of a file, pipe or console into `text`, which holds
// `filled` bytes.
DWORD read_to_end(HANDLE file, std::string& text, size_t filled) {
  for (;;) {
    if (filled == text.size()) text.resize(text.size() < 65536 ? 65536 : text.size() * 2);
    DWORD got = 0;
    const DWORD room = static_cast<DWORD>(std::min<size_t>(text.size() - filled, DWORD{1} << 30));
    if (!::ReadFile(file, text.data() + filled, room, &got, nullptr)) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) break;  // the writer closed its end
      return code;
    }
    if (got == 0) break;
    filled += got;
  }
  text.resize(filled);
  return 0;
}

Result<std::string> read_whole(HANDLE file, unsigned threads) {
  std::string text;
  LARGE_INTEGER size{};
  if (::GetFileType(file) == FILE_TYPE_DISK && ::GetFileSizeEx(file, &size) && size.QuadPart > 0) {
    try {
      reserve_large(text, static_cast<size_t>(size.QuadPart) + 1, threads);
      text.resize(static_cast<size_t>(size.QuadPart) + 1);
    } catch (const std::bad_alloc&) {
      return Error{"out of memory", ErrorCode::kOutOfMemory};
    } catch (const std::length_error&) {
      return Error{"out of memory", ErrorCode::kOutOfMemory};
    }
  }
  const size_t reported = text.empty() ? 0 : text.size() - 1;
  size_t filled = 0;
  if (threads > 1 && reported >= 2 * thread_thresholds::kReadPartBytes) {
    const unsigned parts =
        static_cast<unsigned>(std::min<size_t>(threads, reported / thread_thresholds::kReadPartBytes));
    std::atomic<bool> whole{true};
    for_each_part(parts, parts, [&](size_t part, size_t, unsigned) {
      const size_t begin = reported * part / parts, end = reported * (part + 1) / parts;
      if (read_range(file, text.data(), begin, end) != 0) whole.store(false);
    });
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(reported);
    if (whole.load() && ::SetFilePointerEx(file, to, nullptr, FILE_BEGIN)) filled = reported;
  }
  if (const DWORD code = read_to_end(file, text, filled)) return windows_error(code);
  return text;
}

Result<std::string> inflated(std::string text) {
  if (!is_gzip(text)) return text;
  Result<std::string> plain = gunzip(text, inflate_limit());
  if (!plain.ok()) return plain.error();
  return std::move(plain.value());
}

Result<std::string> checked_text(std::string text, unsigned threads) {
  Result<std::string> plain = inflated(std::move(text));
  if (!plain.ok()) return plain;
  if (!is_valid_utf8(plain.value(), threads)) return Error{"stream did not contain valid UTF-8", ErrorCode::kNotUtf8};
  return plain;
}

HANDLE open_for_reading(const std::string& path, DWORD flags) {
  return ::CreateFileW(wide_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, flags | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

}  // namespace

Result<std::string> read_text_file(const std::string& path, unsigned threads) {
  const Handle file(open_for_reading(path, 0));
  if (!file.valid()) return last_windows_error();
  Result<std::string> read = read_whole(file.get(), threads);
  if (!read.ok()) return read;
  return checked_text(std::move(read.value()), threads);
}

Result<FileText> read_file_in_place(const std::string& path, const InPlaceReading& how) {
  // The name itself, not what a junction or link there leads to.
  const Handle file(open_for_reading(path, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS));
  if (!file.valid()) return last_windows_error();
  // A device (NUL, CON) or a pipe is not waited on.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return Error{kNotARegularFile};
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(file.get(), &info)) return last_windows_error();
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return Error{kChangedMeanwhile};
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Error{kNotARegularFile};
  Result<std::string> read = read_whole(file.get(), how.threads);
  if (!read.ok()) return read.error();
  FileText text;
  if (is_gzip(read.value())) text.gzip_level = gzip_level_of(read.value());
  Result<std::string> plain = inflated(std::move(read.value()));
  if (!plain.ok()) return plain.error();
  text.text = std::move(plain.value());
  return text;
}

Result<std::string> read_standard_input(unsigned threads) {
  std::string text;
  if (const DWORD code = read_to_end(::GetStdHandle(STD_INPUT_HANDLE), text, 0)) return windows_error(code);
  return checked_text(std::move(text), threads);
}

}  // namespace p21dedup
