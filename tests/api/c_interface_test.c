/* The C interface from a program written in C, linked to the shared
 * library: what a binding in any other language sees. Prints one line per
 * case and the count of passes and failures; exits 1 on any failure. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <zlib.h>
#ifdef _WIN32
#include <io.h> /* chmod, which sets or clears the read-only attribute */
#endif

#include "p21dedup/p21dedup_c.h"

/* A literal's bytes and their count, NULs inside included. */
#define BYTES(literal) literal, sizeof(literal) - 1

/* Shared by all the cases: expect() counts here, and main turns `failed` into the exit status. */
static int passed = 0, failed = 0;

/* A failed check is counted and the run goes on, so one run shows all failures. Callers cannot
   rely on an earlier expect() having stopped them. */
static void expect(int ok, const char* what) {
  printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (ok) ++passed; else ++failed;
}

/* #2 repeats #1, so the reference in #4 becomes #1, and #4 then repeats #3. Four instances become
   two, the counts that the cases below expect. */
static const char kModel[] =
    "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nENDSEC;\nDATA;\n"
    "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=CARTESIAN_POINT('',(0.,0.,0.));\n"
    "#3=VERTEX_POINT('',#1);\n#4=VERTEX_POINT('',#2);\nENDSEC;\nEND-ISO-10303-21;\n";
static const char kShrunk[] =
    "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nENDSEC;\nDATA;\n"
    "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#3=VERTEX_POINT('',#1);\nENDSEC;\nEND-ISO-10303-21;\n";

/* gzip of `text` at `level` (its header's XFL then says 9 or 1). */
static size_t gzip(const char* text, int level, unsigned char* out, size_t room) {
  z_stream z;
  /* Zeroed allocator fields make zlib use its own malloc and free; deflateInit2 reads them, so
     this has to come first. */
  memset(&z, 0, sizeof z);
  /* Adding 16 to the window bits asks zlib for a gzip header and trailer in place of its own
     wrapper. */
  deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  z.next_in = (unsigned char*)text;
  z.avail_in = (unsigned)strlen(text);
  z.next_out = out;
  z.avail_out = (unsigned)room;
  /* One call with Z_FINISH does the whole job as long as the output fits: the callers give 1024
     bytes for a text of about 200. */
  deflate(&z, Z_FINISH);
  deflateEnd(&z);
  return room - z.avail_out;
}

/* Returns the size of the text, or (size_t)-1 for data that is damaged, cut short or too long for
   `room`. No expected length equals that value, so callers compare the size before they look at
   the bytes. */
static size_t gunzip(const unsigned char* data, size_t size, char* out, size_t room) {
  z_stream z;
  memset(&z, 0, sizeof z);
  inflateInit2(&z, 16 + MAX_WBITS);
  z.next_in = (unsigned char*)data;
  z.avail_in = (unsigned)size;
  z.next_out = (unsigned char*)out;
  z.avail_out = (unsigned)room;
  /* Z_STREAM_END comes once the gzip trailer has been read and its CRC-32 and length agree with
     the text, so a match here also proves the trailer. */
  const int status = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  return status == Z_STREAM_END ? room - z.avail_out : (size_t)-1;
}

static int output_is(const p21dedup_result* result, const char* text) {
  /* The size is compared first, so that memcmp does not read past a shorter output. */
  return p21dedup_output_size(result) == strlen(text) && memcmp(p21dedup_output(result), text, strlen(text)) == 0;
}

static void shrinks_a_model(void) {
  p21dedup_options options;
  /* The struct starts with indeterminate values; it is filled with the defaults first and single
     fields are set after that. */
  p21dedup_options_init(&options);
  options.verify = 1;
  p21dedup_result* result = p21dedup_shrink(kModel, strlen(kModel), &options);
  expect(p21dedup_error_code(result) == P21DEDUP_OK && strcmp(p21dedup_error_name(p21dedup_error_code(result)), "OK") == 0,
         "a model shrinks");
  expect(output_is(result, kShrunk), "the output is the model with its duplicates merged");
  expect(p21dedup_input_instances(result) == 4 && p21dedup_output_instances(result) == 2 &&
             p21dedup_input_bytes(result) == strlen(kModel) && p21dedup_output_bytes(result) == strlen(kShrunk),
         "the counts");
  expect(p21dedup_verified(result) == 1 && p21dedup_output_compressed(result) == 0, "verified, plain");
  /* Each result is freed once, after the last look at it: the output and the message are reached
     through it. */
  p21dedup_free(result);
}

