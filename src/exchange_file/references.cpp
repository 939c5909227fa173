#include "exchange_file/references.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "exchange_file/lexical_scan.h"
#include "platform/bytes.h"

namespace p21dedup {

void ReferenceScanner::mark_window(size_t at) {
  const char* data = body_.data() + at;
  const size_t left = body_.size() - at;
  // Most bodies are shorter than a window: their bytes are copied to a
  // window of zeros, which matter to nobody.
  alignas(16) char copy[64];
  if (left < 64) {
    std::memset(copy, 0, sizeof copy);
    std::memcpy(copy, data, left);
    data = copy;
  }
  uint64_t marks = 0;
  for (int block = 0; block < 4; ++block) {
    marks |= uint64_t{bytes::any_of_three_mask16(data + 16 * block, '#', '\'', '/')} << (16 * block);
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
