// The frame of the one gzip member the tool writes, whichever zlib deflates
// its text: the header, with no name and no time (as gzip -n writes it) and
// the level's XFL byte, and the trailer, the text's CRC-32 and size.
#ifndef P21DEDUP_GZIP_MEMBER_H
#define P21DEDUP_GZIP_MEMBER_H

#include <cstdint>
#include <optional>
#include <string>

#include "platform/gzip.h"

namespace p21dedup {

inline void append_gzip_header(std::string& out, int level) {
  out.append("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8);
  out.push_back(level == 9 ? '\x02' : level == 1 ? '\x04' : '\x00');  // XFL, as zlib and gzip set it
  out.push_back('\x03');                                              // made on Unix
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

}  // namespace p21dedup

#endif
