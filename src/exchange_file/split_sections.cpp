// Sectioning: lines before the data section, its statements, the lines from
// the ENDSEC; that closes it. Line based: "DATA;", "ENDSEC;" and a final ";"
// are what is recognised, each on the trimmed line. Strings and comments are
// followed through the lines only so that nothing inside a string changes:
// a line break is no part of a string's text, and readers drop it, so the
// white space on either side of a break inside a string is kept and nothing
// is put in its place.
#include <algorithm>
#include <cstring>

#include "exchange_file/exchange_file.h"
#include "exchange_file/lexical_scan.h"
#include "exchange_file/sectioning_seams.h"
#include "exchange_file/white_space.h"
#include "platform/bytes.h"
#include "platform/memory.h"
#include "platform/parallel.h"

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

// The state carried from one line of the data section to the next. Where
// no statement is open it is the same whatever came before: the trimmer
// starts afresh with each statement.
struct DataState {
  bool statement_open = false;
  LineTrimmer trimmer;
};

// The statements as they are built: the one being built is a view, grown
// in place by the joiner, and goes into `Places` when the next one starts
// or the building ends: consecutive rows of the list from a given one
// (several builders side by side), or the end of the list (one builder).
template <class Places>
class BuiltStatements {
 public:
  BuiltStatements(char* base, Places places) : joiner_(base), places_(places) {}
  void start(std::string_view line) {
    finish();
    current_ = line;
    started_ = true;
  }
  void append(std::string_view line, bool blank) { joiner_.append(current_, line, blank); }
  bool current_is_empty() const { return current_.empty(); }
  char current_last() const { return current_.back(); }
  // Puts the statement being built in its place; call once all is built.
  void finish() {
    if (started_) places_.add(current_);
    started_ = false;
  }

 private:
  StatementJoiner joiner_;
  Places places_;
  std::string_view current_;
  bool started_ = false;
};

// Rows of a list that several builders fill side by side: a statement of
// 64 KiB or more cannot go aside on several threads at once, so it is
// noted, and put aside afterwards on one.
struct RowPlaces {
  BodyList* list;
  size_t next;
  std::vector<std::pair<size_t, std::string_view>>* aside;
  void add(std::string_view statement) {
    if (!list->set_if_packed(next, statement)) aside->emplace_back(next, statement);
    ++next;
  }
};

struct EndPlaces {
  BodyList* list;
  void add(std::string_view statement) { list->push_back(statement); }
};

// The same steps without building anything: how many statements start,
// and the size and last byte of the one being built, which is all that
// the state depends on.
class CountedStatements {
 public:
  void start(std::string_view line) {
    ++count_;
    size_ = line.size();
    if (!line.empty()) last_ = line.back();
  }
  void append(std::string_view line, bool blank) {
    if (blank) last_ = ' ';
    if (!line.empty()) last_ = line.back();
    size_ += line.size() + (blank ? 1 : 0);
  }
  bool current_is_empty() const { return size_ == 0; }
  char current_last() const { return last_; }
  size_t count() const { return count_; }

 private:
  size_t count_ = 0;
  size_t size_ = 0;
  char last_ = 0;
};

// One line of the data section, other than the ENDSEC; line.
template <class Statements>
void follow_data_line(std::string_view raw, std::string_view trimmed, DataState& state, Statements& statements) {
  LineTrimmer& trimmer = state.trimmer;
  if (!state.statement_open) {
    trimmer.restart();
    statements.start(trimmer.keep(raw));
  } else if (trimmer.cursor().in_string()) {
    // Inside a string the line goes on as it stands.
    statements.append(trimmer.keep(raw), false);
  } else if (trimmer.would_pair(raw)) {
    // White space kept two characters apart that read differently side by
    // side: one blank stays between them.
    const bool leading = trim_start(raw).size() != raw.size();
    if (!leading) trimmer.blank();
    statements.append(trimmer.keep(raw, leading), !leading);
  } else if (!trimmed.empty()) {
    const bool blank = starts_with_capital(trimmed);
    if (blank) trimmer.blank();
    statements.append(trimmer.keep(raw), blank);
  } else {
    trimmer.pass_over(raw);
    return;  // a further blank line inside an open statement adds nothing
  }
  // A ";" that ends the line inside a string or a comment does not end the
  // statement: the rest of the string or comment is on the next line, and
  // would otherwise become a statement of its own and be lost.
  state.statement_open = statements.current_is_empty() || statements.current_last() != ';' || trimmer.cursor().inside();
}

// One line of the text: its bytes without the line end, and where the
// next line starts.
struct Line {
  std::string_view raw;
  size_t next;
};

