// The C interface's call on a file: read, shrunk under the caller's policy,
// and written back through the library's safe replacement, never directly,
// so that any failure leaves the file at the output path as it was.
#include <optional>
#include <string>

#include "api/c_result.h"
#include "api/shrunk_summary.h"
#include "platform/file_replacement.h"
#include "platform/read_back.h"
#include "platform/text_file.h"

namespace p21dedup {
namespace {

constexpr size_t kPiece = size_t{4} << 20;

Error failed(std::string_view doing, const Error& error) {
  return Error{std::string(doing) + error.description, error.code};
}

Result<ShrunkBytes> shrink_path(const std::string& input, const std::string& output, bool in_place,
                                const ShrinkOptions& options, const MessageSink& messages) {
  const ShrinkOptions policy = for_output(options, in_place, output);
  Result<std::string> bytes = read_file_bytes(input, policy.threads);
  if (!bytes.ok()) return failed("error reading file: ", bytes.error());
  Result<ShrunkFile> converted = shrink_file(std::move(bytes.value()), policy, messages);
  if (!converted.ok()) return converted.error();
  ShrunkFile& shrunk = converted.value();
  if (!(in_place && shrunk.unchanged())) {
    // The input is read again for the check: the text given, not a copy
    // that the conversion might share a fault with.
    const auto check = [&](const FileReplacement& written) -> Status {
      if (!shrunk.status().ok() || !policy.verify) return shrunk.status();
      ReadBack back(written, false);
      return shrunk.verify([&] { return read_file_bytes(input, policy.threads); },
                           [&](std::string& piece) { return back.next(piece); }, [&] { return back.status(); });
    };
    const Status written = write_checked_text_file(
        output, [&](std::string& piece) { return shrunk.append_next(piece, kPiece); }, std::nullopt, check,
        DirectWrite::kRefused);
    if (!written.ok()) return failed("error writing file: ", written.error());
  }
  return summary_of(shrunk);
}

}  // namespace
}  // namespace p21dedup

extern "C" p21dedup_result* p21dedup_shrink_path(const char* input_path, const char* output_path,
                                                 const p21dedup_options* options) {
  try {
    const std::string input = input_path ? input_path : "";
    const bool in_place = output_path == nullptr || input == output_path;
    const std::string output = in_place ? input : output_path;
    return p21dedup::make_result([&](const p21dedup::MessageSink& messages) {
      return p21dedup::shrink_path(input, output, in_place, p21dedup::shrink_policy(options), messages);
    });
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
