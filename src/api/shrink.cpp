// One file's bytes shrunk under a policy: the input taken or refused, a
// compressed one inflated, the conversion, the output stored as asked, and
// the check of the stored output.
#include "p21dedup/shrink.h"

#include <new>
#include <utility>

#include "api/caught_failure.h"
#include "api/shrunk_summary.h"
#include "api/text_hash.h"
#include "platform/gzip.h"
#include "platform/inflate_budget.h"
#include "platform/utf8.h"
#include "platform/zip.h"

namespace p21dedup {

static_assert(kGzipDefaultLevel == GzipSettings::kDefaultGzipLevel);

struct ShrunkFile::State {
  std::optional<ConvertedFile> converted;
  ConvertCounts counts;
  std::unique_ptr<GzipWriter> gzip;  // for a compressed output
  int gzip_level = 0;
  bool archive = false;  // the compressed output is a ZIP archive
  std::string current;   // a compressed output's next plain piece
  bool started = false, has_current = false, done = false;
  bool unchanged = false, input_compressed = false, verified = false;
  uint64_t stored_input = 0, stored_output = 0;
  std::shared_ptr<const void> budget_held;  // the inflated input's share, while the file is worked on
  std::function<void(ShrinkStage)> on_stage;
  unsigned threads = 1;
  Status status;

