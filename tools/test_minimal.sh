#!/usr/bin/env bash
# The tool built with nothing but a compiler and CMake: no GoogleTest, no
# Google Benchmark, no zlib, no kernel. Its output is the release build's
# (given as $1) on the sample.
#
#   bash tools/test_minimal.sh build/release
set -euo pipefail
cd "$(dirname "$0")/.."
release=${1:?the release build to compare with}
bash tools/ensure_build.sh "$release"

# Without GoogleTest the tests' folder is never read, and the kernel's
# switch goes unused: that is expected, not worth a warning in the log.
cmake -S . -B build/minimal --no-warn-unused-cli -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DCMAKE_DISABLE_FIND_PACKAGE_OpenCASCADE=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON >/dev/null
cmake --build build/minimal -j "$(nproc)" >/dev/null
build/minimal/p21dedup -i samples/sample.stp -o build/minimal-check.stp >/dev/null
"$release/p21dedup" -i samples/sample.stp -o build/release-check.stp >/dev/null
cmp build/minimal-check.stp build/release-check.stp
echo "built without GoogleTest, Google Benchmark, zlib or the kernel, and converts the sample as the release build does"
