#include "support/merged_in_chunks.h"

#include "exchange_file/exchange_file.h"
#include "merge/merge_duplicates.h"
#include "merge/merge_seams.h"

namespace p21dedup::testing {

std::optional<std::string> converted_in_chunks(const std::string& input, unsigned threads, size_t rows_per_chunk) {
  // A reading of its own: merging rewrites bodies in the text they stand in.
  SectionedFile file = split_sections(input);
  Result<EntityTable> parsed = parse_entities(file, [](std::string_view) {});
  if (!parsed.ok()) return std::nullopt;
  merge_duplicates_with_hash_bits(parsed.value(), 64, threads, rows_per_chunk);
  return render_output(file, parsed.value()).whole();
}

}  // namespace p21dedup::testing
