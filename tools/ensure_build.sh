#!/usr/bin/env bash
# Makes sure that the build folder given to a stage script holds a built
# tool, so that each stage runs alone on a fresh clone, as the README gives
# them: a folder named after a CMake preset (build/release) is configured and
# built with that preset when it holds no tool yet; any other folder must
# have been built before. A relative path is the caller's. JOBS sets the
# build's jobs (default: every processor).
#
#   bash tools/ensure_build.sh build/release
set -euo pipefail
build=$(realpath -m "${1:?the build folder}")
cd "$(dirname "$0")/.."
[ -x "$build/p21dedup" ] || [ -f "$build/p21dedup.exe" ] && exit 0
preset=$(basename "$build")
if [ "$build" = "$(realpath -m build)/$preset" ] && grep -q "\"name\": \"$preset\"" CMakePresets.json; then
  echo "$1 holds no built tool yet: building the preset $preset first" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "${JOBS:-$(nproc)}" >&2
else
  echo "$1 holds no built tool: build it first (cmake --preset release && cmake --build --preset release)" >&2
  exit 1
fi
