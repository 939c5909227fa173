// What replacing a file means on every system: the pieces written, checked
// and committed. How the new file is made and put in place is the
// system's: file_replacement_beside.cpp with file_replacement_posix.cpp or
// file_replacement_node.cpp, or file_replacement_windows.cpp.
#include "platform/file_replacement.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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

Result<FileReplacement> FileReplacement::open_in(std::shared_ptr<HeldFolder> folder, const std::string& name,
                                                 std::optional<uint32_t> permissions_if_new) {
  return beside(std::move(folder), name, DirectWrite::kRefused, permissions_if_new);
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
    if (Status renamed = folder_->rename(temporary_, name_); !renamed.ok()) return renamed;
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

std::vector<Status> ReplacementBatch::commit(const std::function<void(size_t index)>& on_replaced) {
  // A failed flush (a write-back error) fails every file of the batch.
  const std::optional<Error> not_flushed = flush_all();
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
                                          const std::function<bool(std::string& piece)>& next_piece,
                                          std::optional<uint32_t> permissions_if_new) {
  Result<FileReplacement> opened = FileReplacement::open_in(std::move(folder), name, permissions_if_new);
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
