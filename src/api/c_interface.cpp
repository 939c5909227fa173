// The C interface: shrink_bytes behind plain C functions.
#include <new>
#include <string>

#include "api/c_result.h"

// Turns C calls into shrink_bytes calls and keeps the outcome in a heap-allocated p21dedup_result
// that the caller reads through the accessors and then frees. Input comes either as a pointer,
// copied here, or in this holder, which the caller fills in place and hands over. Both ways meet
// in shrunk, which translates the C options with shrink_policy and runs the conversion inside
// make_result, where errors and failed allocations become codes and text. The accessors only read
// the finished result.
struct p21dedup_input {
  std::string bytes;
};

namespace p21dedup {

// p21dedup_error_name turns a code back by subtracting one, so both enums must keep the same
// order. These checks stop the build when a pinned pair drifts apart.
static_assert(c_code(p21dedup::ErrorCode::kFailed) == P21DEDUP_FAILED);
static_assert(c_code(p21dedup::ErrorCode::kOutputMismatch) == P21DEDUP_OUTPUT_MISMATCH);
static_assert(c_code(p21dedup::ErrorCode::kNoCompression) == P21DEDUP_NO_COMPRESSION);
static_assert(c_code(p21dedup::ErrorCode::kUnsupportedArchive) == P21DEDUP_UNSUPPORTED_ARCHIVE);

ShrinkOptions shrink_policy(const p21dedup_options* given) {
  p21dedup_options c;
  p21dedup_options_init(&c);
  // The caller's struct replaces the defaults whole, with no merging field by field.
  if (given) c = *given;
  p21dedup::ShrinkOptions options;
  options.input = c.any_text ? p21dedup::InputPolicy::kAnyText : p21dedup::InputPolicy::kExchangeFilesOnly;
  options.check_utf8 = c.check_utf8 != 0;
  // A value that is neither NONE nor GZIP counts as AS_INPUT.
  options.compression = c.compression == P21DEDUP_COMPRESS_NONE   ? p21dedup::OutputCompression::kPlain
                        : c.compression == P21DEDUP_COMPRESS_GZIP ? p21dedup::OutputCompression::kGzip
                                                                  : p21dedup::OutputCompression::kAsInput;
  options.gzip_level = c.gzip_level;
  options.verify = c.verify != 0;
  options.find_unchanged = c.find_unchanged != 0;
  // Zero threads becomes one.
  options.threads = c.threads > 0 ? c.threads : 1;
  if (c.on_stage) {
    // The function pointer and context are captured by value, so the callback does not depend on
    // the caller's options struct. What the context points to must still outlive the conversion.
    options.on_stage = [tell = c.on_stage, context = c.stage_context](p21dedup::ShrinkStage stage) {
      tell(static_cast<int>(stage), context);
    };
  }
  return options;
}

// Runs `shrink` once and stores its outcome. Messages go straight into the result as they arrive,
// so those told before a failure are kept. Null comes back only when the result itself cannot be
// allocated.
p21dedup_result* make_result(const std::function<Result<ShrunkBytes>(const MessageSink& messages)>& shrink) {
  auto* result = new (std::nothrow) p21dedup_result;
  if (!result) return nullptr;
  try {
    Result<ShrunkBytes> done = shrink([&](std::string_view message) { result->messages.append(message); });
    if (done.ok()) {
      result->shrunk = std::move(done.value());
    } else {
      result->code = c_code(done.error().code);
      result->error = done.error().description;
    }
  } catch (const std::bad_alloc&) {
    result->code = P21DEDUP_OUT_OF_MEMORY;
    result->error = "out of memory";
  }
  return result;
}

}  // namespace p21dedup

namespace {

// Must name the highest code, or p21dedup_error_name answers "FAILED" for those above it.
constexpr int kLastCode = P21DEDUP_UNSUPPORTED_ARCHIVE;

p21dedup_result* shrunk(std::string bytes, const p21dedup_options* options) {
  // The options are translated inside the callback, so an allocation that fails there is also
  // reported as P21DEDUP_OUT_OF_MEMORY.
  return p21dedup::make_result([&](const p21dedup::MessageSink& messages) {
    return p21dedup::shrink_bytes(std::move(bytes), p21dedup::shrink_policy(options), messages);
  });
}

}  // namespace

