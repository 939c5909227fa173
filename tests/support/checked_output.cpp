/*
 * Lets tests run the library's output check: the kept rows are copied into a Certificate, which
 * verify_conversion uses to judge output against input under default options.
 */
#include "support/checked_output.h"

#include <vector>

#include "p21dedup/p21dedup.h"

namespace p21dedup::testing {

std::string output_check_failure(const std::string& input, std::span<const uint32_t> kept_rows,
                                 const std::string& output) {
  const Certificate certificate(std::vector<uint32_t>(kept_rows.begin(), kept_rows.end()));
  const Status checked = verify_conversion(input, certificate, output, ConvertOptions{});
  return checked.ok() ? "" : checked.error().description;
}

}  // namespace p21dedup::testing
