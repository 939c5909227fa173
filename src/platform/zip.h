// ZIP archives (a .stpZ as some CAD programs write it: an archive holding
// one STEP file). A backend by build reads the archive's directory and an
// entry's text (zip_minizip.cpp: zlib's minizip; zip_node.cpp: fflate
// under Node; zip_none.cpp: none); what is taken and what is refused is
// decided above it, in the library, over what the backend reports. An
// archive of one entry is written here, around the tool's own deflate.
#ifndef P21DEDUP_ZIP_H
#define P21DEDUP_ZIP_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "p21dedup/result.h"
#include "platform/inflate_budget.h"

namespace p21dedup {

// True when the bytes begin as a ZIP archive does: with an entry's local
// header, or with the end of an empty archive's directory.
bool is_zip(std::string_view bytes);

// An entry as the archive's central directory lists it.
struct ZipEntry {
  std::string name;       // its bytes as stored
  unsigned method = 0;    // 0 stored, 8 deflated, anything else another method
  unsigned flags = 0;     // the general purpose bits: 1 encrypted, 6 the deflate level, 0x800 a UTF-8 name
  uint32_t dos_time = 0;  // its time and date, as MS-DOS keeps them
  uint64_t size = 0;      // its text's size, as the directory says
};
inline constexpr unsigned kZipEncrypted = 1;
inline constexpr unsigned kZipStored = 0;
inline constexpr unsigned kZipDeflated = 8;

// The archive's entries in their order; kCorruptCompressed for an
// archive that cannot be read, kNoCompression in a build that reads none.
Result<std::vector<ZipEntry>> zip_entries(std::string_view archive);

// The text of the archive's first entry, its CRC-32 checked, at most what
// `share` can hold (the share then holds the text's size); kOutOfMemory
// past it, kCorruptCompressed for data that is damaged or cut short.
Result<std::string> zip_first_entry_text(std::string_view archive, InflateShare& share);

// The deflate level that an entry's flags say it was made at (best ratio
// 9, fast 2, fastest 1, else the default 6), and the flags that say a level.
int zip_level_of(unsigned flags);
unsigned zip_level_flags(int level);

// An archive of one deflated entry, written as its text is deflated: the
// entry's local header (its CRC and sizes in a descriptor after the data),
// then the data, then the descriptor, the central directory and its end.
struct ZipEntryFrame {
  std::string name;
  unsigned flags = 0;  // of the entry read: its UTF-8 bit is kept, its level bits are made anew
  uint32_t dos_time = 0;
  // The 64-bit form of the sizes (ZIP64), which a text that may reach
  // 4 GiB needs: decided before the first byte, as the header says it.
  bool zip64 = false;
};
// From this size of text on, an archive is written in the 64-bit form: it
// leaves room for a text that grows a little in the conversion.
inline constexpr uint64_t kZip64FromTextBytes = uint64_t{15} << 28;  // 3.75 GiB
void append_zip_start(std::string& out, const ZipEntryFrame& entry, int level);
// Fails when a size passes what an archive not in the 64-bit form holds.
Status append_zip_end(std::string& out, const ZipEntryFrame& entry, int level, uint32_t crc, uint64_t size,
                      uint64_t packed);

}  // namespace p21dedup

#endif
