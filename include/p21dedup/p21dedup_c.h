/* p21dedup from C, and from any language that calls C (Python's ctypes,
 * the JavaScript module over WebAssembly): the C twin of p21dedup.h and
 * shrink.h. Bytes in, options, one call; a result that holds the output,
 * the counts and the outcome; one function frees it.
 *
 *   p21dedup_options options;
 *   p21dedup_options_init(&options);
 *   p21dedup_result* result = p21dedup_shrink(bytes, size, &options);
 *   if (p21dedup_error_code(result) == P21DEDUP_OK) fwrite(p21dedup_output(result), 1, p21dedup_output_size(result), out);
 *   else fprintf(stderr, "%s: %s\n", p21dedup_error_name(p21dedup_error_code(result)), p21dedup_error_message(result));
 *   p21dedup_free(result);
 *
 * Every function may be called from any thread; a result is used by one
 * thread at a time. Nothing here throws or prints. */
#ifndef P21DEDUP_P21DEDUP_C_H
#define P21DEDUP_P21DEDUP_C_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define P21DEDUP_EXPORT __declspec(dllexport)
#elif defined(__EMSCRIPTEN__)
/* Kept and exported by the WebAssembly module, as EMSCRIPTEN_KEEPALIVE does. */
#define P21DEDUP_EXPORT __attribute__((used, visibility("default")))
#elif defined(__GNUC__)
#define P21DEDUP_EXPORT __attribute__((visibility("default")))
#else
#define P21DEDUP_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The outcome: P21DEDUP_OK, or the library's error code (p21dedup::ErrorCode
 * plus one); p21dedup_error_name gives each its name. */
enum {
  P21DEDUP_OK = 0,
  P21DEDUP_FAILED = 1,
  P21DEDUP_OUT_OF_MEMORY = 2,
  P21DEDUP_NOT_UTF8 = 3,
  P21DEDUP_INVALID_INSTANCE_NAME = 4,
  P21DEDUP_INTERNAL = 5,
  P21DEDUP_OUTPUT_MISMATCH = 6,
  P21DEDUP_NOT_EXCHANGE_FILE = 7,
  P21DEDUP_CORRUPT_COMPRESSED = 8,
  P21DEDUP_NO_COMPRESSION = 9,
  P21DEDUP_UNSUPPORTED_ARCHIVE = 10
};

/* How the output is stored. */
enum { P21DEDUP_COMPRESS_AS_INPUT = 0, P21DEDUP_COMPRESS_NONE = 1, P21DEDUP_COMPRESS_GZIP = 2 };

typedef struct p21dedup_options {
  int any_text;    /* 0: only exchange files (else P21DEDUP_NOT_EXCHANGE_FILE); 1: any text */
  int check_utf8;  /* 1: text that is not UTF-8 fails (P21DEDUP_NOT_UTF8); 0: any bytes pass */
  int compression; /* P21DEDUP_COMPRESS_* */
  int gzip_level;  /* 1 to 9; 0: a compressed input's own level (its header), else 6 */
  int verify;      /* 1: the output proved against a copy of the input */
  int find_unchanged; /* 1: p21dedup_unchanged tells whether the text would stay as it is */
  unsigned threads;
  /* Told as each stage begins (1 merging, 2 checking), with stage_context;
   * NULL: nothing is told. */
  void (*on_stage)(int stage, void* stage_context);
  void* stage_context;
} p21dedup_options;

/* Exchange files only, any bytes, compressed as the input was, no check,
 * unchanged texts not looked for, one thread, no stages told. */
P21DEDUP_EXPORT void p21dedup_options_init(p21dedup_options* options);

typedef struct p21dedup_result p21dedup_result;

/* Shrinks `size` bytes (compressed ones are found by their signature).
 * Never NULL but when not even the result could be made (no memory);
 * options NULL means the defaults. */
P21DEDUP_EXPORT p21dedup_result* p21dedup_shrink(const void* bytes, size_t size, const p21dedup_options* options);

