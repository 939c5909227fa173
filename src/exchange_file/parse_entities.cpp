// From statements to the entity table: the name before the first "=", the
// normalised body after it.
#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "exchange_file/exchange_file.h"
#include "exchange_file/lexical_scan.h"
#include "exchange_file/name_codes.h"
#include "exchange_file/white_space.h"
#include "platform/bytes.h"
#include "platform/memory.h"
#include "platform/parallel.h"
#include "platform/thread_thresholds.h"

namespace p21dedup {
namespace {

// The identifier text with its comments cut out, so that a comment line
// that sectioning joined to the statement after it does not hide the name.
std::string without_comments(std::string_view text) {
  std::string kept;
  size_t i = 0;
  while (i < text.size()) {
    if (opens_string_or_comment(text, i) && text[i] == '/') {
      i = skip_string_or_comment(text, i);
    } else if (opens_string_or_comment(text, i)) {
      const size_t end = skip_string_or_comment(text, i);
      kept.append(text.substr(i, end - i));
      i = end;
    } else {
      kept.push_back(text[i++]);
    }
  }
  return kept;
}

// One normalisation rule over one stretch of text that lies outside strings
// and comments: drops the blank of every non-overlapping occurrence of
// `first` `second`, scanning left to right, as a single replacing pass does.
size_t drop_blank_of_pair(char* text, size_t size, char first, char second) {
  size_t out = 0;
  size_t i = 0;
  while (i < size) {
    if (i + 1 < size && text[i] == first && text[i + 1] == second) {
      text[out++] = first == ' ' ? second : first;
      i += 2;
    } else {
      text[out++] = text[i++];
    }
  }
  return out;
}

size_t normalise_outside_stretch(char* text, size_t size) {
  if (bytes::find_byte(text, size, ' ') == nullptr) return size;
  size = drop_blank_of_pair(text, size, '(', ' ');
  size = drop_blank_of_pair(text, size, ' ', ')');
  size = drop_blank_of_pair(text, size, ',', ' ');
  size = drop_blank_of_pair(text, size, ' ', ',');
  return size;
}

void append_message(std::string& out, std::string_view head, std::string_view entry) {
  out.assign(head);
  out.append(entry);
  out.push_back('\n');
}

}  // namespace

std::optional<int32_t> parse_entity_id(std::string_view text) {
  // The name as exporters write it, "#" and up to ten digits, perhaps with
  // blanks after it, is read at once; anything else goes the whole way
  // below, to the same result.
  text = trim_end(text);
  if (text.size() >= 2 && text.size() <= 11 && text[0] == '#') {
    int64_t value = 0;
    size_t i = 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
    if (i == text.size()) {
      if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
      return static_cast<int32_t>(value);
    }
  }
  std::string uncommented;
  if (text.find("/*") != std::string_view::npos) {
    uncommented = without_comments(text);
    text = uncommented;
  }
  text = trim(text);
  if (!text.empty() && text[0] == '#') text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > int64_t{1} << 31) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::string_view normalise_body(char* text, size_t size) {
  const std::string_view trimmed = trim(std::string_view(text, size));
  char* const begin = text + (trimmed.data() - text);
  const std::string_view body(begin, trimmed.size());
  if (bytes::find_byte(begin, body.size(), ' ') == nullptr) return body;

  // Strings and comments are copied as they are; each stretch between them
  // goes through the rules on its own. Removing a blank next to "(", ")" or
  // "," can never make an apostrophe or a "/*", so the stretches found on
  // the original text stay the stretches of the result.
  size_t out = 0;
  size_t i = 0;
  while (i < body.size()) {
    size_t stretch_end = i;
    while (stretch_end < body.size() && !opens_string_or_comment(body, stretch_end)) ++stretch_end;
    std::memmove(begin + out, begin + i, stretch_end - i);
    out += normalise_outside_stretch(begin + out, stretch_end - i);
    if (stretch_end == body.size()) break;
    const size_t quoted_end = skip_string_or_comment(body, stretch_end);
    std::memmove(begin + out, begin + stretch_end, quoted_end - stretch_end);
    out += quoted_end - stretch_end;
    i = quoted_end;
  }
  return std::string_view(begin, out);
}

namespace {

// The name as exporters write it, "#" and one to eight digits, perhaps
// blanks or tabs, then the "=", read at once: no string or comment can
// stand before that "=", so it is the one find_outside finds, and the id
// the one parse_entity_id reads. False for any other statement, which goes
// the general way.
bool read_plain_name(std::string_view entry, size_t& equals, int32_t& id) {
  if (entry.size() < 3 || entry[0] != '#') return false;
  const bytes::Digits digits = bytes::leading_digits(entry.data() + 1, entry.size() - 1);
  if (digits.count == 0) return false;
  size_t at = digits.count + 1;
  while (at < entry.size() && (entry[at] == ' ' || entry[at] == '\t')) ++at;
  if (at == entry.size() || entry[at] != '=') return false;
  equals = at;
  id = static_cast<int32_t>(digits.value);  // below 10^8
  return true;
}

// What reading a statement gave, kept beside the table until the rows are
// put together (statements that make no row then drop out).
enum StatementOutcome : uint8_t { kRow, kNoEqualSign, kInvalidName };

}  // namespace

Result<EntityTable> parse_entities(SectionedFile& file, const MessageSink& messages, unsigned threads,
                                   NameCoding coding) {
  // The statements are taken over: each one's view becomes its body's view
  // in place, so the table needs no second list of that size.
  BodyList bodies = std::move(file.entity_statements);
  file.entity_statements = BodyList();
  const size_t statements = bodies.size();
  EntityTable table;
  reserve_large(table.ids, statements, threads);
  table.ids.resize(statements);
  reserve_large(table.removed, statements, threads);
  table.removed.resize(statements);
  // What each statement gave, apart from the table: it says only whether
  // a row is removed.
  std::vector<StatementOutcome> outcomes;
  reserve_large(outcomes, statements, threads);
  outcomes.resize(statements);
  char* const base = file.text.data();

  // Each statement is read on its own, and its body normalised in its own
  // bytes: chunks of the array go to threads side by side.
  const unsigned chunks =
      static_cast<unsigned>(std::min<size_t>(threads, statements / thread_thresholds::kStatementsPerThread + 1));
  // Whether a chunk met a statement that makes no row: one flag a cache
  // line, since the chunks set theirs side by side.
  struct alignas(64) ChunkDropped {
    bool any = false;
  };
  std::vector<ChunkDropped> dropped(chunks);
  for_each_chunk(statements, chunks, [&](size_t begin, size_t end, unsigned chunk) {
    if (begin == end) return;
    // The chunk's bodies are closed up towards its start as they are read:
    // the names, equal signs, semicolons, line ends and blanks between
    // them are no part of any text from here on, and the pages they free
    // are given back, a third of a typical input, before merging needs
    // room of its own. A statement that makes no row stays where it is,
    // for its message.
    char* closed_up = base + (bodies[begin].data() - base);
    const char* const chunk_end = bodies[end - 1].data() + bodies[end - 1].size();
    for (size_t i = begin; i < end; ++i) {
      const std::string_view entry = bodies[i];
      size_t equals = 0;
      int32_t id = 0;
      if (!read_plain_name(entry, equals, id)) {
        equals = find_outside(entry, '=');
        if (equals == std::string_view::npos) {
          outcomes[i] = kNoEqualSign;
          dropped[chunk].any = true;
          closed_up = base + (entry.data() + entry.size() - base);
          continue;
        }
        const std::optional<int32_t> name = parse_entity_id(entry.substr(0, equals));
        if (!name) {
          outcomes[i] = kInvalidName;
          dropped[chunk].any = true;
          closed_up = base + (entry.data() + entry.size() - base);
          continue;
        }
        id = *name;
      }
      table.ids[i] = id;
      outcomes[i] = kRow;
      table.removed[i] = id == kRemovedName ? 1 : 0;
      char* const body_start = base + (entry.data() - base) + equals + 1;
      const std::string_view body = normalise_body(body_start, entry.size() - equals - 1);
      // Statements follow one another in the text and never overlap, and
      // a body has at least its "=" before it: the closed-up end is always
      // before the body, with room for the one byte a stored body may
      // need more than the body (name_codes.h).
      if (closed_up >= body.data()) throw std::logic_error("closed-up text reached a body");
      const size_t stored = store_body(closed_up, body, coding);
      bodies.move_down(i, std::string_view(closed_up, stored));
      closed_up += stored;
    }
    release_pages(closed_up, static_cast<size_t>(chunk_end - closed_up));
  });

  // In statement order: the messages, then the rows, closed up. Where
  // every statement made a row, as in nearly every file, the rows stand
  // where they are.
  std::string message;
  size_t rows = 0;
  if (std::none_of(dropped.begin(), dropped.end(), [](const ChunkDropped& d) { return d.any; })) rows = statements;
  for (size_t i = rows; i < statements; ++i) {
    switch (outcomes[i]) {
      case kNoEqualSign:
        append_message(message, "ERROR - No equal sign found - ", bodies[i]);
        messages(message);
        continue;
      case kInvalidName:
        append_message(message, "ERROR - Invalid entity instance name - ", bodies[i]);
        messages(message);
        return Error{"invalid entity instance name", ErrorCode::kInvalidInstanceName};
      default:
        table.ids[rows] = table.ids[i];
        table.removed[rows] = table.removed[i];
        bodies.copy_row(rows, i);
        ++rows;
    }
  }
  table.ids.resize(rows);
  table.removed.resize(rows);
  bodies.resize(rows);
  table.bodies = std::move(bodies);
  size_t trailer_size = 0;
  for (const std::string_view line : file.trailer_lines) trailer_size += line.empty() ? 0 : line.size() + 1;
  table.trailer.reserve(trailer_size);
  for (const std::string_view line : file.trailer_lines) {
    if (line.empty()) continue;
    table.trailer.append(line);
    table.trailer.push_back('\n');
  }
  return table;
}

}  // namespace p21dedup
