#!/usr/bin/env bash
# The Python package as a user installs it: the wheel made from a release
# build, installed offline into a fresh virtual environment of Debian's
# Python (the one KiCad's pcbnew module is built for), and its tests run
# there with pytest; and, given the Windows build too, its win_amd64 wheel
# made and looked into (no Windows Python here to run it).
# Usage: tools/test_python.sh RELEASE_BUILD_DIR [WINDOWS_BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/ensure_build.sh "${1:?the release build}"
build=$(realpath "$1")
bash tools/install_packages.sh --no-install-recommends -- \
  python3-venv python3-pytest python3-build python3-setuptools python3-wheel kicad

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wheel=$(bash python/build_wheel.sh "$build" "$work/dist" | tail -n 1)
# The system's packages stay visible (pytest, pcbnew); the package under
# test is the wheel's alone, which the tests check.
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
"$work/venv/bin/python" -m pip install --no-index --no-deps --quiet "$wheel"
settings=$work/settings
mkdir "$settings"
P21DEDUP_TOOL="$build/p21dedup" KICAD_CONFIG_HOME="$settings" HOME="$settings" \
  "$work/venv/bin/python" -m pytest -q -p no:cacheprovider python/tests
echo "the wheel $(basename "$wheel"): installed offline into a fresh virtual environment, its tests passed"

[ $# -ge 2 ] || exit 0
windows_wheel=$(bash python/build_wheel.sh "$2" "$work/dist" | tail -n 1)
case "$windows_wheel" in *-py3-none-win_amd64.whl) ;; *) echo "not a Windows wheel: $windows_wheel"; exit 1 ;; esac
/usr/bin/python3 -m zipfile -e "$windows_wheel" "$work/windows"
# The DLL alone, beside nothing: only Windows' own DLLs imported.
headers=$(x86_64-w64-mingw32-objdump -p "$work/windows/p21dedup/p21dedup_c.dll")
others=$(sed -n 's/^\s*DLL Name: //p' <<< "$headers" | grep -viE '^(kernel32|msvcrt|shell32|advapi32|ntdll)\.dll$' || true)
[ -z "$others" ] || { echo "the wheel's DLL needs DLLs that Windows does not have: $others"; exit 1; }
grep -qw p21dedup_shrink_path <<< "$headers" || { echo "the wheel's DLL lacks the C interface"; exit 1; }
echo "the wheel $(basename "$windows_wheel"): the DLL inside needs only Windows' own DLLs (not run: no Windows Python here)"