/* For a caller that fills the input where the library will read it (the
 * WebAssembly module's JavaScript, saving a copy of a large file): room
 * for `size` bytes, NULL when there is none; p21dedup_shrink_input then
 * takes it over. */
typedef struct p21dedup_input p21dedup_input;
P21DEDUP_EXPORT p21dedup_input* p21dedup_input_new(size_t size);
P21DEDUP_EXPORT unsigned char* p21dedup_input_data(p21dedup_input* input);
P21DEDUP_EXPORT p21dedup_result* p21dedup_shrink_input(p21dedup_input* input, const p21dedup_options* options);

/* Shrinks the file at `input_path` (UTF-8) and writes it to `output_path`,
 * or back in its place when that is NULL or the same path. The file is
 * replaced as the tool replaces it: a new file beside it, flushed to disk
 * and renamed over it, and never written directly, so that a failure of
 * any kind (a read-only file, a full disk, a check with `verify` that
 * fails) leaves it as it was. With P21DEDUP_COMPRESS_AS_INPUT a file kept
 * in place stays compressed or plain as it was, and another path is
 * compressed when its name ends in .stpz or .gz, as the tool's -o does. In
 * place, a file whose text would not change is not touched
 * (p21dedup_unchanged). The result holds no output, only the counts; a
 * file that cannot be read or written fails with P21DEDUP_FAILED and
 * "error reading file: REASON" or "error writing file: REASON". */
P21DEDUP_EXPORT p21dedup_result* p21dedup_shrink_path(const char* input_path, const char* output_path,
                                                      const p21dedup_options* options);

P21DEDUP_EXPORT int p21dedup_error_code(const p21dedup_result* result);
/* "stream did not contain valid UTF-8", ...; "" on success. */
P21DEDUP_EXPORT const char* p21dedup_error_message(const p21dedup_result* result);
/* The conversion's own messages, each ended by a line feed. */
P21DEDUP_EXPORT const char* p21dedup_messages(const p21dedup_result* result);
/* The output as stored (gzip, or a ZIP archive for a ZIP input, when
 * p21dedup_output_compressed). */
P21DEDUP_EXPORT const unsigned char* p21dedup_output(const p21dedup_result* result);
P21DEDUP_EXPORT size_t p21dedup_output_size(const p21dedup_result* result);
/* Bytes and instances of the text before and after (inflated sizes for a
 * compressed file). */
P21DEDUP_EXPORT uint64_t p21dedup_input_bytes(const p21dedup_result* result);
P21DEDUP_EXPORT uint64_t p21dedup_output_bytes(const p21dedup_result* result);
P21DEDUP_EXPORT uint64_t p21dedup_input_instances(const p21dedup_result* result);
P21DEDUP_EXPORT uint64_t p21dedup_output_instances(const p21dedup_result* result);
/* The bytes given, as stored. */
P21DEDUP_EXPORT uint64_t p21dedup_stored_input_bytes(const p21dedup_result* result);
P21DEDUP_EXPORT int p21dedup_verified(const p21dedup_result* result);
P21DEDUP_EXPORT int p21dedup_unchanged(const p21dedup_result* result);
P21DEDUP_EXPORT int p21dedup_input_compressed(const p21dedup_result* result);
P21DEDUP_EXPORT int p21dedup_output_compressed(const p21dedup_result* result);
/* The level a compressed output was made at; 0 for a plain one. */
P21DEDUP_EXPORT int p21dedup_gzip_level(const p21dedup_result* result);

P21DEDUP_EXPORT void p21dedup_free(p21dedup_result* result);

/* "OK", "NOT_EXCHANGE_FILE", "CORRUPT_COMPRESSED", ... ("FAILED" for a code
 * it does not know). */
P21DEDUP_EXPORT const char* p21dedup_error_name(int code);
/* The library's version, "X.Y.Z". */
P21DEDUP_EXPORT const char* p21dedup_version(void);

#ifdef __cplusplus
}
#endif

#endif
