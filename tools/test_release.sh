#!/usr/bin/env bash
# The release archives as a user gets them: tools/release.sh over the builds
# tools/test.sh has made (build/release, build/windows, build/web; only the
# static Linux tool is built anew), its sums checked, the Windows zip and the
# Linux tarball unpacked and each tool run once on the sample, its output
# compared byte for byte with the release build's; the command line's suite
# through the static tool; the other archives' versions and contents, and the
# manifests against the zip. Prints one line; exits 1 on any fault.
#
#   bash tools/test_release.sh
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)
mkdir -p build  # its logs, before tools/release.sh has made any build on a fresh clone
bash tools/install_packages.sh -- file python3-pytest unzip wine wine64
/usr/bin/python3 -m pytest -q -p no:cacheprovider tests/release > build/release-archives-tests.log 2>&1 || { cat build/release-archives-tests.log; exit 1; }

out=build/release-archives
rm -rf "$out"
bash tools/release.sh "$out" > build/release-archives.log 2>&1 || { tail -n 40 build/release-archives.log; exit 1; }
version=$(build/release/p21dedup --version | sed 's/^p21dedup //')
expected=("p21dedup-$version-py3-none-linux_x86_64.whl" "p21dedup-$version-py3-none-win_amd64.whl"
          "libp21dedup-dev_${version}_amd64.deb" "p21dedup-$version-linux-x86_64.tar.gz" "p21dedup-$version-page.zip"
          "p21dedup-$version-windows-x86_64.zip" "p21dedup-$version.tgz" "p21dedup-kicad-$version.zip"
          "p21dedup_${version}_amd64.deb")
(cd "$out" && sha256sum --quiet --strict -c SHA256SUMS) || { echo "sha256sum -c SHA256SUMS fails"; exit 1; }
wanted=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
[ "$(cut -d' ' -f3 "$out/SHA256SUMS")" = "$wanted" ] ||
  { echo "SHA256SUMS lists other files than the artifacts:"; cat "$out/SHA256SUMS"; exit 1; }
[ "$(cd "$out" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort)" = "$wanted" ] ||
  { echo "$out holds other files than the artifacts:"; ls "$out"; exit 1; }

faults=0
fault() { echo "$*"; faults=$((faults + 1)); }
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
build/release/p21dedup -i samples/sample.stp -o "$unpacked/expected.stp" > /dev/null

# The Linux tarball: a static tool that converts the sample as the release
# build does, from its own folder and from an empty root (no library of the
# system's at all), where the run is root's, as CI's is.
tar -xzf "$out/p21dedup-$version-linux-x86_64.tar.gz" -C "$unpacked"
linux=$unpacked/p21dedup-$version-linux-x86_64
for file in p21dedup README.md LICENSE p21dedup.1; do [ -f "$linux/$file" ] || fault "the tarball lacks $file"; done
file "$linux/p21dedup" | grep -q 'statically linked' || fault "the tarball's tool is not static: $(file "$linux/p21dedup")"
"$linux/p21dedup" -i samples/sample.stp -o "$unpacked/linux.stp" > /dev/null || fault "the tarball's tool fails"
cmp -s "$unpacked/linux.stp" "$unpacked/expected.stp" || fault "the tarball's tool writes other bytes than the release build"
# The command line's suite through the tarball's tool: a static glibc that
# worded an error or made a call otherwise would show here.
suite='RunTest*:BadInput*:OutputPathTest*:InPlaceTest*:InPlaceFilesTest*:VerifyTest*:CompressedTest*:InPlaceStop*'
suite+=':SingleRunModesTest*:ZipTest*'
P21DEDUP_TOOL="$linux/p21dedup" build/release/tests/p21dedup_tests --gtest_filter="$suite" > build/release-archives-suite.log 2>&1 ||
  { grep -E '^\[  FAILED  \]|Failure' build/release-archives-suite.log | head -n 20; fault "the tarball's tool fails the command line's suite"; }
