// Reading files on POSIX systems (and under Node): open, fstat, pread and
// read; the rest is whole_file.cpp's.
#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_system.h"
#include "platform/held_folder_posix.h"
#include "platform/whole_file.h"

namespace p21dedup {
namespace {

// The reads of an open descriptor.
FileReads reads_of(int fd) {
  FileReads reads;
  struct stat info;
  // Pipes, devices and files that report size 0 keep reported_size at 0, so read_whole neither
  // sizes the buffer ahead nor splits the read, and reads on until read gives 0.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    reads.reported_size = static_cast<uint64_t>(info.st_size);
  }
  // The lambdas hold only the descriptor's number, so it must stay open while they are used. pread
  // leaves the file's position alone, so chunks can be read side by side and read_on still starts
  // where it stood.
  reads.read_at = [fd](char* out, size_t size, uint64_t offset) -> Result<size_t> {
    for (;;) {
      const ssize_t got = ::pread(fd, out, size, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return os_error(errno);
      return static_cast<size_t>(got);
    }
  };
  reads.read_on = [fd](char* out, size_t size) -> Result<size_t> {
    for (;;) {
      const ssize_t got = ::read(fd, out, size);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return os_error(errno);
      return static_cast<size_t>(got);
    }
  };
  // Needed after chunked reads, which did not move the position; on false, read_whole reads again
  // from the start.
  reads.seek = [fd](uint64_t offset) { return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0; };
  return reads;
}

}  // namespace

Result<std::string> read_file_bytes(const std::string& path, unsigned threads) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return os_error(errno);
  return read_whole(reads_of(fd.get()), threads);
}

Result<FileText> read_file_in_place(const std::string& path, const InPlaceReading& how) {
  Result<std::shared_ptr<HeldFolder>> folder = HeldFolder::open(directory_of(path));
  if (!folder.ok()) return folder.error();
  return read_file_in_place(*folder.value(), name_in_folder(path), how);
}

Result<FileText> read_file_in_place(const HeldFolder& folder, const std::string& name, const InPlaceReading& how) {
  // Opened without waiting: a FIFO swapped in meanwhile has no writer.
  Descriptor fd(open_file(folder, name, O_RDONLY | O_NONBLOCK));
  if (fd.get() < 0) return errno == ELOOP ? Error{kChangedMeanwhile} : os_error(errno);
  struct stat info;
  // Asks the open descriptor, not the name, so the file checked is the one read even if the name
  // is replaced meanwhile.
  if (::fstat(fd.get(), &info) != 0) return os_error(errno);
  if (!S_ISREG(info.st_mode)) return Error{kNotARegularFile};
  Result<std::string> read = read_whole(reads_of(fd.get()), how.threads);
  if (!read.ok()) return read.error();
  return in_place_text(std::move(read.value()), how.as_stored);
}

// One thread keeps to read_on, from the current position: if 100 bytes of a redirected file were
// already consumed, reading starts at byte 100, where chunks would start at 0.
Result<std::string> read_standard_input_bytes() { return read_whole(reads_of(STDIN_FILENO), 1); }

}  // namespace p21dedup
