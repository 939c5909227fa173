// The check in three stages, each of which names the first instance it
// finds wrong: the certificate's own rules (every row stands for itself
// or for an earlier row written; a row named #-1 is not written; nothing
// with a keyword that forbids merging is merged), the merged rows (each the
// same, once rewritten, as the row kept for it), and the output read in
// order against the rows written.
#include "check/conversion_check.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstring>
#include <string_view>

#include "check/body_matching.h"
#include "check/id_rows.h"
#include "check/reference_targets.h"
#include "check/written_rows.h"
#include "exchange_file/exchange_file.h"
#include "exchange_file/name_codes.h"
#include "platform/bytes.h"
#include "platform/parallel.h"
#include "platform/thread_thresholds.h"

namespace p21dedup::checking {
namespace {

constexpr uint32_t kNoRow = UINT32_MAX;
constexpr uint64_t kNoLine = UINT64_MAX;
// The output is read in chunks of whole lines of about this much.
constexpr size_t kChunkBytes = size_t{4} << 20;

Error mismatch(const std::string& where) {
  return Error{"the written file does not match its input (" + where + ")", ErrorCode::kOutputMismatch};
}

bool holds_keyword(std::string_view body) {
  return body.find("PRODUCT_DEFINITION") != std::string_view::npos ||
         body.find("SHAPE_REPRESENTATION") != std::string_view::npos;
}

// The check's table is parsed with the names as written (check_conversion,
// NameCoding::kNone): a body's text is what parsing stored, but for the
// escape byte before a body that starts with a code byte.
std::string_view text_of(std::string_view stored) {
  const BodyText text = body_text(stored);
  assert(text.head.empty());
  return text.rest;
}

// The first row in [0, rows) for which wrong(row) holds, or kNoRow; rows
// shared out among the threads.
template <class Wrong>
uint32_t first_wrong_row(size_t rows, unsigned threads, Wrong&& wrong) {
  const unsigned chunks = static_cast<unsigned>(std::min<size_t>(threads, rows / 4096 + 1));
  std::vector<uint32_t> first(chunks, kNoRow);
  for_each_chunk(rows, chunks, [&](size_t begin, size_t end, unsigned chunk) {
    for (size_t row = begin; row < end; ++row) {
      if (wrong(static_cast<uint32_t>(row))) {
        first[chunk] = static_cast<uint32_t>(row);
        return;
      }
    }
  });
  return *std::min_element(first.begin(), first.end());
}

class ConversionCheck {
 public:
  ConversionCheck(const std::vector<std::string_view>& header_lines, const EntityTable& table,
                  std::span<const uint32_t> kept_rows, unsigned threads)
      : header_lines_(header_lines), table_(table), kept_rows_(kept_rows), threads_(threads) {}

  Status run(const std::function<bool(std::string& piece)>& next_piece) {
    if (kept_rows_.size() != table_.ids.size()) return mismatch("the certificate is of another file");
    if (const uint32_t row = first_wrong_certificate_row(); row != kNoRow) return mismatch_at_row(row);
    const ReferenceTargets targets(IdRows(table_.ids, table_.removed, threads_), table_.ids, kept_rows_, threads_);
    const BodyMatching matching(targets);
    matching_ = &matching;
    const uint32_t merged_wrong = first_wrong_merged_row(matching);
    if (merged_wrong != kNoRow) return mismatch_at_row(merged_wrong);
    const WrittenRows written_rows(kept_rows_, threads_);
    written_rows_ = &written_rows;
    return read_output(next_piece);
  }

 private:
  Error mismatch_at_row(uint32_t row) const { return mismatch("instance #" + std::to_string(table_.ids[row])); }
  // For a line of the output, counted from 0.
  Error mismatch_at_line(uint64_t line) const {
    const uint64_t header = header_lines_.size();
    if (line >= header && line - header < written_rows_->size()) {
      return mismatch_at_row(written_rows_->row_of(line - header));
    }
    return mismatch("line " + std::to_string(line + 1));
  }

