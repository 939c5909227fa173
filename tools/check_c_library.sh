#!/usr/bin/env bash
# The C interface as libp21dedup-dev installs it, unpacked under ROOT: the
# header, the shared library with its version in the soname and only the
# C functions exported, and the C test program built against them and run.
#
#   bash tools/check_c_library.sh ROOT   (ROOT/usr/include, ROOT/usr/lib)
set -euo pipefail
root=$1
library=$(ls "$root"/usr/lib/libp21dedup_c.so.*.*.* 2>/dev/null | head -n 1)
[ -f "$root/usr/include/p21dedup/p21dedup_c.h" ] || { echo "libp21dedup-dev lacks p21dedup_c.h"; exit 1; }
[ -n "$library" ] || { echo "libp21dedup-dev lacks the shared library"; exit 1; }
soname=$(readelf -d "$library" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
case "$soname" in libp21dedup_c.so.[0-9]*) ;; *) echo "$library: soname '$soname' carries no version"; exit 1 ;; esac
[ -e "$root/usr/lib/$soname" ] || { echo "no $soname beside $library"; exit 1; }
others=$(nm -D --defined-only "$library" | awk '{ print $3 }' | grep -v '^p21dedup_' || true)
[ -z "$others" ] || { echo "$library exports more than the C interface:"; echo "$others" | head; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -std=c99 -Wall -Wextra -Werror "$(dirname "$0")/../tests/api/c_interface_test.c" -I"$root/usr/include" \
  -L"$root/usr/lib" -lp21dedup_c -lz -o "$work/c_interface_test"
# Run in a folder of its own: its cases on files write there.
(cd "$work" && LD_LIBRARY_PATH="$(realpath "$root")/usr/lib" ./c_interface_test > run.log) || { cat "$work/run.log"; exit 1; }
echo "the C interface: $soname, only p21dedup_ exported; the C program against the package: $(tail -n 1 "$work/run.log")"
