#!/usr/bin/env bash
# The Windows tool: cross-built with MinGW-w64 (CMake preset windows), its
# unit tests run under Wine, the command line's suite of the Linux build
# (given as $1, for instance build/release) run against the .exe under Wine,
# and its output compared byte for byte with the Linux tool's. Prints one
# line of counts per part; exits 1 on any failure.
#
#   bash tools/test_windows.sh build/release
set -euo pipefail
cd "$(dirname "$0")/.."
linux_build=${1:?the Linux build whose tool and suite to compare with}
bash tools/ensure_build.sh "$linux_build"

# tools/test.sh installs what this needs.
for program in x86_64-w64-mingw32-g++-posix wine wineboot; do
  command -v "$program" >/dev/null || {
    echo "$program is missing (Debian: g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine wine64)"
    exit 1
  }
done

jobs=$(nproc)
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
exe=$PWD/build/windows/p21dedup.exe

# One .exe with nothing beside it: only the system's own DLLs imported.
imported=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort -u)
for dll in $imported; do
  case "$dll" in
    kernel32.dll | msvcrt.dll | shell32.dll | advapi32.dll | user32.dll | ws2_32.dll | ntdll.dll) ;;
    *) echo "the .exe needs a DLL that Windows does not have: $dll"; exit 1 ;;
  esac
done
echo "p21dedup.exe: $(stat -c %s "$exe") bytes, imports $(echo $imported)"

# Wine in a prefix of its own, headless, quiet.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
WINEPREFIX=$(mktemp -d)
export WINEPREFIX
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
started=$(date +%s)
wineboot -i >/dev/null 2>&1
# Until the prefix is made whole and Wine's own services have ended: a
# program started meanwhile may meet a prefix half made.
wineserver -w
echo "Wine prefix made in $(($(date +%s) - started)) s"

echo "== unit tests and the Windows backend's, under Wine"
ctest --preset windows -j "$jobs" > build/windows-tests.log 2>&1 || { tail -n 40 build/windows-tests.log; exit 1; }
grep -E 'tests passed|\(Skipped\)$' build/windows-tests.log

echo "== the command line's suite against the .exe under Wine"
# Left out, each for its reason:
# - Windows' own error texts ("File not found. (os error 2)", Wine's
#   wording; Windows' differs again) where the suite expects Linux's: the
#   form is checked in WindowsFiles.ErrorsHaveWindowsOwnCodesAndTexts.
#   RunTest.MessagesAndExitStatusOfTheCommandLine, BadInput.InputThatIsAFolder,
#   BadInput.IsReportedAndLosesNothing (also /dev/full and a file size
#   limit, which Windows has not), InPlaceTest.AFailingFileIsReportedAndTheOthersGoOn,
#   InPlaceTest.AFileWithNoWriteBitStaysAsItIsForEveryUser (the read-only
#   attribute refused is InPlaceTest.AFileTheUserMayNotWriteStaysAsItIs),
#   SingleRunModesTest.QuietSilencesOnlyTheSuccessLine,
#   OutputDirTest.FailuresNameTheFileTheyAreOfAndTheOthersGoOn (also a Unix
#   link in the output folder, which Wine shows as the file it leads to).
# - The command line reaches a Windows program as UTF-16, so a byte that is
#   not UTF-8 never does: RunTest.InvalidUtf8ArgumentReadsAndWritesNothing.
# - POSIX modes and owners: RunTest.ReplacedFileKeepsItsPermissionsAndLinksAreFollowed (OutputDirTest's
#   checks of modes are passed over for the Windows program)
#   (the read-only attribute is InPlaceTest.AFileTheUserMayNotWriteStaysAsItIs,
#   which runs: Wine shows a file without write permission as read-only).
# - An address-space limit (ulimit -v) stops Wine itself before the tool:
#   BadInput.RunningOutOfMemoryWritesNothing, CompressedTest.AnInputThatInflatesWithoutEndStopsTheRun.
# - /dev/stdout and /proc/self/fd/1 are Linux's names: OutputPathTest.StandardOutputGetsTheDataAndNoMessage
#   ("-" is tested, and runs).
# - FIFOs, and Unix symbolic links, which Wine shows as the files they lead
#   to: InPlaceFilesTest.AFifoIsToldOfAndNeverOpened, InPlaceFilesTest.LinksInAFolderAreLeftUnlessFollowed
#   (Windows' junctions: WindowsWalk.AJunctionInAFolderIsLeftUnlessLinksAreFollowed).
# - SIGTERM and SIGHUP, which Windows has not: the stop tests send SIGINT
#   alone, which Wine hands the program as Ctrl-C.
filter='RunTest*:BadInput*:OutputPathTest*:InPlaceTest*:InPlaceFilesTest*:VerifyTest*:CompressedTest*:InPlaceStop*'
filter+=':SingleRunModesTest*:OutputDirTest*:ZipTest*'
filter+=':-RunTest.MessagesAndExitStatusOfTheCommandLine:BadInput.InputThatIsAFolder:BadInput.IsReportedAndLosesNothing'
filter+=':InPlaceTest.AFailingFileIsReportedAndTheOthersGoOn:SingleRunModesTest.QuietSilencesOnlyTheSuccessLine'
filter+=':InPlaceTest.AFileWithNoWriteBitStaysAsItIsForEveryUser'
filter+=':RunTest.InvalidUtf8ArgumentReadsAndWritesNothing'
filter+=':RunTest.ReplacedFileKeepsItsPermissionsAndLinksAreFollowed:BadInput.RunningOutOfMemoryWritesNothing'
filter+=':CompressedTest.AnInputThatInflatesWithoutEndStopsTheRun:OutputPathTest.StandardOutputGetsTheDataAndNoMessage'
filter+=':InPlaceFilesTest.AFifoIsToldOfAndNeverOpened:InPlaceFilesTest.LinksInAFolderAreLeftUnlessFollowed'
filter+=':OutputDirTest.FailuresNameTheFileTheyAreOfAndTheOthersGoOn'
suite() {
  P21DEDUP_TOOL="$PWD/tools/wine_tool.sh" P21DEDUP_EXE="$exe" P21DEDUP_TOOL_IS_WINDOWS=1 \
    P21DEDUP_WRITE_FAULTS_EXE="$PWD/build/windows/tests/p21dedup_write_faults.exe" \
    "$linux_build/tests/p21dedup_tests" --gtest_filter="$1" > "$2" 2>&1
}
if suite "$filter" build/windows-suite.log; then
  echo "the command line's suite through the .exe: $(grep -E '^\[  PASSED  \]' build/windows-suite.log)"
