#!/usr/bin/env bash
# Times shrinking KiCad's whole 3D model library in place against gzip -1 of
# the same files, in the same run, warm and (as root) cold.
#
#   bench/library_in_place.sh [WORK_DIR] [P21DEDUP_BINARY]
#
# Downloads the Debian package kicad-packages3d into WORK_DIR (default
# /tmp/p21dedup-library) unless it is there, extracts it, and makes a fresh
# copy of the library for each run.
set -euo pipefail
work=${1:-/tmp/p21dedup-library}
tool=${2:-$(cd "$(dirname "$0")/.." && pwd)/build/release/p21dedup}
jobs=$(nproc)
mkdir -p "$work"
cd "$work"
if [ ! -d extracted ]; then
  ls kicad-packages3d_*.deb >/dev/null 2>&1 || apt-get download kicad-packages3d
  dpkg-deb -x kicad-packages3d_*.deb extracted
fi
library=extracted/usr/share/kicad/3dmodels

now() { date +%s.%N; }
# Synced, so that neither run waits for the copy to reach the disk.
fresh_copy() { rm -rf copy && cp -r "$library" copy && sync; }
drop_caches() { [ "$(id -u)" -eq 0 ] && sync && echo 3 > /proc/sys/vm/drop_caches || true; }

run_pair() {
  local label=$1
  fresh_copy
  [ "$label" = cold ] && drop_caches
  local start end
  start=$(now)
  "$tool" --in-place -q copy || true  # a file the tool refuses is reported, the rest go on
  end=$(now)
  local tool_time
  tool_time=$(echo "$end - $start" | bc)
  fresh_copy
  [ "$label" = cold ] && drop_caches
  start=$(now)
  find copy \( -iname '*.step' -o -iname '*.stp' \) -print0 | xargs -0 -P "$jobs" -n 20 gzip -k -1
  end=$(now)
  local gzip_time
  gzip_time=$(echo "$end - $start" | bc)
  # The tool's files are on the disk when it ends; gzip's reach it only now.
  sync
  local synced
  synced=$(now)
  local gzip_synced_time
  gzip_synced_time=$(echo "$synced - $start" | bc)
  printf '%-5s p21dedup --in-place %6.2f s   gzip -k -1 (%d jobs) %6.2f s, then sync %6.2f s   ratios %.2f, %.2f\n' \
    "$label" "$tool_time" "$jobs" "$gzip_time" "$gzip_synced_time" "$(echo "$tool_time / $gzip_time" | bc -l)" \
    "$(echo "$tool_time / $gzip_synced_time" | bc -l)"
}

before=$(find "$library" \( -iname '*.step' -o -iname '*.stp' \) -print0 | du -cb --files0-from=- | tail -n 1 | cut -f1)
run_pair warm
run_pair cold
fresh_copy
"$tool" --in-place -q copy || true
after=$(find copy \( -iname '*.step' -o -iname '*.stp' \) -print0 | du -cb --files0-from=- | tail -n 1 | cut -f1)
printf 'STEP bytes: %d before, %d after (%.1f%%)\n' "$before" "$after" "$(echo "100 * $after / $before" | bc -l)"
rm -rf copy
