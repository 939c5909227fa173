#!/usr/bin/env bash
# Compressed output against plain: the time of `-o OUT.stpz` at the default
# level against `-o OUT.stp`, side by side, and its size against gzip -6 of
# the same text.
#
#   bench/compressed_output.sh FILE [THREADS] [RUNS] [P21DEDUP_BINARY]
#
# Needs hyperfine (Debian: apt-get install hyperfine) and gzip.
set -euo pipefail
file=$1
threads=${2:-8}
runs=${3:-7}
tool=${4:-$(cd "$(dirname "$0")/.." && pwd)/build/release/p21dedup}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$(dirname "$0")/ratio_by_run.py" "$runs" ".stpz against .stp" \
  "$tool --threads $threads -i $file -o $work/out.stp" "$tool --threads $threads -i $file -o $work/out.stpz"
ours=$(stat -c %s "$work/out.stpz")
gzip -6 -c "$work/out.stp" > "$work/gzip6.gz"
theirs=$(stat -c %s "$work/gzip6.gz")
echo "size: $ours bytes against gzip -6's $theirs ($(echo "scale=2; 100 * ($ours - $theirs) / $theirs" | bc) % larger)"
gzip -dc "$work/out.stpz" | cmp - "$work/out.stp" && echo "gzip -d gives the plain output back, byte for byte"
