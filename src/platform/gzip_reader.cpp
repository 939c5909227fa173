/*
 * Inflates gzip data that arrives in pieces, appending the text to the caller's string and joining
 * successive members into one. The zlib state and the position between members live in Stream, so
 * a header, a member or the padding may be split across calls at any byte. Call inflate for each
 * piece in order, then finish, which tells whether the last member was complete. Without zlib, and
 * outside Emscripten, inflate refuses with kNoCompression instead.
 */
#include <algorithm>
#include <cstdint>
#include <new>
#include <string>

#include "platform/gzip.h"

#if P21DEDUP_HAVE_ZLIB
#include <zlib.h>
#endif

namespace p21dedup {

#if P21DEDUP_HAVE_ZLIB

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
    // Zeros count as padding only right after a member; inside one they are data. Once set,
    // in_padding holds later pieces to the same check.
    if (stream.in_padding || (stream.after_member && compressed[0] == '\0')) {
      stream.in_padding = true;
      if (!is_gzip_padding(compressed)) return Error{kGzipTrailingGarbage, ErrorCode::kCorruptCompressed};
      return {};
    }
    // zlib counts input in 32 bits, so a larger piece goes through in several turns.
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
      // Cuts the string back to what was made: with 1000 bytes before and 262000 of the 262144
      // still free, 144 were written and 1144 remain.
      out.resize(filled + kRoom - stream.z.avail_out);
      if (status == Z_MEM_ERROR) return Error{"out of memory", ErrorCode::kOutOfMemory};
      // Z_BUF_ERROR is an error only when no byte was read or written; otherwise the loop could
      // spin forever.
      const bool stuck = status == Z_BUF_ERROR && stream.z.avail_in == input_before && out.size() == filled;
      if (stuck || (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)) {
        return Error{std::string("corrupt compressed data (") + (stream.z.msg ? stream.z.msg : "invalid data") + ")",
                     ErrorCode::kCorruptCompressed};
      }
    }
    // Drain what a member's end left in the window.
    while (status == Z_OK && stream.z.avail_out == 0) {
      // Input can run out just as the room fills, with text still held by zlib. Z_BUF_ERROR here
      // means nothing was left, and simply ends the loop.
      const size_t filled = out.size();
      out.resize(filled + kRoom);
      stream.z.next_out = reinterpret_cast<Bytef*>(out.data() + filled);
      stream.z.avail_out = static_cast<uInt>(kRoom);
      status = ::inflate(&stream.z, Z_NO_FLUSH);
      out.resize(filled + kRoom - stream.z.avail_out);
    }
    // A member may end mid-piece: of 500 bytes given with 120 left, 380 are dropped and the 120 go
    // round again.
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
  // Input that was empty, or ended after a member or in padding, passes.
  if (stream_->in_member)
    return Error{"compressed data cut short (unexpected end of file)", ErrorCode::kCorruptCompressed};
  return {};
}

#elif !defined(__EMSCRIPTEN__)

// Defined though empty, since make_unique and the destructor need a complete type.
struct GzipReader::Stream {};
GzipReader::GzipReader() : stream_(std::make_unique<Stream>()) {}
GzipReader::~GzipReader() = default;
Status GzipReader::inflate(std::string_view, std::string&) {
  return Error{"compressed input, and this build has no zlib", ErrorCode::kNoCompression};
}
Status GzipReader::finish(std::string&) const { return {}; }

#endif

}  // namespace p21dedup
