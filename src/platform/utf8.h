// Strict UTF-8 validation: no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequence.
#ifndef P21DEDUP_UTF8_H
#define P21DEDUP_UTF8_H

#include <string_view>

namespace p21dedup {

bool is_valid_utf8(std::string_view text);

// The same, with the text cut into `threads` chunks checked side by side.
bool is_valid_utf8(std::string_view text, unsigned threads);

}  // namespace p21dedup

#endif
