#!/usr/bin/env bash
# Installs what the tests need, then builds and runs every test twice: in an
# optimised build and under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake ninja-build libgtest-dev libbenchmark-dev
          clang-14 libclang-rt-14-dev
          libocct-data-exchange-dev libocct-modeling-algorithms-dev libocct-ocaf-dev libocct-visualization-dev
          libtbb-dev time bc gcovr dpkg-dev zlib1g-dev libminizip-dev pkg-config gzip
          emscripten chromium
          g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine wine64)
bash tools/install_packages.sh -- "${packages[@]}"


jobs=$(nproc)
# The page and the Node package first, before any other build has made
# build/: the README gives `bash web/build.sh` as a command of its own, so it
# must work alone on a fresh clone. Its tests come later, with the others.
web_log=$(mktemp)
web_status=0
bash web/build.sh > "$web_log" 2>&1 || web_status=$?

# The builds are CMakePresets.json's: the optimised one, and the sanitizer
# one with the byte loops and the word forms in place of the SSE2 forms and
# the C library's, and the optimised build's merge loop, so that each form of
# the byte-level work is tested in one. CI also requires the kernel and
# GoogleTest, which a newcomer's build goes on without.
presets=(release sanitize)
for preset in "${presets[@]}"; do
  cmake --preset "$preset" -DP21DEDUP_REQUIRE_KERNEL=ON -DP21DEDUP_REQUIRE_TESTS=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
find build/sanitize -name '*.gcda' -delete

passed=0
failed=0
skipped=0
# ctest's counts: "N% tests passed, F tests failed out of T", and a line a
# skipped case.
tally() {
  local ran failures skips
  read -r failures ran < <(sed -n 's/.* tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\1 \2/p' "$1" | tail -n 1)
  skips=$(grep -c '(Skipped)$' "$1" || true)
  passed=$((passed + ${ran:-0} - ${failures:-0} - skips))
  failed=$((failed + ${failures:-1}))
  skipped=$((skipped + skips))
}
for preset in "${presets[@]}"; do
  echo "== the tests of the $preset build"
  if ctest --preset "$preset" -j "$jobs" > "build/$preset-tests.log" 2>&1; then
    grep -E '^[0-9]+% tests passed|\(Skipped\)$' "build/$preset-tests.log" || true
  else
    cat "build/$preset-tests.log"
  fi
  tally "build/$preset-tests.log"
done

# Which lines of the tool the sanitizer build's tests never reach: one
# summary line here, the file by file list in build/coverage.txt.
rm -f build/coverage.txt
gcovr --root . --filter 'src/' --object-directory build/sanitize --gcov-ignore-parse-errors --txt build/coverage.txt \
  >build/coverage.log 2>&1 || true
if [ -s build/coverage.txt ]; then
  echo "coverage of src/ by the tests: $(grep -E '^TOTAL' build/coverage.txt | awk '{print $4 " of lines (" $2 - $3 " of " $2 " not reached)"}')"
else
  echo "coverage of src/ by the tests: not measured (see build/coverage.log)"
fi

# The tool where it is put to work, each stage a script of its own, run
# whatever the stages before it gave: a stage is one test in the counts.
stages=(
  "integrations build/release/p21dedup"  # pre-commit hooks and the KiCad plug-in, with the real programs
  "windows build/release"                # the .exe, cross-built with MinGW-w64, under Wine
  "python build/release build/windows"   # the Python wheel in a fresh virtual environment; the Windows wheel looked into
  "packages build/release"               # the Debian packages and the installed library
  "minimal build/release"                # a build with nothing but a compiler and CMake
  "web build/release $web_log $web_status"  # the Node package and the page in Chromium
  "release"                              # the release archives, over the builds above
  "fuzz"                                 # a minute of fuzzing (FUZZ_SECONDS)
)
for stage in "${stages[@]}"; do
  read -r -a words <<< "$stage"
  echo "== stage ${words[0]} (tools/test_${words[0]}.sh)"
  if bash "tools/test_${words[0]}.sh" "${words[@]:1}"; then
    passed=$((passed + 1))
  else
    echo "stage ${words[0]} failed"
    failed=$((failed + 1))
  fi
done
rm -f "$web_log"

echo "tests: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
