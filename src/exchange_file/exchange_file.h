// The in-memory model of an exchange file: its sections and its entity table.
#ifndef P21DEDUP_EXCHANGE_FILE_H
#define P21DEDUP_EXCHANGE_FILE_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange_file/body_list.h"
#include "exchange_file/name_codes.h"
#include "p21dedup/message_sink.h"
#include "p21dedup/result.h"
#include "platform/thread_thresholds.h"

namespace p21dedup {

// The input split into the lines before the data section, the statements of
// the data section and the lines from its ENDSEC; on. Every view points into
// `text`, which owns the bytes: statements spread over several lines are
// joined in place there, since joining never makes a statement longer than
// the input lines it came from. Moving a SectionedFile keeps the views valid.
// There is one statement for nearly every line, so the statements' views
// are packed (a BodyList).
struct SectionedFile {
  std::string text;
  std::vector<std::string_view> header_lines;
  BodyList entity_statements;
  std::vector<std::string_view> trailer_lines;
};

// One row per statement that has an "=": its instance id and its normalised
// parameter text, and whether the row is removed (never written, never
// compared): merging removes rows, and a statement named #-1 gives a row
// removed from the start, the name being the format's old mark of removal.
// Bodies (a BodyList: views, packed) point into the SectionedFile's text
// (normalised in place, and rewritten in place by merging where the new
// text fits) or into `rewritten_bodies`, which holds the rewritten bodies
// that did not fit. Merging writes only into the bytes of the bodies it
// rewrites. A body is held in its stored form, its commonest entity names
// as a one-byte code (name_codes.h): body_text() gives the text back.
//
// `trailer` is the text after the data section as it is written: every
// non-empty trailer line, each ended by a line feed. It is no row and never
// merged, but merging rewrites the references in it like those of a body.
struct EntityTable {
  std::vector<int32_t> ids;
  BodyList bodies;
  std::vector<uint8_t> removed;  // 1 for a removed row
  std::string rewritten_bodies;
  std::string trailer;
};

// The name of an instance that is removed from the start.
inline constexpr int32_t kRemovedName = -1;

// What merging did, row by row, is the row kept for each row: for a row
// removed from the start, this (no row). The merge writes it and the check
// of an output reads it; the public Certificate gives it the same value.
inline constexpr uint32_t kNotWritten = UINT32_MAX;

// Below this much of a data section for each thread, one thread does it.
inline constexpr size_t kSectioningChunkBytes = thread_thresholds::kSectioningChunkBytes;

// The data section is cut into chunks of about kSectioningChunkBytes for
// `threads` threads; the result is the same for every count.
SectionedFile split_sections(std::string text, unsigned threads = 1);

// Builds the table from file.entity_statements, which it takes over (they
// are left empty), normalising each body in place inside file.text. Sends
// "ERROR - No equal sign found - ..." for each statement without "=". Fails,
// after "ERROR - Invalid entity instance name - ...", when an identifier
// cannot be read: the run must then stop without writing.
// The statements are read on up to `threads` threads; the table and the
// messages are the same for every count.
Result<EntityTable> parse_entities(SectionedFile& file, const MessageSink& messages, unsigned threads = 1,
                                   NameCoding coding = NameCoding::kCommonNames);

// Reads an identifier text (the part of a statement before its "=").
std::optional<int32_t> parse_entity_id(std::string_view text);

// Trims and normalises the blanks of a body in place; returns the result,
// which lies inside [text, text + size).
std::string_view normalise_body(char* text, size_t size);

// The output text: every header line, one "#id=body" line for each live
// row, then the table's trailer; every line ended by a line feed. It is built
// piece by piece as it is read, from the file and table it was made from,
// which must outlive it. Made, it knows the bytes of each block of lines,
// counted on `threads` threads, so that its size and where pieces end are
// found without counting every line again.
class OutputText {
 public:
  OutputText(const SectionedFile& file, const EntityTable& table, unsigned threads = 1);

  // Appends whole lines to `out` until it holds at least `limit` bytes or
  // the text is done; false once there was nothing left to append.
  bool append_next(std::string& out, size_t limit);
  // The same for every piece of `pieces` (empty strings, one per thread),
  // built side by side: together they hold what as many calls of
  // append_next would give, in order, except that the rows' last piece
  // ends before the trailer, which comes in the call after. Some pieces,
  // even all of them, may be empty (rows that were all removed). False
  // once there was nothing left.
  bool append_next_pieces(std::vector<std::string>& pieces, size_t limit);
  // The rest of the text in one string.
  std::string whole();
  // From the start again: the next piece is the text's first.
  void restart() {
    next_ = Stretch{0, 0};
    trailer_from_ = 0;
  }
  // The bytes of the whole text, without making it.
  uint64_t size() const { return block_start_.back() + table_.trailer.size(); }

 private:
  // Header lines and rows are items, counted through both, in blocks of
  // this many.
  static constexpr size_t kItemsPerBlock = 4096;
  size_t items() const { return file_.header_lines.size() + table_.ids.size(); }
  size_t item_size(size_t item) const;
  // An item and the bytes of the text before it.
  struct Stretch {
    size_t item;
    uint64_t offset;
  };
  // The first item at or after `from` before which the text holds at
  // least `bytes` more bytes than before `from`, or items() when there is
  // none: where a piece of that many bytes from `from` ends.
  Stretch stretch_from(Stretch from, uint64_t bytes) const;
  void append_items(Stretch begin, Stretch end, std::string& out) const;

  const SectionedFile& file_;
  const EntityTable& table_;
  std::vector<uint64_t> block_start_;  // the bytes before each block of items, and after the last
  Stretch next_{0, 0};                 // the next header line or row, counted through both
  size_t trailer_from_ = 0;            // then the first byte of the trailer not yet appended
};

OutputText render_output(const SectionedFile& file, const EntityTable& table, unsigned threads = 1);

}  // namespace p21dedup

#endif
