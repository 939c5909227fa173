#include "platform/file_replacement.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#if defined(__EMSCRIPTEN__)
#include <emscripten/emscripten.h>
#endif

#include "platform/console.h"
#include "platform/file_replacement_seams.h"
#include "platform/file_system.h"
#include "platform/stop_signals.h"

namespace p21dedup {
namespace {

Status write_all(int fd, std::string_view text) {
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    // Large single writes are split by the kernel anyway; capping them keeps
    // a write well inside what every platform accepts.
    const size_t chunk = left < (size_t{1} << 30) ? left : (size_t{1} << 30);
    const ssize_t written = ::write(fd, data, chunk);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return os_error(errno);
    if (written == 0) return Error{"failed to write whole buffer"};
    data += written;
    left -= static_cast<size_t>(written);
  }
  return {};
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

constexpr std::string_view kTemporaryPrefix = ".p21dedup-";

// A name for a new file that is not there yet, as mkstemp makes one; it is
// created with O_EXCL, and another name is tried when it is taken.
std::string temporary_name() {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}() ^ (uint64_t(::getpid()) << 32)};
  std::string name(kTemporaryPrefix);
  for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof(kLetters) - 1)];
  return name;
}

#if defined(__EMSCRIPTEN__)
// Under Node, the process's own umask: WebAssembly's C library keeps one of
// its own, which says nothing of the machine's.
// clang-format off: JavaScript
EM_JS(int, node_umask, (), { return typeof process == 'object' ? process.umask() : 0o022; });
// clang-format on
#endif

mode_t creation_mode() {
#if defined(__EMSCRIPTEN__)
  const mode_t mask = static_cast<mode_t>(node_umask());
#else
  const mode_t mask = ::umask(0);
  ::umask(mask);
#endif
  return 0666 & ~mask;
}

}  // namespace

bool is_temporary_name(std::string_view name) {
  return name.size() == kTemporaryPrefix.size() + 6 && name.substr(0, kTemporaryPrefix.size()) == kTemporaryPrefix;
}

FileReplacement FileReplacement::standard_output() {
  FileReplacement replacement;
  replacement.fd_ = STDOUT_FILENO;
  replacement.owns_fd_ = false;
  return replacement;
}

Result<FileReplacement> FileReplacement::written_directly(const std::string& path) {
#if defined(__EMSCRIPTEN__)
  // A pipe reached through its path is written at positions there, which a
  // pipe refuses: the process's own standard output is written instead.
  if (is_standard_output(path)) return standard_output();
#endif
  FileReplacement replacement;
  replacement.fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (replacement.fd_ < 0) return os_error(errno);
  return replacement;
}

bool replaced_through_new_file(const std::string& path) {
  struct stat existing;
  return ::stat(path.c_str(), &existing) != 0 || S_ISREG(existing.st_mode);
}

Result<FileReplacement> FileReplacement::open(const std::string& path, DirectWrite direct) {
  struct stat existing, target_info;
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  // A device, a FIFO, a pipe reached through /dev/stdout, a folder: the
  // path as given is written (or fails as such).
  if (exists && !S_ISREG(existing.st_mode)) return written_directly(path);
  const std::string target = follow_links(path);
  // Links that lead to no path of the file (/proc/self/fd/1 of a file that
  // was deleted, say): again the path as given.
  if (exists && (::stat(target.c_str(), &target_info) != 0 || !same_file(existing, target_info))) {
    return written_directly(path);
  }
  Result<std::shared_ptr<HeldFolder>> folder = HeldFolder::open(directory_of(target));
  if (!folder.ok()) return folder.error();
  return beside(std::move(folder.value()), name_in_folder(target), direct);
}

Result<FileReplacement> FileReplacement::open_in(std::shared_ptr<HeldFolder> folder, const std::string& name) {
  return beside(std::move(folder), name, DirectWrite::kRefused);
}

