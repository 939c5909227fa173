// The library as the WebAssembly module offers it to JavaScript (the page's
// worker, the Node package's shrink()): plain C functions over a result
// that JavaScript reads and then frees.
#include <emscripten/emscripten.h>

#include <cstdlib>
#include <string>

#include "p21dedup/p21dedup.h"

namespace {

struct ShrinkResult {
  bool ok = false;
  std::string output;
  std::string messages;  // the conversion's own, each ended by a line feed
  std::string error;     // the description of a failure
  int error_code = 0;    // its p21dedup::ErrorCode
  p21dedup::ConvertCounts counts;
  bool verified = false;
};

void fail(ShrinkResult& result, const p21dedup::Error& error) {
  result.ok = false;
  result.error = error.description;
  result.error_code = static_cast<int>(error.code);
}

}  // namespace

extern "C" {

// Shrinks the `size` bytes at `input` (made with malloc; taken over and
// freed here). Bytes that are not UTF-8 pass through, as in place. With
// `verify`, the output is checked against a copy of the input.
EMSCRIPTEN_KEEPALIVE ShrinkResult* p21dedup_shrink(char* input, size_t size, int verify) {
  auto* result = new ShrinkResult;
  std::string text(input, size);
  std::free(input);
  if (!p21dedup::is_exchange_file(text)) {
    fail(*result, p21dedup::Error{"not an ISO 10303-21 file; left as it is"});
    return result;
  }
  p21dedup::ConvertOptions options;
  options.accept_invalid_utf8 = true;
  options.verify = verify != 0;
  std::string original;
  if (options.verify) original = text;
  p21dedup::Result<p21dedup::ConvertedFile> converted =
      p21dedup::convert(std::move(text), options, [&](std::string_view message) { result->messages.append(message); });
  if (!converted.ok()) {
    fail(*result, converted.error());
    return result;
  }
  result->counts = converted.value().counts();
  result->output = converted.value().whole();
  if (options.verify) {
    const p21dedup::Certificate certificate = converted.value().take_certificate();
    const p21dedup::Status checked =
        p21dedup::verify_conversion(std::move(original), certificate, result->output, options);
    if (!checked.ok()) {
      fail(*result, checked.error());
      return result;
    }
    result->verified = true;
  }
  result->ok = true;
  return result;
}

EMSCRIPTEN_KEEPALIVE int p21dedup_ok(const ShrinkResult* result) { return result->ok ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE const char* p21dedup_output(const ShrinkResult* result) { return result->output.data(); }
EMSCRIPTEN_KEEPALIVE size_t p21dedup_output_size(const ShrinkResult* result) { return result->output.size(); }
EMSCRIPTEN_KEEPALIVE const char* p21dedup_messages(const ShrinkResult* result) { return result->messages.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* p21dedup_error(const ShrinkResult* result) { return result->error.c_str(); }
EMSCRIPTEN_KEEPALIVE int p21dedup_error_code(const ShrinkResult* result) { return result->error_code; }
EMSCRIPTEN_KEEPALIVE int p21dedup_verified(const ShrinkResult* result) { return result->verified ? 1 : 0; }
// 0: input bytes, 1: output bytes, 2: input instances, 3: output instances.
EMSCRIPTEN_KEEPALIVE double p21dedup_count(const ShrinkResult* result, int which) {
  const p21dedup::ConvertCounts& c = result->counts;
  const uint64_t counts[] = {c.input_bytes, c.output_bytes, c.input_instances, c.output_instances};
  return which >= 0 && which < 4 ? static_cast<double>(counts[which]) : 0;
}
EMSCRIPTEN_KEEPALIVE void p21dedup_free(ShrinkResult* result) { delete result; }

}  // extern "C"
