// References as the check reads them, written apart from the merge's
// scanner so that a fault in either shows as a difference: outside strings
// and comments, "#", an optional "-" and the longest run of digits after
// it, whose value fits in 32 signed bits, and which is not followed (after
// blanks or tabs) by "=" (that is an instance's name).
#ifndef P21DEDUP_CHECK_REFERENCE_READING_H
#define P21DEDUP_CHECK_REFERENCE_READING_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace p21dedup::checking {

struct FoundReference {
  size_t begin;  // the "#"
  size_t end;    // after the last digit
  int32_t value;
};

// Reads a text's references in order, each byte once.
class ReferenceReader {
 public:
  explicit ReferenceReader(std::string_view text) : text_(text) {}
  // The next reference after the one before (or from the start).
  std::optional<FoundReference> next();

 private:
  std::string_view text_;
  size_t at_ = 0;
};

// The token a reference of the output must be, read at `at`: "#", an
// optional "-" and at least one digit. Gives its end, or npos.
size_t reference_token_end(std::string_view text, size_t at);

// Whether `token` ("#", optional "-", digits) is "#" and its value as
// written plainly; gives the value through `value` when it fits.
bool plain_reference(std::string_view token, int32_t& value);

}  // namespace p21dedup::checking

#endif
