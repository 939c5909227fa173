// The tool with a fault put into its write path on purpose, for the tests
// that show what --verify catches: P21DEDUP_WRITE_FAULT=damage:N flips a bit
// of the byte at offset N of every new file, cut:N leaves out every byte
// from offset N on. Everything else is the tool itself.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/file_replacement_seams.h"

int tool_main(int argc, char** argv);  // the tool's own main, renamed for this build

namespace {

enum class Fault { kNone, kDamage, kCut };
Fault fault = Fault::kNone;
uint64_t fault_offset = 0;

void apply_fault(uint64_t offset, std::string& bytes) {
  if (fault_offset < offset || fault_offset - offset >= bytes.size()) return;
  const size_t at = static_cast<size_t>(fault_offset - offset);
  if (fault == Fault::kDamage) bytes[at] = static_cast<char>(bytes[at] ^ 0x04);
  if (fault == Fault::kCut) bytes.resize(at);
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* setting = std::getenv("P21DEDUP_WRITE_FAULT")) {
    const std::string text = setting;
    const size_t colon = text.find(':');
    if (colon != std::string::npos) {
      fault = text.substr(0, colon) == "damage" ? Fault::kDamage
              : text.substr(0, colon) == "cut"  ? Fault::kCut
                                                : Fault::kNone;
      fault_offset = std::strtoull(text.c_str() + colon + 1, nullptr, 10);
      p21dedup::set_write_filter(apply_fault);
    }
  }
  return tool_main(argc, argv);
}