  uint32_t first_wrong_certificate_row() const {
    return first_wrong_row(kept_rows_.size(), threads_, [&](uint32_t row) {
      const uint32_t kept = kept_rows_[row];
      if (table_.removed[row]) return kept != kNotWritten;
      return kept > row || kept_rows_[kept] != kept;  // kNotWritten is above every row
    });
  }

  // For each row written, whether its text holds a keyword that forbids
  // merging: looked for once a row, not once for each row merged into it.
  // A bit a row, set a word at a time by the thread that has its rows.
  std::vector<uint64_t> unmergeable_rows() const {
    const size_t rows = kept_rows_.size();
    std::vector<uint64_t> unmergeable((rows + 63) / 64, 0);
    const unsigned chunks = static_cast<unsigned>(std::min<size_t>(threads_, unmergeable.size() / 1024 + 1));
    for_each_chunk(unmergeable.size(), chunks, [&](size_t begin, size_t end, unsigned) {
      for (size_t word = begin; word < end; ++word) {
        uint64_t bits = 0;
        for (size_t row = word * 64; row < std::min(rows, word * 64 + 64); ++row) {
          if (kept_rows_[row] == row && holds_keyword(text_of(table_.bodies[row]))) bits |= uint64_t{1} << (row % 64);
        }
        unmergeable[word] = bits;
      }
    });
    return unmergeable;
  }

  // Each merged row the same, once rewritten, as the row kept for it, and
  // that one free of the keywords that forbid merging (so the merged row
  // is too: a keyword has no "#" or digit, so it lies in the literal text
  // that the two share).
  uint32_t first_wrong_merged_row(const BodyMatching& matching) const {
    const std::vector<uint64_t> unmergeable = unmergeable_rows();
    return first_wrong_row(kept_rows_.size(), threads_, [&](uint32_t row) {
      const uint32_t kept = kept_rows_[row];
      if (kept == row || kept == kNotWritten) return false;
      return (unmergeable[kept / 64] >> (kept % 64) & 1) != 0 ||
             !matching.same_once_rewritten(text_of(table_.bodies[row]), text_of(table_.bodies[kept]));
    });
  }

  // Whether `text` is the instance line of `row`.
  bool instance_line_is_right(uint32_t row, std::string_view text) const {
    char name[24];
    name[0] = '#';
    char* const end = std::to_chars(name + 1, name + sizeof name - 1, table_.ids[row]).ptr;
    *end = '=';
    const std::string_view prefix(name, static_cast<size_t>(end + 1 - name));
    return text.substr(0, prefix.size()) == prefix &&
           matching_->matches(text_of(table_.bodies[row]), text.substr(std::min(prefix.size(), text.size())));
  }

  // The whole lines of `lines` (each ended by a line feed), the first of
  // them line `first_line` of the output, side by side; `first_line` moves
  // past them.
  Status check_lines(std::string_view lines, uint64_t& first_line) {
    const uint64_t header = header_lines_.size();
    const uint64_t before_trailer = header + written_rows_->size();
    const unsigned chunks =
        static_cast<unsigned>(std::min<size_t>(threads_, lines.size() / thread_thresholds::kSectioningChunkBytes + 1));
    // Chunks end at line feeds.
    std::vector<size_t> bounds(chunks + 1, lines.size());
    bounds[0] = 0;
    for (unsigned chunk = 1; chunk < chunks; ++chunk) {
      const size_t from = std::max(bounds[chunk - 1], lines.size() * chunk / chunks);
      const size_t feed = lines.find('\n', from);
      bounds[chunk] = feed == std::string_view::npos ? lines.size() : feed + 1;
    }
    std::vector<uint64_t> first_of_chunk(chunks + 1, first_line);
    for_each_chunk(chunks, chunks, [&](size_t begin, size_t, unsigned) {
      first_of_chunk[begin + 1] =
          bytes::count_byte(lines.substr(bounds[begin], bounds[begin + 1] - bounds[begin]), '\n');
    });
    for (unsigned chunk = 0; chunk < chunks; ++chunk) first_of_chunk[chunk + 1] += first_of_chunk[chunk];
    std::vector<uint64_t> wrong(chunks, kNoLine);
    std::vector<size_t> trailer_from(chunks, lines.size());
    for_each_chunk(chunks, chunks, [&](size_t chunk, size_t, unsigned) {
      uint64_t line = first_of_chunk[chunk];
      uint32_t row = kNoRow;  // that of the chunk's instance line before
      for (size_t at = bounds[chunk]; at < bounds[chunk + 1]; ++line) {
        const size_t feed = lines.find('\n', at);
        if (line >= before_trailer) {
          trailer_from[chunk] = at;
          return;
        }
        const std::string_view text = lines.substr(at, feed - at);
        bool right;
        if (line < header) {
          right = text == header_lines_[line];
        } else {
          row = row == kNoRow ? written_rows_->row_of(line - header) : written_rows_->next_after(row);
          right = instance_line_is_right(row, text);
        }
        if (!right) {
          wrong[chunk] = line;
          return;
        }
        at = feed + 1;
      }
    });
    if (const uint64_t line = *std::min_element(wrong.begin(), wrong.end()); line != kNoLine) {
      return mismatch_at_line(line);
    }
    trailer_.append(lines.substr(*std::min_element(trailer_from.begin(), trailer_from.end())));
    first_line = first_of_chunk[chunks];
    return {};
  }

