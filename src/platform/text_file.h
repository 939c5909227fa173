// Whole-file reading and writing, with error descriptions as they are shown
// to the user: the system's message and code as "{} (os error {})", or one of
// "stream did not contain valid UTF-8", "out of memory" and
// "failed to write whole buffer".
#ifndef P21DEDUP_TEXT_FILE_H
#define P21DEDUP_TEXT_FILE_H

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "p21dedup/result.h"

namespace p21dedup {

// The whole content of the file, validated as UTF-8 and otherwise as it is
// (a byte-order mark stays, line ends are not translated).
// The check of the text runs on `threads` threads. A gzip-compressed file
// (by its first bytes, whatever its name) is inflated first, and
// *was_compressed says so.
Result<std::string> read_text_file(const std::string& path, unsigned threads = 1, bool* was_compressed = nullptr);

// What tells that a file was changed: which file a path names, its size and
// the times of its last changes.
struct FileStamp {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t modified_ns = 0, changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of the file a path names (links followed).
Result<FileStamp> stamp_of(const std::string& path);

// Replaces the file at a path so that a failure at any point leaves what
// was there before: the text goes to a new file beside it, reaches the disk,
// and is then renamed over the path. A symbolic link is followed and its
// target replaced; an existing file keeps its permissions and, where
// allowed, its owner, and one the process may not write is refused.
// Paths that name no regular file (devices, FIFOs, pipes) are written
// directly as given, and so are files in folders where no new file can be
// made. Until commit() succeeds the new file is removed when the object
// goes, and when the run is stopped by SIGINT, SIGTERM or SIGHUP.
class FileReplacement {
 public:
  static Result<FileReplacement> open(const std::string& path);
  // Standard output, written directly and left open.
  static FileReplacement standard_output();
  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&&) = delete;
  ~FileReplacement();

  Status write(std::string_view bytes);
  // With `folder_to_sync`, the folder is not flushed here: its path is put
  // there, for sync_folder once the caller's other files are done too.
  Status commit(std::string* folder_to_sync = nullptr);

  // The file at the path must still be the one found as `stamp` when the
  // new one replaces it; otherwise the commit fails and leaves it be.
  void expect_unchanged(const FileStamp& stamp) { expected_ = stamp; }

 private:
  friend class ReplacementBatch;
  FileReplacement() = default;
  Status check_unchanged() const;
  Status close_file();
  Status rename_into_place(std::string* folder_to_sync);
  static Result<FileReplacement> written_directly(const std::string& path);
  std::string target_;
  std::string temporary_;  // empty when the path itself is written
  int fd_ = -1;
  int slot_ = -1;  // where the temporary file is known to the signal handler
  size_t written_bytes_ = 0;
  bool owns_fd_ = true;  // false for standard output, which stays open
  std::optional<FileStamp> expected_;
};

// Replacements committed together: their new files reach the disk by one
// flush of the file system (a flush per file costs a wait on the disk and
// on the journal for every file), and are then renamed each over its path.
// The rules of FileReplacement::commit hold for each of them.
class ReplacementBatch {
 public:
  // Closes the new file (which must be written whole) and keeps it for
  // the commit; on failure the replacement is dropped, its file removed.
  Status add(FileReplacement replacement);
  size_t size() const { return replacements_.size(); }
  // The outcome of each replacement, in the order they were added; the
  // batch is then empty. The folders of the new names go to
  // `folders_to_sync`, as for FileReplacement::commit.
  std::vector<Status> commit(std::vector<std::string>& folders_to_sync);

 private:
  std::vector<FileReplacement> replacements_;
  std::map<uint64_t, size_t> flushed_through_;  // for each file system, the replacement kept open
};

// How many temporary files at once the cleanup after a stop signal knows
// of; beyond that they are still removed on every other way out.
inline constexpr size_t kTemporaryFilesTracked = 1024;

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary files of the
// replacements under way, then end the process by the same signal.
void remove_temporary_files_when_stopped();

// The file's new content, through a FileReplacement, in pieces:
// next_piece(piece) appends the next piece to the empty string it is given
// and returns false once there is none. Each piece is written as soon as
// it is made, so a large text is never held whole.
// With `compress`, the file is written as one gzip member; for
// `folder_to_sync`, see FileReplacement::commit.
Status write_text_file(const std::string& path, const std::function<bool(std::string& piece)>& next_piece,
                       bool compress = false, std::string* folder_to_sync = nullptr);

// Flushes a folder's entries (new names) to the disk.
void sync_folder(const std::string& folder_path);
// The same pieces to standard output.
Status write_standard_output(const std::function<bool(std::string& piece)>& next_piece);

// All of standard input, checked as read_text_file checks a file.
Result<std::string> read_standard_input(unsigned threads = 1);

// Writes the new file of `path` as write_text_file does, and leaves its
// commit to the caller.
Result<FileReplacement> write_replacement(const std::string& path, std::string_view text, bool compress);

// The whole of `text`, as one piece.
Status write_text_file(const std::string& path, std::string_view text, bool compress = false,
                       std::string* folder_to_sync = nullptr);

std::string os_error_description(int code);

}  // namespace p21dedup

#endif
