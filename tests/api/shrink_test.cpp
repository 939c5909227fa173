// The file-level entry: which inputs it takes and what it calls each
// refusal, compressed input and output and their levels, unchanged texts,
// the output in pieces, and the check of a stored output.
#include "p21dedup/shrink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gzip.h"

namespace p21dedup {
namespace {

// #2 repeats #1, so #3=B(#2) turns into B(#1), and #4=B(#1) then repeats #3. The text goes from
// 102 bytes to the 82 of kShrunk, and the numbers left are 1 and 3.
const std::string kModel =
    "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n#1=A(0.);\n#2=A(0.);\n#3=B(#2);\n#4=B(#1);\nENDSEC;\nEND-ISO-10303-21;\n";
const std::string kShrunk = "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n#1=A(0.);\n#3=B(#1);\nENDSEC;\nEND-ISO-10303-21;\n";

// Packs with the library's own writer, so that a test can compare the bytes of an output with what
// the same writer gives for the expected text.
std::string gzip(const std::string& text, int level) {
  GzipSettings settings;
  settings.level = level;
  GzipWriter writer(settings);
  std::string out;
  EXPECT_TRUE(writer.compress(text, true, out).ok());
  return out;
}

std::string inflated(const std::string& bytes) {
  // The limit of 1 GiB is far above any text here, so a failure means damaged data.
  Result<std::string> text = gunzip(bytes, size_t{1} << 30);
  EXPECT_TRUE(text.ok());
  return text.ok() ? text.value() : "";
}

// Every piece of the output, `limit` bytes at a time.
std::string stored(ShrunkFile& file, size_t limit = size_t{1} << 20) {
  // The pieces are joined in the order they come. The status is looked at after the last one, so
  // that output ended by a failure does not pass for the whole.
  std::string all, piece;
  while (file.append_next(piece, limit)) {
    all += piece;
    piece.clear();
  }
  EXPECT_TRUE(file.status().ok());
  return all;
}

Result<ShrunkFile> shrunk(std::string bytes, const ShrinkOptions& options = {}) {
  // A const string passed in is copied, and the copy is moved into the run, so the tests can use
  // their inputs again.
  return shrink_file(std::move(bytes), options, [](std::string_view) {});
}

TEST(ShrinkFile, RefusesWhatThePolicySaysWithACodeOfItsOwn) {
  ShrinkOptions any_text;
  any_text.input = InputPolicy::kAnyText;
  ShrinkOptions checked_utf8;
  checked_utf8.check_utf8 = true;
  ShrinkOptions small_limit;
  small_limit.inflate_limit = 100;
  // The byte e9 opens a UTF-8 sequence of three bytes, but a quote follows it. The text is
  // therefore refused when UTF-8 is checked, and taken as it is by default.
  const std::string latin1 = "ISO-10303-21;\nDATA;\n#1=A('\xe9');\nENDSEC;\n";
  // 1102 bytes of text, so the limit of 100 is passed while inflating, however small the packed
  // data is. Cut to half, the same data gives the row for gzip cut short.
  const std::string packed = gzip(kModel + std::string(1000, ' '), 6);
  const struct {
    const char* what;
    // Rows with NULs inside give the byte count as well: the binary file is 3 + 13 = 16 bytes.
    // Without the count it would be an empty string, which is refused with the same code, and the
    // row would prove nothing new.
    std::string bytes;
    ShrinkOptions options;
    ErrorCode code;
  } refused[] = {
      {"a text file", "hello\n", {}, ErrorCode::kNotExchangeFile},
      {"an empty file", "", {}, ErrorCode::kNotExchangeFile},
      {"a binary file", std::string("\0\x01\x02ISO-10303-21;", 16), {}, ErrorCode::kNotExchangeFile},
      {"compressed text that is no exchange file", gzip("hello\n", 6), {}, ErrorCode::kNotExchangeFile},
      {"Latin-1, UTF-8 checked", latin1, checked_utf8, ErrorCode::kNotUtf8},
      {"damaged gzip", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03garbage!", 18), {},
       ErrorCode::kCorruptCompressed},
      {"gzip cut short", packed.substr(0, packed.size() / 2), {}, ErrorCode::kCorruptCompressed},
      {"gzip past the inflate limit", packed, small_limit, ErrorCode::kOutOfMemory},
      {"an instance name that cannot be read", "ISO-10303-21;\nDATA;\n#x=A();\nENDSEC;\n", {},
       ErrorCode::kInvalidInstanceName},
  };
  for (const auto& c : refused) {
    const Result<ShrunkFile> result = shrunk(c.bytes, c.options);
    ASSERT_FALSE(result.ok()) << c.what;
    // Names are compared in place of enum values, so that a failure prints which code came back.
    EXPECT_EQ(error_code_name(result.error().code), std::string(error_code_name(c.code))) << c.what;
    EXPECT_FALSE(result.error().description.empty()) << c.what;
  }
  // What the other policy takes.
  Result<ShrunkFile> text = shrunk("hello\n", any_text);
  // The first row's text again under the other policy, and then the Latin-1 text without the UTF-8
  // check: both have nothing to merge and come back byte for byte.
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(stored(text.value()), "hello\n");
  Result<ShrunkFile> bytes = shrunk(latin1);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(stored(bytes.value()), latin1);
}

TEST(ShrinkFile, StoresTheOutputAsAskedAtTheLevelInPlaceKeeps) {
  ShrinkOptions plain, gzip_asked, level_given;
  plain.compression = OutputCompression::kPlain;
  gzip_asked.compression = OutputCompression::kGzip;
  level_given.gzip_level = 3;
  const struct {
    const char* what;
    std::string bytes;
    ShrinkOptions options;
    bool compressed;
    // 0 stands for plain output. For gzip, a level in the options comes first, then the mark in
    // the input's header, and 6 where there is neither.
    int level;
  } cases[] = {
      {"plain in, as input", kModel, {}, false, 0},
      {"gzip -9 in, as input", gzip(kModel, 9), {}, true, 9},
      {"gzip -1 in, as input", gzip(kModel, 1), {}, true, 1},
      {"gzip -6 in, as input", gzip(kModel, 6), {}, true, 6},
      {"gzip -9 in, a level given", gzip(kModel, 9), level_given, true, 3},
      {"gzip -9 in, plain asked", gzip(kModel, 9), plain, false, 0},
      {"plain in, gzip asked", kModel, gzip_asked, true, 6},
  };
  for (const auto& c : cases) {
    Result<ShrunkFile> result = shrunk(c.bytes, c.options);
    ASSERT_TRUE(result.ok()) << c.what;
    ShrunkFile& file = result.value();
    EXPECT_EQ(file.input_compressed(), is_gzip(c.bytes)) << c.what;
    // The size as handed in, packed or not; the size of the inflated text is another count.
    EXPECT_EQ(file.stored_input_bytes(), c.bytes.size()) << c.what;
    ASSERT_EQ(file.output_compressed(), c.compressed) << c.what;
    const std::string out = stored(file);
    // Asked for after stored() has taken all the pieces, when the size of the whole output is
    // known.
    EXPECT_EQ(file.stored_output_bytes(), out.size()) << c.what;
    // This counts the text before compression, so it is 82 for plain and packed rows alike.
    EXPECT_EQ(file.counts().output_bytes, kShrunk.size()) << c.what;
    if (!c.compressed) {
      EXPECT_EQ(out, kShrunk) << c.what;
      continue;
    }
    EXPECT_EQ(file.gzip_level(), c.level) << c.what;
    // The row with level 3 shows the limit of the mark: its header carries none, so reading the
    // level back gives 6.
    EXPECT_EQ(gzip_level_of(out), c.level == 3 ? 6 : c.level) << c.what;  // XFL marks only 1 and 9
    // Equal bytes prove the level itself, which the header cannot do for 3, and that the pieces
    // make up one gzip stream like that of a single call.
    EXPECT_EQ(out, gzip(kShrunk, c.level)) << c.what;
    // The same answer has to come from the input's bytes and the options alone, without a
    // conversion. Plain rows have left the loop by now.
    EXPECT_EQ(output_gzip_level(c.bytes, c.options).value_or(0), c.level) << c.what;
  }
}

// A large text, so that the conversion and the compression run on threads
// and the output comes in many pieces.
std::string large_model() {
  std::string text = "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n";
  // Bodies repeat after 1000 numbers: #1001 has the body of #1. About 150,000 instances in 6 MiB
  // therefore shrink to 1000, or some 39 KB.
  for (int id = 1; text.size() < (size_t{6} << 20); ++id)
    text += "#" + std::to_string(id) + "=CARTESIAN_POINT('',(" + std::to_string(id % 1000) + ".,0.,0.));\n";
  return text + "ENDSEC;\nEND-ISO-10303-21;\n";
}

TEST(ShrinkFile, PiecesAndThreadsChangeNoByte) {
  const std::string model = large_model();
  for (const bool compressed : {false, true}) {
    // Set anew for each kind of output, since plain and packed bytes differ by nature.
    std::string first;
    for (const unsigned threads : {1u, 4u}) {
      // 4 KiB cuts the output of some 39 KB into several pieces, while 16 MiB is more than the
      // whole of it.
      for (const size_t limit : {size_t{1} << 12, size_t{1} << 24}) {
        ShrinkOptions options;
        options.threads = threads;
        options.compression = compressed ? OutputCompression::kGzip : OutputCompression::kPlain;
        Result<ShrunkFile> result = shrunk(model, options);
        ASSERT_TRUE(result.ok());
        const std::string out = stored(result.value(), limit);
        // The run with one thread and small pieces gives the reference; the three others of the
        // same kind are held against it.
        if (first.empty()) first = out;
        EXPECT_EQ(out, first) << "compressed " << compressed << ", threads " << threads << ", pieces of " << limit;
      }
    }
  }
}

TEST(ShrinkFile, FindsAnUnchangedTextWithoutACopyOfTheInput) {
  ShrinkOptions options;
  options.find_unchanged = true;
  options.threads = 4;
  const std::string large = large_model();
  Result<ShrunkFile> once = shrunk(large, options);
  ASSERT_TRUE(once.ok());
  // A text that has been through the tool once has nothing left to merge, so it serves below as
  // the large unchanged input.
  const std::string large_shrunk = stored(once.value());
  // In the last row, 30 bytes are the 26 of the two closing lines and 4 of the instance before
  // them. That leaves #1000 open, and it runs on into #9=A($\nB); as one statement. The change
  // from line break to blank thus comes at the very end, where a check of the start or of the
  // length would miss it.
  const struct {
    const char* what;
    std::string bytes;
    bool unchanged;
    std::string output;
  } cases[] = {
      {"a shrunk text", kShrunk, true, kShrunk},
      {"a large shrunk text", large_shrunk, true, large_shrunk},
      {"the same, compressed", gzip(kShrunk, 9), true, gzip(kShrunk, 9)},
      {"a text with duplicates", kModel, false, kShrunk},
      // A line break turned into a blank: as long as its input, and not it.
      {"a statement joined, its length kept", "ISO-10303-21;\nDATA;\n#1=A($\nB);\nENDSEC;\n", false,
       "ISO-10303-21;\nDATA;\n#1=A($ B);\nENDSEC;\n"},
      {"the same far into a large text", large_shrunk.substr(0, large_shrunk.size() - 30) + "#9=A($\nB);\nENDSEC;\n",
       false, large_shrunk.substr(0, large_shrunk.size() - 30) + "#9=A($ B);\nENDSEC;\n"},
  };
  for (const auto& c : cases) {
    Result<ShrunkFile> result = shrunk(c.bytes, options);
    ASSERT_TRUE(result.ok()) << c.what;
    // Asked before any piece is taken. An unchanged text still gives its full output afterwards,
    // as the next line checks.
    EXPECT_EQ(result.value().unchanged(), c.unchanged) << c.what;
    // A plain comparison inside EXPECT_TRUE, so that a failure does not print two large texts.
    EXPECT_TRUE(stored(result.value()) == c.output) << c.what;
  }
}

TEST(ShrinkFile, VerifiesTheStoredOutputAndNamesWhatFailed) {
  for (const bool compressed : {false, true}) {
    const std::string input = compressed ? gzip(kModel, 9) : kModel;
    // One full run for each kind of damage: shrink, collect the output, damage it, and verify it
    // against the input. It returns the error's name, or OK, and whether the file then counts as
    // verified.
    const auto check = [&](const std::function<void(std::string&)>& damage,
                           const std::function<Status()>& read_failure = {}) {
      ShrinkOptions options;
      options.verify = true;
      Result<ShrunkFile> result = shrunk(input, options);
      EXPECT_TRUE(result.ok());
      std::string out = stored(result.value());
      damage(out);
      bool given = false;
      const Status checked = result.value().verify(
          input,
          [&](std::string& piece) {
            // The whole output goes over at the first call; false at the second says that there is
            // no more.
            if (given) return false;
            piece += out;
            given = true;
            return true;
          },
          read_failure);
      return std::make_pair(checked.ok() ? std::string("OK") : error_code_name(checked.error().code),
                            result.value().verified());
    };
    const auto keep = [](std::string&) {};
    EXPECT_EQ(check(keep), std::make_pair(std::string("OK"), true)) << compressed;
    // A gzip trailer is 8 bytes, so 12 reach into the compressed data and the output cannot be
    // unpacked. A plain text 12 bytes short can still be read and is simply another text, hence
    // the two different codes.
    const auto cut = [](std::string& out) { out.resize(out.size() - 12); };
    EXPECT_EQ(check(cut).second, false) << compressed;
    EXPECT_EQ(check(cut).first, compressed ? "CORRUPT_COMPRESSED" : "OUTPUT_MISMATCH");
    // The pieces are complete and right here, but the second function reports that reading them
    // failed. That has to outweigh the match, and an Error made without a code comes out as
    // FAILED.
    EXPECT_EQ(check(keep, [] { return Status(Error{"Input/output error (os error 5)"}); }),
              std::make_pair(std::string("FAILED"), false));
  }
  // A plain output with a byte changed.
  ShrinkOptions options;
  options.verify = true;
  options.find_unchanged = true;
  std::string damaged = kShrunk;
  // The first "0." is in #1=A(0.), which becomes A(1.): the same length and good syntax, but
  // another value, so the contents have to be compared to find it.
  damaged[damaged.find("0.")] = '1';
  Result<ShrunkFile> result = shrunk(kModel, options);
  ASSERT_TRUE(result.ok());
  // The output is taken to its end and dropped; the check below gets the damaged text in its
  // place.
  stored(result.value());
  const Status checked = result.value().verify(kModel, [&, given = false](std::string& piece) mutable {
    if (given) return false;
    piece += damaged;
    return given = true;
  });
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error().code, ErrorCode::kOutputMismatch);
}

// The input is read again only once the conversion has let go of what it
// holds (no piece of the output can be had then), so that the run never
// holds two copies; a read that fails is the check's failure.
TEST(ShrinkFile, VerifyReadsTheInputAgainOnlyOnceTheConversionHasGone) {
  for (const bool read_fails : {false, true}) {
    ShrinkOptions options;
    options.verify = true;
    // Two runs of the same input: one gives the complete output to check, the other is left with
    // pieces not yet taken.
    Result<ShrunkFile> whole = shrunk(kModel, options);
    Result<ShrunkFile> result = shrunk(kModel, options);
    ASSERT_TRUE(whole.ok() && result.ok());
    const std::string out = stored(whole.value());
    // A piece of the output left: one more could be had while the
    // conversion is held.
    std::string first;
    // A limit of 1 byte still gives a piece, but not the whole output. The next assertion makes
    // sure that something is left, or a later append_next would return false for the wrong reason.
    ASSERT_TRUE(result.value().append_next(first, 1));
    ASSERT_LT(first.size(), out.size());
    int reads = 0;
    bool conversion_held = false;
    // The return type is spelled out because one return gives an Error and the other a string.
    const auto read_input = [&]() -> Result<std::string> {
      ++reads;
      std::string piece;
      // Tried from inside the read, the one moment that counts: true would mean that the
      // conversion is still in memory while the input is being loaded again.
      conversion_held = result.value().append_next(piece, 1);
      if (read_fails) return Error{"No such file or directory (os error 2)"};
      return kModel;
    };
    bool given = false;
    const Status checked = result.value().verify(read_input, [&](std::string& piece) {
      if (given) return false;
      piece += out;
      return given = true;
    });
    // conversion_held starts as false, so the check after this one means something only if the
    // read did take place.
    EXPECT_EQ(reads, 1);
    EXPECT_FALSE(conversion_held);
    EXPECT_EQ(checked.ok() ? std::string("OK") : checked.error().description,
              read_fails ? "No such file or directory (os error 2)" : "OK");
    // A failed read leaves the file not verified, although the output handed over was right.
    EXPECT_EQ(result.value().verified(), !read_fails);
  }
}

TEST(ShrinkBytes, GivesTheStoredOutputWholeAndProvesIt) {
  ShrinkOptions options;
  options.verify = true;
  // One call does it all: it shrinks, collects the output and checks it, so there are no pieces
  // and no verify() to call in order.
  Result<ShrunkBytes> plain = shrink_bytes(kModel, options, [](std::string_view) {});
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain.value().output, kShrunk);
  EXPECT_TRUE(plain.value().verified);
  Result<ShrunkBytes> packed = shrink_bytes(gzip(kModel, 1), options, [](std::string_view) {});
  ASSERT_TRUE(packed.ok());
  EXPECT_EQ(inflated(packed.value().output), kShrunk);
  EXPECT_TRUE(packed.value().verified && packed.value().output_compressed && packed.value().input_compressed);
  // The level was read from the mark in the input's header, as no option names one.
  EXPECT_EQ(packed.value().gzip_level, 1);
  std::string messages;
  // A refusal reaches the caller in two ways: the code in the result, and the message sent to the
  // function while the text was being read.
  Result<ShrunkBytes> refused =
      shrink_bytes("ISO-10303-21;\nDATA;\n#x=A();\nENDSEC;\n", options, [&](std::string_view m) { messages += m; });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, ErrorCode::kInvalidInstanceName);
  EXPECT_NE(messages.find("Invalid entity instance name"), std::string::npos);
}

}  // namespace
}  // namespace p21dedup
