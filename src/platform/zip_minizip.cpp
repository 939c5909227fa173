// ZIP archives read through zlib's minizip, from memory: its directory,
// ZIP64 and data descriptors are minizip's to read, and the CRC-32 of the
// text its to check.
#include "platform/zip.h"
#include "platform/zip_directory.h"

#include <unzip.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace p21dedup {
namespace {

// The archive's bytes, as minizip's file functions see them.
struct MemoryFile {
  std::string_view bytes;
  uint64_t at = 0;
};

voidpf ZCALLBACK open_memory(voidpf opaque, const void*, int) { return opaque; }
uLong ZCALLBACK read_memory(voidpf, voidpf stream, void* buffer, uLong size) {
  auto& file = *static_cast<MemoryFile*>(stream);
  const uint64_t count = std::min<uint64_t>(size, file.bytes.size() - file.at);
  std::memcpy(buffer, file.bytes.data() + file.at, count);
  file.at += count;
  return static_cast<uLong>(count);
}
uLong ZCALLBACK write_memory(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T ZCALLBACK tell_memory(voidpf, voidpf stream) { return static_cast<MemoryFile*>(stream)->at; }
// minizip moves back by a "negative" offset, two's complement in its
// unsigned type, as fseeko would take it.
long ZCALLBACK seek_memory(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto& file = *static_cast<MemoryFile*>(stream);
  const int64_t base = origin == ZLIB_FILEFUNC_SEEK_CUR   ? static_cast<int64_t>(file.at)
                       : origin == ZLIB_FILEFUNC_SEEK_END ? static_cast<int64_t>(file.bytes.size())
                                                          : 0;
  const int64_t to = base + static_cast<int64_t>(offset);
  if (to < 0 || static_cast<uint64_t>(to) > file.bytes.size()) return -1;
  file.at = static_cast<uint64_t>(to);
  return 0;
}
int ZCALLBACK close_memory(voidpf, voidpf) { return 0; }
int ZCALLBACK error_memory(voidpf, voidpf) { return 0; }

const Error kDamaged{"corrupt compressed data (a ZIP archive damaged or cut short)", ErrorCode::kCorruptCompressed};

struct Archive {
  MemoryFile file;
  unzFile zip = nullptr;
  explicit Archive(std::string_view bytes) : file{bytes} {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = open_memory;
    functions.zread_file = read_memory;
    functions.zwrite_file = write_memory;
    functions.ztell64_file = tell_memory;
    functions.zseek64_file = seek_memory;
    functions.zclose_file = close_memory;
    functions.zerror_file = error_memory;
    functions.opaque = &file;
    zip = unzOpen2_64("", &functions);
  }
  ~Archive() {
    if (zip) unzClose(zip);
  }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
};

Result<ZipEntry> current_entry(unzFile zip) {
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return kDamaged;
  ZipEntry entry;
  entry.name.resize(info.size_filename);
  if (unzGetCurrentFileInfo64(zip, &info, entry.name.data(), static_cast<uLong>(entry.name.size()), nullptr, 0, nullptr,
                              0) != UNZ_OK) {
    return kDamaged;
  }
  entry.method = static_cast<unsigned>(info.compression_method);
  entry.flags = static_cast<unsigned>(info.flag);
  entry.dos_time = static_cast<uint32_t>(info.dosDate);
  entry.size = info.uncompressed_size;
  return entry;
}

// Debian's minizip (1.1) leaves a ZIP64 entry's sizes at the 32-bit mark
// that points to its 64-bit field, as seen with Info-ZIP's zip -fz and the
// tool's own 64-bit archives: such an archive is read by the tool's own
// reader of the directory, which Windows and WebAssembly use, so that its
// sizes, and its CRC-32, are checked all the same.
constexpr uint64_t kZip64Mark = 0xffffffffu;
bool sizes_unread(unzFile zip) {
  unz_file_info64 info{};
  return unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
         (info.uncompressed_size == kZip64Mark || info.compressed_size == kZip64Mark);
}

}  // namespace

Result<std::vector<ZipEntry>> zip_entries(std::string_view archive) {
  // minizip looks for the directory's end everywhere but at the very start:
  // an empty archive, which is that end alone, it would call damaged.
  if (archive.size() == 22 && archive.starts_with(std::string_view("PK\x05\x06\0\0\0\0\0\0\0\0", 12)))
    return std::vector<ZipEntry>();
  const Archive opened(archive);
  if (!opened.zip) return kDamaged;
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(opened.zip, &global) != UNZ_OK) return kDamaged;
  std::vector<ZipEntry> entries;
  for (ZPOS64_T n = 0; n < global.number_entry; ++n) {
    if ((n == 0 ? unzGoToFirstFile(opened.zip) : unzGoToNextFile(opened.zip)) != UNZ_OK) return kDamaged;
    if (sizes_unread(opened.zip)) return entries_of_directory(archive);
    Result<ZipEntry> entry = current_entry(opened.zip);
    if (!entry.ok()) return entry.error();
    entries.push_back(std::move(entry.value()));
  }
  return entries;
}

Result<std::string> zip_first_entry_text(std::string_view archive, InflateShare& share) {
  const Archive opened(archive);
  if (!opened.zip || unzGoToFirstFile(opened.zip) != UNZ_OK) return kDamaged;
  if (sizes_unread(opened.zip)) return first_entry_text(archive, share, zlib_inflate_raw);
  Result<ZipEntry> entry = current_entry(opened.zip);
  if (!entry.ok()) return entry.error();
  // minizip gives no more than the directory's size: the text is held
  // whole before it is inflated.
  const uint64_t size = entry.value().size;
  if (size > SIZE_MAX || !share.hold(size)) return Error{"out of memory", ErrorCode::kOutOfMemory};
  std::string text;
  try {
    text.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    (void)share.hold(0);
    return Error{"out of memory", ErrorCode::kOutOfMemory};
  }
  if (unzOpenCurrentFile(opened.zip) != UNZ_OK) {
    (void)share.hold(0);
    return kDamaged;
  }
  size_t filled = 0;
  int read = 1;
  while (filled < text.size() && read > 0) {
    const unsigned room = static_cast<unsigned>(std::min<size_t>(text.size() - filled, size_t{1} << 30));
    read = unzReadCurrentFile(opened.zip, text.data() + filled, room);
    if (read > 0) filled += static_cast<size_t>(read);
  }
  // A short text, a read that failed or a wrong CRC-32 (told at the close).
  const int closed = unzCloseCurrentFile(opened.zip);
  if (read < 0 || filled < text.size() || closed != UNZ_OK) {
    (void)share.hold(0);
    if (closed == UNZ_CRCERROR)
      return Error{"corrupt compressed data (incorrect data check)", ErrorCode::kCorruptCompressed};
    return filled < text.size() && read >= 0
               ? Error{"compressed data cut short (unexpected end of file)", ErrorCode::kCorruptCompressed}
               : kDamaged;
  }
  return text;
}

}  // namespace p21dedup
