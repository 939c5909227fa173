#!/usr/bin/env bash
# The tool where users put it to work: the pre-commit hooks run by Debian's
# pre-commit, and the KiCad plug-in under Debian's KiCad (its core with
# pcbnew, the board's STEP export by kicad2step under Xvfb, the plug-in's
# package). Usage: tools/test_integrations.sh PATH-TO-BUILT-p21dedup
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/ensure_build.sh "$(dirname "${1:?the built p21dedup}")"
tool=$(realpath "$1")

# Installed without what they recommend: KiCad's recommends bring its whole
# model library (several GB), which the tests do not use.
packages=(git kicad xvfb xauth pre-commit python3-pytest python3-jsonschema)
bash tools/install_packages.sh --no-install-recommends -- "${packages[@]}"

echo "== pre-commit hooks and the KiCad plug-in"
# Debian's own Python, which KiCad's pcbnew module is built for; no user
# settings of KiCad are read or written (its settings go to a folder of the run).
settings=$(mktemp -d)
trap 'rm -rf "$settings"' EXIT
P21DEDUP_TOOL="$tool" KICAD_CONFIG_HOME="$settings" HOME="$settings" \
  /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/pre_commit tests/kicad