  // The output a piece at a time, in whole lines of some megabytes.
  Status read_output(const std::function<bool(std::string& piece)>& next_piece) {
    // A chunk small enough to stay in the cache from its reading to its
    // check: a larger one, read on one thread, is fetched from memory again.
    const size_t chunk_bytes = kChunkBytes;
    std::string chunk;
    uint64_t line = 0;
    bool more = true;
    while (more) {
      // Pieces are appended where the chunk ends: no copy of them is made.
      do more = next_piece(chunk);
      while (more && chunk.size() < chunk_bytes);
      const size_t last_feed = chunk.rfind('\n');
      if (last_feed == std::string::npos) continue;
      if (Status checked = check_lines(std::string_view(chunk.data(), last_feed + 1), line); !checked.ok()) {
        return checked;
      }
      chunk.erase(0, last_feed + 1);
    }
    const uint64_t before_trailer = header_lines_.size() + written_rows_->size();
    // A last line with no line feed, or lines missing.
    if (!chunk.empty() || line < before_trailer) return mismatch_at_line(line);
    if (const size_t wrong = matching_->first_difference(table_.trailer, trailer_); wrong != std::string::npos) {
      return mismatch_at_line(before_trailer + bytes::count_byte(std::string_view(trailer_).substr(0, wrong), '\n'));
    }
    return {};
  }

  const std::vector<std::string_view>& header_lines_;
  const EntityTable& table_;
  std::span<const uint32_t> kept_rows_;
  unsigned threads_;
  const BodyMatching* matching_ = nullptr;
  const WrittenRows* written_rows_ = nullptr;  // the row of each instance line of the output
  std::string trailer_;                        // the output's lines after the instances
};

}  // namespace

Status check_conversion(std::string input, std::span<const uint32_t> kept_rows,
                        const std::function<bool(std::string& piece)>& next_piece, unsigned threads) {
  threads = input.size() < thread_thresholds::kConversionBytes ? 1 : std::max(1u, threads);
  SectionedFile file = split_sections(std::move(input), threads);
  // The conversion has told its messages already. Its names are read as
  // written: the check holds the output to the input's own text, not to
  // what the conversion's coding makes of it (its peak is at the start of
  // parsing, before the bodies are closed up, so this costs it nothing).
  Result<EntityTable> table = parse_entities(
      file, [](std::string_view) {}, threads, NameCoding::kNone);
  if (!table.ok()) return table.error();
  return check_rows(file.header_lines, table.value(), kept_rows, next_piece, threads);
}

Status check_rows(const std::vector<std::string_view>& header_lines, const EntityTable& table,
                  std::span<const uint32_t> kept_rows, const std::function<bool(std::string& piece)>& next_piece,
                  unsigned threads) {
  return ConversionCheck(header_lines, table, kept_rows, std::max(1u, threads)).run(next_piece);
}

}  // namespace p21dedup::checking
