/*
 * Finds a ZIP archive's directory from its end backwards, turns each record into an entry with the
 * place of its data, and makes the first entry's text from that. read_zip_directory checks each
 * offset and size against the archive before it is used, so first_entry_text can cut the data out
 * without checking again. The text's size is held in the caller's share before memory is taken,
 * then the text is copied or inflated, and its CRC-32 is compared last.
 */
#include "platform/zip_directory.h"

#include <algorithm>
#include <array>
#include <new>
#include <optional>

#if P21DEDUP_HAVE_ZLIB
#include <zlib.h>
#endif

namespace p21dedup {

const Error kZipDamaged{"corrupt compressed data (a ZIP archive damaged or cut short)", ErrorCode::kCorruptCompressed};
const Error kZipDataCheck{"corrupt compressed data (incorrect data check)", ErrorCode::kCorruptCompressed};
const Error kZipLengthCheck{"corrupt compressed data (incorrect length check)", ErrorCode::kCorruptCompressed};
const Error kZipCutShort{"compressed data cut short (unexpected end of file)", ErrorCode::kCorruptCompressed};

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEnd64Signature = 0x06064b50;
constexpr uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr uint32_t kDirectorySignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndSize = 22;
constexpr uint32_t kMost32 = 0xffffffffu;

// Little-endian numbers at a place, 0 past the end (a caller checks sizes first).
uint64_t number(std::string_view bytes, uint64_t at, int size) {
  uint64_t value = 0;
  // The place is compared first, so that the subtraction cannot wrap below zero.
  if (at > bytes.size() || bytes.size() - at < static_cast<uint64_t>(size)) return 0;
  // From the highest byte down: the bytes 50 4b 05 06 give 0x06054b50.
  for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

bool fits(std::string_view bytes, uint64_t at, uint64_t size) {
  // Written without at + size, which could overflow for 64-bit values read from an archive.
  return at <= bytes.size() && size <= bytes.size() - at;
}

// The end of the central directory: the last signature whose comment ends
// the archive.
std::optional<uint64_t> end_of_directory(std::string_view bytes) {
  if (bytes.size() < kEndSize) return std::nullopt;
  const uint64_t last = bytes.size() - kEndSize;
  // The comment's length has 16 bits, so the end record starts at most 0xffff bytes before the
  // last place it could.
  const uint64_t first = last > 0xffff ? last - 0xffff : 0;
  // The test comes before the decrement, so the body sees last down to first, 0 included, though
  // the type is unsigned.
  for (uint64_t at = last + 1; at-- > first;) {
    if (number(bytes, at, 4) == kEndSignature && at + kEndSize + number(bytes, at + 20, 2) == bytes.size()) return at;
  }
  return std::nullopt;
}

// The sizes and place that a directory entry keeps as 0xffffffff are in
// its ZIP64 extra field, in this order.
bool read_zip64_extra(std::string_view extra, ZipEntryPlace& place, uint64_t& local_at) {
  for (uint64_t at = 0; at + 4 <= extra.size(); at += 4 + number(extra, at + 2, 2)) {
    if (number(extra, at, 2) != 1) continue;
    const uint64_t end = at + 4 + number(extra, at + 2, 2);
    uint64_t field = at + 4;
    for (uint64_t* value : {&place.entry.size, &place.packed, &local_at}) {
      // Only values at the mark have a slot in the field: if the local header's place alone is
      // marked, it is in the first 8 bytes.
      if (*value != kMost32) continue;
      if (field + 8 > end || end > extra.size()) return false;
      *value = number(extra, field, 8);
      field += 8;
    }
    return true;
  }
  // Without a ZIP64 field a marked value stays unknown, and the entry is refused.
  return place.entry.size != kMost32 && place.packed != kMost32 && local_at != kMost32;
}

}  // namespace

Result<std::vector<ZipEntryPlace>> read_zip_directory(std::string_view bytes) {
  const std::optional<uint64_t> end = end_of_directory(bytes);
  if (!end) return kZipDamaged;
  if (number(bytes, *end + 4, 4) != 0) return kZipDamaged;  // one disk only
  uint64_t count = number(bytes, *end + 10, 2);
  uint64_t directory_size = number(bytes, *end + 12, 4);
  uint64_t directory_at = number(bytes, *end + 16, 4);
  uint64_t directory_end = *end;
  if (count == 0xffff || directory_size == kMost32 || directory_at == kMost32) {
    // The locator is the 20 bytes just before the end record, and its bytes 8 to 15 give the place
    // of the 64-bit end.
    if (*end < 20 || number(bytes, *end - 20, 4) != kEnd64LocatorSignature) return kZipDamaged;
    const uint64_t end64 = number(bytes, *end - 12, 8);
    if (!fits(bytes, end64, 56) || number(bytes, end64, 4) != kEnd64Signature) return kZipDamaged;
    count = number(bytes, end64 + 32, 8);
    directory_size = number(bytes, end64 + 40, 8);
    directory_at = number(bytes, end64 + 48, 8);
    // The directory must now finish before the 64-bit end, which itself comes ahead of the
    // locator.
    directory_end = end64;
  }
  if (directory_at > directory_end || directory_size > directory_end - directory_at) return kZipDamaged;
  // No room is reserved from count, which the archive states: a count too high fails at the first
  // record that is missing.
  std::vector<ZipEntryPlace> places;
  uint64_t at = directory_at;
  for (uint64_t n = 0; n < count; ++n) {
    if (!fits(bytes, at, 46) || at + 46 > directory_at + directory_size || number(bytes, at, 4) != kDirectorySignature)
      return kZipDamaged;
    ZipEntryPlace place;
    place.entry.flags = static_cast<unsigned>(number(bytes, at + 8, 2));
    place.entry.method = static_cast<unsigned>(number(bytes, at + 10, 2));
    place.entry.dos_time = static_cast<uint32_t>(number(bytes, at + 12, 4));
    place.crc = static_cast<uint32_t>(number(bytes, at + 16, 4));
    place.packed = number(bytes, at + 20, 4);
    place.entry.size = number(bytes, at + 24, 4);
    const uint64_t name_size = number(bytes, at + 28, 2), extra_size = number(bytes, at + 30, 2);
    const uint64_t comment_size = number(bytes, at + 32, 2);
    uint64_t local_at = number(bytes, at + 42, 4);
    const uint64_t entry_size = 46 + name_size + extra_size + comment_size;
    if (!fits(bytes, at, entry_size)) return kZipDamaged;
    place.entry.name = std::string(bytes.substr(at + 46, name_size));
    if (!read_zip64_extra(bytes.substr(at + 46 + name_size, extra_size), place, local_at)) return kZipDamaged;
    // The data, after the local header's own name and extra field.
    if (!fits(bytes, local_at, 30) || number(bytes, local_at, 4) != kLocalSignature) return kZipDamaged;
    // The lengths come from the local header, as its extra field may differ from the directory's.
    // With the header at 0, a name of 5 bytes and an extra field of 20, the data begins at 55.
    place.data_at = local_at + 30 + number(bytes, local_at + 26, 2) + number(bytes, local_at + 28, 2);
    if (!fits(bytes, place.data_at, place.packed)) return kZipDamaged;
    places.push_back(std::move(place));
    at += entry_size;
  }
  return places;
}

Result<std::vector<ZipEntry>> entries_of_directory(std::string_view archive) {
  Result<std::vector<ZipEntryPlace>> places = read_zip_directory(archive);
  if (!places.ok()) return places.error();
  std::vector<ZipEntry> entries;
  for (ZipEntryPlace& place : places.value()) entries.push_back(std::move(place.entry));
  return entries;
}

uint32_t zip_crc32(uint32_t crc, std::string_view bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      // One step for each bit, lowest first, with the polynomial in its reflected form.
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  // Inverted here and again at the return, so that a result can be passed back in to continue, and
  // no bytes leave crc as it was.
  crc = ~crc;
  for (const char byte : bytes) crc = table[(crc ^ static_cast<unsigned char>(byte)) & 0xff] ^ (crc >> 8);
  return ~crc;
}

Result<std::string> first_entry_text(std::string_view archive, InflateShare& share, RawInflate inflate_raw) {
  Result<std::vector<ZipEntryPlace>> places = read_zip_directory(archive);
  if (!places.ok()) return places.error();
  if (places.value().empty()) return kZipDamaged;
  const ZipEntryPlace& place = places.value().front();
  const std::string_view data = archive.substr(place.data_at, place.packed);
  // The directory's size bounds the text: it is held whole before it is made.
  if (place.entry.size > SIZE_MAX || !share.hold(place.entry.size))
    return Error{"out of memory", ErrorCode::kOutOfMemory};
  std::string text;
  Status made;
  try {
    if (place.entry.method == kZipStored) {
      // Stored data is the text itself, so both sizes must agree.
      if (data.size() == place.entry.size) {
        text.assign(data);
      } else {
        made = kZipDamaged;
      }
    } else {
      // inflate_raw takes the size of the string as the size to fill, so it is set first.
      text.resize(static_cast<size_t>(place.entry.size));
      made = inflate_raw(data, text);
    }
  } catch (const std::bad_alloc&) {
    made = Error{"out of memory", ErrorCode::kOutOfMemory};
  }
  if (made.ok() && zip_crc32(0, text) != place.crc) made = kZipDataCheck;
  // A text that failed no longer counts against the share.
  if (!made.ok()) {
    (void)share.hold(0);
    return made.error();
  }
  return text;
}

#if P21DEDUP_HAVE_ZLIB

Status zlib_inflate_raw(std::string_view data, std::string& text) {
  z_stream z{};
  // Negative window bits mean raw deflate, with no zlib header or checksum around it.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return Error{"out of memory", ErrorCode::kOutOfMemory};
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  size_t given = 0, made = 0;
  int status = Z_OK;
  // In stretches of at most 1 GiB, as zlib counts in 32 bits.
  while (status == Z_OK) {
    // New input is given only when the last stretch is used up; next_in has then moved on to the
    // byte that follows.
    if (z.avail_in == 0 && given < data.size()) {
      z.avail_in = static_cast<uInt>(std::min<size_t>(data.size() - given, size_t{1} << 30));
      given += z.avail_in;
    }
    z.next_out = reinterpret_cast<Bytef*>(text.data() + made);
    // Once the text is full the room is 0, and one more call still lets zlib read the end of the
    // stream.
    const size_t room = std::min<size_t>(text.size() - made, size_t{1} << 30);
    z.avail_out = static_cast<uInt>(room);
    status = inflate(&z, Z_NO_FLUSH);
    made += room - z.avail_out;
    // Z_BUF_ERROR only says that this call could not go on. The loop continues while both input
    // and room remain.
    if (status == Z_BUF_ERROR && (z.avail_in != 0 || given < data.size()) && made < text.size()) status = Z_OK;
  }
  Status outcome;
  // For a text of 10 bytes, data that makes 12 stops here with made at 10, while data that ends
  // after 8 is cut short below.
  if (status == Z_BUF_ERROR && made == text.size()) {
    outcome = kZipLengthCheck;  // more text than the directory says
  } else if (status == Z_BUF_ERROR || (status == Z_STREAM_END && made < text.size())) {
    outcome = kZipCutShort;
  } else if (status == Z_MEM_ERROR) {
    outcome = Error{"out of memory", ErrorCode::kOutOfMemory};
  } else if (status != Z_STREAM_END) {
    outcome = Error{std::string("corrupt compressed data (") + (z.msg ? z.msg : "invalid data") + ")",
                    ErrorCode::kCorruptCompressed};
  }
  // Every outcome after a successful inflateInit2 comes through here, so zlib's state is freed
  // once.
  inflateEnd(&z);
  return outcome;
}

#endif

}  // namespace p21dedup
