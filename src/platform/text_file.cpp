#include "platform/text_file.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <stdexcept>

#include "platform/file_system.h"
#include "platform/gzip.h"
#include "platform/memory.h"
#include "platform/parallel.h"
#include "platform/thread_thresholds.h"

namespace p21dedup {
namespace {

// Reads to the end of the file into `text`, which holds `filled` bytes.
int read_to_end(int fd, std::string& text, size_t filled) {
  for (;;) {
    if (filled == text.size()) text.resize(text.size() < 65536 ? 65536 : text.size() * 2);
    const ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  text.resize(filled);
  return 0;
}

// Reads [begin, end) of the file into the same place of `out` with pread;
// 0, or the error code (EIO also for a file that ends early).
int read_range(int fd, char* out, size_t begin, size_t end) {
  while (begin < end) {
    const ssize_t got = ::pread(fd, out + begin, end - begin, static_cast<off_t>(begin));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return EIO;
    begin += static_cast<size_t>(got);
  }
  return 0;
}

}  // namespace

namespace {

// The whole file behind an open descriptor, unchecked.
Result<std::string> read_whole(int fd, unsigned threads) {
  std::string text;
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    try {
      // One byte beyond the reported size lets the read meet the end of the
      // file without growing the buffer.
      reserve_large(text, static_cast<size_t>(info.st_size) + 1, threads);
      text.resize(static_cast<size_t>(info.st_size) + 1);
    } catch (const std::bad_alloc&) {
      return Error{"out of memory", ErrorCode::kOutOfMemory};
    } catch (const std::length_error&) {
      return Error{"out of memory", ErrorCode::kOutOfMemory};
    }
  }
  const size_t reported = text.empty() ? 0 : text.size() - 1;
  size_t filled = 0;
  if (threads > 1 && reported >= 2 * thread_thresholds::kReadPartBytes) {
    // Parts of the file side by side, each straight into its place. A part
    // that comes up short means the file changed as it was read: then it
    // is read again from the start, in one go.
    const unsigned parts =
        static_cast<unsigned>(std::min<size_t>(threads, reported / thread_thresholds::kReadPartBytes));
    std::atomic<bool> whole{true};
    for_each_part(parts, parts, [&](size_t part, size_t, unsigned) {
      const size_t begin = reported * part / parts, end = reported * (part + 1) / parts;
      if (read_range(fd, text.data(), begin, end) != 0) whole.store(false);
    });
    // pread leaves the file offset alone: the rest, if the file grew, is
    // read from where the parts end.
    if (whole.load() && ::lseek(fd, static_cast<off_t>(reported), SEEK_SET) >= 0) filled = reported;
  }
  if (const int code = read_to_end(fd, text, filled)) return os_error(code);
  return text;
}

// Compressed text is inflated, as far as the share can hold.
Result<std::string> inflated(std::string text, InflateShare& share) {
  if (!is_gzip(text)) return text;
  Result<std::string> inflated = gunzip(text, share);
  if (!inflated.ok()) return inflated.error();
  return std::move(inflated.value());
}

}  // namespace

Result<std::string> read_file_bytes(const std::string& path, unsigned threads) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return os_error(errno);
  return read_whole(fd.get(), threads);
}

Result<FileText> read_file_in_place(const std::string& path, const InPlaceReading& how) {
  Result<std::shared_ptr<HeldFolder>> folder = HeldFolder::open(directory_of(path));
  if (!folder.ok()) return folder.error();
  return read_file_in_place(*folder.value(), name_in_folder(path), how);
}

Result<FileText> read_file_in_place(const HeldFolder& folder, const std::string& name, const InPlaceReading& how) {
  // Opened without waiting: a FIFO swapped in meanwhile has no writer.
  Descriptor fd(folder.open_file(name, O_RDONLY | O_NONBLOCK));
  if (fd.get() < 0) return errno == ELOOP ? Error{kChangedMeanwhile} : os_error(errno);
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) return os_error(errno);
  if (!S_ISREG(info.st_mode)) return Error{kNotARegularFile};
  Result<std::string> read = read_whole(fd.get(), how.threads);
  if (!read.ok()) return read.error();
  FileText file;
  if (is_gzip(read.value())) file.gzip_level = gzip_level_of(read.value());
  if (how.as_stored) {
    file.text = std::move(read.value());
    return file;
  }
  Result<std::string> text = inflated(std::move(read.value()), file.inflated_share);
  if (!text.ok()) return text.error();
  file.text = std::move(text.value());
  return file;
}

Result<std::string> read_standard_input_bytes() {
  std::string text;
  if (const int code = read_to_end(STDIN_FILENO, text, 0)) return os_error(code);
  return text;
}


}  // namespace p21dedup
