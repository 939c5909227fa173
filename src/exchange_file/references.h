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

// The references of one body, found in order. The body is looked at
// sixty-four bytes at a time for the bytes that matter (a "#", an
// apostrophe, a "/"), and the marks are kept from one call to the next:
// asked in order, as the loops that read every reference of a body
// (hashing, comparing, rewriting) ask, each byte is looked at once,
// where a new search from each reference would look again.
class ReferenceScanner {
 public:
  explicit ReferenceScanner(std::string_view body) : body_(body) {}

  // The first reference that begins at or after `from`. Any `from` is
  // answered; one before the last one asked costs a new look.
  std::optional<Reference> next(size_t from);
  std::string_view body() const { return body_; }

 private:
  // The first byte that matters at or after `from`, or the body's size.
  size_t next_marked(size_t from);
  void mark_window(size_t at);

  std::string_view body_;
  size_t window_ = 0;    // the first byte that marks_ describes
  uint64_t marks_ = 0;   // bit k: body_[window_ + k] matters
  bool marked_ = false;  // marks_ describes [window_, window_ + 64), clipped to the body
};

// Where the reference whose "#" stands at body[begin] ends: past an
// optional "-" and the run of digits, as ReferenceScanner reads it. For a
// reference known to be there, found without scanning the text before it.
inline size_t reference_end(std::string_view body, size_t begin) {
  size_t end = begin + 1;
  if (end < body.size() && body[end] == '-') ++end;
  while (end < body.size() && body[end] >= '0' && body[end] <= '9') ++end;
  return end;
}

// "#" and the id in decimal: the text a rewritten reference gets.
void append_reference(std::string& out, int32_t id);
// The same text written at `out`, which has room for kReferenceTextLimit
// bytes; returns its length.
inline constexpr size_t kReferenceTextLimit = 16;
size_t write_reference(char* out, int32_t id);

}  // namespace p21dedup

#endif