extern "C" {

// The values follow the struct's field order, so a field added or moved there needs the same
// change here. The 1 is `threads`.
void p21dedup_options_init(p21dedup_options* options) {
  *options = p21dedup_options{0, 0, P21DEDUP_COMPRESS_AS_INPUT, 0, 0, 0, 1, nullptr, nullptr};
}

p21dedup_result* p21dedup_shrink(const void* bytes, size_t size, const p21dedup_options* options) {
  try {
    return shrunk(std::string(static_cast<const char*>(bytes), size), options);
  } catch (const std::bad_alloc&) {
    // The copy of the input is made before make_result runs, so its failure needs a result built
    // here.
    auto* result = new (std::nothrow) p21dedup_result;
    if (result) {
      result->code = P21DEDUP_OUT_OF_MEMORY;
      result->error = "out of memory";
    }
    return result;
  }
}

p21dedup_input* p21dedup_input_new(size_t size) {
  try {
    auto* input = new p21dedup_input;
    try {
      // Sized now, so that the caller can write all `size` bytes through p21dedup_input_data.
      input->bytes.resize(size);
    } catch (...) {
      delete input;
      return nullptr;
    }
    return input;
  } catch (...) {
    return nullptr;
  }
}

unsigned char* p21dedup_input_data(p21dedup_input* input) {
  // The pointer holds until p21dedup_shrink_input takes the input.
  return reinterpret_cast<unsigned char*>(input->bytes.data());
}

p21dedup_result* p21dedup_shrink_input(p21dedup_input* input, const p21dedup_options* options) {
  // The bytes are moved out and the holder deleted before the conversion starts, so the handle is
  // gone whether or not it succeeds.
  std::string bytes = std::move(input->bytes);
  delete input;
  return shrunk(std::move(bytes), options);
}

int p21dedup_error_code(const p21dedup_result* result) { return result->code; }
const char* p21dedup_error_message(const p21dedup_result* result) { return result->error.c_str(); }
const char* p21dedup_messages(const p21dedup_result* result) { return result->messages.c_str(); }
// Points into the result, so it is valid until p21dedup_free. Compressed output can contain zero
// bytes: take its length from p21dedup_output_size.
const unsigned char* p21dedup_output(const p21dedup_result* result) {
  return reinterpret_cast<const unsigned char*>(result->shrunk.output.data());
}
size_t p21dedup_output_size(const p21dedup_result* result) { return result->shrunk.output.size(); }
uint64_t p21dedup_input_bytes(const p21dedup_result* result) { return result->shrunk.counts.input_bytes; }
uint64_t p21dedup_output_bytes(const p21dedup_result* result) { return result->shrunk.counts.output_bytes; }
uint64_t p21dedup_input_instances(const p21dedup_result* result) { return result->shrunk.counts.input_instances; }
uint64_t p21dedup_output_instances(const p21dedup_result* result) { return result->shrunk.counts.output_instances; }
uint64_t p21dedup_stored_input_bytes(const p21dedup_result* result) { return result->shrunk.stored_input_bytes; }
int p21dedup_verified(const p21dedup_result* result) { return result->shrunk.verified ? 1 : 0; }
int p21dedup_unchanged(const p21dedup_result* result) { return result->shrunk.unchanged ? 1 : 0; }
int p21dedup_input_compressed(const p21dedup_result* result) { return result->shrunk.input_compressed ? 1 : 0; }
int p21dedup_output_compressed(const p21dedup_result* result) { return result->shrunk.output_compressed ? 1 : 0; }
int p21dedup_gzip_level(const p21dedup_result* result) {
  return result->shrunk.output_compressed ? result->shrunk.gzip_level : 0;
}

void p21dedup_free(p21dedup_result* result) { delete result; }

const char* p21dedup_error_name(int code) {
  if (code == P21DEDUP_OK) return "OK";
  if (code < P21DEDUP_FAILED || code > kLastCode) return "FAILED";
  // Code 7 becomes enumerator 6, kNotExchangeFile, hence "NOT_EXCHANGE_FILE"; 0 and 11 were
  // answered above.
  return p21dedup::error_code_name(static_cast<p21dedup::ErrorCode>(code - 1));
}

const char* p21dedup_version(void) { return P21DEDUP_VERSION; }

}  // extern "C"
