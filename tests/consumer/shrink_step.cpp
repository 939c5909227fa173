// Reads a STEP file, shrinks it with the library and writes the result:
// the README's example of the library, built against the installed
// package. shrink_step IN OUT
#include <p21dedup/p21dedup.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: shrink_step IN OUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in) {
    std::cerr << argv[1] << ": cannot be read\n";
    return 1;
  }

  p21dedup::ConvertOptions options;
  options.threads = 4;
  options.accept_invalid_utf8 = true;  // a Latin-1 name passes through as it is
  std::string log;
  p21dedup::Result<p21dedup::ConvertedFile> converted =
      p21dedup::convert(std::move(text), options, [&](std::string_view message) { log += message; });
  std::cerr << log;
  if (!converted.ok()) {
    std::cerr << argv[1] << ": " << converted.error().description
              << (converted.error().code == p21dedup::ErrorCode::kOutOfMemory ? " (out of memory)" : "") << "\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  std::string piece;
  while (converted.value().append_next(piece, 4 << 20)) {
    out << piece;
    piece.clear();
  }
  const p21dedup::ConvertCounts& counts = converted.value().counts();
  std::cout << counts.input_instances << " instances -> " << counts.output_instances << " instances\n";
  return out.good() ? 0 : 1;
}
