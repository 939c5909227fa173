// The WebAssembly module's exports: the C interface (p21dedup_c.h) as it
// is, and the few things JavaScript reads more easily this way (counts as
// numbers, options as arguments) or needs only here (the warm-up, the
// stages, the heap's top).
#include <emscripten/emscripten.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "p21dedup/p21dedup_c.h"
#include "p21dedup/shrink.h"

// Tells the host that a stage begins (1 merging, 2 checking), so that the
// page's progress follows the work; a host without Module.onStage hears
// nothing. Called between stages only: it costs nothing within them.
EM_JS(void, report_stage, (int stage), {
  if (Module["onStage"]) Module["onStage"](stage);
});

namespace {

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

p21dedup_options options_of(int verify, int plain) {
  p21dedup_options options;
  p21dedup_options_init(&options);
  options.verify = verify;
  options.on_stage = [](int stage, void*) { report_stage(stage); };
  if (plain) options.compression = P21DEDUP_COMPRESS_NONE;
  return options;
}

}  // namespace

extern "C" {

// Shrinks an input made by p21dedup_input_new, with --verify's check when
// `verify`, and with a plain output when `plain` (a caller that compresses
// with streams of its own).
EMSCRIPTEN_KEEPALIVE p21dedup_result* p21dedup_shrink_with(p21dedup_input* input, int verify, int plain) {
  const p21dedup_options options = options_of(verify, plain);
  return p21dedup_shrink_input(input, &options);
}

// The gzip level the output of bytes that begin so is made at, 0 for a
// plain one: the library's rule, for a caller that deflates itself; -1
// for a ZIP archive, which the library reads and writes itself.
EMSCRIPTEN_KEEPALIVE int p21dedup_output_level(const char* start, size_t size) {
  const std::string_view head(start, size);
  if (p21dedup::is_archive(head)) return -1;
  return p21dedup::output_gzip_level(head, {}).value_or(0);
}

// 0: input bytes, 1: output bytes, 2: input instances, 3: output
// instances, 4: the bytes given; as numbers JavaScript reads.
EMSCRIPTEN_KEEPALIVE double p21dedup_count(const p21dedup_result* result, int which) {
  switch (which) {
    case 0: return static_cast<double>(p21dedup_input_bytes(result));
    case 1: return static_cast<double>(p21dedup_output_bytes(result));
    case 2: return static_cast<double>(p21dedup_input_instances(result));
    case 3: return static_cast<double>(p21dedup_output_instances(result));
    case 4: return static_cast<double>(p21dedup_stored_input_bytes(result));
  }
  return 0;
}

// V8 runs WebAssembly first in code it makes quickly, and moves a function
// to its optimised code once it has run a while; a call already running
// stays in the quick code to its end. A file's long loops each run inside
// one call, so the first large file would run them so throughout (a fifth
// slower): a small model shrunk, and checked, beforehand moves them on.
// 1 when it shrank as it should; 0, and nothing else, when it could not.
EMSCRIPTEN_KEEPALIVE int p21dedup_warm_up() {
  const std::string model = warm_up_model();
  const p21dedup_options options = options_of(1, 1);
  p21dedup_result* result = p21dedup_shrink(model.data(), model.size(), &options);
  if (!result) return 0;
  const int ok = p21dedup_error_code(result) == P21DEDUP_OK && p21dedup_verified(result) &&
                 p21dedup_output_instances(result) < p21dedup_input_instances(result);
  p21dedup_free(result);
  return ok;
}

// The top of the heap: the C library never gives memory back below it, so
// after a run it is that run's peak (the page's memory limit is measured
// with it: bench/page_memory.mjs).
EMSCRIPTEN_KEEPALIVE double p21dedup_heap_top() { return static_cast<double>(reinterpret_cast<uintptr_t>(sbrk(0))); }

}  // extern "C"
