#include "main/shrink_file.h"

#include <utility>

#include "p21dedup/shrink.h"
#include "platform/read_back.h"

namespace p21dedup {
namespace {

constexpr size_t kPiece = size_t{4} << 20;

// In place takes only exchange files, whatever their bytes, keeps a
// compressed file compressed (at its own level unless one is given), and
// leaves a file whose text would not change.
ShrinkOptions in_place_policy(const InPlaceOptions& options) {
  ShrinkOptions policy;
  policy.gzip_level = options.gzip_level;
  policy.verify = options.verify && options.mode == InPlaceMode::kReplace;
  policy.find_unchanged = true;
  policy.threads = options.threads;
  return policy;
}

}  // namespace

std::optional<FileReplacement> shrink_file(FileOutcome& outcome, const InPlaceOptions& options) {
  // The file's folder is held while the file is at work, and everything
  // happens in it: read, stamped, written beside, renamed. (It closes once
  // the last file of it in flight is committed: see in_place.cpp for what
  // bounds the descriptors.)
  Result<std::shared_ptr<HeldFolder>> held = outcome.file.folder->hold();
  if (!held.ok()) {
    outcome.failure = held.error().description;
    return std::nullopt;
  }
  const HeldFolder& folder = *held.value();
  const std::string& name = outcome.file.name;
  // The stamps before and after the read tell a file that another program
  // changed meanwhile: what was read may then be half old, half new.
  const Result<FileStamp> stamp = folder.stamp(name);
  InPlaceReading reading{options.threads};
  reading.as_stored = true;
  Result<FileText> read = read_file_in_place(folder, name, reading);
  if (!read.ok()) {
    outcome.failure = "Input file not found: <" + read.error().description + ">";
    return std::nullopt;
  }
  const Result<FileStamp> stamp_after = folder.stamp(name);
  if (!stamp.ok() || !stamp_after.ok() || !(stamp.value() == stamp_after.value())) {
    outcome.failure = "the file was changed by another program while it was read; it is left as it is";
    return std::nullopt;
  }
  const ShrinkOptions policy = in_place_policy(options);
  Result<ShrinkInput> input = open_input(std::move(read.value().text), policy);
  if (!input.ok()) {
    // A text file, a binary or an empty one with a STEP name would be
    // trimmed and rewritten: it is left as it is.
    outcome.failure = input.error().code == ErrorCode::kNotExchangeFile
                          ? input.error().description
                          : "Input file not found: <" + input.error().description + ">";
    return std::nullopt;
  }
  outcome.disk_before = stamp.value().size;
  Result<ShrunkFile> converted = shrink_input(std::move(input.value()), policy,
                                              [&](std::string_view message) { outcome.messages.append(message); });
  if (!converted.ok()) {
    outcome.failure = "nothing written: " + converted.error().description;
    return std::nullopt;
  }
  ShrunkFile& shrunk = converted.value();
  outcome.compressed = shrunk.output_compressed();
  outcome.counts = shrunk.counts();
  // A file whose text would not change is left alone, time stamp and all.
  outcome.unchanged = shrunk.unchanged();
  if (outcome.unchanged) {
    outcome.disk_after = outcome.disk_before;
    return std::nullopt;
  }
  const auto next_piece = [&](std::string& piece) { return shrunk.append_next(piece, kPiece); };
  if (options.mode != InPlaceMode::kReplace) {
    if (outcome.compressed) {
      // What the new file would take on disk.
      std::string piece;
      while (next_piece(piece)) piece.clear();
      if (!shrunk.status().ok()) outcome.failure = "nothing written: " + shrunk.status().error().description;
      outcome.disk_after = shrunk.stored_output_bytes();
    }
    return std::nullopt;
  }
  Result<FileReplacement> written = write_replacement(held.value(), name, next_piece);
  if (!written.ok()) {
    // No new file beside it: the file is not written at all, which is no
    // error of a write.
    const std::string& why = written.error().description;
    outcome.failure = why.starts_with(kNoNewFileBeside) ? why : "error writing file: " + why;
    return std::nullopt;
  }
  if (!shrunk.status().ok()) {
    // A piece that could not be made leaves the new file cut short: it goes.
    outcome.failure = "error writing file: " + shrunk.status().error().description;
    return std::nullopt;
  }
  written.value().expect_unchanged(stamp.value());
  outcome.disk_after = written.value().bytes_written();
  if (policy.verify) {
    // The new file as the file system holds it, against the file read
    // again (a change meanwhile fails the commit).
    Result<FileText> again = read_file_in_place(folder, name, reading);
    ReadBack back(written.value(), false);
    const Status checked =
        !again.ok() ? Status(again.error())
                    : shrunk.verify(
                          std::move(again.value().text), [&](std::string& piece) { return back.next(piece); },
                          [&] { return back.status(); });
    if (!checked.ok()) {
      outcome.failure = "error writing file: " + checked.error().description;
      return std::nullopt;  // the new file goes with it
    }
    outcome.verified = true;
  }
  return std::move(written.value());
}

}  // namespace p21dedup
