// The check of a conversion's output against its input, with what the merge
// says it did (for each row, the row kept for it). It reads the input
// itself, with the same sectioning and normalising as the conversion but
// nothing of the merge, and holds the output only a piece at a time.
#ifndef P21DEDUP_CHECK_CONVERSION_CHECK_H
#define P21DEDUP_CHECK_CONVERSION_CHECK_H

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "exchange_file/exchange_file.h"
#include "p21dedup/result.h"

namespace p21dedup::checking {

// next_piece(text) appends the next piece of the output to `text` (which
// may hold earlier pieces), false once there is none. Fails with
// ErrorCode::kOutputMismatch, naming the first instance (or line) found
// wrong. Runs on up to `threads` threads.
Status check_conversion(std::string input, std::span<const uint32_t> kept_rows,
                        const std::function<bool(std::string& piece)>& next_piece, unsigned threads);

// The same for an input read already: its header lines and its entity
// table as parsing with the names as written (NameCoding::kNone) gave
// them, before any merge.
Status check_rows(const std::vector<std::string_view>& header_lines, const EntityTable& table,
                  std::span<const uint32_t> kept_rows, const std::function<bool(std::string& piece)>& next_piece,
                  unsigned threads);

}  // namespace p21dedup::checking

#endif
