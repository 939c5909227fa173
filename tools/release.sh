#!/usr/bin/env bash
# Makes every file a user downloads, into OUT_DIR (made; it must be empty),
# each named with the version the tool reports (p21dedup --version, which is
# CMakeLists.txt's project version):
#   p21dedup-VERSION-windows-x86_64.zip   p21dedup.exe (static, the windows preset's), README.md, LICENSE.txt,
#                                         manual.txt (the manual page as plain text)
#   p21dedup-VERSION-linux-x86_64.tar.gz  p21dedup-VERSION-linux-x86_64/: p21dedup (fully static: it needs no
#                                         glibc of the system), README.md, LICENSE, p21dedup.1
#   p21dedup_VERSION_amd64.deb, libp21dedup-dev_VERSION_amd64.deb   the Debian packages (CPack)
#   p21dedup-VERSION.tgz                  the Node package (web/build.sh)
#   p21dedup-VERSION-page.zip             the page, to serve from a server of one's own
#   p21dedup-kicad-VERSION.zip            the KiCad plug-in's package (kicad/build_package.py), with both tools
#   p21dedup-VERSION-py3-none-linux_x86_64.whl, ...-win_amd64.whl   the Python package (python/build_wheel.sh)
#   SHA256SUMS                            of all of the above: sha256sum -c SHA256SUMS
#   manifests/winget/, manifests/scoop/   the Windows zip's package manifests
# The builds are the presets' (build/release, build/windows, build/linux-static)
# and web/build.sh's (build/web), each brought up to date where it stands: on
# a tree whose builds are made (as CI's are) little is built again, and a
# fresh clone builds everything. Archives take their time stamps from the
# last commit, so the same commit gives the same archives.
#
#   bash tools/release.sh OUT_DIR [DOWNLOAD_URL [HOMEPAGE]]
#
# DOWNLOAD_URL (the folder the files will be published in) and the project's
# HOMEPAGE go into the manifests; the defaults are placeholders under
# .invalid, which no one can reach, until the project has a place.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: tools/release.sh OUT_DIR [DOWNLOAD_URL [HOMEPAGE]]}
mkdir -p "$out"
out=$(cd "$out" && pwd)
[ -z "$(ls -A "$out")" ] || { echo "$out is not empty: give a new folder, so that SHA256SUMS lists just what is made"; exit 1; }
cd "$root"
jobs=${JOBS:-$(nproc)}

# What the builds need, and groff to render the manual as text.
packages=(build-essential cmake ninja-build zlib1g-dev libminizip-dev dpkg-dev gzip git groff-base python3 python3-yaml
          python3-jsonschema python3-build python3-setuptools python3-wheel g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest emscripten)
bash tools/install_packages.sh -- "${packages[@]}"

if [ -n "$(git status --porcelain --untracked-files=no 2>/dev/null)" ]; then
  echo "note: the tree has changes not committed; these files are not exactly those of $(git rev-parse --short HEAD)"
fi
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 0)
export SOURCE_DATE_EPOCH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== the builds"
# The page and the Node package first, as tools/test.sh builds them.
JOBS=$jobs bash web/build.sh > "$work/web.log" 2>&1 || { tail -n 40 "$work/web.log"; exit 1; }
[ -f build/release/CMakeCache.txt ] || cmake --preset release > /dev/null
cmake --build --preset release -j "$jobs" > "$work/release.log" || { tail -n 40 "$work/release.log"; exit 1; }
[ -f build/windows/CMakeCache.txt ] || cmake --preset windows > /dev/null
cmake --build --preset windows -j "$jobs" --target p21dedup p21dedup_shared > "$work/windows.log" ||
  { tail -n 40 "$work/windows.log"; exit 1; }
[ -f build/linux-static/CMakeCache.txt ] || cmake --preset linux-static > /dev/null
cmake --build --preset linux-static -j "$jobs" > "$work/static.log" || { tail -n 40 "$work/static.log"; exit 1; }

version=$(build/release/p21dedup --version | sed -n 's/^p21dedup \([^ ]*\)$/\1/p')
[ -n "$version" ] || { echo "the tool reports no version"; exit 1; }
linux_tool=build/linux-static/p21dedup
windows_tool=build/windows/p21dedup.exe
[ "$("$linux_tool" --version)" = "p21dedup $version" ] || { echo "the static tool is not version $version"; exit 1; }
# No program interpreter and no dynamic section: nothing of the system's is
# loaded, so any x86-64 Linux runs it whatever its glibc.
if readelf -lW "$linux_tool" | grep -q 'INTERP' || readelf -d "$linux_tool" | grep -q NEEDED; then
  echo "$linux_tool is not fully static"
  exit 1
fi
echo "p21dedup $version: $(stat -c %s "$linux_tool") bytes for Linux (static), $(stat -c %s "$windows_tool") for Windows"

echo "== the archives"
manual="$work/manual.txt"
# Plain ASCII, no hyphenation, no overstriking: a text any editor shows.
groff -t -man -Tascii -P-cbou -rHY=0 build/linux-static/p21dedup.1 > "$manual"

windows=$work/windows
mkdir -p "$windows"
cp "$windows_tool" "$windows/p21dedup.exe"
cp README.md "$windows/README.md"
cp LICENSE "$windows/LICENSE.txt"
cp "$manual" "$windows/manual.txt"
/usr/bin/python3 tools/release/archive.py "$out/p21dedup-$version-windows-x86_64.zip" "$windows"

linux=$work/linux
mkdir -p "$linux"
cp "$linux_tool" "$linux/p21dedup"
cp README.md LICENSE build/linux-static/p21dedup.1 "$linux/"
/usr/bin/python3 tools/release/archive.py "$out/p21dedup-$version-linux-x86_64.tar.gz" "$linux" \
  --prefix "p21dedup-$version-linux-x86_64"

rm -f build/release/*.deb
(cd build/release && cpack -G DEB > "$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
for package in p21dedup libp21dedup-dev; do
  deb=(build/release/"${package}_${version}"_*.deb)
  [ -f "${deb[0]}" ] || { echo "CPack made no $package package of version $version"; exit 1; }
  cp "${deb[0]}" "$out/"
done

node_package=build/web/p21dedup-$version.tgz
[ -f "$node_package" ] || { echo "web/build.sh made no $node_package"; exit 1; }
cp "$node_package" "$out/"
/usr/bin/python3 tools/release/archive.py "$out/p21dedup-$version-page.zip" build/web/site --prefix "p21dedup-$version-page"

/usr/bin/python3 kicad/build_package.py --tool "linux-x86_64=$linux_tool" --tool "windows-amd64=$windows_tool" \
  --output "$work/kicad" > /dev/null
cp "$work/kicad/p21dedup-kicad-$version.zip" "$out/"

# The Python package over the C interface's shared library, for Linux and
# for Windows.
for build in build/release build/windows; do
  bash python/build_wheel.sh "$build" "$out" > "$work/wheel.log" 2>&1 || { cat "$work/wheel.log"; exit 1; }
done

(cd "$out" && find . -maxdepth 1 -type f -printf '%P\n' | LC_ALL=C sort | xargs sha256sum > "$work/SHA256SUMS")
mv "$work/SHA256SUMS" "$out/SHA256SUMS"

/usr/bin/python3 tools/release/manifests.py fill "$out/p21dedup-$version-windows-x86_64.zip" \
  "${2:-https://p21dedup.invalid/releases/$version}" "${3:-https://p21dedup.invalid/}" "$out/manifests"

echo "== in $out"
(cd "$out" && find . -type f -printf '%P\t%s bytes\n' | LC_ALL=C sort)
