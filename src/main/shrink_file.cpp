#include "main/shrink_file.h"

#include <utility>

#include "main/written_check.h"
#include "platform/gzip.h"

namespace p21dedup {
namespace {

// The level a compressed file is written at: the one asked for, or the one
// it was made at, so that a file made for the best ratio keeps it.
GzipSettings gzip_settings(const FileText& read, const InPlaceOptions& options) {
  GzipSettings settings;
  settings.level = options.gzip_level > 0 ? options.gzip_level : read.gzip_level.value_or(settings.level);
  settings.threads = options.threads;
  return settings;
}

}  // namespace

std::optional<FileReplacement> shrink_file(FileOutcome& outcome, const InPlaceOptions& options) {
  const std::string& location = outcome.file.location;
  // The stamps before and after the read tell a file that another program
  // changed meanwhile: what was read may then be half old, half new.
  const Result<FileStamp> stamp = stamp_of(location);
  Result<FileText> read = read_file_in_place(location, InPlaceReading{options.threads});
  if (!read.ok()) {
    outcome.failure = "Input file not found: <" + read.error().description + ">";
    return std::nullopt;
  }
  const Result<FileStamp> stamp_after = stamp_of(location);
  if (!stamp.ok() || !stamp_after.ok() || !(stamp.value() == stamp_after.value())) {
    outcome.failure = "the file was changed by another program while it was read; it is left as it is";
    return std::nullopt;
  }
  // A text file, a binary or an empty one with a STEP name would be
  // trimmed and rewritten: it is left as it is.
  if (!is_exchange_file(read.value().text)) {
    outcome.failure = "not an ISO 10303-21 file; left as it is";
    return std::nullopt;
  }
  outcome.compressed = read.value().gzip_level.has_value();
  outcome.disk_before = stamp.value().size;
  const GzipSettings gzip = gzip_settings(read.value(), options);
  std::string original = read.value().text;
  ConvertOptions convert_options;
  convert_options.accept_invalid_utf8 = true;  // bytes pass through as they are
  convert_options.threads = options.threads;
  convert_options.verify = options.verify && options.mode == InPlaceMode::kReplace;
  Result<ConvertedFile> converted = convert(std::move(read.value().text), convert_options,
                                            [&](std::string_view message) { outcome.messages.append(message); });
  if (!converted.ok()) {
    outcome.failure = "nothing written: " + converted.error().description;
    return std::nullopt;
  }
  outcome.counts = converted.value().counts();
  const std::string text = converted.value().whole();
  // A file whose text would not change is left alone, time stamp and all.
  outcome.unchanged = text == original;
  if (outcome.unchanged) {
    outcome.disk_after = outcome.disk_before;
    return std::nullopt;
  }
  if (options.mode != InPlaceMode::kReplace) {
    if (outcome.compressed) {
      // What the new file would take on disk.
      GzipWriter writer(gzip);
      std::string packed;
      if (Status made = writer.compress(text, true, packed); !made.ok()) {
        outcome.failure = "nothing written: " + made.error().description;
      }
      outcome.disk_after = packed.size();
    }
    return std::nullopt;
  }
  // A compressed file stays compressed, a plain one plain.
  Result<FileReplacement> written =
      write_replacement(location, text, outcome.compressed ? std::optional<GzipSettings>(gzip) : std::nullopt);
  if (!written.ok()) {
    outcome.failure = "error writing file: " + written.error().description;
    return std::nullopt;
  }
  written.value().expect_unchanged(stamp.value());
  outcome.disk_after = written.value().bytes_written();
  if (convert_options.verify) {
    // The new file as the file system holds it, against the text read.
    const Status failed = check_written_file(
        converted.value(), written.value(), outcome.compressed,
        [&]() -> Result<std::string> { return std::move(original); }, options.threads);
    if (!failed.ok()) {
      outcome.failure = "error writing file: " + failed.error().description;
      return std::nullopt;  // the new file goes with it
    }
    outcome.verified = true;
  }
  return std::move(written.value());
}

}  // namespace p21dedup
