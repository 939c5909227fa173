// One file's bytes shrunk under a stated policy: what every front end (the
// single run, in place, the C interface, the JavaScript module) hands the
// library, and everything it reports back. The front ends read and write
// the files; which input is taken, how compressed data is found and made,
// when a text is unchanged and what each refusal is called are decided
// here, once.
//
//   p21dedup::ShrinkOptions options;                      // exchange files only, any bytes
//   p21dedup::Result<p21dedup::ShrunkFile> shrunk = p21dedup::shrink_file(std::move(bytes), options, sink);
//   if (shrunk.ok()) while (shrunk.value().append_next(piece, 4 << 20)) { write(piece); piece.clear(); }
#ifndef P21DEDUP_SHRINK_H
#define P21DEDUP_SHRINK_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "p21dedup/message_sink.h"
#include "p21dedup/p21dedup.h"
#include "p21dedup/result.h"

namespace p21dedup {

// gzip's own default level, at which a compressed output is made unless
// a level is given or kept.
inline constexpr int kGzipDefaultLevel = 6;

// Which inputs are taken.
enum class InputPolicy {
  kExchangeFilesOnly,  // text that does not begin with ISO-10303-21; fails with kNotExchangeFile
  kAnyText,            // any text is converted (the single run's behaviour)
};

// How the output is stored.
enum class OutputCompression {
  kAsInput,  // gzip when the input was gzip (found by its signature), a ZIP archive of the same entry when it
             // was one, plain otherwise
  kPlain,
  kGzip,
};

// The stages a front end may show as they begin.
enum class ShrinkStage { kMerging = 1, kChecking = 2 };

struct ShrinkOptions {
  InputPolicy input = InputPolicy::kExchangeFilesOnly;
  // Text that is not UTF-8 fails with kNotUtf8; otherwise any bytes pass
  // through as they are (the format's syntax is ASCII).
  bool check_utf8 = false;
  OutputCompression compression = OutputCompression::kAsInput;
  // 1 (fastest) to 9 (smallest); 0: the level a compressed input says it
  // was made at (its gzip header's XFL: best ratio 9, best speed 1), and
  // gzip's default, 6, for anything else.
  int gzip_level = 0;
  // Keep what the merge did, so that ShrunkFile::verify can prove the
  // stored output against the input.
  bool verify = false;
  // Find whether the text would stay as it is (ShrunkFile::unchanged):
  // for a caller that then leaves the file alone.
  bool find_unchanged = false;
  unsigned threads = 1;
  // Told as each stage begins, between stages only (a page's progress).
  std::function<void(ShrinkStage)> on_stage;
  // How far a compressed input may inflate; 0: as far as the process's
  // budget lets it (half the memory the process may use, shared by the
  // files inflated at the same time).
  size_t inflate_limit = 0;
};

// What the output's place adds to a policy. In place (the output is the
// file read) a file keeps its compression and is left alone when its text
// would not change; to another path, an output the policy leaves as the
// input was is compressed as that path's name says (.stpz, .gz) and plain
// otherwise.
ShrinkOptions for_output(ShrinkOptions policy, bool in_place, std::string_view output_path);

// For an input that was a ZIP archive of one STEP file: what of its entry
// a ZIP output keeps (its name as stored, its time, its UTF-8 mark).
struct ArchiveEntry {
  std::string name;
  unsigned flags = 0;  // the entry's general purpose bits
  uint32_t dos_time = 0;
};

// A file's bytes made ready for the conversion: inflated when compressed,
// checked as the options ask.
struct ShrinkInput {
  std::string text;
  uint64_t stored_bytes = 0;                  // the bytes given (on disk, compressed or not)
  std::optional<int> gzip_level;              // for a compressed input: the level its header says it was made at
  std::optional<ArchiveEntry> archive_entry;  // for a ZIP archive
  // What the inflated text holds of the process's inflate budget: given
  // back when the input, or the ShrunkFile made of it, goes.
  std::shared_ptr<const void> budget_held;
};

// The gzip level the output of these bytes is made at under `options`, or
// none for a plain output. The bytes' first ten (gzip's header) suffice:
// for a front end that inflates and deflates with a library of its own (a
// browser's streams).
std::optional<int> output_gzip_level(std::string_view bytes, const ShrinkOptions& options);

// Whether bytes that begin so are a ZIP archive: the library reads it and
// writes it back itself in every build, with the host's own inflate and
// deflate where it has no zlib (Node's, the page's fflate).
bool is_archive(std::string_view bytes);

// The first half of shrink_file, for a front end that must know at once
// whether an input can be taken (the single run reads and checks each
// input when its option is met). Fails with kCorruptCompressed for data
// that is damaged or cut short, kUnsupportedArchive for a ZIP archive of
// several entries or none, an encrypted entry or one of another method
// than stored or deflated, kNotExchangeFile for an archive whose entry is
// no exchange file (whatever the policy), kOutOfMemory past the inflate limit,
// kNoCompression in a build without zlib, kNotUtf8 and kNotExchangeFile
// as the options ask; never throws.
Result<ShrinkInput> open_input(std::string bytes, const ShrinkOptions& options) noexcept;

// The shrunk file, stored bytes produced piece by piece as they are read,
// so that a large file is never held twice.
class ShrunkFile {
 public:
  ShrunkFile(ShrunkFile&&) noexcept;
  ShrunkFile& operator=(ShrunkFile&&) noexcept;
  ~ShrunkFile();

