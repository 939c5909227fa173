#!/usr/bin/env bash
# Installs what the tests need, then builds and runs every test twice: in an
# optimised build and under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake ninja-build libgtest-dev libbenchmark-dev
          clang-14 libclang-rt-14-dev
          libocct-data-exchange-dev libocct-modeling-algorithms-dev libocct-ocaf-dev libocct-visualization-dev
          libtbb-dev time bc)
missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}" >/dev/null
fi

jobs=$(nproc)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DP21DEDUP_REQUIRE_KERNEL=ON >/dev/null
cmake --build build/release -j "$jobs"
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DP21DEDUP_SANITIZE=ON -DP21DEDUP_BENCH=OFF -DP21DEDUP_REQUIRE_KERNEL=ON >/dev/null
cmake --build build/sanitize -j "$jobs"

echo "== optimised build"
ctest --test-dir build/release --output-on-failure -j "$jobs"
echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs"
