// Where string literals and comments lie in a statement. Everything that
// looks into a statement's syntax (the "=" that ends the name, the blanks
// that normalisation removes, the references that merging rewrites) works
// only outside them.
//
// A string runs from an apostrophe to the next apostrophe that is not
// doubled (two apostrophes inside a string stand for one); a comment runs
// from "/*" to the next "*/". Either, left open, runs to the end of the text.
// An apostrophe inside a comment and a "/*" inside a string start nothing.
#ifndef P21DEDUP_LEXICAL_SCAN_H
#define P21DEDUP_LEXICAL_SCAN_H

#include <cstddef>
#include <string_view>

namespace p21dedup {

// The position of the first of the bytes `a`, `b` and `c` in [from, size)
// of `text`, or text.size(). Sixteen bytes at a time where the processor
// allows: this scan is where parsing and merging spend much of their time.
size_t find_first_of_three(std::string_view text, size_t from, char a, char b, char c);

// True when a string or a comment starts at text[i].
inline bool opens_string_or_comment(std::string_view text, size_t i) {
  return text[i] == '\'' || (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '*');
}

// Given that a string or comment starts at text[i], the position just after
// its end (text.size() when it is left open).
size_t skip_string_or_comment(std::string_view text, size_t i);

// The position of the first `c` outside strings and comments at or after
// `from`, or npos.
size_t find_outside(std::string_view text, char c, size_t from = 0);

// Follows strings and comments through a text that arrives in pieces (the
// lines of a statement, as they are joined), so that whether the text so
// far ends inside a string or a comment is known without reading the
// earlier pieces again. The result is the one a scan of the whole text
// would give.
class LexicalCursor {
 public:
  void feed(std::string_view piece);
  // True when the text fed so far ends inside a string or a comment.
  bool inside() const { return mode_ == Mode::InComment || in_string(); }
  // True when the text fed so far ends inside a string. An apostrophe at the
  // very end does not count: it closes the string unless the next piece
  // begins with a second one.
  bool in_string() const { return mode_ == Mode::InString && !pending_; }
  // True when the text so far ends with a character that `next` would pair
  // with: "/" and "*" opening a comment, two apostrophes in a string, "*"
  // and "/" closing a comment.
  bool pairs_with(char next) const {
    if (!pending_) return false;
    return next == (mode_ == Mode::Outside ? '*' : mode_ == Mode::InString ? '\'' : '/');
  }

 private:
  enum class Mode { Outside, InString, InComment };
  Mode mode_ = Mode::Outside;
  // The last character may pair with the next one: a "/" outside may open a
  // comment, an apostrophe in a string may be doubled, a "*" in a comment
  // may close it.
  bool pending_ = false;
};

}  // namespace p21dedup

#endif
