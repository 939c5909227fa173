// What the file operations share: descriptors that close themselves, the
// system's error descriptions, which file a path names, and flushing a
// folder's entries.
#ifndef P21DEDUP_FILE_SYSTEM_H
#define P21DEDUP_FILE_SYSTEM_H

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "p21dedup/result.h"

namespace p21dedup {

// "No such file or directory (os error 2)": the system's message for the
// code, trailing white space removed, and the code.
std::string os_error_description(int code);
inline Error os_error(int code) { return Error{os_error_description(code)}; }

// What a file that another program changed meanwhile fails with.
inline constexpr const char* kChangedMeanwhile =
    "the file was changed by another program meanwhile; it is left as that program wrote it";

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

// True when two stats are of one file (the same device and inode).
inline bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The folder of a path: "." for a bare name, "/" for a name at the root.
std::string directory_of(const std::string& path);
// The last part of a path: the name in that folder.
std::string name_in_folder(const std::string& path);

// What tells that a file was changed: which file a path names, its size and
// the times of its last changes.
struct FileStamp {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t modified_ns = 0, changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
// How long after a file's last change a new change may still leave its
// stamp as it was: file systems take their times from a clock coarser than
// the nanoseconds they keep (a tick of up to 16 ms on Linux and Windows),
// and some keep whole seconds (FAT two, HFS+ one), as a stamp with no
// fraction in either time is taken to say.
inline int64_t stamp_blur_ns(const FileStamp& stamp) {
  constexpr int64_t kSecond = 1000000000;
  const bool whole_seconds = stamp.modified_ns % kSecond == 0 && stamp.changed_ns % kSecond == 0;
  return whole_seconds ? 2 * kSecond : 20000000;
}
// How long to wait from `now_ns` (the system's clock, nanoseconds since
// 1970) until any change to the file would show in its stamp: 0 once its
// last change is a blur in the past, and never more than a blur (a time
// ahead of the clock, as a network share's may be, is waited for no longer).
inline int64_t ns_until_stamp_settles(const FileStamp& stamp, int64_t now_ns) {
  const int64_t blur = stamp_blur_ns(stamp);
  const int64_t settles_at = std::max(stamp.modified_ns, stamp.changed_ns) + blur;
  return settles_at <= now_ns ? 0 : std::min(settles_at - now_ns, blur);
}
// The stamp of what the path itself names (a link there is not followed).
Result<FileStamp> stamp_of(const std::string& path);
FileStamp stamp_from(const struct stat& info);

// Flushes a file's data, or a folder's entries, to the disk: 0, or the
// error's number.
int flush_to_disk(int fd);

}  // namespace p21dedup

#endif
