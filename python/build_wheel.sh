#!/usr/bin/env bash
# The Python wheel: the module and the C interface's shared library of a
# release build, p21dedup-VERSION-py3-none-PLATFORM.whl in OUT_DIR, made
# offline with Debian's python3-build, python3-setuptools and python3-wheel.
#
#   bash python/build_wheel.sh BUILD_DIR OUT_DIR
#
# BUILD_DIR holds libp21dedup_c.so.X.Y.Z (Linux x86-64) or
# libp21dedup_c.dll (the MinGW-w64 build for Windows x86-64).
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR OUT_DIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/../tools/ensure_build.sh" "$1"
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
python=${PYTHON:-/usr/bin/python3}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "$build: no CMakeCache.txt with the project's version" >&2; exit 1; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/p21dedup"
cp "$here/setup.py" "$here/pyproject.toml" "$here/README.md" "$here/../LICENSE" "$stage/"
cp "$here/p21dedup/__init__.py" "$stage/p21dedup/"
library=$(ls "$build"/libp21dedup_c.so.*.*.* 2>/dev/null | head -n 1 || true)
if [ -n "$library" ]; then
  # The file itself, under the name the module loads (a wheel holds no links).
  cp "$library" "$stage/p21dedup/libp21dedup_c.so"
  platform=linux_$(uname -m)
  # The tag says only "Linux on this processor": what else the library
  # needs is the system's, at least the versions of the machine it was
  # built on.
  needs=$(objdump -T "$library" | grep -o 'GLIBC_[0-9.]*\|GLIBCXX_[0-9.]*' | sort -Vu |
          awk -F_ '{ top[$1] = $0 } END { print top["GLIBC"] ", " top["GLIBCXX"] }')
  echo "the shared library needs $needs, $(readelf -d "$library" | sed -n 's/.*NEEDED.*\[\(.*\)\]/\1/p' | paste -sd ' ')"
elif [ -f "$build/libp21dedup_c.dll" ]; then
  cp "$build/libp21dedup_c.dll" "$stage/p21dedup/p21dedup_c.dll"
  platform=win_amd64
else
  echo "$build: no libp21dedup_c.so.X.Y.Z or libp21dedup_c.dll (a release build's shared library)" >&2
  exit 1
fi

# The same wheel from the same tree: its entries dated by the last commit.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$here" log -1 --format=%ct 2>/dev/null || date +%s)}
log=$stage/build.log
if ! P21DEDUP_VERSION=$version P21DEDUP_WHEEL_PLATFORM=$platform \
     "$python" -m build --wheel --no-isolation --outdir "$out" "$stage" > "$log" 2>&1; then
  tail -n 30 "$log" >&2
  exit 1
fi
echo "$out/p21dedup-$version-py3-none-$platform.whl"
