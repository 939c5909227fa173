// Sectioning: lines before the data section, its statements, the lines from
// the ENDSEC; that closes it. Line based: "DATA;", "ENDSEC;" and a final ";"
// are what is recognised, each on the trimmed line. Strings and comments are
// followed through the lines only so that nothing inside a string changes:
// a line break is no part of a string's text, and readers drop it, so the
// white space on either side of a break inside a string is kept and nothing
// is put in its place.
#include <cstring>

#include "exchange_file/exchange_file.h"
#include "exchange_file/lexical_scan.h"
#include "exchange_file/white_space.h"
#include "platform/memory.h"

namespace p21dedup {
namespace {

enum class SectionState { BeforeData, InData, AfterData };

bool starts_with(std::string_view line, std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; }

// The open statement is built in place at the front of the bytes it was cut
// from: every continuation line lies further on in the buffer than the end
// of the statement so far, separated from it by at least its line feed,
// which leaves room for the one blank that joining may insert.
class StatementJoiner {
 public:
  explicit StatementJoiner(char* base) : base_(base) {}

  // Appends the line, after one blank when `blank` is set. The bytes the
  // line view pointed at may be overwritten by the move.
  void append(std::string_view& statement, std::string_view line, bool blank) {
    char* end = base_ + (statement.data() - base_) + statement.size();
    size_t added = 0;
    if (blank) end[added++] = ' ';
    std::memmove(end + added, line.data(), line.size());
    statement = std::string_view(statement.data(), statement.size() + added + line.size());
  }

 private:
  char* base_;
};

bool starts_with_capital(std::string_view line) { return !line.empty() && line[0] >= 'A' && line[0] <= 'Z'; }

// Trims the lines as they are kept, following strings and comments through
// them: white space at a line's start is kept when the line starts inside a
// string, and at its end when the line ends inside one. Nor may trimming
// bring together two characters that white space kept apart and that read
// differently side by side (two apostrophes, "/" and "*", "*" and "/"):
// there the white space stays.
class LineTrimmer {
 public:
  // Whether the text so far and the line would make such a pair.
  bool would_pair(std::string_view raw) const {
    const std::string_view start = trim_start(raw);
    return !start.empty() && cursor_.pairs_with(start[0]) && (end_dropped_ || start.size() != raw.size());
  }

  // The line as it is kept, after the text so far.
  std::string_view keep(std::string_view raw, bool keep_start = false) {
    const std::string_view candidate = cursor_.in_string() || keep_start ? raw : trim_start(raw);
    LexicalCursor after = cursor_;
    after.feed(candidate);
    const std::string_view kept = after.in_string() ? candidate : trim_end(candidate);
    if (kept.size() == candidate.size()) {
      cursor_ = after;
    } else {
      cursor_.feed(kept);  // the white space dropped from the end may have closed a pair
    }
    // A line that keeps nothing leaves the end of the text where it was.
    end_dropped_ = kept.empty() ? end_dropped_ || !raw.empty() : kept.size() != candidate.size();
    return kept;
  }

  // One blank between the text so far and what follows.
  void blank() {
    cursor_.feed(" ");
    end_dropped_ = false;
  }
  // White space that is passed over, as a blank line inside a statement is.
  void pass_over(std::string_view raw) { end_dropped_ = end_dropped_ || !raw.empty(); }
  void restart() { *this = LineTrimmer(); }
  bool end_dropped() const { return end_dropped_; }

  const LexicalCursor& cursor() const { return cursor_; }

 private:
  LexicalCursor cursor_;
  bool end_dropped_ = false;  // white space was dropped from the end of the text so far
};

// Lines written one by one, as the header and trailer lines are. Where a
// line would pair with the text before it, either it keeps its leading
// white space or the line whose end white space was dropped gets it back
// (it still stands in the buffer after that line).
class WrittenLines {
 public:
  explicit WrittenLines(std::vector<std::string_view>& lines) : lines_(lines) {}

