// Fuzzes the whole conversion in memory: sectioning, parsing, merging and
// rendering, of any bytes (UTF-8 or not, as in place). Beyond what the
// sanitizers catch, every input must give
//  - the same output when the merge runs on three threads;
//  - output that the check passes, with what the merge says it did;
//  - output made of the header lines, then one "#id=body" line for each
//    surviving instance, in input order, then the non-empty trailer lines;
//  - no reference (outside strings and comments) to an instance that the
//    input defined and the output no longer does;
//  - every string of the input, line breaks aside, in the output (where no
//    statement was dropped for want of an "=", no instance is named #-1,
//    no carriage return stands outside a line end, and the section lines
//    lie outside strings).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

#include "exchange_file/exchange_file.h"
#include "exchange_file/lexical_scan.h"
#include "exchange_file/sectioning_seams.h"
#include "merge/merge_duplicates.h"
#include "support/checked_output.h"
#include "support/merged_in_chunks.h"
#include "support/reference_integrity.h"
#include "support/string_literals.h"
#include "support/table_texts.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "invariant broken: %s %s\n", what, detail.substr(0, 300).c_str());
  std::abort();
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t from = 0;
  while (from < text.size()) {
    const size_t end = text.find('\n', from);
    if (end == std::string_view::npos) fail("output does not end with a line feed");
    lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace p21dedup;
  const std::string input(reinterpret_cast<const char*>(data), size);
  // Any bytes: in place, text that is not UTF-8 is converted as it is.

  SectionedFile file = split_sections(input);
  {
    // In chunks, cut wherever a statement may start: the same sections.
    const SectionedFile chunks = split_sections(input, 3, 7);
    if (chunks.header_lines != file.header_lines || chunks.entity_statements != file.entity_statements ||
        chunks.trailer_lines != file.trailer_lines) {
      fail("sections in chunks");
    }
    // Every line the general way: the same sections as with whole
    // statements taken at one look.
    const SectionedFile general = split_sections(input, 1, kSectioningChunkBytes, LineReading::general);
    if (general.header_lines != file.header_lines || general.entity_statements != file.entity_statements ||
        general.trailer_lines != file.trailer_lines) {
      fail("sections the general way");
    }
  }
  bool statement_dropped = false;
  for (const std::string_view statement : file.entity_statements) {
    if (find_outside(statement, '=') == std::string_view::npos) statement_dropped = true;
  }
  Result<EntityTable> parsed = parse_entities(file, [](std::string_view) {});
  if (!parsed.ok()) return 0;  // an invalid name: the run stops and writes nothing
  EntityTable* table = &parsed.value();
  const std::vector<int32_t> ids_before = table->ids;
  const std::vector<uint8_t> removed_before = table->removed;
  KeptRows kept_rows;
  merge_duplicates(*table, 1, &kept_rows);
  const std::string output = render_output(file, *table).whole();
  if (::p21dedup::testing::converted_in_chunks(input, 3, 1) != output) fail("merge on three threads");
  // The output holds to what the merge says it did.
  const std::string check_failure = ::p21dedup::testing::output_check_failure(input, kept_rows, output);
  if (!check_failure.empty()) fail("the check of the output", check_failure);

  // The three blocks, in order.
  const std::vector<std::string_view> lines = lines_of(output);
  std::vector<std::string_view> trailer;
  for (const std::string_view line : file.trailer_lines) {
    if (!line.empty()) trailer.push_back(line);
  }
  const std::vector<std::string_view> trailer_now = lines_of(table->trailer);
  if (trailer_now.size() != trailer.size()) fail("trailer lines");
  std::vector<size_t> live_rows;
  for (size_t r = 0; r < table->ids.size(); ++r) {
    if (!table->removed[r]) live_rows.push_back(r);
  }
  if (lines.size() != file.header_lines.size() + live_rows.size() + trailer.size()) fail("line count");
  for (size_t i = 0; i < file.header_lines.size(); ++i) {
    if (lines[i] != file.header_lines[i]) fail("header line", std::string(lines[i]));
  }
  for (size_t k = 0; k < live_rows.size(); ++k) {
    const size_t row = live_rows[k];
    const std::string_view line = lines[file.header_lines.size() + k];
    const std::string prefix = "#" + std::to_string(table->ids[row]) + "=";
    if (line.substr(0, prefix.size()) != prefix) fail("instance line", std::string(line));
    if (table->ids[row] != ids_before[row]) fail("a surviving instance changed its id");
  }
  for (size_t i = 0; i < trailer.size(); ++i) {
    if (lines[lines.size() - trailer.size() + i] != trailer_now[i]) fail("trailer line", std::string(trailer[i]));
  }

  // No reference lost.
  std::unordered_set<int64_t> defined_before, defined_after;
  for (size_t r = 0; r < ids_before.size(); ++r) {
    if (!removed_before[r]) defined_before.insert(ids_before[r]);
  }
  for (const size_t row : live_rows) defined_after.insert(table->ids[row]);
  for (const size_t row : live_rows) {
    for (const int64_t value : ::p21dedup::testing::reference_values(::p21dedup::testing::body_text_of(*table, row))) {
      if (defined_before.count(value) && !defined_after.count(value)) {
        fail("dangling reference",
             "#" + std::to_string(value) + " in " + ::p21dedup::testing::body_text_of(*table, row));
      }
    }
  }
  // The trailer is read as one text, as merging reads it: a string opened
  // on one of its lines runs on into the next.
  for (const int64_t value : ::p21dedup::testing::reference_values(table->trailer)) {
    if (defined_before.count(value) && !defined_after.count(value)) {
      fail("dangling reference after the data section", "#" + std::to_string(value));
    }
  }

  // No string lost or changed.
  // An instance named #-1 is never written, by definition.
  const bool minus_one = std::count(ids_before.begin(), ids_before.end(), kRemovedName) > 0;
  if (!statement_dropped && !minus_one && !::p21dedup::testing::has_lone_carriage_return(input) &&
      ::p21dedup::testing::sections_cut_outside_strings(input)) {
    const std::vector<std::string> missing = ::p21dedup::testing::missing_strings(input, output);
    if (!missing.empty()) fail("string lost", missing.front());
  }
  return 0;
}
