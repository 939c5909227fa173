#include "exchange_file/references.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "exchange_file/lexical_scan.h"
#include "platform/bytes.h"

namespace p21dedup {

namespace {

// Bit k set when p[k] matters to the scanner.
unsigned marks16(const char* p) { return bytes::any_of_three_mask16(p, '#', '\'', '/'); }

// The marks of the `left` (below sixteen) bytes at p: they are put in a
// block of zeros, which matter to nobody, by two loads that may overlap
// (no copy of a length known only now, which is a call on some targets).
unsigned marks_of_few(const char* p, size_t left) {
  alignas(16) char block[16] = {};
  if (left >= 8) {
    std::memcpy(block, p, 8);
    std::memcpy(block + left - 8, p + left - 8, 8);
  } else if (left >= 4) {
    std::memcpy(block, p, 4);
    std::memcpy(block + left - 4, p + left - 4, 4);
  } else {
    for (size_t k = 0; k < left; ++k) block[k] = p[k];
  }
  return marks16(block);
}

}  // namespace

void ReferenceScanner::mark_window(size_t at) {
  const char* data = body_.data() + at;
  const size_t left = body_.size() - at;
  uint64_t marks = 0;
  if (left < 16) {
    marks = marks_of_few(data, left);
  } else {
    // Whole blocks of sixteen, then (in a window shorter than 64 bytes)
    // the last sixteen bytes, whose marks for bytes already looked at are
    // dropped.
    const size_t window = left < 64 ? left : 64;
    size_t block = 0;
    for (; block + 16 <= window; block += 16) marks |= uint64_t{marks16(data + block)} << block;
    if (block < window) {
      const size_t last = window - 16;
      marks |= uint64_t{marks16(data + last) >> (block - last)} << block;
    }
  }
  window_ = at;
  marks_ = marks;
  marked_ = true;
}

size_t write_reference(char* out, int32_t id) {
  out[0] = '#';
  return static_cast<size_t>(std::to_chars(out + 1, out + kReferenceTextLimit, id).ptr - out);
}

void append_reference(std::string& out, int32_t id) {
  char text[kReferenceTextLimit];
  out.append(text, write_reference(text, id));
}

}  // namespace p21dedup
