// Strict UTF-8 validation: no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequence.
#ifndef P21DEDUP_UTF8_H
#define P21DEDUP_UTF8_H

#include <string_view>

namespace p21dedup {

bool is_valid_utf8(std::string_view text);

}  // namespace p21dedup

#endif
