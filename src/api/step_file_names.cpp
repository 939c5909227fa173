/*
 * Matches a name against the endings listed in step_file_names.def, expanded into one table that
 * both functions read, so an ending added there reaches the list and the test alike.
 */
#include "p21dedup/step_file_names.h"

#include <algorithm>
#include <iterator>

#include "platform/file_names.h"

namespace p21dedup {
namespace {

constexpr std::string_view kEndings[] = {
#define P21DEDUP_STEP_FILE_ENDING(ending) ending,
#include "api/step_file_names.def"
#undef P21DEDUP_STEP_FILE_ENDING
};

}  // namespace

std::span<const std::string_view> step_file_endings() { return kEndings; }

bool is_step_file_name(std::string_view name) {
  return std::any_of(std::begin(kEndings), std::end(kEndings),
                     [&](std::string_view ending) { return ends_with_any_case(name, ending); });
}

}  // namespace p21dedup
