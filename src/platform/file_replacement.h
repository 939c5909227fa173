// Writing a file so that a failure at any point leaves what was there
// before: the new text goes to a file beside the old one, reaches the disk,
// and is renamed over it.
#ifndef P21DEDUP_FILE_REPLACEMENT_H
#define P21DEDUP_FILE_REPLACEMENT_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "p21dedup/result.h"
#include "platform/file_system.h"
#include "platform/gzip.h"
#include "platform/held_folder.h"

namespace p21dedup {

// What a replacement that cannot make its new file beside the old one
// does: write the file itself (a single run's output, as it always has),
// or leave it be (in place, and wherever the new file is to be read back).
enum class DirectWrite { kAllowed, kRefused };

// Replaces the file at a path so that a failure at any point leaves what
// was there before: the text goes to a new file beside it, reaches the disk,
// and is then renamed over the path. A symbolic link is followed and its
// target replaced; an existing file keeps its permissions and, where
// allowed, its owner, and one with no write bit, or that the process may
// not write, is refused. Paths that name no regular file (devices, FIFOs,
// pipes) are written directly as given. Where no new file can be made
// beside the old one (a folder the user may not write, no inode left), the
// file is written directly if `direct` allows it, and is otherwise left as
// it is (kNoNewFileBeside). Everything after the open happens in the folder
// as it was held then (held_folder.h): the new file is made, renamed and
// removed there, whatever its path leads to meanwhile. Until commit()
// succeeds the new file is removed when the object goes, and when the run
// is stopped by SIGINT, SIGTERM or SIGHUP (once
// remove_temporary_files_when_stopped has been called).
class FileReplacement {
 public:
  static Result<FileReplacement> open(const std::string& path, DirectWrite direct = DirectWrite::kAllowed);
  // The regular file `name` of a held folder, with no link followed (a link
  // found there fails with kChangedMeanwhile), never written directly.
  // A file that is not there yet is made with `permissions_if_new` (the
  // permission bits of the file it is a copy of, less the umask's), or
  // else as a new file is made; one that is there keeps its own. Windows
  // makes every new file as a new file is made.
  static Result<FileReplacement> open_in(std::shared_ptr<HeldFolder> folder, const std::string& name,
                                         std::optional<uint32_t> permissions_if_new = std::nullopt);
  // Standard output, written directly and left open.
  static FileReplacement standard_output();
  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&&) = delete;
  ~FileReplacement();

  Status write(std::string_view bytes);
  // Whether the new file can be read back before the commit: a file
  // beside the old one (not standard output, a device, or a file written
  // directly).
  bool can_read_back() const { return !temporary_.empty(); }
  // The new file from `offset` on, as the file system now holds it: up to
  // `size` bytes at the end of `out`; 0 at the end of the file.
  Result<size_t> read_back(uint64_t offset, size_t size, std::string& out) const;
  // The bytes of the new file so far.
  uint64_t bytes_written() const { return written_bytes_; }
  // Flushes the new file, renames it over the old one and flushes the folder.
  Status commit();

  // The file at the path must still be the one found as `stamp` when the
  // new one replaces it; otherwise the commit fails and leaves it be.
  void expect_unchanged(const FileStamp& stamp) { expected_ = stamp; }

 private:
  friend class ReplacementBatch;
  FileReplacement() = default;
  Status check_unchanged() const;
  Status close_file();
  Status rename_into_place(bool flush_folder, const std::function<void()>* on_replaced);
  static Result<FileReplacement> written_directly(const std::string& path);
  static Result<FileReplacement> beside(std::shared_ptr<HeldFolder> folder, const std::string& name,
                                        DirectWrite direct, std::optional<uint32_t> permissions_if_new = std::nullopt);
  std::shared_ptr<HeldFolder> folder_;  // null for a path written as given
  std::string name_;                    // of the file in the folder
  std::string temporary_;               // the new file's name there; empty when the path itself is written
  int fd_ = -1;
  std::optional<uint64_t> temporary_key_;  // where a stop finds the temporary file
  size_t written_bytes_ = 0;
  bool owns_fd_ = true;  // false for standard output, which stays open
  std::optional<FileStamp> expected_;
};

// How a replacement that could make no new file beside the old one and
// may not write it directly fails: "cannot make a new file beside it:
// REASON; left as it is".
inline constexpr std::string_view kNoNewFileBeside = "cannot make a new file beside it: ";

// Whether a replacement of `path` writes a new file beside it, which can be
// read back before it takes the path: true for a regular file (a link
// followed) and for a path that names nothing yet; false for devices,
// FIFOs and pipes, which are written as given.
bool replaced_through_new_file(const std::string& path);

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
  // batch is then empty. The folders are not flushed: the caller flushes
  // each once, when its other files are done too. `on_replaced` is told
  // the index of each file right after its rename, before a stop can come
  // (see stop_signals.h).
  std::vector<Status> commit(const std::function<void(size_t index)>& on_replaced = {});

 private:
  // The system's own step: every new file of the batch on the disk, or the
  // error that fails them all.
  std::optional<Error> flush_all();
  std::vector<FileReplacement> replacements_;
  std::map<uint64_t, size_t> flushed_through_;  // for each file system, the replacement kept open
};

// The file's new content, through a FileReplacement, in pieces:
// next_piece(piece) appends the next piece to the empty string it is given
// and returns false once there is none. Each piece is written as soon as
// it is made, so a large text is never held whole.
// With `compress`, the file is written as one gzip member made so.
Status write_text_file(const std::string& path, const std::function<bool(std::string& piece)>& next_piece,
                       const std::optional<GzipSettings>& compress = std::nullopt);

// As write_text_file, and `check_written` looks at the new file once it is
// written whole, before the commit: a failure there fails the write, and
// the new file goes. A check that reads the file back must refuse a
// direct write (kRefused): there would be nothing to look at before the
// file is gone.
Status write_checked_text_file(const std::string& path, const std::function<bool(std::string& piece)>& next_piece,
                               const std::optional<GzipSettings>& compress,
                               const std::function<Status(const FileReplacement& written)>& check_written,
                               DirectWrite direct);

// The same pieces to standard output.
Status write_standard_output(const std::function<bool(std::string& piece)>& next_piece);

// Writes the new file of `name` in a held folder as write_text_file does
// (opened as FileReplacement::open_in opens it), and leaves its commit to
// the caller.
Result<FileReplacement> write_replacement(std::shared_ptr<HeldFolder> folder, const std::string& name,
                                          std::string_view text, const std::optional<GzipSettings>& compress);
// The same for the file at `path`, its folder held first.
Result<FileReplacement> write_replacement(const std::string& path, std::string_view text,
                                          const std::optional<GzipSettings>& compress);

// The same for a text that arrives in pieces, as write_text_file takes them
// (a file not there yet made as FileReplacement::open_in makes it).
Result<FileReplacement> write_replacement(std::shared_ptr<HeldFolder> folder, const std::string& name,
                                          const std::function<bool(std::string& piece)>& next_piece,
                                          std::optional<uint32_t> permissions_if_new = std::nullopt);

// The whole of `text`, as one piece.
Status write_text_file(const std::string& path, std::string_view text,
                       const std::optional<GzipSettings>& compress = std::nullopt);

// True for the name of a new file that a replacement writes beside the old
// one (".p21dedup-" and six characters): one that a stopped run left.
inline constexpr std::string_view kTemporaryPrefix = ".p21dedup-";
bool is_temporary_name(std::string_view name);

}  // namespace p21dedup

#endif
