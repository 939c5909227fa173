// Reading gzip through zlib (native builds, Windows included): a whole
// file's members at once, within an inflate share, or as their bytes arrive.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>

#include "platform/gzip.h"
#include "platform/gzip_member.h"
#include "platform/memory.h"

namespace p21dedup {

namespace {

// The room an inflated text is first given: what the last member's
// trailer says, unless that is less than the compressed bytes or more
// than deflate can make of them (a member padded with zeros, a text of
// 4 GiB or more, a damaged trailer); then four times the compressed bytes.
uint64_t first_room(std::string_view bytes) {
  const uint64_t guess = std::max<uint64_t>(bytes.size() * 4, 65536);
  if (bytes.size() < 18) return guess;
  const auto* end = reinterpret_cast<const unsigned char*>(bytes.data() + bytes.size());
  const uint64_t said = uint64_t{end[-4]} | uint64_t{end[-3]} << 8 | uint64_t{end[-2]} << 16 | uint64_t{end[-1]} << 24;
  constexpr uint64_t kDeflateMostPerByte = 1032;
  if (said < bytes.size() || said > bytes.size() * kDeflateMostPerByte) return guess;
  return said + 1;
}

}  // namespace

Result<std::string> gunzip(std::string_view bytes, InflateShare& share) {
  std::string text;
  z_stream stream{};
  // 16 + MAX_WBITS: a gzip header and trailer around the deflate data.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return Error{"out of memory", ErrorCode::kOutOfMemory};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(std::min<size_t>(bytes.size(), UINT32_MAX));
  size_t consumed_before = 0;
  std::string failure;
  try {
    // The text is first given the room the last member's trailer says it
    // takes (its size modulo 4 GiB, exact for one member of less), and a
    // byte more, so that the end is found without growing; where that
    // cannot be so, it grows twice over at a time, as far as the share can
    // hold.
    // The room is reserved at once but written (with zeros, by resize) a
    // stretch at a time, so that a trailer that says more than the text
    // holds costs no memory.
    constexpr size_t kStretch = size_t{64} << 20;
    size_t room = 0;  // what the share holds, and the text may take
    const auto grow = [&]() {
      if (text.size() == room) {
        uint64_t wanted = room == 0 ? first_room(bytes) : uint64_t{room} * 2;
        if (!share.hold(wanted)) wanted = share.reach();
        if (wanted <= room || !share.hold(wanted)) return false;
        room = static_cast<size_t>(wanted);
        text.reserve(room);
      }
      text.resize(std::min(room, text.size() + kStretch));
      return true;
    };
    size_t filled = 0;
    for (;;) {
      if (filled == text.size() && !grow()) {
        failure = "out of memory";
        break;
      }
      stream.next_out = reinterpret_cast<Bytef*>(text.data() + filled);
      stream.avail_out = static_cast<uInt>(std::min<size_t>(text.size() - filled, UINT32_MAX));
      const uInt before_out = stream.avail_out;
      const int status = inflate(&stream, Z_NO_FLUSH);
      filled += before_out - stream.avail_out;
      if (stream.avail_in == 0 && consumed_before + stream.total_in < bytes.size()) {
        // Feed the next stretch of a very large input.
        const size_t at = consumed_before + stream.total_in;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at));
        stream.avail_in = static_cast<uInt>(std::min<size_t>(bytes.size() - at, UINT32_MAX));
      }
      if (status == Z_STREAM_END) {
        const size_t at = consumed_before + stream.total_in;
        if (at >= bytes.size()) break;
        if (bytes[at] == '\0') {
          if (!is_gzip_padding(bytes.substr(at))) failure = kGzipTrailingGarbage;
          break;
        }
        // Another member follows: gzip reads them as one stream.
        consumed_before = at;
        inflateReset(&stream);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at));
        stream.avail_in = static_cast<uInt>(std::min<size_t>(bytes.size() - at, UINT32_MAX));
        continue;
      }
      if (status == Z_BUF_ERROR && stream.avail_in == 0 && stream.avail_out != 0) {
        failure = kGzipCutShort;
        break;
      }
      if (status == Z_MEM_ERROR) {
        failure = "out of memory";
        break;
      }
      if (status != Z_OK && status != Z_BUF_ERROR) {
        failure = std::string("corrupt compressed data (") + (stream.msg ? stream.msg : "invalid data") + ")";
        break;
      }
    }
    text.resize(filled);
    // Room the text did not fill and was written with zeros goes back.
    release_pages(text.data() + filled + 1, text.capacity() - filled);
    (void)share.hold(filled);  // less than it held
  } catch (const std::bad_alloc&) {
    failure = "out of memory";
  }
  inflateEnd(&stream);
  if (!failure.empty()) {
    (void)share.hold(0);  // nothing kept
    return Error{failure, failure == "out of memory" ? ErrorCode::kOutOfMemory : ErrorCode::kCorruptCompressed};
  }
  return text;
}

