// The readers of ZIP archives side by side on the same archives: the
// build's backend (minizip on Linux, the tool's own reader on Windows) and
// the tool's own reader of the directory with zlib, which Windows and
// WebAssembly use; the writer's archive read back by both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gzip.h"
#include "platform/zip.h"
#include "platform/zip_directory.h"
#include "support/zip_fixture.h"

namespace p21dedup {
namespace {

using testing::FixtureEntry;
using testing::zip_of;

struct Reading {
  std::vector<ZipEntry> entries;
  std::string text;  // of the first entry, or its error's description
};

Reading by_backend(const std::string& archive, uint64_t budget) {
  Reading reading;
  if (Result<std::vector<ZipEntry>> entries = zip_entries(archive); entries.ok()) reading.entries = entries.value();
  InflateBudget limit(budget);
  InflateShare share(limit);
  Result<std::string> text = zip_first_entry_text(archive, share);
  reading.text = text.ok() ? text.value() : text.error().description;
  return reading;
}

Reading by_own_reader(const std::string& archive, uint64_t budget) {
  Reading reading;
  if (Result<std::vector<ZipEntryPlace>> places = read_zip_directory(archive); places.ok()) {
    for (const ZipEntryPlace& place : places.value()) reading.entries.push_back(place.entry);
  }
  InflateBudget limit(budget);
  InflateShare share(limit);
  Result<std::string> text = first_entry_text(archive, share, zlib_inflate_raw);
  reading.text = text.ok() ? text.value() : text.error().description;
  return reading;
}

std::string written_archive(const std::string& name, const std::string& text, unsigned threads, bool zip64 = false) {
  GzipSettings settings;
  settings.threads = threads;
  GzipWriter writer(settings, ZipEntryFrame{name, 0x800, 0x5a210000, zip64});
  std::string out;
  EXPECT_TRUE(writer.compress(text, true, out).ok());
  return out;
}

TEST(ZipReading, BothReadersGiveTheSameEntriesTextAndFailures) {
  const std::string text = "ISO-10303-21;\nDATA;\n#1=A(0.);\nENDSEC;\nEND-ISO-10303-21;\n";
  std::string large;
  for (int i = 0; large.size() < (size_t{3} << 20); ++i) large += "#" + std::to_string(i) + "=POINT('',(1.,2.));\n";
  const std::string one = zip_of({{"m.step", text}});
  std::string commented = one;
  commented[commented.size() - 2] = 5;  // a comment of five bytes
  commented += "notes";
  const struct {
    const char* what;
    std::string archive;
    size_t entries;
    std::string text;
    uint64_t budget = uint64_t{1} << 30;
  } cases[] = {
      {"deflated", one, 1, text},
      {"stored", zip_of({{"m.step", text, false}}), 1, text},
      {"a comment after the directory", commented, 1, text},
      {"two entries", zip_of({{"a.step", "first"}, {"b.step", "second"}}), 2, "first"},
      {"written by the tool, on one thread", written_archive("m.step", large, 1), 1, large},
      {"written by the tool, on four", written_archive("m.step", large, 4), 1, large},
      {"written by the tool in the 64-bit form", written_archive("m.step", large, 4, true), 1, large},
      {"ZIP64 sizes, deflated", zip_of({{"m.step", text, true, 0, -1, 0, true}}), 1, text},
      {"ZIP64 sizes, stored", zip_of({{"m.step", text, false, 0, -1, 0, true}}), 1, text},
      {"ZIP64 sizes, a wrong CRC-32", zip_of({{"m.step", text, true, 0, -1, 1, true}}), 1,
       "corrupt compressed data (incorrect data check)"},
      {"a wrong CRC-32", zip_of({{"m.step", text, true, 0, -1, 1}}), 1,
       "corrupt compressed data (incorrect data check)"},
      {"cut short in its directory", one.substr(0, one.size() - 30), 0,
       "corrupt compressed data (a ZIP archive damaged or cut short)"},
      {"past the budget", one, 1, "out of memory", 10},
  };
  for (const auto& c : cases) {
    const Reading backend = by_backend(c.archive, c.budget), own = by_own_reader(c.archive, c.budget);
    for (const auto& [reader, reading] : {std::pair{"the backend", &backend}, std::pair{"the own reader", &own}}) {
      EXPECT_EQ(reading->entries.size(), c.entries) << c.what << ", " << reader;
      EXPECT_EQ(reading->text, c.text) << c.what << ", " << reader;
    }
    for (size_t i = 0; i < std::min(backend.entries.size(), own.entries.size()); ++i) {
      const ZipEntry &a = backend.entries[i], &b = own.entries[i];
      EXPECT_EQ(a.name, b.name) << c.what;
      EXPECT_EQ(a.method, b.method) << c.what;
      EXPECT_EQ(a.flags, b.flags) << c.what;
      EXPECT_EQ(a.dos_time, b.dos_time) << c.what;
      EXPECT_EQ(a.size, b.size) << c.what;
    }
  }
}

}  // namespace
}  // namespace p21dedup

namespace p21dedup {
namespace {

// Every shorter archive and every byte changed, in turn, of a small one of
// two entries (the second with a comment-free ZIP64-free directory): each
// reader gives an error or the very text, and under the sanitizers reads
// nothing past the bytes it is given.
TEST(ZipReading, ADamagedArchiveGivesAnErrorOrTheTextAndNothingElse) {
  const std::string text = "ISO-10303-21;\nDATA;\n#1=A(0.);\nENDSEC;\nEND-ISO-10303-21;\n";
  for (const bool deflate : {true, false}) {
    const std::string archive = testing::zip_of({{"m.step", text, deflate}, {"n.step", "second", deflate}});
    std::vector<std::string> damaged;
    for (size_t size = 0; size < archive.size(); ++size) damaged.push_back(archive.substr(0, size));
    for (size_t at = 0; at < archive.size(); ++at) {
      for (const unsigned char change : {0x01, 0x80, 0xff}) {
        std::string bytes = archive;
        bytes[at] = static_cast<char>(bytes[at] ^ change);
        damaged.push_back(bytes);
      }
    }
    for (const std::string& bytes : damaged) {
      for (const Reading& reading : {by_backend(bytes, 1 << 20), by_own_reader(bytes, 1 << 20)}) {
        const bool failed = reading.text.find("compressed data") != std::string::npos ||
                            reading.text == "out of memory";
        ASSERT_TRUE(failed || reading.text == text) << (deflate ? "deflated: " : "stored: ") << reading.text;
      }
    }
  }
}

}  // namespace
}  // namespace p21dedup
