#!/usr/bin/env bash
# The Debian packages made by CPack from a release build (given as $1), and
# the library they install: unpacked into a folder of their own and run from
# there, so the machine's own packages stay as they are. Only CI, on a
# machine of its own, installs them too.
#
#   bash tools/test_packages.sh build/release
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?the release build whose packages to make and test}
bash tools/ensure_build.sh "$build"

rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
package_ok=1
for deb in "$build"/p21dedup_*.deb "$build"/libp21dedup-dev_*.deb; do
  [ -f "$deb" ] || { echo "missing: $deb"; package_ok=0; continue; }
  dpkg-deb -x "$deb" "$unpacked/root"
  case "$(dpkg-deb -f "$deb" Maintainer)" in *p21dedup*) ;; *) echo "$deb: no maintainer of the project"; package_ok=0 ;; esac
done
tool="$unpacked/root/usr/bin/p21dedup"
[ "$("$tool" --version)" = "p21dedup $(dpkg-deb -f "$build"/p21dedup_*.deb Version)" ] || package_ok=0
"$tool" -i samples/sample.stp -o "$build"/package-check.stp >/dev/null || package_ok=0
grep -q '^END-ISO-10303-21;$' "$build"/package-check.stp || package_ok=0
for file in usr/share/man/man1/p21dedup.1.gz usr/share/doc/p21dedup/copyright usr/share/doc/libp21dedup-dev/copyright \
            usr/include/p21dedup/p21dedup.h usr/lib/libp21dedup.a usr/lib/pkgconfig/p21dedup.pc \
            usr/lib/cmake/p21dedup/p21dedupConfig.cmake; do
  [ -f "$unpacked/root/$file" ] || { echo "the packages lack $file"; package_ok=0; }
done
bash tools/check_c_library.sh "$unpacked/root" || package_ok=0
# A program of someone else's, built against the unpacked library with
# find_package and with pkg-config, must give the tool's own output.
cmake -S tests/consumer -B "$unpacked/consumer" -DCMAKE_PREFIX_PATH="$unpacked/root/usr" >/dev/null &&
  cmake --build "$unpacked/consumer" >/dev/null &&
  "$unpacked/consumer/shrink_step" samples/sample.stp "$unpacked/by-cmake.stp" >/dev/null || package_ok=0
c++ -std=c++20 tests/consumer/shrink_step.cpp -o "$unpacked/shrink_step" \
  $(PKG_CONFIG_PATH="$unpacked/root/usr/lib/pkgconfig" pkg-config --static --cflags --libs p21dedup) &&
  "$unpacked/shrink_step" samples/sample.stp "$unpacked/by-pkg-config.stp" >/dev/null || package_ok=0
cmp -s "$unpacked/by-cmake.stp" "$build"/package-check.stp || package_ok=0
cmp -s "$unpacked/by-pkg-config.stp" "$build"/package-check.stp || package_ok=0
if [ "${CI:-}" = "true" ] && [ "$(id -u)" -eq 0 ] && ! dpkg -s p21dedup >/dev/null 2>&1; then
  # Installed and removed again, on CI's own machine only.
  dpkg -i "$build"/p21dedup_*.deb "$build"/libp21dedup-dev_*.deb >/dev/null || package_ok=0
  /usr/bin/p21dedup -i samples/sample.stp -o "$build"/installed-check.stp >/dev/null || package_ok=0
  cmp -s "$build"/installed-check.stp "$build"/package-check.stp || package_ok=0
  pkg-config --exists p21dedup || package_ok=0
  dpkg -r libp21dedup-dev p21dedup >/dev/null || package_ok=0
fi
if [ "$package_ok" -ne 1 ]; then
  echo "the packages do not work"
  exit 1
fi
echo "p21dedup and libp21dedup-dev: unpacked, the tool converts the sample, a program builds against the library with find_package and pkg-config"