struct GzipReader::Stream {
  z_stream z{};
  bool started = false;       // inflateInit2 has run
  bool in_member = false;     // bytes of a member came, and not yet its end
  bool after_member = false;  // a member ended, and no byte of another came
  bool in_padding = false;    // zeros came where the next member would begin
  ~Stream() {
    if (started) inflateEnd(&z);
  }
};

GzipReader::GzipReader() : stream_(std::make_unique<Stream>()) {}
GzipReader::~GzipReader() = default;

Status GzipReader::inflate(std::string_view compressed, std::string& out) {
  Stream& stream = *stream_;
  if (!stream.started) {
    // 16 + MAX_WBITS: a gzip header and trailer around the deflate data.
    if (inflateInit2(&stream.z, 16 + MAX_WBITS) != Z_OK) return Error{"out of memory", ErrorCode::kOutOfMemory};
    stream.started = true;
  }
  constexpr size_t kRoom = size_t{1} << 18;
  while (!compressed.empty()) {
    if (stream.in_padding || (stream.after_member && compressed[0] == '\0')) {
      stream.in_padding = true;
      if (!is_gzip_padding(compressed)) return Error{kGzipTrailingGarbage, ErrorCode::kCorruptCompressed};
      return {};
    }
    const size_t given = std::min<size_t>(compressed.size(), UINT32_MAX);
    stream.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.z.avail_in = static_cast<uInt>(given);
    stream.in_member = true;
    stream.after_member = false;
    int status = Z_OK;
    while (stream.z.avail_in > 0 && status != Z_STREAM_END) {
      const size_t filled = out.size();
      const uInt input_before = stream.z.avail_in;
      out.resize(filled + kRoom);
      stream.z.next_out = reinterpret_cast<Bytef*>(out.data() + filled);
      stream.z.avail_out = static_cast<uInt>(kRoom);
      status = ::inflate(&stream.z, Z_NO_FLUSH);
      out.resize(filled + kRoom - stream.z.avail_out);
      if (status == Z_MEM_ERROR) return Error{"out of memory", ErrorCode::kOutOfMemory};
      const bool stuck = status == Z_BUF_ERROR && stream.z.avail_in == input_before && out.size() == filled;
      if (stuck || (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)) {
        return Error{std::string("corrupt compressed data (") + (stream.z.msg ? stream.z.msg : "invalid data") + ")",
                     ErrorCode::kCorruptCompressed};
      }
    }
    // Drain what a member's end left in the window.
    while (status == Z_OK && stream.z.avail_out == 0) {
      const size_t filled = out.size();
      out.resize(filled + kRoom);
      stream.z.next_out = reinterpret_cast<Bytef*>(out.data() + filled);
      stream.z.avail_out = static_cast<uInt>(kRoom);
      status = ::inflate(&stream.z, Z_NO_FLUSH);
      out.resize(filled + kRoom - stream.z.avail_out);
    }
    const size_t used = given - stream.z.avail_in;
    compressed.remove_prefix(used);
    if (status == Z_STREAM_END) {
      // Another member may follow: gzip reads them as one stream.
      stream.in_member = false;
      stream.after_member = true;
      inflateReset(&stream.z);
    }
  }
  return {};
}

Status GzipReader::finish(std::string&) const {
  if (stream_->in_member) return Error{kGzipCutShort, ErrorCode::kCorruptCompressed};
  return {};
}

}  // namespace p21dedup