else
  grep -E '^\[  FAILED  \]|Failure' build/windows-suite.log | head -n 40
  # Wine now and then loses a file the .exe wrote (seen about once in a few
  # hundred cases, never on Linux): a case that failed runs once more, and
  # is named here either way, so that a real fault still fails the stage.
  failed=$(sed -n 's/^\[  FAILED  \] \([A-Za-z0-9_.]*\).*/\1/p' build/windows-suite.log | sort -u | paste -sd: -)
  if [ -z "$failed" ] || ! suite "$failed" build/windows-suite-again.log; then
    exit 1
  fi
  echo "the command line's suite through the .exe: passed, $failed only on a second run under Wine"
fi

echo "== the .exe's output byte for byte the Linux tool's"
compared=$(mktemp -d)
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX" "$compared"' EXIT
inputs=(tests/data/*.step tests/data/*.stp samples/*.stp)
for kind in cad star cascade identical; do
  "$linux_build/bench/generate_step" --kind "$kind" --size-mb 8 --output "$compared/$kind.stp" >/dev/null
  inputs+=("$compared/$kind.stp")
done
differing=0
for input in "${inputs[@]}"; do
  for threads in 1 4; do
    "$linux_build/p21dedup" --threads "$threads" -i "$input" -o "$compared/linux.stp" >/dev/null
    P21DEDUP_EXE="$exe" tools/wine_tool.sh --threads "$threads" -i "$input" -o "$compared/windows.stp" >/dev/null
    cmp -s "$compared/linux.stp" "$compared/windows.stp" || { echo "differs: $input, $threads threads"; differing=1; }
  done
  # Compressed, and through standard output (binary: no carriage return).
  gzip -9nc "$input" > "$compared/in.stp.gz"
  "$linux_build/p21dedup" -i "$compared/in.stp.gz" -o - > "$compared/linux.stp" 2>/dev/null
  P21DEDUP_EXE="$exe" tools/wine_tool.sh -i "$compared/in.stp.gz" -o - > "$compared/windows.stp" 2>/dev/null
  cmp -s "$compared/linux.stp" "$compared/windows.stp" || { echo "differs: $input, compressed, to standard output"; differing=1; }
done
[ "$differing" -eq 0 ] || exit 1
echo "${#inputs[@]} files at 1 and 4 threads, and compressed to standard output: the same bytes"
