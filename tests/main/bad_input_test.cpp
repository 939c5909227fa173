// Bad and unusual input through the built binary: for each, the message,
// the exit status, and proof that nothing was lost (the input untouched, the
// output either complete or left as it was).
#include <gtest/gtest.h>

#include "support/reference_integrity.h"
#include "support/tool_process.h"

namespace p21dedup::testing {
namespace {

const std::string kWritten = "file written successfully\n";
// A failure to read has this prefix even when the file exists; the reason stands between the angle
// brackets.
const std::string kNotUtf8 = "Input file not found: <stream did not contain valid UTF-8>\n";
// Written to the output file before a run, so that a refused input can be seen to have left the
// file alone rather than emptied it.
const std::string kPrevious = "previous content\n";

// SameAsInput makes a failed write endanger the only copy of the model. FullDevice fails only once
// bytes are written, not when the file is opened.
enum class OutputPath { Normal, MissingFolder, FullDevice, SameAsInput };

struct BadInput {
  const char* what;
  std::string input;
  std::string message;
  int status;
  std::string output;  // the expected output file, when one is written
  OutputPath output_path = OutputPath::Normal;
  // Set by the last row alone, where 4096 bytes stop the write early in a text of some 518,000
  // bytes.
  long file_size_limit = -1;
};

// 167 is odd, so each 256 steps give every byte value once, and 4096 steps give each 16 times. The
// text starts 13, 180: the second byte is a UTF-8 continuation byte with no lead before it, so the
// input is invalid from there.
std::string binary_bytes() {
  std::string bytes;
  for (int i = 0; i < 4096; ++i) bytes.push_back(static_cast<char>((i * 167 + 13) % 256));
  return bytes;
}

// Each body holds its own number, so no two are alike and a conversion removes nothing. The count
// sets the size: a line takes 17 bytes plus twice the digits of its number, so 19 for the first.
std::string many_points(int count) {
  std::string text = "DATA;\n";
  for (int i = 1; i <= count; ++i) text += "#" + std::to_string(i) + "=POINT('',(" + std::to_string(i) + ".));\n";
  return text + "ENDSEC;\n";
}

TEST(BadInput, IsReportedAndLosesNothing) {
  // A refused row expects kPrevious back. Among the converted ones, a line break inside a
  // statement is dropped, so the string broken after x; becomes 'x;more', and #2 repeats #1 and
  // goes. In the section never closed #2 goes too, and #3=B(#2) turns into #3=B(#1).
  const BadInput cases[] = {
      {"empty file", "", kWritten, 0, ""},
      {"binary file", binary_bytes(), kNotUtf8, 1, kPrevious},
      {"invalid UTF-8 at the start",
       "\xFF"
       "DATA;\n#1=A;\n",
       kNotUtf8, 1, kPrevious},
      {"invalid UTF-8 in the middle", "DATA;\n#1=A('caf\xC3\x28');\n", kNotUtf8, 1, kPrevious},
      {"truncated sequence at the end", "DATA;\n#1=A;\n\xE2\x82", kNotUtf8, 1, kPrevious},
      {"byte-order mark kept", "\xEF\xBB\xBFISO-10303-21;\nDATA;\n#1=A;\n#2=A;\nENDSEC;\n", kWritten, 0,
       "\xEF\xBB\xBFISO-10303-21;\nDATA;\n#1=A;\nENDSEC;\n"},
      {"carriage returns only: one line", "ISO;\rDATA;\r#1=A;\r#2=A;\rENDSEC;\r", kWritten, 0,
       "ISO;\rDATA;\r#1=A;\r#2=A;\rENDSEC;\n"},
      {"mixed line ends", "DATA;\r\n#1=A(\r\n1);\n#2=B;\rC;\nENDSEC;\r\n", kWritten, 0,
       "DATA;\n#1=A(1);\n#2=B;\rC;\nENDSEC;\n"},
      {"no data section", "ISO-10303-21;\nHEADER;\n\nENDSEC;\nEND-ISO-10303-21;\n", kWritten, 0,
       "ISO-10303-21;\nHEADER;\n\nENDSEC;\nEND-ISO-10303-21;\n"},
      {"data section never closed", "DATA;\n#1=A;\n#2=A;\n#3=B(#2);", kWritten, 0, "DATA;\n#1=A;\n#3=B(#1);\n"},
      {"statement never closed", "DATA;\n#1=A(1,\n2", kWritten, 0, "DATA;\n#1=A(1,2\n"},
      {"semicolon ending a line inside a string", "DATA;\n#1=A('x;\nmore');\n#2=A('x;more');\nENDSEC;\n", kWritten, 0,
       "DATA;\n#1=A('x;more');\nENDSEC;\n"},
      {"missing folder in the output path", "DATA;\n#1=A;\n",
       "error writing file: No such file or directory (os error 2)\n", 1, "", OutputPath::MissingFolder},
      {"output to a full device", "DATA;\n#1=A;\n", "error writing file: No space left on device (os error 28)\n", 1,
       "", OutputPath::FullDevice},
      {"write over the input fails part way", many_points(20000), "error writing file: File too large (os error 27)\n",
       1, many_points(20000), OutputPath::SameAsInput, 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each row, so that the listing at the end shows this run's files alone.
    ScratchFolder folder;
    const std::string in = folder.path("in.stp");
    write_file(in, c.input);
    std::string out = folder.path("out.stp");
    // The later branches replace the path, and only Normal gets an old file; the listing below
    // relies on out.stp being absent otherwise.
    if (c.output_path == OutputPath::Normal) write_file(out, kPrevious);
    if (c.output_path == OutputPath::MissingFolder) out = folder.path("missing/out.stp");
    if (c.output_path == OutputPath::FullDevice) out = "/dev/full";
    if (c.output_path == OutputPath::SameAsInput) out = in;
    ToolLimits limits;
    limits.file_size_limit = c.file_size_limit;

    const ToolResult result = run_tool({"--input", in, "--output", out}, limits);
    EXPECT_EQ(result.standard_output, c.message);
    EXPECT_EQ(result.exit_status, c.status);
    // A write past the file size limit raises SIGXFSZ, which by default ends a process. Zero shows
    // that the tool lived to report the error itself.
    EXPECT_EQ(result.signal, 0);
    // Compared whole but not printed whole: some of these files are large.
    if (c.output_path != OutputPath::SameAsInput) {
      EXPECT_TRUE(read_file(in) == c.input) << "the input is never changed";
    }
    // In the SameAsInput row this is the check on the input too: the expected text is the
    // original, since the write failed.
    if (c.output_path == OutputPath::Normal || c.output_path == OutputPath::SameAsInput) {
      const std::string written = read_file(out);
      EXPECT_TRUE(written == c.output) << "output of " << written.size() << " bytes: " << written.substr(0, 300);
    }
    // No temporary file is left behind, whatever happened.
    const std::vector<std::string> expected_files = c.output_path == OutputPath::Normal
                                                        ? std::vector<std::string>{"in.stp", "out.stp"}
                                                        : std::vector<std::string>{"in.stp"};
    EXPECT_EQ(list_folder(folder.root()), expected_files);
  }
}

// A folder can be opened for reading; it is the read that fails, with error 21.
TEST(BadInput, InputThatIsAFolder) {
  ScratchFolder folder;
  const ToolResult result = run_tool({"--input", folder.root(), "--output", folder.path("out.stp")});
  EXPECT_EQ(result.standard_output, "Input file not found: <Is a directory (os error 21)>\n");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(list_folder(folder.root()).empty());
}

TEST(BadInput, RunningOutOfMemoryWritesNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
  ScratchFolder folder;
  const std::string in = folder.path("in.stp"), out = folder.path("out.stp");
  // About 12 MB: reading it fits in the limit, converting it does not. A
  // conversion that one day fits would fail this test, not pass it.
  write_file(in, many_points(400000));
  write_file(out, kPrevious);
  ToolLimits limits;
  limits.address_space_limit = 40L << 20;
  const ToolResult result = run_tool({"--input", in, "--output", out}, limits);
  EXPECT_EQ(result.standard_output, "Out of memory; nothing was written.\n");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(read_file(out), kPrevious);
  EXPECT_EQ(list_folder(folder.root()), (std::vector<std::string>{"in.stp", "out.stp"}));
}

// The repeated #2 is referred to only after the long string, so the right output needs the scan to
// get past 100,000,000 characters and still turn #2 into #1.
TEST(BadInput, LineOfAHundredMegabytes) {
  ScratchFolder folder;
  const std::string in = folder.path("in.stp"), out = folder.path("out.stp");
  const std::string long_string(100'000'000, 'x');
  const std::string input = "DATA;\n#1=P('a');\n#2=P('a');\n#3=LONG('" + long_string + "',#2);\nENDSEC;\n";
  write_file(in, input);
  const ToolResult result = run_tool({"--input", in, "--output", out});
  EXPECT_EQ(result.standard_output, kWritten);
  EXPECT_EQ(result.exit_status, 0);
  const std::string output = read_file(out);
  EXPECT_EQ(output, "DATA;\n#1=P('a');\n#3=LONG('" + long_string + "',#1);\nENDSEC;\n");
}

}  // namespace
}  // namespace p21dedup::testing
