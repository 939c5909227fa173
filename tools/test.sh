#!/usr/bin/env bash
# Installs what the tests need, then builds and runs every test twice: in an
# optimised build and under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake ninja-build libgtest-dev libbenchmark-dev
          clang-14 libclang-rt-14-dev
          libocct-data-exchange-dev libocct-modeling-algorithms-dev libocct-ocaf-dev libocct-visualization-dev
          libtbb-dev time bc gcovr dpkg-dev zlib1g-dev pkg-config gzip
          emscripten chromium
          g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine wine64)
bash tools/install_packages.sh -- "${packages[@]}"

jobs=$(nproc)
# The page and the Node package first, before any other build has made
# build/: the README gives `bash web/build.sh` as a command of its own, so it
# must work alone on a fresh clone. Its tests come later, with the others.
web_log=$(mktemp)
web_built=1
bash web/build.sh > "$web_log" 2>&1 || web_built=0
# The builds are CMakePresets.json's; CI also requires the kernel and
# GoogleTest, which a newcomer's build goes on without.
required=(-DP21DEDUP_REQUIRE_KERNEL=ON -DP21DEDUP_REQUIRE_TESTS=ON)
cmake --preset release "${required[@]}" >/dev/null
cmake --build --preset release -j "$jobs"
bash tools/test_integrations.sh build/release/p21dedup  # pre-commit hooks and the KiCad plug-in, with the real programs
# The sanitizer build takes the byte loops and the word forms (the SSE2
# forms and the C library's in the optimised build), and the optimised
# build's merge loop: each form of the byte-level work is tested in one.
cmake --preset sanitize "${required[@]}" >/dev/null
cmake --build --preset sanitize -j "$jobs"

