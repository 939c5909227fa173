// Counting one byte value in a text: sixteen bytes at a time where the
// processor allows, instead of a search call for each one found. The
// counts that size arrays before they are filled (a view per line, a slot
// per "#") take one call per text this way, however many bytes match.
#ifndef P21DEDUP_BYTE_COUNT_H
#define P21DEDUP_BYTE_COUNT_H

#include <cstddef>
#include <string_view>

namespace p21dedup {

// How many bytes of `text` are `c`.
size_t count_byte(std::string_view text, char c);

// The same, one byte at a time: what count_byte is tested against.
size_t count_byte_plainly(std::string_view text, char c);

}  // namespace p21dedup

#endif