static void refusals_have_codes(void) {
  static const struct {
    const char* what;
    const char* bytes;
    /* The size travels with the bytes because two rows hold NULs: strlen would see 4 of the 22
       bytes of the empty ZIP archive, and 3 of the gzip row. */
    size_t size;
    int any_text, check_utf8, code;
    const char* name;
  } cases[] = {
      {"a text file", BYTES("hello\n"), 0, 0, P21DEDUP_NOT_EXCHANGE_FILE, "NOT_EXCHANGE_FILE"},
      {"an empty input", BYTES(""), 0, 0, P21DEDUP_NOT_EXCHANGE_FILE, "NOT_EXCHANGE_FILE"},
      {"Latin-1 with UTF-8 checked", BYTES("ISO-10303-21;\nDATA;\n#1=A('\xe9');\nENDSEC;\n"), 0, 1, P21DEDUP_NOT_UTF8,
       "NOT_UTF8"},
      {"a bad instance name", BYTES("ISO-10303-21;\nDATA;\n#x=A();\nENDSEC;\n"), 0, 0, P21DEDUP_INVALID_INSTANCE_NAME,
       "INVALID_INSTANCE_NAME"},
      {"a gzip signature on damaged data", BYTES("\x1f\x8b\x08\x00garbage"), 0, 0, P21DEDUP_CORRUPT_COMPRESSED,
       "CORRUPT_COMPRESSED"},
      {"a ZIP archive with no entry", BYTES("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"), 0, 0,
       P21DEDUP_UNSUPPORTED_ARCHIVE, "UNSUPPORTED_ARCHIVE"},
  };
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    p21dedup_options options;
    p21dedup_options_init(&options);
    options.any_text = cases[k].any_text;
    options.check_utf8 = cases[k].check_utf8;
    p21dedup_result* result = p21dedup_shrink(cases[k].bytes, cases[k].size, &options);
    const int code = p21dedup_error_code(result);
    char what[160];
    /* The name and the message go into the printed line, so the log shows what a caller would be
       told. snprintf cuts a long message to fit the buffer. */
    snprintf(what, sizeof what, "%s: %s (%s)", cases[k].what, p21dedup_error_name(code), p21dedup_error_message(result));
    /* A refusal needs all four: the code, its name, a message that is not empty and no output
       bytes. */
    expect(code == cases[k].code && strcmp(p21dedup_error_name(code), cases[k].name) == 0 &&
               p21dedup_error_message(result)[0] != '\0' && p21dedup_output_size(result) == 0,
           what);
    p21dedup_free(result);
  }
  p21dedup_options options;
  p21dedup_options_init(&options);
  options.any_text = 1;
  /* The input of the first row again, now with any_text set: it is taken, and comes back as it was
     since it has nothing to merge. */
  p21dedup_result* result = p21dedup_shrink("hello\n", 6, &options);
  expect(p21dedup_error_code(result) == P21DEDUP_OK && output_is(result, "hello\n"), "any text, when asked, is taken");
  p21dedup_free(result);
}

