#!/usr/bin/env bash
# The WebAssembly build: the Node package (its command through the command
# line's suite of the release build given as $1, its API, flushing, stop
# signals, memory and large input) and the page in Chromium. $2 is the log
# of a web/build.sh run before and $3 its exit status; without them it runs
# web/build.sh first.
#
#   bash tools/test_web.sh build/release [WEB-BUILD-LOG WEB-BUILD-STATUS]
set -euo pipefail
cd "$(dirname "$0")/.."
release=${1:?the release build whose suite and tool to compare with}
bash tools/ensure_build.sh "$release"
if [ $# -ge 3 ]; then
  web_log=$2
  web_status=$3
else
  web_log=build/web-build.log
  web_status=0
  mkdir -p build
  bash web/build.sh > "$web_log" 2>&1 || web_status=$?
fi

# Built with Debian's Emscripten; the page's zip library and the browser
# driver come from npm (web/package-lock.json), the browser is Debian's.
if [ "$web_status" -ne 0 ]; then
  tail -n 40 "$web_log"
  echo "web/build.sh failed (exit $web_status)"
  exit 1
fi
web_ok=1
node_prefix=$(mktemp -d)
trap 'rm -rf "$node_prefix"' EXIT
npm install -g --prefix "$node_prefix" build/web/p21dedup-*.tgz --no-audit --no-fund >/dev/null || web_ok=0
# The command line's own suite, through the binary, pointed at the Node
# command; left out are what Node itself does otherwise: it reads its
# arguments as UTF-8 text (so a byte that is not UTF-8 never reaches the
# tool), and cannot start under the address-space limit of the out-of-memory
# cases.
node_filter='RunTest*:BadInput*:OutputPathTest*:InPlaceTest*:InPlaceFilesTest*:VerifyTest*:CompressedTest*:InPlaceStop*'
node_filter+=':OutputDirTest*:ZipTest*'
node_filter+=':-RunTest.InvalidUtf8ArgumentReadsAndWritesNothing:BadInput.RunningOutOfMemoryWritesNothing'
node_filter+=':CompressedTest.AnInputThatInflatesWithoutEndStopsTheRun'
if P21DEDUP_TOOL="$node_prefix/bin/p21dedup" "$release"/tests/p21dedup_tests --gtest_filter="$node_filter" \
     > build/node-tests.log 2>&1; then
  echo "the command line's suite through the Node package: $(grep -E '^\[  PASSED  \]' build/node-tests.log)"
else
  grep -E '^\[  FAILED  \]|Failure' build/node-tests.log | head -n 40
  web_ok=0
fi
node web/tests/api_test.mjs "$node_prefix/lib/node_modules/p21dedup" "$release"/p21dedup tests/data/*.step \
  tests/data/*.stp || web_ok=0
node web/tests/flush_test.mjs "$node_prefix/bin/p21dedup" tests/data/kicad_L_Bourns_SDR1806_wrapped_header.step || web_ok=0
node web/tests/stop_test.mjs "$node_prefix/bin/p21dedup" "$release"/p21dedup tests/data/*.step tests/data/*.stp || web_ok=0
node web/tests/input_and_memory_test.mjs "$node_prefix/bin/p21dedup" "$release"/p21dedup "$release"/bench/generate_step \
  tests/data/kicad_L_Bourns_SDR1806_wrapped_header.step || web_ok=0
node web/tests/large_input_test.mjs "$node_prefix/bin/p21dedup" "$release"/p21dedup "$release"/bench/generate_step ||
  web_ok=0
node web/tests/page_test.mjs build/web/site "$release"/p21dedup build/web/page.png tests/data/*.step \
  tests/data/*.stp || web_ok=0
[ "$web_ok" -eq 1 ] || exit 1
echo "the page's screenshots: build/web/page.png, build/web/page-phone.png, build/web/page-view.png"
