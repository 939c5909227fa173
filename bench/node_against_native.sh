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
node_tool=${3:-$(command -v p21dedup)}
tool=${4:-$(cd "$(dirname "$0")/.." && pwd)/build/release/p21dedup}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$(dirname "$0")/ratio_by_run.py" "$runs" "Node against native one thread" \
  "${NATIVE_PREFIX:+$NATIVE_PREFIX }$tool --threads 1 -i $file -o $work/native.stp" "$node_tool -i $file -o $work/node.stp"
cmp "$work/native.stp" "$work/node.stp" && echo "the same output, byte for byte"
