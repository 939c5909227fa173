/*
 * Finds the string literals of a text and compares those of an input with those of its output. One
 * scanner, step(), tells strings and comments from the rest; string_literals() watches its mode
 * change to cut the literals out, and sections_cut_outside_strings() looks at its mode at the
 * edges of section lines. missing_strings() joins the lines of both texts before scanning, so that
 * a wrapped literal equals an unwrapped one.
 */
#include "support/string_literals.h"

#include <unordered_set>

#include "exchange_file/white_space.h"

namespace p21dedup::testing {
namespace {

// The scanner's whole state: the caller keeps it between calls and starts with Outside at the
// beginning of the text.
enum class Mode { Outside, InString, InComment };

// Reads one character (or pair) at text[i]; returns how many it took.
size_t step(std::string_view text, size_t i, Mode& mode) {
  const char c = text[i];
  // At the end of the text there is no next character, so a last apostrophe closes its string.
  const char next = i + 1 < text.size() ? text[i + 1] : '\0';
  switch (mode) {
    case Mode::Outside:
      if (c == '\'') mode = Mode::InString;
      if (c == '/' && next == '*') {
        mode = Mode::InComment;
        return 2;
      }
      return 1;
    case Mode::InString:
      // Tested before the closing apostrophe, or 'it''s' would fall into two literals.
      if (c == '\'' && next == '\'') return 2;
      if (c == '\'') mode = Mode::Outside;
      return 1;
    case Mode::InComment:
      if (c == '*' && next == '/') {
        mode = Mode::Outside;
        return 2;
      }
      return 1;
  }
  return 1;
}

}  // namespace

std::string without_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') continue;
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

std::vector<std::string> string_literals(std::string_view text) {
  std::vector<std::string> found;
  Mode mode = Mode::Outside;
  size_t opened = 0;
  for (size_t i = 0; i < text.size();) {
    const Mode before = mode;
    const size_t taken = step(text, i, mode);
    if (before == Mode::Outside && mode == Mode::InString) opened = i;
    // i stands on the closing apostrophe: in A('x') the string opens at 2 and closes at 4, so 4 +
    // 1 - 2 = 3 characters are kept. A string still open at the end of the text is not reported.
    if (before == Mode::InString && mode == Mode::Outside) found.emplace_back(text.substr(opened, i + 1 - opened));
    i += taken;
  }
  return found;
}

bool has_lone_carriage_return(std::string_view text) {
  for (size_t i = text.find('\r'); i != std::string_view::npos; i = text.find('\r', i + 1)) {
    if (i + 1 >= text.size() || text[i + 1] != '\n') return true;
  }
  return false;
}

bool sections_cut_outside_strings(std::string_view text) {
  // The text without its line breaks, and where each DATA; or ENDSEC; line
  // begins and ends in it.
  std::string flat;
  // Offsets into flat in rising order, so one pass of the scanner can stop at each.
  std::vector<size_t> boundaries;
  for (size_t i = 0; i < text.size();) {
    size_t end = text.find('\n', i);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(i, end - i);
    // Only before a line feed is the carriage return part of the line end; on a last line without
    // one it stays, as in without_line_breaks().
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The tool's own white space: a line led by a form feed or a wide
    // space is a section line too.
    const std::string_view start = trim_start(line);
    const bool marker = start.substr(0, 5) == "DATA;" || start.substr(0, 7) == "ENDSEC;";
    // Both edges are noted. For "A('x", "DATA;" and "')" on three lines, flat is A('xDATA;') with
    // edges at 4 and 9, and the scan fails at 4, inside the string.
    if (marker) boundaries.push_back(flat.size());
    flat.append(line);
    if (marker) boundaries.push_back(flat.size());
    i = end + 1;
  }
  Mode mode = Mode::Outside;
  size_t i = 0;
  for (const size_t boundary : boundaries) {
    while (i < boundary) {
      const size_t taken = step(flat, i, mode);
      if (i + taken > boundary) return false;  // a pair of characters across the line's edge
      i += taken;
    }
    if (mode != Mode::Outside) return false;
  }
  return true;
}

// Compares which literals occur, not how often: merging equal instances may leave one copy of a
// string that the input held three times.
std::vector<std::string> missing_strings(std::string_view input, std::string_view output) {
  const std::vector<std::string> kept = string_literals(without_line_breaks(output));
  const std::unordered_set<std::string> in_output(kept.begin(), kept.end());
  std::unordered_set<std::string> reported;
  std::vector<std::string> missing;
  for (std::string& literal : string_literals(without_line_breaks(input))) {
    // insert() stores a copy and tells whether the literal is new, so it can be moved out
    // afterwards.
    if (!in_output.count(literal) && reported.insert(literal).second) missing.push_back(std::move(literal));
  }
  return missing;
}

}  // namespace p21dedup::testing