  bool next_plain(std::string& out, size_t limit) { return converted && converted->append_next(out, limit); }
};

namespace {

constexpr size_t kPieceBytes = size_t{4} << 20;

// The level the output is made at, or none for a plain output, for an
// input compressed at `input_level` (none for a plain input).
std::optional<int> output_level(std::optional<int> input_level, const ShrinkOptions& options) {
  const bool gzip = options.compression == OutputCompression::kGzip ||
                    (options.compression == OutputCompression::kAsInput && input_level.has_value());
  if (!gzip) return std::nullopt;
  if (options.gzip_level >= 1 && options.gzip_level <= 9) return options.gzip_level;
  return input_level.value_or(kGzipDefaultLevel);
}

// A ZIP archive is taken when it holds one STEP file, stored or deflated
// and not encrypted, whatever the backend that reads it.
Result<ArchiveEntry> archive_entry_of(std::string_view bytes) {
  Result<std::vector<ZipEntry>> entries = zip_entries(bytes);
  if (!entries.ok()) return entries.error();
  const std::vector<ZipEntry>& all = entries.value();
  if (all.size() != 1) {
    return Error{all.empty() ? std::string("a ZIP archive with no entry; only one holding a STEP file is read")
                             : "a ZIP archive of " + std::to_string(all.size()) +
                                   " entries; only one holding a single STEP file is read",
                 ErrorCode::kUnsupportedArchive};
  }
  const ZipEntry& entry = all.front();
  if (entry.flags & kZipEncrypted)
    return Error{"an encrypted ZIP entry, " + entry.name + "; it is not read", ErrorCode::kUnsupportedArchive};
  if (entry.method != kZipStored && entry.method != kZipDeflated) {
    return Error{"a ZIP entry compressed by method " + std::to_string(entry.method) + ", " + entry.name +
                     "; only stored and deflated entries are read",
                 ErrorCode::kUnsupportedArchive};
  }
  return ArchiveEntry{entry.name, entry.flags, entry.dos_time};
}

// The inflated text of gzip data or of a ZIP archive's entry, within the
// options' limit or the process's budget (then held by `share`).
Result<std::string> inflated(std::string_view bytes, bool archive, const ShrinkOptions& options, InflateShare& share) {
  if (options.inflate_limit > 0) {
    InflateBudget budget(options.inflate_limit);
    InflateShare limited(budget);
    Result<std::string> text = archive ? zip_first_entry_text(bytes, limited) : gunzip(bytes, limited);
    return text;
  }
  return archive ? zip_first_entry_text(bytes, share) : gunzip(bytes, share);
}

Result<ShrinkInput> open_or_throw(std::string bytes, const ShrinkOptions& options) {
  ShrinkInput input;
  input.stored_bytes = bytes.size();
  if (is_zip(bytes)) {
    Result<ArchiveEntry> entry = archive_entry_of(bytes);
    if (!entry.ok()) return entry.error();
    auto share = std::make_shared<InflateShare>();
    Result<std::string> text = inflated(bytes, true, options, *share);
    if (!text.ok()) return text.error();
    if (!is_exchange_file(text.value())) {
      return Error{"its ZIP entry " + entry.value().name + " is not an ISO 10303-21 file; left as it is",
                   ErrorCode::kNotExchangeFile};
    }
    input.gzip_level = zip_level_of(entry.value().flags);
    input.archive_entry = std::move(entry.value());
    input.budget_held = std::move(share);
    { const std::string packed = std::move(bytes); }
    input.text = std::move(text.value());
  } else if (is_gzip(bytes)) {
    input.gzip_level = gzip_level_of(bytes);
    auto share = std::make_shared<InflateShare>();
    Result<std::string> text = inflated(bytes, false, options, *share);
    if (!text.ok()) return text.error();
    input.budget_held = std::move(share);
    { const std::string packed = std::move(bytes); }
    input.text = std::move(text.value());
  } else {
    input.text = std::move(bytes);
  }
  if (options.check_utf8 && !is_valid_utf8(input.text, std::max(1u, options.threads)))
    return Error{"stream did not contain valid UTF-8", ErrorCode::kNotUtf8};
  if (options.input == InputPolicy::kExchangeFilesOnly && !is_exchange_file(input.text))
    return Error{"not an ISO 10303-21 file; left as it is", ErrorCode::kNotExchangeFile};
  return input;
}

// The text is unchanged when it hashes as the input did. (Only a text as
// long as its input can be.) Its pieces are hashed and let go, never held
// together: the text is made again from its start for a caller that reads
// it (in place reads only a changed one).
void find_unchanged(ShrunkFile::State& state, uint64_t input_hash) {
  TextHash hash;
  std::string piece;
  while (state.converted->append_next(piece, kPieceBytes)) {
    hash.add(piece);
    piece.clear();
  }
  state.unchanged = hash.value() == input_hash;
  state.converted->restart();
}

Result<ShrunkFile> shrink_or_throw(ShrinkInput input, const ShrinkOptions& options, const MessageSink& messages) {
  auto state = std::make_unique<ShrunkFile::State>();
  state->stored_input = input.stored_bytes;
  state->budget_held = std::move(input.budget_held);
  state->input_compressed = input.gzip_level.has_value();
  state->threads = std::max(1u, options.threads);
  const uint64_t plain_bytes = input.text.size();
  const uint64_t input_hash = options.find_unchanged ? hash_text(input.text, state->threads) : 0;
  if (const std::optional<int> level = output_level(input.gzip_level, options)) {
    state->gzip_level = *level;
    GzipSettings settings;
    settings.level = state->gzip_level;
    settings.threads = state->threads;
    std::optional<ZipEntryFrame> zip_entry;
    if (input.archive_entry && options.compression == OutputCompression::kAsInput) {
      zip_entry = ZipEntryFrame{input.archive_entry->name, input.archive_entry->flags, input.archive_entry->dos_time,
                                plain_bytes >= kZip64FromTextBytes};
      state->archive = true;
    }
    state->gzip = std::make_unique<GzipWriter>(settings, std::move(zip_entry));
  }
  ConvertOptions convert_options;
  convert_options.input_is_valid_utf8 = options.check_utf8;  // checked when opened
  convert_options.accept_invalid_utf8 = !options.check_utf8;
  convert_options.threads = options.threads;
  convert_options.verify = options.verify;
  state->on_stage = options.on_stage;
  if (state->on_stage) state->on_stage(ShrinkStage::kMerging);
  Result<ConvertedFile> converted = convert(std::move(input.text), convert_options, messages);
  if (!converted.ok()) return converted.error();
  state->counts = converted.value().counts();
  state->converted.emplace(std::move(converted.value()));
  if (options.find_unchanged && state->counts.output_bytes == plain_bytes) find_unchanged(*state, input_hash);
  return ShrunkFile(std::move(state));
}

// The stored pieces of a compressed output as text, inflated as they come.
class Inflating {
 public:
  explicit Inflating(const std::function<bool(std::string&)>& next_stored) : next_stored_(next_stored) {}
  bool next(std::string& piece) {
    if (ended_) return false;
    const size_t before = piece.size();
    while (piece.size() == before) {
      packed_.clear();
      if (!next_stored_(packed_)) {
        ended_ = true;
        status_ = reader_.finish(piece);
        return status_.ok() && piece.size() > before;
      }
      if (status_ = reader_.inflate(packed_, piece); !status_.ok()) {
        ended_ = true;
        return false;
      }
    }
    return true;
  }
  const Status& status() const { return status_; }

