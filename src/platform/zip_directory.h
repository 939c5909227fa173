// A ZIP archive's central directory read by the tool itself, for the
// builds that have no ZIP library to read it (Windows, whose cross
// compiler Debian gives no minizip or libzip; WebAssembly, whose npm
// library, fflate, tells neither an entry's encryption nor its CRC-32):
// the entries, each with where its data is, and the text of one, its size
// and CRC-32 checked, with zlib where the build has it.
#ifndef P21DEDUP_ZIP_DIRECTORY_H
#define P21DEDUP_ZIP_DIRECTORY_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/zip.h"

namespace p21dedup {

struct ZipEntryPlace {
  ZipEntry entry;
  uint32_t crc = 0;
  uint64_t packed = 0;   // the data's size in the archive
  uint64_t data_at = 0;  // where it begins, after the entry's local header
};

extern const Error kZipDamaged;
extern const Error kZipDataCheck;    // a wrong CRC-32
extern const Error kZipLengthCheck;  // more text than the directory says
extern const Error kZipCutShort;

// The entries in their order, ZIP64 sizes and places read; kZipDamaged
// for a directory, or a local header, that is not where it says or cut
// short.
Result<std::vector<ZipEntryPlace>> read_zip_directory(std::string_view archive);

// The entries alone, as zip_entries gives them.
Result<std::vector<ZipEntry>> entries_of_directory(std::string_view archive);

// The CRC-32 of bytes, continued from `crc` (0 to begin).
uint32_t zip_crc32(uint32_t crc, std::string_view bytes);

// Inflates raw deflate data into exactly text.size() bytes: fails with
// kZipCutShort for less, kZipLengthCheck for more, kCorruptCompressed
// for data that is damaged.
using RawInflate = Status (*)(std::string_view data, std::string& text);
// zlib's, where the build has zlib.
Status zlib_inflate_raw(std::string_view data, std::string& text);

// The text of the archive's first entry, stored or inflated by
// `inflate_raw`, at most what `share` can hold, its size and CRC-32
// checked.
Result<std::string> first_entry_text(std::string_view archive, InflateShare& share, RawInflate inflate_raw);

}  // namespace p21dedup

#endif
