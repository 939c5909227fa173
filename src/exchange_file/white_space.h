// Trimming by the Unicode White_Space property, on valid UTF-8.
#ifndef P21DEDUP_WHITE_SPACE_H
#define P21DEDUP_WHITE_SPACE_H

#include <string_view>

namespace p21dedup {

std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

}  // namespace p21dedup

#endif