Line line_at(const char* base, size_t pos, size_t end) {
  const char* newline = bytes::find_byte(base + pos, end - pos, '\n');
  const size_t line_end = newline ? static_cast<size_t>(newline - base) : end;
  size_t content_end = line_end;
  if (newline && content_end > pos && base[content_end - 1] == '\r') --content_end;
  return Line{std::string_view(base + pos, content_end - pos), newline ? line_end + 1 : end};
}

// A line that is one whole statement as it stands, as nearly every line of
// a data section is: it starts with "#", ends with ";" right before its
// line end, and holds no "/" and an even number of apostrophes, so that no
// comment is there and no string is open at its end. The general way
// (follow_data_line, from a closed statement) would start it as a
// statement and close it; here each of its bytes is looked at once, where
// that way finds the line end, trims it and follows its strings apart.
// False for any other line, and for a line that ends less than sixteen
// bytes before `end`: the general way takes those.
[[gnu::always_inline]] inline bool whole_statement_line(const char* base, size_t pos, size_t end, Line& line) {
  const char* const start = base + pos;
  if (*start != '#') return false;
  const size_t left = end - pos;
  unsigned odd_apostrophes = 0;  // by lane: the parity of the apostrophes seen in it
  for (size_t i = 0; i + 16 <= left; i += 16) {
    const bytes::Block16 block(start + i);
    const unsigned ends = block.equal_mask('\n');
    const unsigned apostrophes = block.equal_mask('\'');
    const unsigned slashes = block.equal_mask('/');
    // The lanes before the line end, or all of them.
    const unsigned before = ends == 0 ? 0xFFFFu : (1u << bytes::lowest_bit(ends)) - 1;
    if ((slashes & before) != 0) return false;
    odd_apostrophes ^= apostrophes & before;
    if (ends == 0) continue;
    // The line starts with "#": what is left of it is never empty.
    size_t content = i + bytes::lowest_bit(ends);
    const size_t next = pos + content + 1;
    if (start[content - 1] == '\r') --content;
    if (start[content - 1] != ';' || bytes::odd_bit_count(odd_apostrophes)) return false;
    line = Line{std::string_view(start, content), next};
    return true;
  }
  return false;
}

// Follows the data section's lines in [begin, end) from `state`; returns
// where the ENDSEC; line starts, or end when there is none.
template <class Statements>
size_t follow_data_lines(const char* base, size_t begin, size_t end, DataState& state, Statements& statements,
                         LineReading reading) {
  const bool quick = reading == LineReading::quick;
  for (size_t pos = begin; pos < end;) {
    Line line;
    if (quick && !state.statement_open && whole_statement_line(base, pos, end, line)) {
      statements.start(line.raw);
      pos = line.next;
      continue;
    }
    line = line_at(base, pos, end);
    const std::string_view trimmed = trim(line.raw);
    if (starts_with(trimmed, "ENDSEC;")) return pos;
    follow_data_line(line.raw, trimmed, state, statements);
    pos = line.next;
  }
  return end;
}

// A likely start of a statement at or after `from`: a line that begins
// with "#" after a line that ends with ";". Only likely: it may lie inside
// a string or a comment, which the caller finds out.
size_t likely_statement_start(const char* base, size_t from, size_t end) {
  for (size_t pos = from; pos < end;) {
    const char* hash = bytes::find_byte(base + pos, end - pos, '#');
    if (!hash) return end;
    const size_t at = static_cast<size_t>(hash - base);
    if (at > 0 && base[at - 1] == '\n') {
      size_t before = at - 1;
      while (before > 0 && (base[before - 1] == '\r' || base[before - 1] == ' ' || base[before - 1] == '\t')) --before;
      if (before > 0 && base[before - 1] == ';') return at;
    }
    pos = at + 1;
  }
  return end;
}

