// References inside a body, as merging rewrites them: outside strings and
// comments, "#" followed by an optional "-" and the longest run of ASCII
// digits after it, whose value fits in 32 signed bits, and which is not
// followed (after any blanks or tabs) by "=" (that would be an instance
// name, as in a statement that sectioning joined behind another).
#ifndef P21DEDUP_REFERENCES_H
#define P21DEDUP_REFERENCES_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace p21dedup {

struct Reference {
  size_t begin;  // the "#"
  size_t end;    // just after the last digit
  int32_t value;
  bool canonical;  // written as "#" and the value in decimal, nothing else
};

// The first reference that begins at or after `from`.
std::optional<Reference> next_reference(std::string_view body, size_t from);

// "#" and the id in decimal: the text a rewritten reference gets.
void append_reference(std::string& out, int32_t id);
// The same text written at `out`, which has room for kReferenceTextLimit
// bytes; returns its length.
inline constexpr size_t kReferenceTextLimit = 16;
size_t write_reference(char* out, int32_t id);

}  // namespace p21dedup

#endif
