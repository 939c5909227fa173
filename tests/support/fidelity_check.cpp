// Converts each file named, in memory, and checks what a user must get
// back: every string of the input (line breaks aside) still in the output,
// the same sections when they are cut into chunks on several threads, the
// same output when the merge runs on several threads, output that the
// check passes with what the merge says it did, and no reference, in the
// data section or after it, to an instance that the input defined and the
// output dropped. Prints one line for each file that fails and a
// closing count; exits 1 when any failed.
//
//   fidelity_check FILE...
//   find DIR -name '*.step' -print0 | xargs -0 fidelity_check
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "exchange_file/exchange_file.h"
#include "exchange_file/sectioning_seams.h"
#include "merge/merge_duplicates.h"
#include "platform/text_file.h"
#include "support/checked_output.h"
#include "support/merged_in_chunks.h"
#include "support/reference_integrity.h"
#include "support/string_literals.h"

namespace {

using namespace p21dedup;

// Empty when the file came through whole; otherwise what went wrong.
std::string check(const std::string& path) {
  // Read as in place, where bytes that are not UTF-8 pass through.
  Result<FileText> read = read_file_in_place(path, InPlaceReading{});
  if (!read.ok()) return "cannot be read: " + read.error().description;
  const std::string input = std::move(read.value().text);
  SectionedFile file = split_sections(input);
  // In chunks on several threads, cut every few kilobytes: the same sections.
  const SectionedFile chunks = split_sections(input, 4, 4096);
  if (chunks.header_lines != file.header_lines || chunks.entity_statements != file.entity_statements ||
      chunks.trailer_lines != file.trailer_lines) {
    return "sectioned differently in chunks";
  }
  // Every line the general way: the same sections as with whole statements
  // taken at one look.
  const SectionedFile general = split_sections(input, 1, kSectioningChunkBytes, LineReading::general);
  if (general.header_lines != file.header_lines || general.entity_statements != file.entity_statements ||
      general.trailer_lines != file.trailer_lines) {
    return "sectioned differently the general way";
  }
  Result<EntityTable> parsed = parse_entities(file, [](std::string_view) {});
  if (!parsed.ok()) return "an instance name cannot be read";
  EntityTable* table = &parsed.value();
  std::unordered_set<int64_t> defined_before;
  for (size_t r = 0; r < table->ids.size(); ++r) {
    if (!table->removed[r]) defined_before.insert(table->ids[r]);
  }
  KeptRows kept_rows;
  merge_duplicates(*table, 1, &kept_rows);
  std::unordered_set<int64_t> defined_after;
  for (size_t r = 0; r < table->ids.size(); ++r) {
    if (!table->removed[r]) defined_after.insert(table->ids[r]);
  }
  const std::string output = render_output(file, *table).whole();
  // Chunks of a few rows, so that small files are cut as large ones are.
  if (testing::converted_in_chunks(input, 4, 64) != output) return "merged differently on several threads";
  const std::string check_failure = testing::output_check_failure(input, kept_rows, output);
  if (!check_failure.empty()) return "the check of the output failed: " + check_failure;
  if (!testing::sections_cut_outside_strings(input)) return "a DATA; or ENDSEC; line lies inside a string";
  const std::vector<std::string> missing = testing::missing_strings(input, output);
  if (!missing.empty()) return "string lost: " + missing.front().substr(0, 200);
  const std::vector<std::string> dangling = testing::dangling_references(input, output);
  if (!dangling.empty()) return "dangling reference: " + dangling.front();
  for (const int64_t value : testing::reference_values(table->trailer)) {
    if (defined_before.count(value) && !defined_after.count(value)) {
      return "dangling reference after the data section: #" + std::to_string(value);
    }
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  int passed = 0, failed = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string problem = check(argv[i]);
    if (problem.empty()) {
      ++passed;
    } else {
      ++failed;
      std::fprintf(stderr, "%s: %s\n", argv[i], problem.c_str());
    }
  }
  std::fprintf(stderr, "fidelity: %d passed, %d failed\n", passed, failed);
  return failed == 0 && passed > 0 ? 0 : 1;
}
