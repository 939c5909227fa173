/*
 * Finds references that a conversion left pointing at nothing, and duplicates it left behind. Both
 * texts go through the tool's own sectioning and parsing to become id and body pairs, while
 * references are picked out of the bodies by a separate hand-written scan. The integrity check
 * compares the ids defined before and after; the duplicate check compares body texts alone.
 */
#include "support/reference_integrity.h"

#include <cstdint>
#include <cstdio>
#include <set>
#include <string_view>
#include <unordered_set>

#include "exchange_file/exchange_file.h"
#include "support/table_texts.h"

namespace p21dedup::testing {
namespace {

struct Instance {
  int32_t id;
  std::string body;
};

// Reads the instances with the tool's own sectioning and parsing, which
// have tests of their own; messages go nowhere.
std::vector<Instance> instances(const std::string& text) {
  SectionedFile file = split_sections(text);
  std::vector<Instance> found;
  const Result<EntityTable> parsed = parse_entities(file, [](std::string_view) {});
  // Text with an unreadable instance name yields no instances, so it counts as 0.
  if (!parsed.ok()) return found;
  const EntityTable* table = &parsed.value();
  for (size_t r = 0; r < table->ids.size(); ++r) {
    if (!table->removed[r]) found.push_back({table->ids[r], body_text_of(*table, r)});
  }
  return found;
}

// A substring match anywhere in the body, so PRODUCT_DEFINITION_SHAPE counts too.
bool never_merged(const std::string& body) {
  return body.find("PRODUCT_DEFINITION") != std::string::npos || body.find("SHAPE_REPRESENTATION") != std::string::npos;
}

}  // namespace

std::vector<int64_t> reference_values(std::string_view body) {
  std::vector<int64_t> values;
  const size_t n = body.size();
  size_t i = 0;
  while (i < n) {
    // A doubled apostrophe is stepped over as a pair, so 'it''s #5' is one string and gives no
    // reference.
    if (body[i] == '\'') {
      ++i;
      while (i < n && !(body[i] == '\'' && (i + 1 >= n || body[i + 1] != '\''))) i += body[i] == '\'' ? 2 : 1;
      ++i;
      continue;
    }
    if (body.compare(i, 2, "/*") == 0) {
      const size_t close = body.find("*/", i + 2);
      i = close == std::string::npos ? n : close + 2;
      continue;
    }
    if (body[i] != '#') {
      ++i;
      continue;
    }
    size_t k = i + 1;
    const bool negative = k < n && body[k] == '-';
    if (negative) ++k;
    const size_t digits = k;
    int64_t value = 0;
    while (k < n && body[k] >= '0' && body[k] <= '9') {
      // Growth stops once the value reaches 2^40: no overflow however many digits follow, and
      // still too large for the 32-bit test below.
      if (value < (int64_t{1} << 40)) value = value * 10 + (body[k] - '0');
      ++k;
    }
    size_t after = k;
    while (after < n && (body[after] == ' ' || body[after] == '\t')) ++after;
    if (negative) value = -value;
    if (k > digits && !(after < n && body[after] == '=') && value >= INT32_MIN && value <= INT32_MAX) {
      values.push_back(value);
    }
    // Without digits only the "#" is passed, so in "#-#5" the second "#" is still read.
    i = k > digits ? k : i + 1;
  }
  return values;
}

std::vector<std::string> dangling_references(const std::string& input, const std::string& output) {
  std::unordered_set<int64_t> defined_before, defined_after;
  for (const Instance& instance : instances(input)) defined_before.insert(instance.id);
  const std::vector<Instance> after = instances(output);
  // All ids are gathered before any body is scanned, as a reference may point forward.
  for (const Instance& instance : after) defined_after.insert(instance.id);
  std::vector<std::string> dangling;
  for (const Instance& instance : after) {
    for (const int64_t value : reference_values(instance.body)) {
      // A reference already undefined in the input is not reported.
      if (!defined_after.count(value) && defined_before.count(value)) {
        dangling.push_back("#" + std::to_string(value) + " in #" + std::to_string(instance.id) + "=" +
                           instance.body.substr(0, 200));
      }
    }
  }
  return dangling;
}

size_t instance_count(const std::string& text) { return instances(text).size(); }

bool has_duplicate_instances(const std::string& text) {
  std::set<std::string> seen;
  for (const Instance& instance : instances(text)) {
    if (never_merged(instance.body)) continue;
    if (!seen.insert(instance.body).second) return true;
  }
  return false;
}

}  // namespace p21dedup::testing
