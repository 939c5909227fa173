#include "platform/text_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/memory.h"
#include "platform/utf8.h"

namespace p21dedup {
namespace {

FileError os_error(int code) { return FileError{os_error_description(code)}; }

// Closes a descriptor on every path out of a scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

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

std::optional<FileError> write_all(int fd, std::string_view text) {
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    // Large single writes are split by the kernel anyway; capping them keeps
    // a write well inside what every platform accepts.
    const size_t chunk = left < (size_t{1} << 30) ? left : (size_t{1} << 30);
    const ssize_t written = ::write(fd, data, chunk);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return os_error(errno);
    if (written == 0) return FileError{"failed to write whole buffer"};
    data += written;
    left -= static_cast<size_t>(written);
  }
  return std::nullopt;
}

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The path that a chain of symbolic links ends at (the path itself when it
// is no link, or names nothing yet).
std::string follow_links(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return path;
    target.resize(static_cast<size_t>(length));
    path = target[0] == '/' ? target : directory_of(path) + "/" + target;
  }
  return path;  // a loop of links: the direct write reports it
}

mode_t creation_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::string os_error_description(int code) {
  std::string message = std::strerror(code);
  while (!message.empty() && std::strchr(" \t\r\n\f", message.back())) message.pop_back();
  return message + " (os error " + std::to_string(code) + ")";
}

std::variant<std::string, FileError> read_text_file(const std::string& path) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return os_error(errno);
  std::string text;
  struct stat info;
  if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    try {
      // One byte beyond the reported size lets the read meet the end of the
      // file without growing the buffer.
      reserve_large(text, static_cast<size_t>(info.st_size) + 1);
      text.resize(static_cast<size_t>(info.st_size) + 1);
    } catch (const std::bad_alloc&) {
      return FileError{"out of memory"};
    } catch (const std::length_error&) {
      return FileError{"out of memory"};
    }
  }
  if (const int code = read_to_end(fd.get(), text, 0)) return os_error(code);
  if (!is_valid_utf8(text)) return FileError{"stream did not contain valid UTF-8"};
  return text;
}

std::variant<FileReplacement, FileError> FileReplacement::open(const std::string& path) {
  FileReplacement replacement;
  replacement.target_ = follow_links(path);
  struct stat existing;
  const bool exists = ::stat(replacement.target_.c_str(), &existing) == 0;
  if (!exists || S_ISREG(existing.st_mode)) {
    std::string temporary = directory_of(replacement.target_) + "/.p21dedup-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd >= 0) {
      replacement.fd_ = fd;
      replacement.temporary_ = std::move(temporary);
      const mode_t mode = exists ? (existing.st_mode & 07777) : creation_mode();
      if (::fchmod(fd, mode) != 0) return os_error(errno);
      // Keeping the owner needs privileges that a user seldom has; a file
      // that changes owner is no reason to fail the write.
      if (exists) (void)::fchown(fd, existing.st_uid, existing.st_gid);
      return replacement;
    }
  }
  // A device, a FIFO, or a folder where no new file can be made: the path
  // itself is written.
  replacement.fd_ = ::open(replacement.target_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (replacement.fd_ < 0) return os_error(errno);
  return replacement;
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : target_(std::move(other.target_)), temporary_(std::move(other.temporary_)), fd_(other.fd_) {
  other.fd_ = -1;
  other.temporary_.clear();
}

FileReplacement::~FileReplacement() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

std::optional<FileError> FileReplacement::write(std::string_view bytes) { return write_all(fd_, bytes); }

std::optional<FileError> FileReplacement::commit() {
  if (!temporary_.empty() && ::fsync(fd_) != 0) return os_error(errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return os_error(errno);
  if (temporary_.empty()) return std::nullopt;
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) return os_error(errno);
  temporary_.clear();
  // The new name reaches the disk with its folder.
  Descriptor folder(::open(directory_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) (void)::fsync(folder.get());
  return std::nullopt;
}

std::optional<FileError> write_text_file(const std::string& path, std::string_view text) {
  auto opened = FileReplacement::open(path);
  if (auto* error = std::get_if<FileError>(&opened)) return *error;
  FileReplacement& file = std::get<FileReplacement>(opened);
  if (auto error = file.write(text)) return error;
  return file.commit();
}

}  // namespace p21dedup
