// Times the shipped merge against the literal scan it must agree with (the
// one the tests keep as their model) on one file, and checks that the two
// leave the same live rows:
//   merge_comparison FILE
#include <chrono>
#include <cstdio>
#include <string>
#include <variant>

#include "exchange_file/exchange_file.h"
#include "exchange_file/name_codes.h"
#include "merge/literal_merge.h"
#include "merge/merge_duplicates.h"
#include "platform/text_file.h"

int main(int argc, char** argv) {
  using namespace p21dedup;
  if (argc != 2) {
    std::fprintf(stderr, "usage: merge_comparison FILE\n");
    return 2;
  }
  Result<std::string> content = read_file_bytes(argv[1]);
  if (!content.ok()) {
    std::fprintf(stderr, "%s\n", content.error().description.c_str());
    return 1;
  }
  SectionedFile file = split_sections(std::move(content.value()));
  Result<EntityTable> parsed = parse_entities(file, [](std::string_view) {});
  if (!parsed.ok()) return 1;
  EntityTable* table = &parsed.value();

  testing::LiteralTable literal;
  literal.ids = table->ids;
  // The literal merge reads the texts, as the output writes them.
  for (const std::string_view body : table->bodies) literal.bodies.push_back(decoded_body(body));

  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  merge_duplicates(*table);
  const auto t1 = Clock::now();
  testing::literal_merge(literal);
  const auto t2 = Clock::now();

  size_t live = 0, differing = 0;
  for (size_t r = 0; r < table->ids.size(); ++r) {
    // The literal scan marks a merged row by its id, -1; the merge keeps the
    // id and sets the row's removed flag.
    const bool literal_removed = literal.ids[r] == -1;
    if (static_cast<bool>(table->removed[r]) != literal_removed) ++differing;
    if (table->removed[r] || literal_removed) continue;
    ++live;
    if (decoded_body(table->bodies[r]) != literal.bodies[r]) ++differing;
  }
  const auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
  std::printf("%zu instances, %zu left after merging\n", table->ids.size(), live);
  std::printf("shipped merge  %10.1f ms\nliteral scan   %10.1f ms\n", ms(t0, t1), ms(t1, t2));
  std::printf("rows that differ: %zu\n", differing);
  return differing == 0 ? 0 : 1;
}
