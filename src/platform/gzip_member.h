// The gzip member as the tool reads and writes it, whichever zlib does the
// deflating (gzip_writer_zlib.cpp natively, gzip_node.cpp under Node): the
// header, with no name and no time (as gzip -n writes it) and the level's
// XFL byte; the text cut into blocks, each primed with the window before
// it; the trailer, the text's CRC-32 and size; and what may follow the
// last member.
#ifndef P21DEDUP_GZIP_MEMBER_H
#define P21DEDUP_GZIP_MEMBER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gzip.h"

namespace p21dedup {

// The signature (ID1, ID2), and where the header's XFL byte stands.
inline constexpr unsigned char kGzipId1 = 0x1f, kGzipId2 = 0x8b;
inline constexpr size_t kGzipXflAt = 8;
inline constexpr size_t kGzipHeaderBytes = 10;

// XFL as zlib and gzip set it: 2 for the best ratio (level 9), 4 for the
// best speed (level 1), 0 for any other level; read back, anything else is
// the default level.
inline char gzip_xfl_of(int level) { return level == 9 ? '\x02' : level == 1 ? '\x04' : '\x00'; }
inline int gzip_level_of_xfl(unsigned char xfl) {
  return xfl == 2 ? 9 : xfl == 4 ? 1 : GzipSettings::kDefaultGzipLevel;
}

inline void append_gzip_header(std::string& out, int level) {
  out.push_back(static_cast<char>(kGzipId1));
  out.push_back(static_cast<char>(kGzipId2));
  out.append("\x08\x00\x00\x00\x00\x00", 6);  // deflate, no flags, no time
  out.push_back(gzip_xfl_of(level));
  out.push_back('\x03');  // made on Unix
}

inline void append_gzip_trailer(std::string& out, uint64_t crc, uint64_t size) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((crc >> shift) & 0xff));
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((size >> shift) & 0xff));
}

// The frame the settings ask for: a gzip member's, or a ZIP archive's of
// one entry. `packed` is the size of the deflate data between.
inline void append_frame_start(std::string& out, int level, const std::optional<ZipEntryFrame>& zip_entry) {
  if (zip_entry) {
    append_zip_start(out, *zip_entry, level);
  } else {
    append_gzip_header(out, level);
  }
}

inline Status append_frame_end(std::string& out, int level, const std::optional<ZipEntryFrame>& zip_entry, uint32_t crc,
                               uint64_t size, uint64_t packed) {
  if (zip_entry) return append_zip_end(out, *zip_entry, level, crc, size, packed);
  append_gzip_trailer(out, crc, size);
  return {};
}

// The text is deflated in blocks of this size, each primed with the text
// before it as far as deflate may look back and ended by a full flush, so
// that blocks deflated apart join into one stream.
inline constexpr size_t kGzipBlockBytes = size_t{1} << 20;
inline constexpr size_t kGzipWindowBytes = size_t{32} << 10;

// After the last member, zero padding (a tape's or a block device's) is
// read past as gzip reads past an end of file; any other byte there is the
// start of a member whose header is wrong.
inline bool is_gzip_padding(std::string_view rest) { return rest.find_first_not_of('\0') == std::string_view::npos; }

}  // namespace p21dedup

#endif
