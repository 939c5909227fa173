#include "main/shrink_file.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include "p21dedup/shrink.h"
#include "platform/read_back.h"

namespace p21dedup {
namespace {

constexpr size_t kPiece = size_t{4} << 20;

constexpr const char* kChangedWhileRead =
    "the file was changed by another program while it was read; it is left as it is";

// The file's stamp once any change to it would show there: a file changed
// within the blur of its file system's times (file_system.h) is looked at
// again when that has passed, and one that changed meanwhile is being
// written now. Without this, a file rewritten within one tick of the clock
// while it was read kept its stamp, and a text half one version and half
// another could be shrunk and put in its place.
Result<FileStamp> settled_stamp(const HeldFolder& folder, const std::string& name) {
  // The clock is read before the stamp: a change after it gets a later time.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  Result<FileStamp> stamp = folder.stamp(name);
  if (!stamp.ok()) return stamp;
  const int64_t wait = ns_until_stamp_settles(stamp.value(), std::chrono::nanoseconds(now).count());
  if (wait == 0) return stamp;
  std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
  Result<FileStamp> again = folder.stamp(name);
  if (again.ok() && !(again.value() == stamp.value())) return Error{kChangedWhileRead};
  return again;
}

// In place takes only exchange files, whatever their bytes, keeps a
// compressed file compressed (at its own level unless one is given), and
// leaves a file whose text would not change.
ShrinkOptions in_place_policy(const InPlaceOptions& options) {
  ShrinkOptions policy;
  policy.gzip_level = options.gzip_level;
  policy.verify = options.verify && options.mode == InPlaceMode::kReplace;
  policy.threads = options.threads;
  return for_output(policy, true, {});
}

// The new file of the copy in the output folder: beside a copy that is
// there, which keeps its permissions; a new one takes the file's.
Result<FileReplacement> write_copy(FileOutcome& outcome, OutputFolder& output,
                                   const std::function<bool(std::string& piece)>& next_piece) {
  outcome.copy_path = copy_path(output.path(), outcome.file.below);
  Result<std::shared_ptr<const FolderRoute>> route = output.folder_of(outcome.file.below);
  if (!route.ok()) return route.error();
  Result<std::shared_ptr<HeldFolder>> held = route.value()->hold();
  if (!held.ok()) return held.error();
  outcome.copy_folder = route.value();
  const std::string name = name_in_folder(outcome.file.below);
  if (Status free = place_for_copy(*held.value(), name); !free.ok()) return free.error();
  // A copy there that another program rewrites meanwhile keeps its text.
  const Result<FileStamp> there = held.value()->stamp(name);
  Result<FileReplacement> written = write_replacement(held.value(), name, next_piece, outcome.file.permissions);
  if (written.ok() && there.ok()) written.value().expect_unchanged(there.value());
  return written;
}

// What a failed write says: no new file could be made, or the write failed.
std::string write_failure(const Error& error) {
  const std::string& why = error.description;
  return why.starts_with(kNoNewFileBeside) ? why : "error writing file: " + why;
}

// With --verify, a copy made as it is: its bytes read back and compared.
Status check_copy(const FileReplacement& written, const std::string& bytes) {
  const auto mismatch = [](uint64_t at) {
    return Error{"the written file does not match its input (byte " + std::to_string(at) + ")"};
  };
  ReadBack back(written, false);
  uint64_t offset = 0;
  for (std::string piece; back.next(piece); piece.clear()) {
    const std::string_view expected = std::string_view(bytes).substr(std::min<uint64_t>(offset, bytes.size()));
    const size_t common = std::min(piece.size(), expected.size());
    const size_t same = static_cast<size_t>(
        std::mismatch(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(common), expected.begin()).first -
        piece.begin());
    if (same < piece.size()) return mismatch(offset + same);
    offset += piece.size();
  }
  if (!back.status().ok()) return back.status();
  if (offset != bytes.size()) return mismatch(offset);
  return {};
}

// A file whose text would not change goes to the output folder as it is
// stored, read again (and found to be the file that was read).
std::optional<FileReplacement> copy_as_it_is(FileOutcome& outcome, const HeldFolder& folder, const FileStamp& stamp,
                                             const InPlaceOptions& options, OutputFolder& output) {
  InPlaceReading reading{options.threads};
  reading.as_stored = true;
  Result<FileText> read = read_file_in_place(folder, outcome.file.name, reading);
  if (!read.ok()) {
    outcome.failure = "Input file not found: <" + read.error().description + ">";
    return std::nullopt;
  }
  const Result<FileStamp> after = folder.stamp(outcome.file.name);
  if (!after.ok() || !(after.value() == stamp)) {
    outcome.failure = kChangedWhileRead;
    return std::nullopt;
  }
  const std::string& bytes = read.value().text;
  size_t given = 0;
  Result<FileReplacement> written = write_copy(outcome, output, [&](std::string& piece) {
    if (given == bytes.size()) return false;
    piece.assign(bytes, given, kPiece);
    given += piece.size();
    return true;
  });
  if (!written.ok()) {
    outcome.fail_writing(write_failure(written.error()));
    return std::nullopt;
  }
  outcome.disk_after = written.value().bytes_written();
  if (options.verify) {
    if (Status checked = check_copy(written.value(), bytes); !checked.ok()) {
      outcome.fail_writing("error writing file: " + checked.error().description);
      return std::nullopt;
    }
    outcome.verified = true;
  }
  return std::move(written.value());
}

}  // namespace

std::optional<FileReplacement> shrink_file(FileOutcome& outcome, const InPlaceOptions& options, OutputFolder* output) {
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
  // changed meanwhile: what was read may then be half old, half new. (One
  // still changing as the read starts fails the same way.)
  const Result<FileStamp> stamp = settled_stamp(folder, name);
  InPlaceReading reading{options.threads};
  reading.as_stored = true;
  Result<FileText> read = read_file_in_place(folder, name, reading);
  if (!read.ok()) {
    outcome.failure = "Input file not found: <" + read.error().description + ">";
    return std::nullopt;
  }
  const Result<FileStamp> stamp_after = folder.stamp(name);
  if (!stamp.ok() || !stamp_after.ok() || !(stamp.value() == stamp_after.value())) {
    outcome.failure = kChangedWhileRead;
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
  outcome.archive = shrunk.output_archive();
  outcome.counts = shrunk.counts();
  // A file whose text would not change is left alone, time stamp and all.
  outcome.unchanged = shrunk.unchanged();
  if (outcome.unchanged) {
    outcome.disk_after = outcome.disk_before;
    if (output == nullptr) return std::nullopt;
    // What the conversion holds goes before the copy is read.
    { const ShrunkFile dropped = std::move(shrunk); }
    return copy_as_it_is(outcome, folder, stamp.value(), options, *output);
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
  Result<FileReplacement> written =
      output != nullptr ? write_copy(outcome, *output, next_piece) : write_replacement(held.value(), name, next_piece);
  if (!written.ok()) {
    // No new file beside it: the file is not written at all, which is no
    // error of a write.
    outcome.fail_writing(write_failure(written.error()));
    return std::nullopt;
  }
  if (!shrunk.status().ok()) {
    // A piece that could not be made leaves the new file cut short: it goes.
    outcome.fail_writing("error writing file: " + shrunk.status().error().description);
    return std::nullopt;
  }
  if (output == nullptr) written.value().expect_unchanged(stamp.value());
  outcome.disk_after = written.value().bytes_written();
  if (policy.verify) {
    // The new file as the file system holds it, against the file read
    // again (a change meanwhile fails the commit).
    const auto read_again = [&]() -> Result<std::string> {
      Result<FileText> again = read_file_in_place(folder, name, reading);
      if (!again.ok()) return again.error();
      return std::move(again.value().text);
    };
    ReadBack back(written.value(), false);
    const Status checked = shrunk.verify(
        read_again, [&](std::string& piece) { return back.next(piece); }, [&] { return back.status(); });
    if (!checked.ok()) {
      outcome.fail_writing("error writing file: " + checked.error().description);
      return std::nullopt;  // the new file goes with it
    }
    outcome.verified = true;
  }
  return std::move(written.value());
}

}  // namespace p21dedup
