#!/usr/bin/env bash
# The Node package's command against the native tool on one thread, run
# by run, on the same file.
#
#   bench/node_against_native.sh FILE [RUNS] [NODE_COMMAND] [P21DEDUP_BINARY]
#
# Needs hyperfine (Debian: apt-get install hyperfine) and the package
# installed (npm install -g build/web/p21dedup-*.tgz). NATIVE_PREFIX goes
# before the native tool's path, as
#   NATIVE_PREFIX=build/release/bench/without_huge_pages
# to time it with huge pages off (see doc/performance.md).
set -euo pipefail
file=$1
runs=${2:-5}
# By default the p21dedup on the PATH, which must be the Node package's (a
# native tool installed there would be timed against itself).
node_tool=${3:-$(command -v p21dedup || true)}
if [ -z "${3:-}" ] && [[ "$(readlink -f "$node_tool" 2>/dev/null)" != *.js ]]; then
  echo "no p21dedup of the Node package on the PATH: npm install -g build/web/p21dedup-*.tgz, or name it as the third argument" >&2
  exit 1
fi
tool=${4:-$(cd "$(dirname "$0")/.." && pwd)/build/release/p21dedup}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$(dirname "$0")/ratio_by_run.py" "$runs" "Node against native one thread" \
  "${NATIVE_PREFIX:+$NATIVE_PREFIX }$tool --threads 1 -i $file -o $work/native.stp" "$node_tool -i $file -o $work/node.stp"
cmp "$work/native.stp" "$work/node.stp" && echo "the same output, byte for byte"