  // Appends the next bytes of the output as it is to be stored
  // (compressed when output_compressed()) to `out`; false once there was
  // nothing left, or after a failure, which status() then gives. A piece
  // may be empty (compressed blocks not yet ready).
  bool append_next(std::string& out, size_t limit);
  // Whether every piece so far was made: a writer checks it before the
  // output replaces anything.
  const Status& status() const;

  const ConvertCounts& counts() const;
  // With ShrinkOptions::find_unchanged: the text would stay as it is.
  bool unchanged() const;
  bool input_compressed() const;
  bool output_compressed() const;
  // The compressed output is a ZIP archive of the input's one entry.
  bool output_archive() const;
  // The gzip level the output is made at (for a compressed output).
  int gzip_level() const;
  // The bytes given, and the bytes of the output handed out so far: what
  // the file takes on disk before, and after once every piece is out.
  uint64_t stored_input_bytes() const;
  uint64_t stored_output_bytes() const;

  // With ShrinkOptions::verify: proves the output as it was stored,
  // handed back by next_stored (inflated here when compressed), against
  // `input`, the bytes given to shrink_file again (read again, or a copy).
  // What the conversion holds goes first, so that the check's memory is
  // the conversion's; no more pieces can be had afterwards. Fails with
  // kOutputMismatch, or with the failure next_stored_failed() returns once
  // next_stored has ended (a file that could not be read back).
  Status verify(std::string input, const std::function<bool(std::string& piece)>& next_stored,
                const std::function<Status()>& next_stored_failed = {}) noexcept;
  // The same with the input read by `read_input`, called once what the
  // conversion holds has gone: the run never holds its input twice.
  Status verify(const std::function<Result<std::string>()>& read_input,
                const std::function<bool(std::string& piece)>& next_stored,
                const std::function<Status()>& next_stored_failed = {}) noexcept;
  bool verified() const;

  struct State;
  explicit ShrunkFile(std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
};

// The second half: the conversion of an opened input. Fails after its
// message for an instance name that cannot be read
// (kInvalidInstanceName), and with kOutOfMemory or kInternal; never
// throws.
Result<ShrunkFile> shrink_input(ShrinkInput input, const ShrinkOptions& options, const MessageSink& messages) noexcept;

// Both halves in one call.
Result<ShrunkFile> shrink_file(std::string bytes, const ShrinkOptions& options, const MessageSink& messages) noexcept;

// A whole file shrunk in memory, for a caller with no file of its own (the
// C interface, the JavaScript module): the stored output whole, and with
// ShrinkOptions::verify proved against a copy of the input.
struct ShrunkBytes {
  std::string output;
  ConvertCounts counts;
  bool unchanged = false;
  bool input_compressed = false;
  bool output_compressed = false;
  int gzip_level = 0;
  uint64_t stored_input_bytes = 0;
  bool verified = false;
};
Result<ShrunkBytes> shrink_bytes(std::string bytes, const ShrinkOptions& options, const MessageSink& messages) noexcept;

}  // namespace p21dedup

#endif
