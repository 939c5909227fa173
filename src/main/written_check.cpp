#include "main/written_check.h"

#include <utility>

#include "platform/read_back.h"

namespace p21dedup {

Status check_written_file(ConvertedFile& converted, const FileReplacement& written, bool compressed,
                          const std::function<Result<std::string>()>& input, unsigned threads) {
  const Certificate certificate = converted.take_certificate();
  { const ConvertedFile done = std::move(converted); }
  Result<std::string> text = input();
  if (!text.ok()) return text.error();
  ReadBack back(written, compressed);
  ConvertOptions options;
  options.threads = threads;
  const Status checked = verify_conversion(
      std::move(text.value()), certificate, [&](std::string& piece) { return back.next(piece); }, options);
  // A file that cannot be read back fails as that, not as a mismatch.
  return back.status().ok() ? checked : back.status();
}

}  // namespace p21dedup