 private:
  const std::function<bool(std::string&)>& next_stored_;
  GzipReader reader_;
  std::string packed_;
  bool ended_ = false;
  Status status_;
};

// The text of the one entry of an archive the tool wrote, read as any
// other archive is (its size is known: the budget is not drawn on).
Result<std::string> read_back_entry(std::string_view archive) {
  InflateBudget unbounded(UINT64_MAX);
  InflateShare share(unbounded);
  return zip_first_entry_text(archive, share);
}

}  // namespace

std::optional<int> output_gzip_level(std::string_view bytes, const ShrinkOptions& options) {
  return output_level(is_gzip(bytes) ? std::optional<int>(gzip_level_of(bytes)) : std::nullopt, options);
}

bool is_archive(std::string_view bytes) { return is_zip(bytes); }

ShrinkOptions for_output(ShrinkOptions policy, bool in_place, std::string_view output_path) {
  if (in_place) {
    policy.find_unchanged = true;
  } else if (policy.compression == OutputCompression::kAsInput) {
    policy.compression = wants_gzip(output_path) ? OutputCompression::kGzip : OutputCompression::kPlain;
  }
  return policy;
}

Result<ShrinkInput> open_input(std::string bytes, const ShrinkOptions& options) noexcept {
  try {
    return open_or_throw(std::move(bytes), options);
  } catch (...) {
    return caught_failure();
  }
}

Result<ShrunkFile> shrink_input(ShrinkInput input, const ShrinkOptions& options, const MessageSink& messages) noexcept {
  try {
    return shrink_or_throw(std::move(input), options, messages);
  } catch (...) {
    return caught_failure();
  }
}

Result<ShrunkFile> shrink_file(std::string bytes, const ShrinkOptions& options, const MessageSink& messages) noexcept {
  Result<ShrinkInput> input = open_input(std::move(bytes), options);
  if (!input.ok()) return input.error();
  return shrink_input(std::move(input.value()), options, messages);
}

ShrunkFile::ShrunkFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
ShrunkFile::ShrunkFile(ShrunkFile&&) noexcept = default;
ShrunkFile& ShrunkFile::operator=(ShrunkFile&&) noexcept = default;
ShrunkFile::~ShrunkFile() = default;

bool ShrunkFile::append_next(std::string& out, size_t limit) {
  State& s = *state_;
  if (s.done || !s.status.ok()) return false;
  const size_t before = out.size();
  try {
    if (!s.gzip) {
      const bool more = s.next_plain(out, limit);
      s.done = !more;
      s.stored_output += out.size() - before;
      return more;
    }
    // One piece ahead, so that the last is known as the last.
    if (!s.started) {
      s.started = true;
      s.has_current = s.next_plain(s.current, limit);
    }
    std::string next;
    const bool after = s.has_current && s.next_plain(next, limit);
    if (Status made = s.gzip->compress(s.current, !after, out); !made.ok()) {
      s.status = made;
      return false;
    }
    s.stored_output += out.size() - before;
    s.current.swap(next);
    s.done = !after;
    return true;
  } catch (...) {
    s.status = caught_failure();
    return false;
  }
}

const Status& ShrunkFile::status() const { return state_->status; }
const ConvertCounts& ShrunkFile::counts() const { return state_->counts; }
bool ShrunkFile::unchanged() const { return state_->unchanged; }
bool ShrunkFile::input_compressed() const { return state_->input_compressed; }
bool ShrunkFile::output_compressed() const { return state_->gzip != nullptr; }
bool ShrunkFile::output_archive() const { return state_->archive; }
int ShrunkFile::gzip_level() const { return state_->gzip_level; }
uint64_t ShrunkFile::stored_input_bytes() const { return state_->stored_input; }
uint64_t ShrunkFile::stored_output_bytes() const { return state_->stored_output; }
bool ShrunkFile::verified() const { return state_->verified; }

Status ShrunkFile::verify(std::string input, const std::function<bool(std::string& piece)>& next_stored,
                          const std::function<Status()>& next_stored_failed) noexcept {
  return verify([&]() -> Result<std::string> { return std::move(input); }, next_stored, next_stored_failed);
}

Status ShrunkFile::verify(const std::function<Result<std::string>()>& read_input,
                          const std::function<bool(std::string& piece)>& next_stored,
                          const std::function<Status()>& next_stored_failed) noexcept {
  State& s = *state_;
  try {
    if (s.on_stage) s.on_stage(ShrinkStage::kChecking);
    const Certificate certificate = s.converted ? s.converted->take_certificate() : Certificate();
    // The conversion's input, tables and pieces go before the input is
    // read again: the check's peak is then its own, not added to theirs.
    s.converted.reset();
    s.current = std::string();
    Result<std::string> input = read_input();
    if (!input.ok()) return input.error();
    ShrinkOptions reading;
    reading.input = InputPolicy::kAnyText;
    Result<ShrinkInput> text = open_input(std::move(input.value()), reading);
    if (!text.ok()) return text.error();
    ConvertOptions options;
    options.threads = s.threads;
    if (s.archive) {
      // A ZIP archive is read from its end: it is held whole (compressed)
      // and its entry taken out as the reader of any other archive would.
      std::string stored;
      while (next_stored(stored)) {
      }
      if (next_stored_failed) {
        if (Status read = next_stored_failed(); !read.ok()) return read;
      }
      Result<std::string> entry = read_back_entry(stored);
      if (!entry.ok()) return entry.error();
      stored = std::string();
      size_t at = 0;
      const std::string& written = entry.value();
      const Status checked = verify_conversion(
          std::move(text.value().text), certificate,
          [&](std::string& piece) {
            if (at == written.size()) return false;
            const size_t size = std::min(kPieceBytes, written.size() - at);
            piece.append(written, at, size);
            at += size;
            return true;
          },
          options);
      s.verified = checked.ok();
      return checked;
    }
    Inflating inflating(next_stored);
    const Status checked =
        s.gzip ? verify_conversion(std::move(text.value().text), certificate,
                                   [&](std::string& piece) { return inflating.next(piece); }, options)
               : verify_conversion(std::move(text.value().text), certificate, next_stored, options);
    // Stored bytes that cannot be read back, or inflated, fail as that,
    // not as a mismatch.
    if (next_stored_failed) {
      if (Status read = next_stored_failed(); !read.ok()) return read;
    }
    if (!inflating.status().ok()) return inflating.status();
    s.verified = checked.ok();
    return checked;
  } catch (...) {
    return caught_failure();
  }
}

Result<ShrunkBytes> shrink_bytes(std::string bytes, const ShrinkOptions& options, const MessageSink& messages) noexcept {
  try {
    std::string copy;
    if (options.verify) copy = bytes;
    Result<ShrunkFile> shrunk = shrink_file(std::move(bytes), options, messages);
    if (!shrunk.ok()) return shrunk.error();
    ShrunkFile& file = shrunk.value();
    ShrunkBytes result;
    if (!file.output_compressed()) result.output.reserve(file.counts().output_bytes);
    std::string piece;
    while (file.append_next(piece, kPieceBytes)) {
      result.output.append(piece);
      piece.clear();
    }
    if (!file.status().ok()) return file.status().error();
    if (options.verify) {
      size_t at = 0;
      const Status checked = file.verify(std::move(copy), [&](std::string& out) {
        if (at == result.output.size()) return false;
        const size_t size = std::min(kPieceBytes, result.output.size() - at);
        out.append(result.output, at, size);
        at += size;
        return true;
      });
      if (!checked.ok()) return checked.error();
    }
    std::string output = std::move(result.output);
    result = summary_of(file);
    result.output = std::move(output);
    return result;
  } catch (...) {
    return caught_failure();
  }
}

}  // namespace p21dedup
