#include "platform/zip.h"

namespace p21dedup {
namespace {

void append_le(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(i < 8 ? static_cast<char>((value >> (8 * i)) & 0xff) : '\0');
}

constexpr unsigned kLevelBits = 6;
constexpr unsigned kDescriptorFollows = 8;  // the CRC and sizes come after the data
constexpr unsigned kUtf8Name = 0x800;
constexpr unsigned kVersionNeeded = 20;    // 2.0: deflate
constexpr unsigned kVersionZip64 = 45;     // 4.5: 64-bit sizes
constexpr uint64_t kMost32 = 0xffffffffu;  // past it, only the 64-bit form holds a size

unsigned written_flags(const ZipEntryFrame& entry, int level) {
  return kDescriptorFollows | (entry.flags & kUtf8Name) | zip_level_flags(level);
}

}  // namespace

bool is_zip(std::string_view bytes) {
  return bytes.starts_with(std::string_view("PK\x03\x04", 4)) || bytes.starts_with(std::string_view("PK\x05\x06", 4));
}

// As zip and minizip mark them: 2 for levels 8 and 9, 4 for 2, 6 for 1.
int zip_level_of(unsigned flags) {
  switch (flags & kLevelBits) {
    case 2:
      return 9;
    case 4:
      return 2;
    case 6:
      return 1;
  }
  return 6;
}

unsigned zip_level_flags(int level) { return level >= 8 ? 2 : level == 2 ? 4 : level == 1 ? 6 : 0; }

void append_zip_start(std::string& out, const ZipEntryFrame& entry, int level) {
  append_le(out, 0x04034b50, 4);
  append_le(out, entry.zip64 ? kVersionZip64 : kVersionNeeded, 2);
  append_le(out, written_flags(entry, level), 2);
  append_le(out, kZipDeflated, 2);
  append_le(out, entry.dos_time, 4);
  append_le(out, 0, 4);  // the CRC: in the descriptor, as are the sizes
  append_le(out, entry.zip64 ? kMost32 : 0, 4);
  append_le(out, entry.zip64 ? kMost32 : 0, 4);
  append_le(out, entry.name.size(), 2);
  append_le(out, entry.zip64 ? 20 : 0, 2);
  out += entry.name;
  if (entry.zip64) {
    // The 64-bit sizes' field, its sizes in the descriptor too.
    append_le(out, 1, 2);
    append_le(out, 16, 2);
    append_le(out, 0, 16);
  }
}

Status append_zip_end(std::string& out, const ZipEntryFrame& entry, int level, uint32_t crc, uint64_t size,
                      uint64_t packed) {
  const uint64_t local = 30 + entry.name.size() + (entry.zip64 ? 20 : 0);
  const int size_bytes = entry.zip64 ? 8 : 4;
  const uint64_t directory_at = local + packed + 8 + 2 * size_bytes;
  if (!entry.zip64 && (size >= kMost32 || packed >= kMost32 || directory_at >= kMost32))
    return Error{"the text is too large for a ZIP archive (4 GiB); write it as gzip (-o NAME.stpz)"};
  append_le(out, 0x08074b50, 4);
  append_le(out, crc, 4);
  append_le(out, packed, size_bytes);
  append_le(out, size, size_bytes);
  const size_t directory_start = out.size();
  append_le(out, 0x02014b50, 4);
  append_le(out, entry.zip64 ? kVersionZip64 : kVersionNeeded, 2);  // made by: MS-DOS attributes
  append_le(out, entry.zip64 ? kVersionZip64 : kVersionNeeded, 2);
  append_le(out, written_flags(entry, level), 2);
  append_le(out, kZipDeflated, 2);
  append_le(out, entry.dos_time, 4);
  append_le(out, crc, 4);
  append_le(out, entry.zip64 ? kMost32 : packed, 4);
  append_le(out, entry.zip64 ? kMost32 : size, 4);
  append_le(out, entry.name.size(), 2);
  append_le(out, entry.zip64 ? 20 : 0, 2);
  append_le(out, 0, 2 + 2 + 2 + 4);  // comment, disk, internal and external attributes
  append_le(out, 0, 4);              // the local header's place: the archive's start
  out += entry.name;
  if (entry.zip64) {
    append_le(out, 1, 2);
    append_le(out, 16, 2);
    append_le(out, size, 8);
    append_le(out, packed, 8);
  }
  const uint64_t directory_size = out.size() - directory_start;
  if (entry.zip64) {
    // The 64-bit end of the directory, and where it is.
    const uint64_t end64_at = directory_at + directory_size;
    append_le(out, 0x06064b50, 4);
    append_le(out, 44, 8);
    append_le(out, kVersionZip64, 2);
    append_le(out, kVersionZip64, 2);
    append_le(out, 0, 8);  // this disk, the directory's disk
    append_le(out, 1, 8);
    append_le(out, 1, 8);
    append_le(out, directory_size, 8);
    append_le(out, directory_at, 8);
    append_le(out, 0x07064b50, 4);
    append_le(out, 0, 4);
    append_le(out, end64_at, 8);
    append_le(out, 1, 4);
  }
  append_le(out, 0x06054b50, 4);
  append_le(out, 0, 4);  // this disk, the directory's disk
  append_le(out, 1, 2);
  append_le(out, 1, 2);
  append_le(out, directory_size, 4);
  append_le(out, directory_at >= kMost32 ? kMost32 : directory_at, 4);
  append_le(out, 0, 2);  // no comment
  return {};
}

}  // namespace p21dedup
