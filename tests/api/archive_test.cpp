// ZIP archives at the file-level entry: which it takes and what it calls
// each refusal, and what it writes back for one it took.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "p21dedup/shrink.h"
#include "platform/zip.h"
#include "support/zip_fixture.h"

namespace p21dedup {
namespace {

using testing::FixtureEntry;
using testing::zip_of;

// Merging takes two steps here. #1 and #2 have the same body, so #2 goes and #3=B(#2) becomes
// B(#1); that makes #4=B(#1) a duplicate of #3, and it goes too. The survivors keep their numbers,
// so kShrunk has #1 and #3 and a gap between them.
const std::string kModel =
    "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n#1=A(0.);\n#2=A(0.);\n#3=B(#2);\n#4=B(#1);\nENDSEC;\nEND-ISO-10303-21;\n";
const std::string kShrunk =
    "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n#1=A(0.);\n#3=B(#1);\nENDSEC;\nEND-ISO-10303-21;\n";

// The bytes are taken by value and moved on, so a caller's string stays as it was. Messages of the
// conversion are dropped; the tests here look at the error and the output.
Result<ShrunkFile> shrunk(std::string bytes, const ShrinkOptions& options = {}) {
  return shrink_file(std::move(bytes), options, [](std::string_view) {});
}

std::string stored(ShrunkFile& file) {
  std::string all, piece;
  while (file.append_next(piece, 1 << 20)) {
    all += piece;
    piece.clear();
  }
  // The loop ends when append_next returns false; the status is checked after it so that output
  // ended by a failure is not taken for the whole.
  EXPECT_TRUE(file.status().ok());
  return all;
}

std::string entry_text(const std::string& archive) {
  // A budget of 1 GiB, far above these texts, so that the limit plays no part in reading the
  // result back.
  InflateBudget budget(1 << 30);
  InflateShare share(budget);
  Result<std::string> text = zip_first_entry_text(archive, share);
  // error() is asked for on the failed branch alone, as a result that is ok holds no error to
  // describe.
  EXPECT_TRUE(text.ok()) << (text.ok() ? "" : text.error().description);
  return text.ok() ? text.value() : "";
}

TEST(ShrinkArchive, RefusesWhatIsNotOneStepFileStoredOrDeflatedWithACodeOfItsOwn) {
  ShrinkOptions any_text;
  any_text.input = InputPolicy::kAnyText;
  ShrinkOptions small_limit;
  small_limit.inflate_limit = 100;
  // The 1000 blanks make a text of 1102 bytes, well past the limit of 100 set above. The same
  // archive serves the row cut short: a ZIP end record is at least 22 bytes long, so taking 30
  // bytes off the end breaks it.
  const std::string one = zip_of({{"model.step", kModel + std::string(1000, ' ')}});
  // In the fixture entries the value after the text says deflated or stored, and the next one is
  // the entry's flags, where 1 is the ZIP bit for encryption. Descriptions are compared whole, so
  // a change of wording in the library has to be made here too.
  const struct {
    const char* what;
    std::string bytes;
    const ShrinkOptions* options;  // null: the defaults
    ErrorCode code;
    std::string description;
  } refused[] = {
      {"two entries", zip_of({{"a.step", kModel}, {"b.step", kModel}}), nullptr, ErrorCode::kUnsupportedArchive,
       "a ZIP archive of 2 entries; only one holding a single STEP file is read"},
      {"no entry", zip_of({}), nullptr, ErrorCode::kUnsupportedArchive,
       "a ZIP archive with no entry; only one holding a STEP file is read"},
      {"an encrypted entry", zip_of({{"a.step", kModel, true, 1}}), nullptr, ErrorCode::kUnsupportedArchive,
       "an encrypted ZIP entry, a.step; it is not read"},
      {"bzip2", zip_of({{"a.step", kModel, false, 0, 12}}), nullptr, ErrorCode::kUnsupportedArchive,
       "a ZIP entry compressed by method 12, a.step; only stored and deflated entries are read"},
      // Whatever the policy: a single run takes any text, but not out of an archive.
      {"an entry that is no STEP file", zip_of({{"notes.txt", "hello\n"}}), &any_text, ErrorCode::kNotExchangeFile,
       "its ZIP entry notes.txt is not an ISO 10303-21 file; left as it is"},
      {"cut short", one.substr(0, one.size() - 30), nullptr, ErrorCode::kCorruptCompressed,
       "corrupt compressed data (a ZIP archive damaged or cut short)"},
      {"a wrong CRC-32", zip_of({{"a.step", kModel, true, 0, -1, 1}}), nullptr, ErrorCode::kCorruptCompressed,
       "corrupt compressed data (incorrect data check)"},
      {"a signature and nothing else", std::string("PK\x03\x04", 4), nullptr, ErrorCode::kCorruptCompressed,
       "corrupt compressed data (a ZIP archive damaged or cut short)"},
      {"past the inflate limit", one, &small_limit, ErrorCode::kOutOfMemory, "out of memory"},
  };
  for (const auto& c : refused) {
    const Result<ShrunkFile> result = shrunk(c.bytes, c.options ? *c.options : ShrinkOptions());
    // An assertion that ends the test, since the lines below call error(), which needs a refused
    // result.
    ASSERT_FALSE(result.ok()) << c.what;
    // The codes are compared by name so that a failure prints words and not numbers; the
    // std::string on one side makes it a comparison of contents.
    EXPECT_EQ(error_code_name(result.error().code), std::string(error_code_name(c.code))) << c.what;
    EXPECT_EQ(result.error().description, c.description) << c.what;
  }
}

TEST(ShrinkArchive, WritesBackOneDeflatedEntryOfTheSameNameAtTheLevelItSays) {
  ShrinkOptions gzip_asked, plain, level_given;
  gzip_asked.compression = OutputCompression::kGzip;
  plain.compression = OutputCompression::kPlain;
  level_given.gzip_level = 1;
  // A folder, letters outside ASCII as UTF-8 bytes and an extension in capitals: the name has to
  // come back byte for byte.
  const std::string name = "Dir/\xc3\xa9t\xc3\xa9.STEP";
  const struct {
    const char* what;
    std::string bytes;
    ShrinkOptions options;
    // The level follows the entry's flags unless one is given: flags 0 give 6, flags 2 give 9, and
    // flags 0x800 | 2 with gzip_level 1 give 1.
    int level;  // 0: not an archive
  } cases[] = {
      {"deflated", zip_of({{name, kModel}}), {}, 6},
      {"stored", zip_of({{name, kModel, false}}), {}, 6},
      {"marked best ratio", zip_of({{name, kModel, true, 2}}), {}, 9},
      {"a UTF-8 name, a level given", zip_of({{name, kModel, true, 0x800 | 2}}), level_given, 1},
      {"gzip asked (a single run's .stpz)", zip_of({{name, kModel}}), gzip_asked, 0},
      {"plain asked", zip_of({{name, kModel}}), plain, 0},
  };
  for (const auto& c : cases) {
    Result<ShrunkFile> result = shrunk(c.bytes, c.options);
    ASSERT_TRUE(result.ok()) << c.what << ": " << result.error().description;
    ShrunkFile& file = result.value();
    // Asking for gzip or plain output turns the archive off, which the rows with level 0 stand
    // for; the default writes an archive for an archive.
    EXPECT_EQ(file.output_archive(), c.level > 0) << c.what;
    const std::string out = stored(file);
    if (c.level == 0) {
      EXPECT_FALSE(is_zip(out)) << c.what;
      continue;
    }
    Result<std::vector<ZipEntry>> entries = zip_entries(out);
    ASSERT_TRUE(entries.ok()) << c.what;
    ASSERT_EQ(entries.value().size(), 1u) << c.what;
    const ZipEntry& entry = entries.value().front();
    EXPECT_EQ(entry.name, name) << c.what;
    EXPECT_EQ(entry.method, kZipDeflated) << c.what;
    // The level is read back from the flags of the entry written, so this proves the mark in the
    // archive and not just the setting used.
    EXPECT_EQ(zip_level_of(entry.flags), c.level) << c.what;
    // Bit 0x800 says that the name is UTF-8. It has to be carried over as it was, set or clear, or
    // a reader could decode the same name bytes in another way.
    EXPECT_EQ(entry.flags & 0x800, zip_entries(c.bytes).value().front().flags & 0x800) << c.what;
    EXPECT_EQ(entry.dos_time, 0x5a210000u) << c.what;
    EXPECT_EQ(entry_text(out), kShrunk) << c.what;
  }
}

TEST(ShrinkArchive, ProvesTheArchiveAsStoredAndFindsAnUnchangedText) {
  ShrinkOptions options;
  options.verify = true;
  options.find_unchanged = true;
  options.threads = 4;
  Result<ShrunkBytes> bytes = shrink_bytes(zip_of({{"a.step", kModel}}), options, [](std::string_view) {});
  ASSERT_TRUE(bytes.ok()) << bytes.error().description;
  EXPECT_TRUE(bytes.value().verified);
  EXPECT_TRUE(bytes.value().output_compressed);
  EXPECT_EQ(entry_text(bytes.value().output), kShrunk);
  // The output goes in again as input: its text has no duplicates left, so the run has to call it
  // unchanged although it came packed in an archive.
  Result<ShrunkFile> again = shrunk(bytes.value().output, options);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again.value().unchanged());
  // An archive damaged after it was made fails the check as damaged.
  Result<ShrunkFile> file = shrunk(zip_of({{"a.step", kModel}}), options);
  ASSERT_TRUE(file.ok());
  std::string out = stored(file.value());
  // A local ZIP header is 30 bytes and the name a.step 6, so without an extra field the data
  // starts at byte 36 and byte 40 lies within it. The XOR with a value other than zero is sure to
  // change the byte.
  out[40] ^= 0x55;
  size_t at = 0;
  // The input is built anew because the first one was moved into the run. The function hands over
  // the whole damaged output at its first call, sets `at` to the end, and returns false at the
  // second.
  const Status checked = file.value().verify(zip_of({{"a.step", kModel}}), [&](std::string& piece) {
    if (at == out.size()) return false;
    piece.append(out, at, out.size() - at);
    at = out.size();
    return true;
  });
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(error_code_name(checked.error().code), std::string("CORRUPT_COMPRESSED")) << checked.error().description;
}

}  // namespace
}  // namespace p21dedup
