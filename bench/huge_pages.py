#!/usr/bin/env python3
"""What the large buffers' huge-page hint (MADV_HUGEPAGE) gains and costs:
the tool run as it is and with transparent huge pages turned off for its
process (bench/without_huge_pages), in pairs, alternating, on a quiet
machine or right after a large process has ended (--after-large GB: before
each run a process touches that many gigabytes and exits, as another job
on a build machine or a cloud host would; a virtual machine that hands
free memory back to its host must then get it again, page by page).

    bench/huge_pages.py FILE [--threads N] [--runs R] [--after-large GB]
                        [--tool PATH] [--without PATH]

Prints, for each of the two, the median wall, user and system seconds with
their range, and the ratio with/without pair by pair (below 1: the hint
gains). Needs /usr/bin/time (Debian package: time).
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

TOUCH = ("import mmap,sys\n"
         "size=int(float(sys.argv[1])*(1<<30))\n"
         "m=mmap.mmap(-1,size)\n"
         "for at in range(0,size,4096): m[at]=1\n")


def touch_and_exit(gigabytes):
    subprocess.run([sys.executable, "-c", TOUCH, str(gigabytes)], check=True)


def timed(command):
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        subprocess.run(["/usr/bin/time", "-f", "%e %U %S %M", "-o", report.name] + command, check=True,
                       stdout=subprocess.DEVNULL)
        wall, user, system, peak = report.read().split()[-4:]
    return float(wall), float(user), float(system), int(peak)


def spread(values):
    return "%.2f (%.2f-%.2f)" % (statistics.median(values), min(values), max(values))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("file")
    parser.add_argument("--threads", type=int, help="passed as --threads (default: the tool's own)")
    parser.add_argument("--runs", type=int, default=7, help="pairs (default 7)")
    parser.add_argument("--after-large", type=float, default=0, help="gigabytes touched before each run")
    parser.add_argument("--pause", type=float, default=0, help="seconds of rest before each run")
    parser.add_argument("--tool", default=os.path.join(here, "..", "build", "release", "p21dedup"))
    parser.add_argument("--without", default=os.path.join(here, "..", "build", "release", "bench", "without_huge_pages"))
    args = parser.parse_args()
    out = os.path.join(os.path.dirname(os.path.abspath(args.file)), ".huge-pages-out.stp")
    run = [args.tool] + (["--threads", str(args.threads)] if args.threads else []) + ["-i", args.file, "-o", out]
    commands = {"with": run, "without": [args.without] + run}
    results = {"with": [], "without": []}
    for pair in range(args.runs):
        # Alternating which goes first, so that neither always follows the other.
        order = ("with", "without") if pair % 2 == 0 else ("without", "with")
        for name in order:
            if args.after_large:
                touch_and_exit(args.after_large)
            time.sleep(args.pause)
            results[name].append(timed(commands[name]))
    os.remove(out)
    state = "after %g GB touched and freed" % args.after_large if args.after_large else "after the run before"
    if args.pause:
        state += ", then %g s of rest" % args.pause
    print("%s, threads %s, %d pairs, %s" % (os.path.basename(args.file), args.threads or "default", args.runs, state))
    for name in ("with", "without"):
        rows = results[name]
        print("  %-7s wall %s  user %s  system %s  peak %d MiB" %
              (name, spread([r[0] for r in rows]), spread([r[1] for r in rows]), spread([r[2] for r in rows]),
               max(r[3] for r in rows) // 1024))
    for index, what in ((0, "wall"), (2, "system")):
        ratios = [a[index] / b[index] if b[index] > 0 else float("nan")
                  for a, b in zip(results["with"], results["without"])]
        print("  with/without %-6s %s" % (what, spread(ratios)))


if __name__ == "__main__":
    main()
