#include "platform/gzip.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>

#include "platform/file_names.h"

#if P21DEDUP_HAVE_ZLIB
#include <zlib.h>
#endif

namespace p21dedup {

bool is_gzip(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
         static_cast<unsigned char>(bytes[1]) == 0x8b;
}

bool wants_gzip(std::string_view path) { return ends_with_any_case(path, ".stpz") || ends_with_any_case(path, ".gz"); }

size_t inflate_limit() {
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return size_t{1} << 31;
  return static_cast<size_t>(pages) / 2 * static_cast<size_t>(page);
}

#if P21DEDUP_HAVE_ZLIB

Result<std::string> gunzip(std::string_view bytes, size_t limit) {
  std::string text;
  z_stream stream{};
  // 16 + MAX_WBITS: a gzip header and trailer around the deflate data.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return Error{"out of memory"};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(std::min<size_t>(bytes.size(), UINT32_MAX));
  size_t consumed_before = 0;
  std::string failure;
  try {
    text.resize(std::min(limit, std::max<size_t>(bytes.size() * 4, 65536)));
    size_t filled = 0;
    for (;;) {
      if (filled == text.size()) {
        if (text.size() >= limit) {
          failure = "out of memory";
          break;
        }
        text.resize(std::min(limit, text.size() * 2));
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
        // Another member follows: gzip reads them as one stream.
        consumed_before = at;
        inflateReset(&stream);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at));
        stream.avail_in = static_cast<uInt>(std::min<size_t>(bytes.size() - at, UINT32_MAX));
        continue;
      }
      if (status == Z_BUF_ERROR && stream.avail_in == 0 && stream.avail_out != 0) {
        failure = "compressed data cut short (unexpected end of file)";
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
  } catch (const std::bad_alloc&) {
    failure = "out of memory";
  }
  inflateEnd(&stream);
  if (!failure.empty()) return Error{failure};
  return text;
}

struct GzipWriter::Stream {
  z_stream z{};
  bool ready = false;
};

GzipWriter::GzipWriter() : stream_(std::make_unique<Stream>()) {
  // Level 1, as gzip -1: the text has just been made smaller; this keeps
  // compressing from costing more than writing.
  stream_->ready = deflateInit2(&stream_->z, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

GzipWriter::~GzipWriter() {
  if (stream_->ready) deflateEnd(&stream_->z);
}

Status GzipWriter::compress(std::string_view piece, bool last, std::string& out) {
  if (!stream_->ready) return Error{"out of memory"};
  z_stream& z = stream_->z;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
  z.avail_in = static_cast<uInt>(piece.size());
  for (;;) {
    const size_t at = out.size();
    out.resize(at + 65536);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + at);
    z.avail_out = 65536;
    const int status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
    out.resize(at + 65536 - z.avail_out);
    if (status == Z_STREAM_END) return {};
    if (status != Z_OK && status != Z_BUF_ERROR) return Error{"compression failed"};
    if (!last && z.avail_in == 0 && z.avail_out != 0) return {};
  }
}

#else

Result<std::string> gunzip(std::string_view, size_t) { return Error{"compressed input, and this build has no zlib"}; }

struct GzipWriter::Stream {};
GzipWriter::GzipWriter() : stream_(std::make_unique<Stream>()) {}
GzipWriter::~GzipWriter() = default;
Status GzipWriter::compress(std::string_view, bool, std::string&) {
  return Error{"compressed output, and this build has no zlib"};
}

#endif

}  // namespace p21dedup
