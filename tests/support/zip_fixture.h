// ZIP archives made for the tests, written here byte by byte and apart
// from the tool's own writer: entries stored or deflated (by zlib), with
// whatever method and flags a case needs, CRC-32 and sizes as given.
#ifndef P21DEDUP_TESTS_ZIP_FIXTURE_H
#define P21DEDUP_TESTS_ZIP_FIXTURE_H

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace p21dedup::testing {

struct FixtureEntry {
  std::string name;
  std::string text;
  bool deflate = true;
  unsigned flags = 0;  // general purpose bits: 1 encrypted, 2 made at the best ratio
  int method = -1;     // the method written; -1: 8 deflated or 0 stored, as the data is
  int crc_change = 0;  // added to the CRC-32 written, for a damaged entry
  bool zip64 = false;  // the sizes in a ZIP64 field, 0xffffffff in their 32-bit places
};

inline void put_le(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(i < 8 ? static_cast<char>((value >> (8 * i)) & 0xff) : '\0');
}

inline std::string raw_deflate(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, text.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

// The archive of the entries, in order; its central directory after them.
inline std::string zip_of(const std::vector<FixtureEntry>& entries) {
  std::string archive, directory;
  for (const FixtureEntry& entry : entries) {
    const std::string data = entry.deflate ? raw_deflate(entry.text) : entry.text;
    const unsigned method = entry.method >= 0 ? static_cast<unsigned>(entry.method) : entry.deflate ? 8 : 0;
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(entry.text.data()), static_cast<uInt>(entry.text.size())) +
        entry.crc_change);
    const uint64_t local_at = archive.size();
    // The fields a local header and a directory entry share, from "version needed" on.
    std::string common;
    put_le(common, 20, 2);
    put_le(common, entry.flags, 2);
    put_le(common, method, 2);
    put_le(common, 0x5a210000, 4);  // 2025-01-01, 00:00
    put_le(common, crc, 4);
    put_le(common, entry.zip64 ? 0xffffffffu : data.size(), 4);
    put_le(common, entry.zip64 ? 0xffffffffu : entry.text.size(), 4);
    put_le(common, entry.name.size(), 2);
    std::string extra;
    if (entry.zip64) {
      put_le(extra, 1, 2);
      put_le(extra, 16, 2);
      put_le(extra, entry.text.size(), 8);
      put_le(extra, data.size(), 8);
    }
    put_le(common, extra.size(), 2);
    put_le(archive, 0x04034b50, 4);
    archive += common + entry.name + extra + data;
    put_le(directory, 0x02014b50, 4);
    put_le(directory, 20, 2);
    directory += common;
    put_le(directory, 0, 2 + 2 + 2 + 4);
    put_le(directory, local_at, 4);
    directory += entry.name + extra;
  }
  const uint64_t directory_at = archive.size();
  archive += directory;
  put_le(archive, 0x06054b50, 4);
  put_le(archive, 0, 4);
  put_le(archive, entries.size(), 2);
  put_le(archive, entries.size(), 2);
  put_le(archive, directory.size(), 4);
  put_le(archive, directory_at, 4);
  put_le(archive, 0, 2);
  return archive;
}

}  // namespace p21dedup::testing

#endif
