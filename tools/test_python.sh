#!/usr/bin/env bash
# The Python package as a user installs it: the wheel made from a release
# build, installed offline into a fresh virtual environment of Debian's
# Python (the one KiCad's pcbnew module is built for), and its tests run
# there with pytest. Usage: tools/test_python.sh RELEASE_BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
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