static void compressed_stays_compressed(void) {
  /* 9 and 1 leave a mark in the gzip header that the library can read back. 6 leaves neither, and
     an input with no mark is written at 6. */
  static const int levels[] = {9, 1, 6};
  for (size_t k = 0; k < 3; ++k) {
    unsigned char packed[1024];
    const size_t size = gzip(kModel, levels[k], packed, sizeof packed);
    p21dedup_options options;
    p21dedup_options_init(&options);
    options.verify = 1;
    p21dedup_result* result = p21dedup_shrink(packed, size, &options);
    char text[1024];
    /* The output is opened with zlib directly and not with the library, so the test does not
       depend on the library to read what it wrote. */
    const size_t inflated = gunzip(p21dedup_output(result), p21dedup_output_size(result), text, sizeof text);
    char what[120];
    snprintf(what, sizeof what, "gzip -%d in: gzip at level %d out, verified, the same text", levels[k],
             p21dedup_gzip_level(result));
    /* The comparison of lengths stands before memcmp because `inflated` may be (size_t)-1. The
       stored input size is that of the gzip bytes, not of the text in them. */
    expect(p21dedup_error_code(result) == P21DEDUP_OK && p21dedup_input_compressed(result) &&
               p21dedup_output_compressed(result) && p21dedup_gzip_level(result) == levels[k] &&
               p21dedup_verified(result) && inflated == strlen(kShrunk) && memcmp(text, kShrunk, inflated) == 0 &&
               p21dedup_stored_input_bytes(result) == size,
           what);
    p21dedup_free(result);
  }
  unsigned char packed[1024];
  const size_t size = gzip(kModel, 9, packed, sizeof packed);
  /* Half the bytes leave the header whole and the data without its end, so the input is still
     known as gzip and fails as damaged. The options may be NULL. */
  p21dedup_result* result = p21dedup_shrink(packed, size / 2, NULL);
  expect(p21dedup_error_code(result) == P21DEDUP_CORRUPT_COMPRESSED, "gzip cut short: CORRUPT_COMPRESSED");
  p21dedup_free(result);
}

static void input_filled_in_place(void) {
  /* The library provides a buffer of the size asked for and the caller writes the text straight
     into it, without a second buffer of its own. */
  p21dedup_input* input = p21dedup_input_new(strlen(kModel));
  memcpy(p21dedup_input_data(input), kModel, strlen(kModel));
  p21dedup_options options;
  p21dedup_options_init(&options);
  options.find_unchanged = 1;
  /* The input is not touched again after this call; the test frees the result alone. */
  p21dedup_result* result = p21dedup_shrink_input(input, &options);
  expect(output_is(result, kShrunk) && !p21dedup_unchanged(result), "an input filled where the library reads it");
  p21dedup_free(result);
  /* The text that the first run gave goes in with find_unchanged still set, and now the answer has
     to be 1. */
  result = p21dedup_shrink(kShrunk, strlen(kShrunk), &options);
  expect(p21dedup_unchanged(result) == 1, "a text already shrunk is unchanged");
  p21dedup_free(result);
}

/* The whole of a file, up to `room` bytes; (size_t)-1 when it cannot be read. */
static size_t read_file(const char* path, char* out, size_t room) {
  FILE* file = fopen(path, "rb");
  if (!file) return (size_t)-1;
  /* A file longer than `room` is read up to `room`. file_is still tells it apart, as its texts are
     far shorter than its 1024 bytes. */
  const size_t size = fread(out, 1, room, file);
  fclose(file);
  return size;
}

static void write_file(const char* path, const void* bytes, size_t size) {
  /* Binary mode, so that Windows does not turn each line feed into two bytes and change the sizes
     compared later. */
  FILE* file = fopen(path, "wb");
  fwrite(bytes, 1, size, file);
  fclose(file);
}

static int file_is(const char* path, const char* text) {
  char read[1024];
  const size_t size = read_file(path, read, sizeof read);
  /* A file that cannot be read gives (size_t)-1, which no text's length equals, so the comparison
     ends before memcmp. */
  return size == strlen(text) && memcmp(read, text, size) == 0;
}