Result<FileReplacement> FileReplacement::beside(std::shared_ptr<HeldFolder> folder, const std::string& name,
                                                DirectWrite direct) {
  struct stat existing;
  const int missing = folder->stat_entry(name, false, existing);
  const bool exists = missing == 0;
  if (missing != 0 && missing != ENOENT) return os_error(missing);
  if (exists && !S_ISREG(existing.st_mode)) return Error{kChangedMeanwhile};
  // Renaming over a file needs only its folder to be writable; writing it
  // needs the file itself to be. A file with no write bit, or one the user
  // may not write, stays as it is (root included: a read-only file is a
  // choice someone made), as a direct write would leave it.
  if (exists && (existing.st_mode & 0222) == 0) return os_error(EACCES);
  if (exists && !folder->may_write(name)) return os_error(errno);
  FileReplacement replacement;
  replacement.folder_ = std::move(folder);
  replacement.name_ = name;
  {
    // Made and remembered as one step, so that a stop removes it.
    const StopHeld held;
    std::string temporary;
    int made = EEXIST;
    for (int tries = 0; tries < 100 && made == EEXIST; ++tries) {
      temporary = temporary_name();
      replacement.fd_ = replacement.folder_->open_file(temporary, O_RDWR | O_CREAT | O_EXCL, 0600);
      made = replacement.fd_ < 0 ? errno : 0;
    }
    if (made == 0) {
      replacement.temporary_key_ = remember_temporary(replacement.folder_, temporary);
      replacement.temporary_ = std::move(temporary);
    } else if (direct == DirectWrite::kRefused) {
      return Error{std::string(kNoNewFileBeside) + os_error_description(made) + "; left as it is"};
    }
  }
  if (replacement.temporary_.empty()) {
    // A folder where no new file can be made: the file itself is written.
    replacement.fd_ = replacement.folder_->open_file(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (replacement.fd_ < 0) return os_error(errno);
    return replacement;
  }
  const mode_t mode = exists ? (existing.st_mode & 07777) : creation_mode();
  if (::fchmod(replacement.fd_, mode) != 0) return os_error(errno);
  // Keeping the owner needs privileges that a user seldom has; a file that
  // changes owner is no reason to fail the write.
  if (exists) (void)::fchown(replacement.fd_, existing.st_uid, existing.st_gid);
  return replacement;
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      temporary_(std::move(other.temporary_)),
      fd_(other.fd_),
      temporary_key_(other.temporary_key_),
      written_bytes_(other.written_bytes_),
      owns_fd_(other.owns_fd_),
      expected_(other.expected_) {
  other.fd_ = -1;
  other.temporary_key_.reset();
  other.temporary_.clear();
}

FileReplacement::~FileReplacement() {
  if (fd_ >= 0 && owns_fd_) ::close(fd_);
  if (temporary_.empty()) return;
  const StopHeld held;
  (void)folder_->remove(temporary_);
  if (temporary_key_) forget_temporary(*temporary_key_);
}

namespace {

WriteFilter write_filter = nullptr;

}  // namespace

void set_write_filter(WriteFilter filter) { write_filter = filter; }

Status FileReplacement::write(std::string_view bytes) {
  std::string filtered;
  if (write_filter != nullptr && !temporary_.empty()) {
    filtered.assign(bytes);
    write_filter(written_bytes_, filtered);
    bytes = filtered;
  }
  Status written = write_all(fd_, bytes);
  if (!written.ok()) return written;
  if (temporary_.empty()) {
    written_bytes_ += bytes.size();
    return written;
  }
#if defined(__linux__)
  // The new file must reach the disk before it is renamed over the old
  // one: start writing each piece back now, so that the flush at the end
  // finds little left to do.
  (void)::sync_file_range(fd_, static_cast<off_t>(written_bytes_), static_cast<off_t>(bytes.size()),
                          SYNC_FILE_RANGE_WRITE);
#endif
  written_bytes_ += bytes.size();
  return written;
}

Result<size_t> FileReplacement::read_back(uint64_t offset, size_t size, std::string& out) const {
  const size_t filled = out.size();
  out.resize(filled + size);
  for (;;) {
    const ssize_t got = ::pread(fd_, out.data() + filled, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      out.resize(filled);
      return os_error(errno);
    }
    out.resize(filled + static_cast<size_t>(got));
    return static_cast<size_t>(got);
  }
}

Status FileReplacement::commit() {
  if (!temporary_.empty()) {
    if (const int failed = flush_to_disk(fd_); failed != 0) return os_error(failed);
  }
  return rename_into_place(true, nullptr);
}

Status FileReplacement::check_unchanged() const {
  if (!expected_) return {};
  const Result<FileStamp> now = folder_->stamp(name_);
  if (now.ok() && now.value() == *expected_) return {};
  return Error{kChangedMeanwhile};
}

// Closes the new file, which is on the disk, and puts it in place.
Status FileReplacement::rename_into_place(bool flush_folder, const std::function<void()>* on_replaced) {
  if (Status closed = close_file(); !closed.ok()) return closed;
  if (!owns_fd_) return {};
  if (temporary_.empty()) return {};
  {
    // A stop waits for the rename and what it tells, or comes before both.
    const StopHeld held;
    // The last look before the rename: what another program wrote since
    // the file was read is kept, and this run's text dropped.
    if (Status unchanged = check_unchanged(); !unchanged.ok()) return unchanged;
    if (const int failed = folder_->rename(temporary_, name_); failed != 0) return os_error(failed);
    if (temporary_key_) forget_temporary(*temporary_key_);
    temporary_key_.reset();
    temporary_.clear();
    if (on_replaced) (*on_replaced)();
  }
  // The new name reaches the disk with its folder, now or, for many files
  // in a few folders, once for each folder when they are all done.
  if (flush_folder) (void)folder_->flush();
  return {};
}

Status FileReplacement::close_file() {
  const int fd = fd_;
  fd_ = -1;
  if (fd < 0 || !owns_fd_) return {};
  if (::close(fd) != 0) return os_error(errno);
  return {};
}

Status ReplacementBatch::add(FileReplacement replacement) {
  // Only the first new file on each file system stays open: a flush of the
  // file system through it reports every write-back error there since it
  // was opened, so also those of the files that came after it. The others
  // are closed, so that a batch holds few descriptors.
  struct stat info;
  if (::fstat(replacement.fd_, &info) != 0) return os_error(errno);
#if defined(__EMSCRIPTEN__)
  // No flush of a whole file system there: each file is flushed itself.
  if (const int failed = flush_to_disk(replacement.fd_); failed != 0) return os_error(failed);
#endif
  if (!flushed_through_.emplace(static_cast<uint64_t>(info.st_dev), replacements_.size()).second) {
    if (Status closed = replacement.close_file(); !closed.ok()) return closed;
  }
  replacements_.push_back(std::move(replacement));
  return {};
}

std::vector<Status> ReplacementBatch::commit(const std::function<void(size_t index)>& on_replaced) {
  // Every new file of the batch reaches the disk in one flush of each file
  // system they lie on; a failed flush (a write-back error) fails them all.
  std::optional<Error> not_flushed;
#if !defined(__EMSCRIPTEN__)  // there each file was flushed as it joined the batch
  for (const auto& [device, index] : flushed_through_) {
    if (::syncfs(replacements_[index].fd_) != 0) not_flushed = os_error(errno);
  }
#endif
  std::vector<Status> outcomes;
  for (FileReplacement& replacement : replacements_) {
    if (not_flushed) {
      outcomes.emplace_back(*not_flushed);
      continue;
    }
    const size_t index = outcomes.size();
    const std::function<void()> replaced = [&] {
      if (on_replaced) on_replaced(index);
    };
    outcomes.push_back(replacement.rename_into_place(false, &replaced));
  }
  replacements_.clear();
  flushed_through_.clear();
  return outcomes;
}

namespace {

Status write_pieces(FileReplacement& file, const std::function<bool(std::string& piece)>& next_piece,
                    const std::optional<GzipSettings>& compress) {
  std::string piece;
  if (compress) {
    GzipWriter gzip(*compress);
    std::string packed;
    bool more = next_piece(piece);
    for (;;) {
      std::string next;
      const bool after = more && next_piece(next);
      packed.clear();
      if (Status made = gzip.compress(piece, !after, packed); !made.ok()) return made;
      if (Status written = file.write(packed); !written.ok()) return written;
      if (!after) break;
      piece.swap(next);
      more = true;
    }
    return {};
  }
  while (next_piece(piece)) {
    if (Status written = file.write(piece); !written.ok()) return written;
    piece.clear();
  }
  return {};
}

// The whole of `text`, as one piece.
std::function<bool(std::string&)> one_piece(std::string_view text) {
  return [text, given = false](std::string& piece) mutable {
    if (given) return false;
    piece.assign(text);
    given = true;
    return true;
  };
}

}  // namespace

Status write_text_file(const std::string& path, const std::function<bool(std::string& piece)>& next_piece,
                       const std::optional<GzipSettings>& compress) {
  Result<FileReplacement> opened = FileReplacement::open(path);
  if (!opened.ok()) return opened.error();
  if (Status written = write_pieces(opened.value(), next_piece, compress); !written.ok()) return written;
  return opened.value().commit();
}

Status write_checked_text_file(const std::string& path, const std::function<bool(std::string& piece)>& next_piece,
                               const std::optional<GzipSettings>& compress,
                               const std::function<Status(const FileReplacement& written)>& check_written,
                               DirectWrite direct) {
  Result<FileReplacement> opened = FileReplacement::open(path, direct);
  if (!opened.ok()) return opened.error();
  if (Status written = write_pieces(opened.value(), next_piece, compress); !written.ok()) return written;
  if (Status checked = check_written(opened.value()); !checked.ok()) return checked;
  return opened.value().commit();
}

Result<FileReplacement> write_replacement(std::shared_ptr<HeldFolder> folder, const std::string& name,
                                          std::string_view text, const std::optional<GzipSettings>& compress) {
  Result<FileReplacement> opened = FileReplacement::open_in(std::move(folder), name);
  if (!opened.ok()) return opened.error();
  if (Status written = write_pieces(opened.value(), one_piece(text), compress); !written.ok()) return written.error();
  return opened;
}

Result<FileReplacement> write_replacement(const std::string& path, std::string_view text,
                                          const std::optional<GzipSettings>& compress) {
  Result<std::shared_ptr<HeldFolder>> folder = HeldFolder::open(directory_of(path));
  if (!folder.ok()) return folder.error();
  return write_replacement(std::move(folder.value()), name_in_folder(path), text, compress);
}

Result<FileReplacement> write_replacement(std::shared_ptr<HeldFolder> folder, const std::string& name,
                                          const std::function<bool(std::string& piece)>& next_piece) {
  Result<FileReplacement> opened = FileReplacement::open_in(std::move(folder), name);
  if (!opened.ok()) return opened.error();
  if (Status written = write_pieces(opened.value(), next_piece, std::nullopt); !written.ok()) return written.error();
  return opened;
}

Status write_standard_output(const std::function<bool(std::string& piece)>& next_piece) {
  FileReplacement output = FileReplacement::standard_output();
  if (Status written = write_pieces(output, next_piece, std::nullopt); !written.ok()) return written;
  return output.commit();
}

Status write_text_file(const std::string& path, std::string_view text, const std::optional<GzipSettings>& compress) {
  return write_text_file(path, one_piece(text), compress);
}

}  // namespace p21dedup
