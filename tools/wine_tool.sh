#!/bin/sh
# Runs the Windows tool under Wine as if it were the native command, for the
# command line's suite (P21DEDUP_TOOL): the .exe named by P21DEDUP_EXE, its
# arguments as given. Wine's Z: drive is the root of the Unix tree and the
# current folder lies on it, so an absolute Unix path reaches the same file
# and every message names the path as it was given. exec, so that a signal
# sent to this process reaches Wine's.
# With P21DEDUP_WRITE_FAULT set (the suite's --verify cases), the build of
# the tool with a fault in its write path, P21DEDUP_WRITE_FAULTS_EXE, runs.
WINEDEBUG=${WINEDEBUG:--all}
export WINEDEBUG
exe=${P21DEDUP_EXE:?the Windows tool to run}
[ -n "${P21DEDUP_WRITE_FAULT:-}" ] && exe=${P21DEDUP_WRITE_FAULTS_EXE:?the Windows tool with write faults}
exec wine "$exe" "$@"
