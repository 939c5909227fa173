// Sectioning: lines before the data section, its statements, the lines from
// the ENDSEC; that closes it. Purely line based: nothing but "DATA;",
// "ENDSEC;" and a final ";" is recognised.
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

  // Appends the line, after one blank when it begins with a capital letter.
  // The bytes the line view pointed at may be overwritten by the move.
  void append(std::string_view& statement, std::string_view line) {
    char* end = base_ + (statement.data() - base_) + statement.size();
    size_t added = 0;
    if (line[0] >= 'A' && line[0] <= 'Z') end[added++] = ' ';
    std::memmove(end + added, line.data(), line.size());
    statement = std::string_view(statement.data(), statement.size() + added + line.size());
  }

 private:
  char* base_;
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
  LexicalCursor cursor;  // strings and comments of the open statement
  size_t pos = 0;
  while (pos < size) {
    const char* newline = static_cast<const char*>(std::memchr(base + pos, '\n', size - pos));
    const size_t line_end = newline ? static_cast<size_t>(newline - base) : size;
    size_t content_end = line_end;
    if (newline && content_end > pos && base[content_end - 1] == '\r') --content_end;
    const std::string_view line = trim(std::string_view(base + pos, content_end - pos));
    pos = newline ? line_end + 1 : size;

    switch (state) {
      case SectionState::BeforeData:
        file.header_lines.push_back(line);
        if (starts_with(line, "DATA;")) state = SectionState::InData;
        break;
      case SectionState::InData: {
        if (starts_with(line, "ENDSEC;")) {
          file.trailer_lines.push_back(line);
          state = SectionState::AfterData;
          break;
        }
        if (!statement_open) {
          file.entity_statements.push_back(line);
          cursor = LexicalCursor();
          cursor.feed(line);
        } else if (!line.empty()) {
          std::string_view& statement = file.entity_statements.back();
          const size_t joined_from = statement.size();
          joiner.append(statement, line);
          cursor.feed(statement.substr(joined_from));  // the blank put in, if any, and the line
        } else {
          break;  // a further blank line inside an open statement adds nothing
        }
        // A ";" that ends the line inside a string or a comment does not end
        // the statement: the rest of the string or comment is on the next
        // line, and would otherwise become a statement of its own and be
        // lost.
        const std::string_view entry = file.entity_statements.back();
        statement_open = entry.empty() || entry.back() != ';' || cursor.inside();
        break;
      }
      case SectionState::AfterData:
        file.trailer_lines.push_back(line);
        break;
    }
  }
  return file;
}

}  // namespace p21dedup