passed=0
skipped=0
count_run() { sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$1" | tail -n 1; }
count_skipped() { grep -c '(Skipped)$' "$1" || true; }
echo "== optimised build"
ctest --preset release -j "$jobs" | tee build/release-tests.log
skipped=$((skipped + $(count_skipped build/release-tests.log)))
passed=$((passed + $(count_run build/release-tests.log) - $(count_skipped build/release-tests.log)))
echo "== the Windows tool, cross-built with MinGW-w64, under Wine"
bash tools/test_windows.sh build/release || { echo "tests: $passed passed, 1 failed, $skipped skipped"; exit 1; }; passed=$((passed + 1))
echo "== AddressSanitizer + UndefinedBehaviorSanitizer build, byte loops and word forms (with line coverage)"
find build/sanitize -name '*.gcda' -delete
ctest --preset sanitize -j "$jobs" | tee build/sanitize-tests.log
skipped=$((skipped + $(count_skipped build/sanitize-tests.log)))
passed=$((passed + $(count_run build/sanitize-tests.log) - $(count_skipped build/sanitize-tests.log)))
# Which lines of the tool no test reaches: one summary line here, the file by
# file list in build/coverage.txt.
rm -f build/coverage.txt
gcovr --root . --filter 'src/' --object-directory build/sanitize --gcov-ignore-parse-errors --txt build/coverage.txt \
  >build/coverage.log 2>&1 || true
if [ -s build/coverage.txt ]; then
  echo "coverage of src/ by the tests: $(grep -E '^TOTAL' build/coverage.txt | awk '{print $4 " of lines (" $2 - $3 " of " $2 " not reached)"}')"
else
  echo "coverage of src/ by the tests: not measured (see build/coverage.log)"
fi

echo "== the Debian packages and the installed library"
# The packages are unpacked into a folder of their own and run from there:
# the machine's own packages stay as they are. Only CI, on a machine of
# its own, installs them too.
rm -f build/release/*.deb
(cd build/release && cpack -G DEB >/dev/null)
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
package_ok=1
for deb in build/release/p21dedup_*.deb build/release/libp21dedup-dev_*.deb; do
  [ -f "$deb" ] || { echo "missing: $deb"; package_ok=0; continue; }
  dpkg-deb -x "$deb" "$unpacked/root"
  case "$(dpkg-deb -f "$deb" Maintainer)" in *p21dedup*) ;; *) echo "$deb: no maintainer of the project"; package_ok=0 ;; esac
done
tool="$unpacked/root/usr/bin/p21dedup"
[ "$("$tool" --version)" = "p21dedup $(dpkg-deb -f build/release/p21dedup_*.deb Version)" ] || package_ok=0
"$tool" -i samples/sample.stp -o build/package-check.stp >/dev/null || package_ok=0
grep -q '^END-ISO-10303-21;$' build/package-check.stp || package_ok=0
for file in usr/share/man/man1/p21dedup.1.gz usr/share/doc/p21dedup/copyright usr/share/doc/libp21dedup-dev/copyright \
            usr/include/p21dedup/p21dedup.h usr/lib/libp21dedup.a usr/lib/pkgconfig/p21dedup.pc \
            usr/lib/cmake/p21dedup/p21dedupConfig.cmake; do
  [ -f "$unpacked/root/$file" ] || { echo "the packages lack $file"; package_ok=0; }
done
bash tools/check_c_library.sh "$unpacked/root" || package_ok=0
# A program of someone else's, built against the unpacked library with
# find_package and with pkg-config, must give the tool's own output.
cmake -S tests/consumer -B "$unpacked/consumer" -DCMAKE_PREFIX_PATH="$unpacked/root/usr" >/dev/null &&
  cmake --build "$unpacked/consumer" >/dev/null &&
  "$unpacked/consumer/shrink_step" samples/sample.stp "$unpacked/by-cmake.stp" >/dev/null || package_ok=0
c++ -std=c++20 tests/consumer/shrink_step.cpp -o "$unpacked/shrink_step" \
  $(PKG_CONFIG_PATH="$unpacked/root/usr/lib/pkgconfig" pkg-config --static --cflags --libs p21dedup) &&
  "$unpacked/shrink_step" samples/sample.stp "$unpacked/by-pkg-config.stp" >/dev/null || package_ok=0
cmp -s "$unpacked/by-cmake.stp" build/package-check.stp || package_ok=0
cmp -s "$unpacked/by-pkg-config.stp" build/package-check.stp || package_ok=0
if [ "${CI:-}" = "true" ] && [ "$(id -u)" -eq 0 ] && ! dpkg -s p21dedup >/dev/null 2>&1; then
  # Installed and removed again, on CI's own machine only.
  dpkg -i build/release/p21dedup_*.deb build/release/libp21dedup-dev_*.deb >/dev/null || package_ok=0
  /usr/bin/p21dedup -i samples/sample.stp -o build/installed-check.stp >/dev/null || package_ok=0
  cmp -s build/installed-check.stp build/package-check.stp || package_ok=0
  pkg-config --exists p21dedup || package_ok=0
  dpkg -r libp21dedup-dev p21dedup >/dev/null || package_ok=0
fi
if [ "$package_ok" -ne 1 ]; then
  echo "the packages do not work"
  echo "tests: $passed passed, 1 failed, $skipped skipped"
  exit 1
fi
echo "p21dedup and libp21dedup-dev: unpacked, the tool converts the sample, a program builds against the library with find_package and pkg-config"
passed=$((passed + 1))

echo "== a build with nothing but a compiler and CMake"
# Without GoogleTest the tests' folder is never read, and the kernel's
# switch goes unused: that is expected, not worth a warning in the log.
cmake -S . -B build/minimal --no-warn-unused-cli -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DCMAKE_DISABLE_FIND_PACKAGE_OpenCASCADE=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON >/dev/null
cmake --build build/minimal -j "$jobs" >/dev/null
build/minimal/p21dedup -i samples/sample.stp -o build/minimal-check.stp >/dev/null
cmp -s build/minimal-check.stp build/package-check.stp 2>/dev/null || grep -q '^END-ISO-10303-21;$' build/minimal-check.stp
echo "built without GoogleTest, Google Benchmark, zlib or the kernel, and converts the sample"
passed=$((passed + 1))

echo "== WebAssembly: the Node package and the page"
# Built with Debian's Emscripten; the page's zip library and the browser
# driver come from npm (web/package-lock.json), the browser is Debian's.
mv "$web_log" build/web-build.log
if [ "$web_built" -ne 1 ]; then
  tail -n 40 build/web-build.log
  echo "tests: $passed passed, 1 failed, $skipped skipped"
  exit 1
fi
web_ok=1
node_prefix=$(mktemp -d)
trap 'rm -rf "$unpacked" "$node_prefix"' EXIT
npm install -g --prefix "$node_prefix" build/web/p21dedup-*.tgz --no-audit --no-fund >/dev/null || web_ok=0
# The command line's own suite, through the binary, pointed at the Node
# command; left out are what Node itself does otherwise: it reads its
# arguments as UTF-8 text (so a byte that is not UTF-8 never reaches the
# tool), and cannot start under the address-space limit of the out-of-memory
# cases.
node_filter='RunTest*:BadInput*:OutputPathTest*:InPlaceTest*:InPlaceFilesTest*:VerifyTest*:CompressedTest*:InPlaceStop*'
node_filter+=':-RunTest.InvalidUtf8ArgumentReadsAndWritesNothing:BadInput.RunningOutOfMemoryWritesNothing'
node_filter+=':CompressedTest.AnInputThatInflatesWithoutEndStopsTheRun'
if P21DEDUP_TOOL="$node_prefix/bin/p21dedup" build/release/tests/p21dedup_tests --gtest_filter="$node_filter" \
     > build/node-tests.log 2>&1; then
  echo "the command line's suite through the Node package: $(grep -E '^\[  PASSED  \]' build/node-tests.log)"
else
  grep -E '^\[  FAILED  \]|Failure' build/node-tests.log | head -n 40
  web_ok=0
fi
node web/tests/api_test.mjs "$node_prefix/lib/node_modules/p21dedup" build/release/p21dedup tests/data/*.step \
  tests/data/*.stp || web_ok=0
node web/tests/flush_test.mjs "$node_prefix/bin/p21dedup" tests/data/kicad_L_Bourns_SDR1806_wrapped_header.step || web_ok=0
node web/tests/stop_test.mjs "$node_prefix/bin/p21dedup" build/release/p21dedup tests/data/*.step tests/data/*.stp || web_ok=0
node web/tests/input_and_memory_test.mjs "$node_prefix/bin/p21dedup" build/release/p21dedup build/release/bench/generate_step \
  tests/data/kicad_L_Bourns_SDR1806_wrapped_header.step || web_ok=0
node web/tests/large_input_test.mjs "$node_prefix/bin/p21dedup" build/release/p21dedup build/release/bench/generate_step ||
  web_ok=0
node web/tests/page_test.mjs build/web/site build/release/p21dedup build/web/page.png tests/data/*.step \
  tests/data/*.stp || web_ok=0
if [ "$web_ok" -ne 1 ]; then
  echo "tests: $passed passed, 1 failed, $skipped skipped"
  exit 1
fi
echo "the page's screenshots: build/web/page.png, build/web/page-phone.png, build/web/page-view.png"
passed=$((passed + 7))

echo "== fuzzing the conversion for a minute (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
mkdir -p build/fuzz/corpus build/fuzz/artifacts
# New inputs go to the scratch corpus; the committed seeds and regressions
# are only read. An input that breaks an invariant is left in
# build/fuzz/artifacts: add it to tests/fuzz/regressions once it is fixed.
fuzz_status=0
build/fuzz/tests/fuzz/convert_fuzzer -max_total_time="${FUZZ_SECONDS:-60}" -max_len=8192 -print_final_stats=1 \
  -artifact_prefix=build/fuzz/artifacts/ build/fuzz/corpus tests/fuzz/corpus tests/fuzz/regressions \
  > build/fuzz/fuzz.log 2>&1 || fuzz_status=$?
grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|Done|==|SUMMARY|invariant|artifact_prefix)' \
  build/fuzz/fuzz.log || true
if [ "$fuzz_status" -ne 0 ]; then
  tail -n 40 build/fuzz/fuzz.log
  echo "tests: $passed passed, 1 failed, $skipped skipped"
  exit 1
fi
passed=$((passed + 1))
echo "tests: $passed passed, 0 failed, $skipped skipped"
