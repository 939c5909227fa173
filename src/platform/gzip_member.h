// The frame of the one gzip member the tool writes, whichever zlib deflates
// its text: the header, with no name and no time (as gzip -n writes it) and
// the level's XFL byte, and the trailer, the text's CRC-32 and size.
#ifndef P21DEDUP_GZIP_MEMBER_H
#define P21DEDUP_GZIP_MEMBER_H

#include <cstdint>
#include <string>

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

}  // namespace p21dedup

#endif
