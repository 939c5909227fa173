// The library as the WebAssembly module offers it to JavaScript (the page's
// worker, the Node package's shrink()): plain C functions over a result
// that JavaScript reads and then frees.
#include <emscripten/emscripten.h>

#include <unistd.h>

#include <memory>
#include <new>
#include <string>

#include "p21dedup/p21dedup.h"

// Tells the host that a stage begins (1 merging, 2 checking), so that the
// page's progress follows the work; a host without Module.onStage hears
// nothing. Called between stages only: it costs nothing within them.
EM_JS(void, report_stage, (int stage), {
  if (Module["onStage"]) Module["onStage"](stage);
});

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

// Bytes that are not UTF-8 pass through, as in place. With `verify`, the
// output is checked against a copy of the input.
ShrinkResult* shrink(std::string text, bool verify) {
  auto* result = new ShrinkResult;
  if (!p21dedup::is_exchange_file(text)) {
    fail(*result, p21dedup::Error{"not an ISO 10303-21 file; left as it is"});
    return result;
  }
  p21dedup::ConvertOptions options;
  options.accept_invalid_utf8 = true;
  options.verify = verify;
  std::string original;
  if (options.verify) original = text;
  report_stage(1);
  p21dedup::Result<p21dedup::ConvertedFile> converted =
      p21dedup::convert(std::move(text), options, [&](std::string_view message) { result->messages.append(message); });
  if (!converted.ok()) {
    fail(*result, converted.error());
    return result;
  }
  result->counts = converted.value().counts();
  result->output = converted.value().whole();
  if (options.verify) {
    report_stage(2);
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

// A made-up model with what real ones have most: points, directions and
// placements that name them, many of them identical.
std::string warm_up_model() {
  std::string text =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
      "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n";
  int id = 1;
  for (int i = 0; i < 20000; ++i) {
    const std::string point = std::to_string(id++), direction = std::to_string(id++);
    text +=
        "#" + point + "=CARTESIAN_POINT('',(" + std::to_string(i % 97) + ".," + std::to_string(i % 89) + ".,0.));\n";
    text += "#" + direction + "=DIRECTION('',(0.,0.," + std::to_string(i % 3) + ".));\n";
    text +=
        "#" + std::to_string(id++) + "=AXIS2_PLACEMENT_3D('',#" + point + ",#" + direction + ",#" + direction + ");\n";
  }
  return text + "ENDSEC;\nEND-ISO-10303-21;\n";
}

}  // namespace

extern "C" {

// Room for an input of `size` bytes, which JavaScript fills at
// p21dedup_input_data(); nullptr when there is no room. The input is then
// shrunk where it stands, with no copy of it.
EMSCRIPTEN_KEEPALIVE std::string* p21dedup_input(size_t size) {
  try {
    return new std::string(size, '\0');
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
EMSCRIPTEN_KEEPALIVE char* p21dedup_input_data(std::string* input) { return input->data(); }

// Shrinks the input made by p21dedup_input(), which it takes over.
EMSCRIPTEN_KEEPALIVE ShrinkResult* p21dedup_shrink(std::string* input, int verify) {
  std::string text = std::move(*input);
  delete input;
  return shrink(std::move(text), verify != 0);
}

// V8 runs WebAssembly first in code it makes quickly, and moves a function
// to its optimised code once it has run a while; a call already running
// stays in the quick code to its end. A file's long loops each run inside
// one call, so the first large file would run them so throughout (a fifth
// slower): a small model shrunk, and checked, beforehand moves them on.
// 1 when it shrank as it should; 0, and nothing else, when it could not.
EMSCRIPTEN_KEEPALIVE int p21dedup_warm_up() {
  try {
    const std::unique_ptr<ShrinkResult> result(shrink(warm_up_model(), true));
    return result->ok && result->verified && result->counts.output_instances < result->counts.input_instances ? 1 : 0;
  } catch (...) {
    return 0;
  }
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

// The top of the heap: the C library never gives memory back below it, so
// after a run it is that run's peak (the page's memory limit is measured
// with it: bench/page_memory.mjs).
EMSCRIPTEN_KEEPALIVE double p21dedup_heap_top() { return static_cast<double>(reinterpret_cast<uintptr_t>(sbrk(0))); }

}  // extern "C"