empty_root="no empty root (not root)"
if [ "$(id -u)" -eq 0 ]; then
  mkdir "$unpacked/root"
  cp "$linux/p21dedup" samples/sample.stp "$unpacked/root/"
  chroot "$unpacked/root" /p21dedup -i /sample.stp -o /out.stp > /dev/null || fault "the static tool fails in an empty root"
  cmp -s "$unpacked/root/out.stp" "$unpacked/expected.stp" || fault "the static tool writes other bytes in an empty root"
  empty_root="the same in an empty root"
fi

# The Windows zip: the .exe under Wine, in a prefix of its own.
unzip -q "$out/p21dedup-$version-windows-x86_64.zip" -d "$unpacked/windows"
for file in p21dedup.exe README.md LICENSE.txt manual.txt; do
  [ -f "$unpacked/windows/$file" ] || fault "the Windows zip lacks $file"
done
if ! grep -q -- '--in-place' "$unpacked/windows/manual.txt" || LC_ALL=C grep -q '[^[:print:][:space:]]' "$unpacked/windows/manual.txt"; then
  fault "the Windows zip's manual is not the manual page as plain text"
fi
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
WINEPREFIX=$unpacked/wine
export WINEPREFIX
trap 'wineserver -k 2>/dev/null || true; rm -rf "$unpacked"' EXIT
wineboot -i > /dev/null 2>&1
wineserver -w
exe=$unpacked/windows/p21dedup.exe
file "$exe" | grep -q 'PE32+ executable (console) x86-64' || fault "the zip's p21dedup.exe is no Windows x86-64 program: $(file "$exe")"
[ "$(P21DEDUP_EXE="$exe" tools/wine_tool.sh --version)" = "p21dedup $version" ] || fault "the .exe is not version $version"
P21DEDUP_EXE="$exe" tools/wine_tool.sh -i samples/sample.stp -o "$unpacked/windows.stp" > /dev/null || fault "the .exe fails"
cmp -s "$unpacked/windows.stp" "$unpacked/expected.stp" || fault "the .exe writes other bytes than the release build"
/usr/bin/python3 tools/release/manifests.py check "$out/p21dedup-$version-windows-x86_64.zip" "$out/manifests" > /dev/null ||
  fault "the manifests do not fit the Windows zip"

# The others: each of the version named, the KiCad package carrying the
# very tools of the two archives.
for deb in "$out"/*.deb; do
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fault "$deb is not version $version"
done
node_version=$(tar -xzOf "$out/p21dedup-$version.tgz" package/package.json | /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["version"])')
[ "$node_version" = "$version" ] || fault "the Node package is version $node_version"
unzip -q "$out/p21dedup-$version-page.zip" -d "$unpacked/page"
page=$unpacked/page/p21dedup-$version-page
for file in index.html sw.js p21dedup-module.wasm "p21dedup-$version.tgz" vendor/index.html; do
  [ -f "$page/$file" ] || fault "the page's zip lacks $file"
done
grep -q "$version" "$page/index.html" || fault "the page does not name version $version"
unzip -q "$out/p21dedup-kicad-$version.zip" -d "$unpacked/kicad"
/usr/bin/python3 - "$unpacked/kicad/metadata.json" "$version" <<'EOF' || fault "the KiCad package's metadata is not of this release"
import json, sys
meta = json.load(open(sys.argv[1]))["versions"][0]
sys.exit(meta["version"] != sys.argv[2] or meta["platforms"] != ["linux", "windows"])
EOF
cmp -s "$unpacked/kicad/plugins/bin/linux-x86_64/p21dedup" "$linux/p21dedup" || fault "the KiCad package's Linux tool is not the tarball's"
cmp -s "$unpacked/kicad/plugins/bin/windows-amd64/p21dedup.exe" "$exe" || fault "the KiCad package's .exe is not the zip's"

[ "$faults" -eq 0 ] || exit 1
suite_count=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\./\1/p' build/release-archives-suite.log)
echo "release archives: ${#expected[@]} files and their sums; the tarball's static tool and the zip's .exe (under Wine) write the release build's bytes, $empty_root; the static tool passes the command line's suite ($suite_count cases); manifests valid; $(grep -E 'passed' build/release-archives-tests.log | tail -n 1); $(($(date +%s) - started)) s"
