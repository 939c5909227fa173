// p21dedup as a library: makes an ISO 10303-21 exchange file smaller by
// merging entity instances whose parameter text is identical and rewriting
// the references to the dropped ones.
//
//   p21dedup::Result<p21dedup::ConvertedFile> converted =
//       p21dedup::convert(std::move(text), {}, [](std::string_view m) { log(m); });
//   if (converted.ok()) while (converted.value().append_next(piece, 4 << 20)) { write(piece); piece.clear(); }
//
// The library prints nothing: every message goes to the sink the caller
// passes, at the moment its event happens.
#ifndef P21DEDUP_P21DEDUP_H
#define P21DEDUP_P21DEDUP_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "p21dedup/message_sink.h"
#include "p21dedup/result.h"

namespace p21dedup {

struct ConvertOptions {
  // The caller has checked that the input is valid UTF-8 (as reading a
  // file with the tool's own reader does); otherwise convert checks it.
  bool input_is_valid_utf8 = false;
  // Any bytes are taken as they are, UTF-8 or not (Latin-1 names, say): the
  // format's syntax is ASCII and instances are compared byte for byte, so
  // such bytes pass through unchanged.
  bool accept_invalid_utf8 = false;
  // Threads for the stages that split cleanly (checking, names and bodies,
  // hashing, writing). The output and the messages are the same for every
  // count. A small input takes one whatever is asked.
  unsigned threads = 1;
  // Keep what the merge did (a Certificate, 4 bytes an instance), so that
  // the output can be checked against the input with verify_conversion.
  bool verify = false;
};

struct ConvertCounts {
  uint64_t input_bytes = 0;
  uint64_t output_bytes = 0;
  uint64_t input_instances = 0;   // rows of the entity table, removed ones included
  uint64_t output_instances = 0;  // instances written
};

// What a conversion did, for checking its output: for each row of the
// input's entity table (each statement of the data section with an "=",
// in order), the row that stands for it in the output: itself for an
// instance written, an earlier row for one merged into it, kNotWritten
// for one named #-1 (the format's old mark of removal).
class Certificate {
 public:
  static constexpr uint32_t kNotWritten = UINT32_MAX;
  struct Rows;

  Certificate();
  explicit Certificate(const std::vector<uint32_t>& kept_rows);
  explicit Certificate(std::unique_ptr<Rows> rows);
  Certificate(Certificate&&) noexcept;
  Certificate& operator=(Certificate&&) noexcept;
  ~Certificate();

  size_t rows() const;
  uint32_t kept_row(size_t row) const;
  const uint32_t* data() const;

 private:
  std::unique_ptr<Rows> rows_;
};

// The converted text, produced piece by piece as it is read, so that a
// large file is never held twice in memory.
class ConvertedFile {
 public:
  ConvertedFile(ConvertedFile&&) noexcept;
  ConvertedFile& operator=(ConvertedFile&&) noexcept;
  ~ConvertedFile();

  // Appends whole lines to `out` until it holds at least `limit` bytes or
  // the text is done; false once there was nothing left to append.
  bool append_next(std::string& out, size_t limit);
  // The rest of the text in one string.
  std::string whole();
  // From the start again: the next append_next gives the text's first
  // piece (for a caller that reads the text once to learn something of
  // it, rather than keep it).
  void restart();
  const ConvertCounts& counts() const;
  // With ConvertOptions::verify, what the merge did (taken once; an empty
  // certificate without the option).
  Certificate take_certificate();

  struct State;
  explicit ConvertedFile(std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
};

// The whole conversion: sections, entity table, merging. Never throws:
// fails, after its message, when an instance name cannot be read
// (ErrorCode::kInvalidInstanceName), when the input is not valid UTF-8
// (kNotUtf8, unless accept_invalid_utf8), when memory runs out
// (kOutOfMemory), and for any fault of its own (kInternal).
Result<ConvertedFile> convert(std::string input, const ConvertOptions& options, const MessageSink& messages) noexcept;

// Checks `output`, the text that converting `input` gave, against `input`
// with the conversion's certificate, by code of its own (it shares only the
// reading of sections and the normalising of bodies with the conversion):
// the output holds exactly the input's instances that stand for
// themselves, in order, each with its body as in the input but for the
// references to merged instances, which name the instances kept for them;
// each merged instance equals, so rewritten, the one kept for it, and
// neither holds a keyword that forbids merging; the lines before and after
// the data section are those of the input (references rewritten after it).
// next_piece(text) appends the next piece of the output to `text` (which
// may hold the end of earlier pieces) and returns false once there is none. Fails with
// ErrorCode::kOutputMismatch and "the written file does not match its
// input (instance #N)", N the first instance found wrong (or "(line N)",
// a line of the output outside the data section); never throws. Runs on
// options.threads threads.
Status verify_conversion(std::string input, const Certificate& certificate,
                         const std::function<bool(std::string& piece)>& next_piece,
                         const ConvertOptions& options) noexcept;
// The same for an output held whole.
Status verify_conversion(std::string input, const Certificate& certificate, std::string_view output,
                         const ConvertOptions& options) noexcept;

// The first line that an exchange file begins with.
inline constexpr std::string_view kExchangeFileStart = "ISO-10303-21;";

// True when the text begins, after a byte-order mark and white space, with
// "ISO-10303-21;": what tells an exchange file from any other file.
bool is_exchange_file(std::string_view text);

}  // namespace p21dedup

#endif
