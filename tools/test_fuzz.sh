#!/usr/bin/env bash
# A minute of fuzzing the conversion (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer; CMake preset fuzz, clang). FUZZ_SECONDS sets
# the time. New inputs go to the scratch corpus; the committed seeds and
# regressions are only read. An input that breaks an invariant is left in
# build/fuzz/artifacts: add it to tests/fuzz/regressions once it is fixed.
#
#   bash tools/test_fuzz.sh
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
mkdir -p build/fuzz/corpus build/fuzz/artifacts
fuzz_status=0
build/fuzz/tests/fuzz/convert_fuzzer -max_total_time="${FUZZ_SECONDS:-60}" -max_len=8192 -print_final_stats=1 \
  -artifact_prefix=build/fuzz/artifacts/ build/fuzz/corpus tests/fuzz/corpus tests/fuzz/regressions \
  > build/fuzz/fuzz.log 2>&1 || fuzz_status=$?
grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|Done|==|SUMMARY|invariant|artifact_prefix)' \
  build/fuzz/fuzz.log || true
if [ "$fuzz_status" -ne 0 ]; then
  tail -n 40 build/fuzz/fuzz.log
  exit 1
fi
