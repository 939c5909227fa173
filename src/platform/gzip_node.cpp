// gzip in the WebAssembly command line, which has no zlib of its own:
// Node's zlib does the work. The member is made as the native tool makes
// it (blocks primed with the 32 KiB before them, each ended by a full
// flush, one header and trailer), so any gzip reads it; its bytes may
// differ from the native tool's, whose zlib is tuned for exchange files.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/gzip.h"
#include "platform/gzip_member.h"
#include "platform/zip_directory.h"

namespace p21dedup {
namespace {

// 0 and the text at *out (malloc'd), 1 corrupt (the reason at *out), 2 past
// the limit or out of memory, 3 cut short. *used is how many bytes the
// members took: Node's zlib stops at a zero byte where a member would
// begin, and the rest is for the caller to judge.
// clang-format off: JavaScript
EM_JS(int, node_gunzip, (const char* data, size_t size, double limit, char** out, double* out_size, double* used), {
  const zlib = require('zlib');
  let text;
  try {
    const inflated = zlib.gunzipSync(HEAPU8.subarray(data, data + size),
                                     {maxOutputLength : Math.min(limit, 4294967295), info : true});
    text = inflated.buffer;
    HEAPF64[used >> 3] = inflated.engine.bytesWritten;
  } catch (e) {
    if (e.code == 'Z_BUF_ERROR') return 3;
    if (e.code == 'ERR_BUFFER_TOO_LARGE' || e instanceof RangeError) return 2;
    const reason = lengthBytesUTF8(e.message) + 1;
    const at = _malloc(reason);
    if (!at) return 2;
    stringToUTF8(e.message, at, reason);
    HEAPU32[out >> 2] = at;
    return 1;
  }
  const at = _malloc(Math.max(1, text.length));
  if (!at) return 2;
  HEAPU8.set(text, at);
  HEAPU32[out >> 2] = at;
  HEAPF64[out_size >> 3] = text.length;
  return 0;
});
// clang-format on

// One block deflated raw, primed with `window`, ended by a full flush (or,
// for the last, the end of the stream): 0 and the bytes at *out.
// clang-format off: JavaScript
EM_JS(int, node_deflate_block,
      (const char* data, size_t size, const char* window, size_t window_size, int level, int last, char** out,
       size_t* out_size),
      {
        let packed;
        if (typeof require !== 'function') {
          // The page's worker (a ZIP archive the library writes): fflate, the
          // whole text in one go, as it makes no full flush.
          packed = fflate.deflateSync(HEAPU8.subarray(data, data + size), {level});
        } else {
          const zlib = require('zlib');
          const options = {level, finishFlush : last ? zlib.constants.Z_FINISH : zlib.constants.Z_FULL_FLUSH};
          if (window_size > 0) options.dictionary = Buffer.from(HEAPU8.slice(window, window + window_size));
          packed = zlib.deflateRawSync(HEAPU8.slice(data, data + size), options);
        }
        const at = _malloc(Math.max(1, packed.length));
        if (!at) return 1;
        HEAPU8.set(packed, at);
        HEAPU32[out >> 2] = at;
        HEAPU32[out_size >> 2] = packed.length;
        return 0;
      });
// Whether the host deflates a block at a time (Node's zlib) or only a
// whole text (fflate, in the page's worker).
EM_JS(int, host_deflates_blocks, (), { return typeof require === 'function' ? 1 : 0; });
// clang-format on

}  // namespace

Result<std::string> gunzip(std::string_view bytes, InflateShare& share) {
  const uint64_t limit = share.reach();
  char* out = nullptr;
  double size = 0;
  double used = 0;
  const int status = node_gunzip(bytes.data(), bytes.size(), static_cast<double>(limit), &out, &size, &used);
  if (status == 2) return Error{"out of memory", ErrorCode::kOutOfMemory};
  if (status == 3) return Error{kGzipCutShort, ErrorCode::kCorruptCompressed};
  if (status == 1) {
    const std::string reason = out;
    std::free(out);
    return Error{"corrupt compressed data (" + reason + ")", ErrorCode::kCorruptCompressed};
  }
  if (!share.hold(static_cast<uint64_t>(size))) {
    std::free(out);
    return Error{"out of memory", ErrorCode::kOutOfMemory};
  }
  std::string text(out, static_cast<size_t>(size));
  std::free(out);
  if (!is_gzip_padding(bytes.substr(std::min(bytes.size(), static_cast<size_t>(used))))) {
    return Error{kGzipTrailingGarbage, ErrorCode::kCorruptCompressed};
  }
  return text;
}

struct GzipWriter::Stream {
  GzipSettings settings;
  std::optional<ZipEntryFrame> zip_entry;
  std::string pending;  // text not yet deflated
  std::string window;   // the 32 KiB of text before it
  uint32_t crc = 0;
  uint64_t size = 0;
  uint64_t packed_bytes = 0;
  bool started = false;

  Status deflate(size_t length, bool last, std::string& out) {
    char* packed = nullptr;
    size_t packed_size = 0;
    if (node_deflate_block(pending.data(), length, window.data(), window.size(), settings.level, last ? 1 : 0, &packed,
                           &packed_size) != 0) {
      return Error{"out of memory", ErrorCode::kOutOfMemory};
    }
    out.append(packed, packed_size);
    packed_bytes += packed_size;
    std::free(packed);
    window.append(pending, 0, length);
    if (window.size() > kGzipWindowBytes) window.erase(0, window.size() - kGzipWindowBytes);
    pending.erase(0, length);
    return {};
  }
};

GzipWriter::GzipWriter(GzipSettings settings, std::optional<ZipEntryFrame> zip_entry)
    : stream_(std::make_unique<Stream>()) {
  stream_->settings = settings;
  stream_->zip_entry = std::move(zip_entry);
}
GzipWriter::~GzipWriter() = default;

Status GzipWriter::compress(std::string_view piece, bool last, std::string& out) {
  Stream& stream = *stream_;
  if (!stream.started) {
    append_frame_start(out, stream.settings.level, stream.zip_entry);
    stream.started = true;
  }
  stream.crc = zip_crc32(stream.crc, piece);
  stream.size += piece.size();
  stream.pending.append(piece);
  static const bool blocks = host_deflates_blocks() != 0;
  while (blocks && stream.pending.size() > kGzipBlockBytes) {
    if (Status made = stream.deflate(kGzipBlockBytes, false, out); !made.ok()) return made;
  }
  if (!last) return {};
  if (Status made = stream.deflate(stream.pending.size(), true, out); !made.ok()) return made;
  return append_frame_end(out, stream.settings.level, stream.zip_entry, stream.crc, stream.size, stream.packed_bytes);
}

// Node inflates a whole file at once: the compressed bytes are held until
// the last, then inflated.
struct GzipReader::Stream {
  std::string compressed;
};
GzipReader::GzipReader() : stream_(std::make_unique<Stream>()) {}
GzipReader::~GzipReader() = default;

Status GzipReader::inflate(std::string_view compressed, std::string&) {
  stream_->compressed.append(compressed);
  return {};
}

Status GzipReader::finish(std::string& out) const {
  // The new file read back: its size is known, the budget is not drawn on.
  Result<std::string> text = gunzip(stream_->compressed, SIZE_MAX);
  if (!text.ok()) return text.error();
  out.append(text.value());
  return {};
}

}  // namespace p21dedup
