#!/usr/bin/env bash
# What --verify adds to a run: `-o OUT --verify` against `-o OUT`, run by
# run, and the peak memory of each against the input's size.
#
#   bench/verify_overhead.sh FILE [THREADS] [RUNS] [P21DEDUP_BINARY]
#
# Needs hyperfine (Debian: apt-get install hyperfine) and GNU time
# (apt-get install time).
set -euo pipefail
file=$1
threads=${2:-8}
runs=${3:-7}
tool=${4:-$(cd "$(dirname "$0")/.." && pwd)/build/release/p21dedup}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$(dirname "$0")/ratio_by_run.py" "$runs" "--verify against none" \
  "$tool --threads $threads -i $file -o $work/plain.stp" "$tool --threads $threads -i $file -o $work/verified.stp --verify"
cmp "$work/plain.stp" "$work/verified.stp" && echo "the same output, byte for byte"
size=$(stat -c %s "$file")
for option in "" --verify; do
  peak=$(/usr/bin/time -f %M "$tool" --threads "$threads" -i "$file" -o "$work/peak.stp" $option 2>&1 >/dev/null | tail -1)
  echo "peak memory ${option:-(plain)}: $peak KiB, $(echo "scale=2; $peak * 1024 / $size" | bc) x the input"
done
