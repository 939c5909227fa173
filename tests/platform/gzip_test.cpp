/*
 * Checks gzip writing and reading against each other and against zlib. Generated text goes through
 * GzipWriter in pieces, and the bytes made must be the same for all the piece sizes and thread
 * counts tried and inflate back to the text. Further tests look at the level in the header and at
 * the size reached. The last joins members, padding and stray bytes by hand and gives them to
 * gunzip and to GzipReader, which must agree; the reader's verdict is complete once finish has
 * been called after the last piece.
 */
#include "platform/gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace p21dedup {
namespace {

// Text with the repetitions of an exchange file and some noise, so that
// matches reach back across block boundaries.
std::string text_of(size_t size) {
  // The fixed seed gives the same text on each run, so a failing size can be repeated.
  std::mt19937 random(7);
  std::string text;
  while (text.size() < size) {
    text += "#" + std::to_string(random() % 100000) + "=CARTESIAN_POINT('',(" + std::to_string(random() % 97) +
            ".,0.,1.));\n";
  }
  text.resize(size);
  return text;
}

std::string compressed(const std::string& text, GzipSettings settings, size_t piece_size) {
  GzipWriter writer(settings);
  std::string out;
  size_t at = 0;
  // The body runs once even for an empty text, since the writer must still be told of the end to
  // produce a member.
  do {
    const std::string_view piece = std::string_view(text).substr(at, piece_size);
    // Moved on before the call, so that the end flag is right: 2500 bytes in pieces of 1000 give
    // at = 1000, 2000, 2500, and the third call alone is the last.
    at += piece.size();
    EXPECT_TRUE(writer.compress(piece, at >= text.size(), out).ok());
  } while (at < text.size());
  return out;
}

TEST(GzipWriter, OneMemberThatInflatesToTheTextWhateverThePiecesAndThreads) {
  constexpr size_t kMiB = size_t{1} << 20;
  for (const size_t size : {size_t{0}, size_t{1}, kMiB - 1, kMiB, kMiB + 1, 7 * kMiB / 2}) {
    const std::string text = text_of(size);
    // One thread and one piece make the reference the other runs are compared with, byte for byte.
    // The + 1 keeps the piece size above zero for the empty text.
    const std::string once = compressed(text, {6, 1}, text.size() + 1);
    const Result<std::string> back = gunzip(once, size_t{1} << 30);
    ASSERT_TRUE(back.ok()) << size << ": " << back.error().description;
    EXPECT_TRUE(back.value() == text) << size;
    for (const unsigned threads : {1u, 3u, 8u}) {
      for (const size_t piece : {size_t{1000}, kMiB, 3 * kMiB + 5}) {
        EXPECT_TRUE(compressed(text, {6, threads}, piece) == once)
            << size << " bytes, " << threads << " threads, pieces of " << piece;
      }
    }
  }
}

TEST(GzipWriter, TheHeaderSaysTheLevelAndTheRatioIsGzips) {
  const std::string text = text_of(size_t{3} << 20);
  const struct {
    int level;
    int flags;
  } cases[] = {{1, 4}, {6, 0}, {9, 2}};
  for (const auto& c : cases) {
    const std::string made = compressed(text, {c.level, 4}, text.size());
    // Byte 8 of a gzip header holds the extra flags: 4 for the fastest level, 2 for the best, 0
    // otherwise.
    EXPECT_EQ(static_cast<unsigned char>(made[8]), c.flags) << c.level;
    EXPECT_EQ(gzip_level_of(made), c.level);
  }
  // Blocks primed with the text before them come within 2 % of zlib's
  // level 6 over the whole text at once.
  const std::string in_blocks = compressed(text, {6, 4}, text.size());
  // Goes in as the room available and comes out of compress2 as the size used, which is what the
  // ratio below needs; at_once itself keeps its full length.
  uLongf whole = compressBound(static_cast<uLong>(text.size()));
  std::string at_once(whole, '\0');
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(at_once.data()), &whole, reinterpret_cast<const Bytef*>(text.data()),
                      static_cast<uLong>(text.size()), 6),
            Z_OK);
  EXPECT_LT(static_cast<double>(in_blocks.size()), 1.02 * static_cast<double>(whole));
}

// What follows the last member: zero padding is passed over as gzip passes
// over it, by the whole-file reader and by the one fed a piece at a time,
// wherever the pieces end; any other byte there fails both alike.
TEST(GzipReading, ZeroPaddingAfterTheLastMemberIsReadAndOtherBytesRefused) {
  const std::string first = compressed("#1=A();\n", {6, 1}, 100);
  const std::string second = compressed("#2=B();\n", {6, 1}, 100);
  const std::string zeros(1000, '\0');
  const struct {
    const char* what;
    std::string bytes;
    const char* text;  // null when refused
  } cases[] = {
      {"one member", first, "#1=A();\n"},
      {"zero padding", first + zeros, "#1=A();\n"},
      {"one zero", first + std::string(1, '\0'), "#1=A();\n"},
      {"two members, then padding", first + second + zeros, "#1=A();\n#2=B();\n"},
      {"padding, then a byte", first + zeros + "x", nullptr},
      {"padding, then a member", first + zeros + second, nullptr},
      {"other bytes", first + "garbage", nullptr},
  };
  for (const auto& c : cases) {
    const Result<std::string> whole = gunzip(c.bytes, size_t{1} << 20);
    EXPECT_EQ(whole.ok(), c.text != nullptr) << c.what;
    if (whole.ok() && c.text) {
      EXPECT_EQ(whole.value(), c.text) << c.what;
    } else if (!whole.ok()) {
      // 23 is the length of the expected prefix; whatever detail follows it is left open.
      EXPECT_EQ(whole.error().description.substr(0, 23), "corrupt compressed data") << c.what;
    }
    // Pieces of one byte put a boundary at every place, inside headers and trailers and between
    // members.
    for (const size_t piece : {size_t{1}, size_t{7}, c.bytes.size()}) {
      GzipReader reader;
      std::string text;
      Status status;
      for (size_t at = 0; at < c.bytes.size() && status.ok(); at += piece) {
        status = reader.inflate(std::string_view(c.bytes).substr(at, piece), text);
      }
      // Asked only if no piece failed, so that an earlier error is not overwritten.
      if (status.ok()) status = reader.finish(text);
      EXPECT_EQ(status.ok(), c.text != nullptr) << c.what << ", pieces of " << piece;
      if (status.ok() && c.text) {
        EXPECT_EQ(text, c.text) << c.what << ", pieces of " << piece;
      }
    }
  }
}

}  // namespace
}  // namespace p21dedup