  void push(std::string_view raw, LineTrimmer& trimmer) {
    const bool keep_start = trimmer.would_pair(raw) && trim_start(raw).size() != raw.size();
    if (trimmer.would_pair(raw) && !keep_start) {
      lines_[dropped_line_] = restored_;
      trimmer.blank();
    }
    const std::string_view kept = trimmer.keep(raw, keep_start);
    lines_.push_back(kept);
    // The latest white space dropped is the one given back: a line of
    // white space only is such a line too.
    if (trimmer.end_dropped() && kept.size() != raw.size()) {
      dropped_line_ = lines_.size() - 1;
      const char* begin = kept.empty() ? raw.data() : kept.data();
      restored_ = std::string_view(begin, static_cast<size_t>(raw.data() + raw.size() - begin));
    }
  }

 private:
  std::vector<std::string_view>& lines_;
  size_t dropped_line_ = 0;    // the line whose end white space was dropped last
  std::string_view restored_;  // that line with its white space
};

}  // namespace

SectionedFile split_sections(std::string text) {
  SectionedFile file;
  file.text = std::move(text);
  // A short string lives inside the object and would move with it; on the
  // heap its bytes stay put when the SectionedFile moves.
  if (file.text.capacity() < 64) file.text.reserve(64);
  char* base = file.text.data();
  const size_t size = file.text.size();
  StatementJoiner joiner(base);

  // Most lines are statements: room for one view per line means the array
  // is never copied as it grows (the room a file does not use is never
  // touched, so it costs no memory).
  size_t lines = 1;
  for (const char* p = base; (p = static_cast<const char*>(std::memchr(p, '\n', size - (p - base)))); ++p) ++lines;
  reserve_large(file.entity_statements, lines);

  SectionState state = SectionState::BeforeData;
  bool statement_open = false;
  // Through the header lines, through each statement, through the trailer
  // lines.
  LineTrimmer trimmer;
  WrittenLines header(file.header_lines), trailer(file.trailer_lines);
  size_t pos = 0;
  while (pos < size) {
    const char* newline = static_cast<const char*>(std::memchr(base + pos, '\n', size - pos));
    const size_t line_end = newline ? static_cast<size_t>(newline - base) : size;
    size_t content_end = line_end;
    if (newline && content_end > pos && base[content_end - 1] == '\r') --content_end;
    const std::string_view raw(base + pos, content_end - pos);
    const std::string_view trimmed = trim(raw);
    pos = newline ? line_end + 1 : size;

    switch (state) {
      case SectionState::BeforeData:
        header.push(raw, trimmer);
        if (starts_with(trimmed, "DATA;")) state = SectionState::InData;
        break;
      case SectionState::InData: {
        if (starts_with(trimmed, "ENDSEC;")) {
          trimmer.restart();
          trailer.push(raw, trimmer);
          state = SectionState::AfterData;
          break;
        }
        if (!statement_open) {
          trimmer.restart();
          file.entity_statements.push_back(trimmer.keep(raw));
        } else if (trimmer.cursor().in_string()) {
          // Inside a string the line goes on as it stands.
          joiner.append(file.entity_statements.back(), trimmer.keep(raw), false);
        } else if (trimmer.would_pair(raw)) {
          // White space kept two characters apart that read differently
          // side by side: one blank stays between them.
          const bool leading = trim_start(raw).size() != raw.size();
          if (!leading) trimmer.blank();
          joiner.append(file.entity_statements.back(), trimmer.keep(raw, leading), !leading);
        } else if (!trimmed.empty()) {
          const bool blank = starts_with_capital(trimmed);
          if (blank) trimmer.blank();
          joiner.append(file.entity_statements.back(), trimmer.keep(raw), blank);
        } else {
          trimmer.pass_over(raw);
          break;  // a further blank line inside an open statement adds nothing
        }
        // A ";" that ends the line inside a string or a comment does not end
        // the statement: the rest of the string or comment is on the next
        // line, and would otherwise become a statement of its own and be
        // lost.
        const std::string_view entry = file.entity_statements.back();
        statement_open = entry.empty() || entry.back() != ';' || trimmer.cursor().inside();
        break;
      }
      case SectionState::AfterData:
        trailer.push(raw, trimmer);
        break;
    }
  }
  return file;
}

}  // namespace p21dedup