/* Files in the folder the test runs in: a Windows build runs it too. */
static void shrinks_files(void) {
  const char* model = "c_interface_path_test.stp";
  const char* other = "c_interface_path_test_out.stp";
  const char* packed_out = "c_interface_path_test_out.stpz";
  /* Files left by a run that was stopped would let a later check pass on old contents. Failure is
     expected here, as mostly there is nothing to remove. */
  remove(other);
  remove(packed_out);
  write_file(model, kModel, strlen(kModel));
  p21dedup_options options;
  p21dedup_options_init(&options);
  options.verify = 1;
  p21dedup_result* result = p21dedup_shrink_path(model, other, &options);
  /* The output went to the file, so the result holds no output bytes, though it has the counts and
     the verdict of the check. */
  expect(p21dedup_error_code(result) == P21DEDUP_OK && file_is(other, kShrunk) && file_is(model, kModel) &&
             p21dedup_verified(result) && p21dedup_input_instances(result) == 4 &&
             p21dedup_output_instances(result) == 2 && p21dedup_output_size(result) == 0,
         "a file to another path: written and verified, the input as it was");
  p21dedup_free(result);

  /* No options are given: the ending .stpz of the output path alone makes the output compressed,
     from a plain input. */
  result = p21dedup_shrink_path(model, packed_out, NULL);
  unsigned char packed[1024];
  char text[1024];
  const size_t stored = read_file(packed_out, (char*)packed, sizeof packed);
  /* The failure value is passed on as it is, since gunzip would take it for a huge size and read
     past the buffer. */
  const size_t inflated = stored == (size_t)-1 ? stored : gunzip(packed, stored, text, sizeof text);
  expect(p21dedup_error_code(result) == P21DEDUP_OK && p21dedup_output_compressed(result) &&
             inflated == strlen(kShrunk) && memcmp(text, kShrunk, inflated) == 0,
         "to a .stpz path: compressed as its name says");
  p21dedup_free(result);

  /* Without the right to write, replacing the file in place has to be refused. A NULL output path
     means in place. */
  chmod(model, S_IRUSR);
  result = p21dedup_shrink_path(model, NULL, &options);
  char what[200];
  snprintf(what, sizeof what, "a read-only file in place: %s (%s), left as it was",
           p21dedup_error_name(p21dedup_error_code(result)), p21dedup_error_message(result));
  /* 20 is the length of "error writing file: "; what follows is the system's own wording, which
     differs between platforms. */
  expect(p21dedup_error_code(result) == P21DEDUP_FAILED &&
             strncmp(p21dedup_error_message(result), "error writing file: ", 20) == 0 && file_is(model, kModel),
         what);
  p21dedup_free(result);
  /* The right to write has to be back before the next steps, which replace the same file and later
     remove it. */
  chmod(model, S_IRUSR | S_IWUSR);

  result = p21dedup_shrink_path(model, NULL, &options);
  expect(p21dedup_error_code(result) == P21DEDUP_OK && file_is(model, kShrunk) && p21dedup_verified(result) &&
             !p21dedup_unchanged(result),
         "in place: replaced, verified");
  p21dedup_free(result);
  /* The file now holds the shrunk text from the step before. Naming it as input and output has to
     work like a NULL output path, and find nothing to change. */
  result = p21dedup_shrink_path(model, model, &options);
  expect(p21dedup_error_code(result) == P21DEDUP_OK && p21dedup_unchanged(result) && file_is(model, kShrunk),
         "in place again (the same path named twice): unchanged");
  p21dedup_free(result);

  write_file(model, "hello\n", 6);
  result = p21dedup_shrink_path(model, NULL, NULL);
  expect(p21dedup_error_code(result) == P21DEDUP_NOT_EXCHANGE_FILE && file_is(model, "hello\n"),
         "a text file in place: NOT_EXCHANGE_FILE, left as it was");
  p21dedup_free(result);
  remove(model);
  /* The input was removed just above, while `other` still holds the text written by the first
     step. A failed read must not empty or replace it, so this check depends on the steps running
     in this order. */
  result = p21dedup_shrink_path(model, other, NULL);
  expect(p21dedup_error_code(result) == P21DEDUP_FAILED &&
             strncmp(p21dedup_error_message(result), "error reading file: ", 20) == 0 && file_is(other, kShrunk),
         "a file that is not there: FAILED, the output as it was");
  p21dedup_free(result);
  remove(other);
  remove(packed_out);
}

int main(void) {
  printf("p21dedup %s\n", p21dedup_version());
  shrinks_a_model();
  refusals_have_codes();
  compressed_stays_compressed();
  input_filled_in_place();
  shrinks_files();
  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