// The data section's statements from `begin` on, on several threads: the
// section is cut into chunks at likely statement starts, and each chunk is
// first followed without building anything, as if no statement were open
// where it starts. In order, each chunk's true start state is then known:
// where a statement is open there, the chunk is followed again from that
// state and joins the chunk before it. The chunks that are left each start
// where no statement is open, and are built side by side, each into its
// own rows of the list. Returns where the ENDSEC; line starts, or end.
size_t split_data_in_chunks(SectionedFile& file, size_t begin, unsigned threads, size_t chunk_bytes,
                            LineReading reading) {
  char* base = file.text.data();
  const size_t end = file.text.size();
  const size_t wanted = std::min<size_t>((end - begin) / chunk_bytes, size_t{64} * threads);
  std::vector<size_t> cuts{begin};
  for (size_t k = 1; k < wanted; ++k) {
    const size_t cut = likely_statement_start(base, std::max(cuts.back() + 1, begin + (end - begin) * k / wanted), end);
    if (cut >= end) break;
    cuts.push_back(cut);
  }
  cuts.push_back(end);
  const size_t chunks = cuts.size() - 1;

  struct Followed {
    DataState state;            // at the chunk's end
    CountedStatements counted;  // with the statement open there, if one is
    size_t data_end = 0;
  };
  std::vector<Followed> followed(chunks);
  for_each_chunk(chunks, threads, [&](size_t first, size_t last, unsigned) {
    for (size_t k = first; k < last; ++k) {
      followed[k].data_end =
          follow_data_lines(base, cuts[k], cuts[k + 1], followed[k].state, followed[k].counted, reading);
    }
  });

  // Groups of chunks that start where no statement is open.
  struct Group {
    size_t begin, end, first_statement;
  };
  std::vector<Group> groups;
  DataState state;
  CountedStatements carried;
  size_t statements = 0, data_end = end;
  for (size_t k = 0; k < chunks; ++k) {
    if (!state.statement_open) {
      groups.push_back(Group{cuts[k], cuts[k + 1], statements});
      state = followed[k].state;
      carried = followed[k].counted;
      statements += carried.count();
      data_end = followed[k].data_end;
    } else {
      groups.back().end = cuts[k + 1];
      const size_t before = carried.count();
      data_end = follow_data_lines(base, cuts[k], cuts[k + 1], state, carried, reading);
      statements += carried.count() - before;
    }
    if (data_end < cuts[k + 1]) {
      groups.back().end = data_end;
      break;
    }
  }

  file.entity_statements.reserve(statements, threads);
  file.entity_statements.resize(statements);
  std::vector<std::vector<std::pair<size_t, std::string_view>>> aside(groups.size());
  for_each_chunk(groups.size(), threads, [&](size_t first, size_t last, unsigned) {
    for (size_t g = first; g < last; ++g) {
      DataState fresh;
      BuiltStatements built(base, RowPlaces{&file.entity_statements, groups[g].first_statement, &aside[g]});
      follow_data_lines(base, groups[g].begin, groups[g].end, fresh, built, reading);
      built.finish();
    }
  });
  for (const auto& group_aside : aside) {
    for (const auto& [row, statement] : group_aside) file.entity_statements.set(row, statement);
  }
  return data_end;
}

}  // namespace

SectionedFile split_sections(std::string text, unsigned threads) {
  return split_sections(std::move(text), threads, kSectioningChunkBytes, LineReading::quick);
}

SectionedFile split_sections(std::string text, unsigned threads, size_t chunk_bytes, LineReading reading) {
  SectionedFile file;
  file.text = std::move(text);
  // A short string lives inside the object and would move with it; on the
  // heap its bytes stay put when the SectionedFile moves.
  if (file.text.capacity() < 64) file.text.reserve(64);
  char* base = file.text.data();
  const size_t size = file.text.size();

  // The header, up to and with the DATA; line.
  LineTrimmer trimmer;
  WrittenLines header(file.header_lines);
  size_t pos = 0;
  bool in_data = false;
  while (pos < size && !in_data) {
    const Line line = line_at(base, pos, size);
    header.push(line.raw, trimmer);
    in_data = starts_with(trim(line.raw), "DATA;");
    pos = line.next;
  }
  if (!in_data) return file;

  // The data section, up to the ENDSEC; line.
  size_t data_end;
  if (threads > 1 && size - pos >= 2 * chunk_bytes) {
    data_end = split_data_in_chunks(file, pos, threads, chunk_bytes, reading);
  } else {
    // Most lines are statements: room for one view per line means the
    // array is never copied as it grows (the room a file does not use is
    // never touched, so it costs no memory).
    const size_t lines = 1 + bytes::count_byte(std::string_view(base + pos, size - pos), '\n');
    file.entity_statements.reserve(lines);
    DataState state;
    BuiltStatements built(base, EndPlaces{&file.entity_statements});
    data_end = follow_data_lines(base, pos, size, state, built, reading);
    built.finish();
  }

  // The trailer, from the ENDSEC; line on.
  trimmer.restart();
  WrittenLines trailer(file.trailer_lines);
  for (pos = data_end; pos < size;) {
    const Line line = line_at(base, pos, size);
    trailer.push(line.raw, trimmer);
    pos = line.next;
  }
  return file;
}

}  // namespace p21dedup
