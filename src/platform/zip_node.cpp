// ZIP archives in WebAssembly: the tool's own reader of the directory
// (fflate, npm's library, tells neither an entry's encryption nor its
// CRC-32), the entry inflated by Node's zlib under Node and by fflate in
// the page's worker, which loads it.
#include <emscripten/emscripten.h>

#include <cstdlib>

#include "platform/zip_directory.h"

namespace p21dedup {
namespace {

// Inflates `size` bytes of raw deflate data into the `out_size` bytes at
// `out`: 0 done, 1 corrupt (the reason at *reason, malloc'd), 2 out of
// memory, 3 cut short, 4 longer than said.
// clang-format off: JavaScript
EM_JS(int, js_inflate_raw, (const char* data, size_t size, char* out, size_t out_size, char** reason), {
  const input = HEAPU8.subarray(data, data + size);
  let text;
  try {
    if (typeof require === 'function') {
      text = require('zlib').inflateRawSync(input, {maxOutputLength : Math.min(out_size + 1, 4294967295)});
    } else {
      text = fflate.inflateSync(input, {out : new Uint8Array(out_size)});
    }
  } catch (e) {
    if (e.code == 'ERR_BUFFER_TOO_LARGE') return 4;
    if (e.code == 'Z_BUF_ERROR' || e.code === 0) return 3;  // zlib's and fflate's end of the data
    if (e instanceof RangeError) return 2;
    const words = e.message || String(e);
    const length = lengthBytesUTF8(words) + 1;
    const at = _malloc(length);
    if (!at) return 2;
    stringToUTF8(words, at, length);
    HEAPU32[reason >> 2] = at;
    return 1;
  }
  if (text.length < out_size) return 3;
  if (text.length > out_size) return 4;
  HEAPU8.set(text, out);
  return 0;
});
// clang-format on

Status inflate_in_host(std::string_view data, std::string& text) {
  char* reason = nullptr;
  switch (js_inflate_raw(data.data(), data.size(), text.data(), text.size(), &reason)) {
    case 0: return {};
    case 2: return Error{"out of memory", ErrorCode::kOutOfMemory};
    case 3: return kZipCutShort;
    case 4: return kZipLengthCheck;
  }
  const std::string words = reason ? reason : "invalid data";
  std::free(reason);
  return Error{"corrupt compressed data (" + words + ")", ErrorCode::kCorruptCompressed};
}

}  // namespace

Result<std::vector<ZipEntry>> zip_entries(std::string_view archive) { return entries_of_directory(archive); }

Result<std::string> zip_first_entry_text(std::string_view archive, InflateShare& share) {
  return first_entry_text(archive, share, inflate_in_host);
}

}  // namespace p21dedup
