#include "support/checked_output.h"

#include "check/conversion_check.h"

namespace p21dedup::testing {

std::string output_check_failure(const std::string& input, std::span<const uint32_t> kept_rows,
                                 const std::string& output) {
  bool given = false;
  const Status checked = checking::check_conversion(
      input, kept_rows,
      [&](std::string& piece) {
        if (given) return false;
        piece.append(output);
        return given = true;
      },
      1);
  return checked.ok() ? "" : checked.error().description;
}

}  // namespace p21dedup::testing
