#!/usr/bin/env python3
"""How a run's time grows with its input, shape by shape: each family of
files at 1, 4 and 16 times a base size, run on one thread and on every
processor (the default), and each family's growth per 4 times the input.
A merge whose cost follows the work grows about 4 times; one that pays
per level of reference depth, or per pass over rows it has no work for,
grows far more on some shape.

    bench/shape_growth.py [--rows N] [--runs R] [--library DIR] [--library-mb MB]
                          [--tool PATH] [--folder DIR] [--families a,b,...]
                          [--instructions]

The families (N rows at 1x):
  chain       each instance names the next: as deep as the file is long
  tree        a binary tree: instance i names 2i and 2i+1
  fan         one instance named by every other: one level, very wide
  cascade     two identical chains: each level's pair merges, which makes
              the next level's pair identical
  leaves      many identical leaves and a parent for each: the leaves
              merge into one, and then the parents
  library     real exporters' models (bench/make_library_file.py over a
              model library, for example KiCad's: Debian's kicad-packages3d),
              at MB, 4 MB and 16 MB megabytes; left out without --library

Times are wall seconds, the median of R runs (each file's page cache warm);
this prints figures and judges nothing. With --instructions it counts the
instructions of each run instead, in millions (valgrind --tool=callgrind,
Debian package valgrind: the threads' work added up, whatever the machine's
load), one run each, several side by side.
"""
import argparse
import concurrent.futures
import os
import statistics
import subprocess
import sys
import time

HEADER = ("ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('shape family'),'2;1');\n"
          "FILE_NAME('shape.stp','',(''),(''),'','','');\nFILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n")
FOOTER = "ENDSEC;\nEND-ISO-10303-21;\n"


def chain(n):
    for i in range(1, n):
        yield "#%d=B(#%d,%d);\n" % (i, i + 1, i)
    yield "#%d=B(0.);\n" % n


def tree(n):
    for i in range(1, n + 1):
        if 2 * i + 1 <= n:
            yield "#%d=N(#%d,#%d,%d);\n" % (i, 2 * i, 2 * i + 1, i)
        else:
            yield "#%d=L(%d.);\n" % (i, i)


def fan(n):
    yield "#1=HUB(0.);\n"
    for i in range(2, n + 1):
        yield "#%d=F(#1,%d);\n" % (i, i)


def cascade(n):
    half = n // 2
    for copy in range(2):
        first = copy * half + 1
        for k in range(half - 1):
            yield "#%d=C(#%d);\n" % (first + k, first + k + 1)
        yield "#%d=E(1.);\n" % (first + half - 1)


def leaves(n):
    half = n // 2
    for i in range(1, half + 1):
        yield "#%d=P(0.,0.,0.);\n" % i
    for i in range(half + 1, 2 * half + 1):
        yield "#%d=Q(#%d);\n" % (i, i - half)


FAMILIES = {"chain": chain, "tree": tree, "fan": fan, "cascade": cascade, "leaves": leaves}
FACTORS = (1, 4, 16)


def write_family(path, make, n):
    if os.path.exists(path):
        return
    with open(path + ".part", "w") as out:
        out.write(HEADER)
        out.writelines(make(n))
        out.write(FOOTER)
    os.replace(path + ".part", path)


def write_library(path, library, mb):
    if os.path.exists(path):
        return
    maker = os.path.join(os.path.dirname(os.path.abspath(__file__)), "make_library_file.py")
    subprocess.run([sys.executable, maker, library, str(mb), path + ".part"], check=True, stdout=subprocess.DEVNULL)
    os.replace(path + ".part", path)


def command_for(tool, threads, path, out):
    command = [tool, "--input", path, "--output", out]
    if threads is not None:
        command[1:1] = ["--threads", str(threads)]
    return command


def timed(tool, threads, path, out):
    start = time.perf_counter()
    subprocess.run(command_for(tool, threads, path, out), check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def instructions(tool, threads, path, out):
    """Millions of instructions of one run, all its threads."""
    run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] +
                         command_for(tool, threads, path, out), check=True, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    for line in run.stderr.splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1]) / 1e6
    raise RuntimeError("no instruction count from valgrind")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rows", type=int, default=250000, help="rows at 1x (default 250000: every file then past the 4 MiB below which a run takes one thread)")
    parser.add_argument("--runs", type=int, default=3, help="runs of each file and thread count (default 3)")
    parser.add_argument("--library", help="a folder of STEP models for the library family")
    parser.add_argument("--library-mb", type=float, default=25, help="the library file at 1x (default 25 MB)")
    parser.add_argument("--tool", default=os.path.join(here, "..", "build", "release", "p21dedup"))
    parser.add_argument("--folder", default="/tmp/p21dedup-shapes", help="where the files are made and kept")
    parser.add_argument("--families", default=",".join(list(FAMILIES) + ["library"]))
    parser.add_argument("--instructions", action="store_true", help="count instructions instead of timing")
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    out = os.path.join(args.folder, "out.stp")
    families = [f for f in args.families.split(",") if f and (f != "library" or args.library)]
    unit = "M instr" if args.instructions else "s"
    print("%-8s %-8s %10s %10s %10s %7s %7s" %
          ("family", "threads", "1x " + unit, "4x " + unit, "16x " + unit, "4x/1x", "16x/4x"))
    counting = concurrent.futures.ThreadPoolExecutor(max_workers=max(1, (os.cpu_count() or 2) // 2))
    for family in families:
        paths = []
        for factor in FACTORS:
            if family == "library":
                mb = args.library_mb * factor
                path = os.path.join(args.folder, "library-%gMB.stp" % mb)
                write_library(path, args.library, mb)
            else:
                path = os.path.join(args.folder, "%s-%d.stp" % (family, args.rows * factor))
                write_family(path, FAMILIES[family], args.rows * factor)
            paths.append(path)
        for threads, label in ((1, "1"), (None, "all")):
            if args.instructions:
                counts = [counting.submit(instructions, args.tool, threads, path, "%s.%d.%s.out" % (path, i, label))
                          for i, path in enumerate(paths)]
                medians = [count.result() for count in counts]
                for i, path in enumerate(paths):
                    os.remove("%s.%d.%s.out" % (path, i, label))
            else:
                medians = []
                for path in paths:
                    with open(path, "rb") as f:  # the page cache warm
                        while f.read(1 << 24):
                            pass
                    medians.append(statistics.median(timed(args.tool, threads, path, out) for _ in range(args.runs)))
            print("%-8s %-8s %10.3f %10.3f %10.3f %7.2f %7.2f" %
                  (family, label, medians[0], medians[1], medians[2], medians[1] / medians[0], medians[2] / medians[1]),
                  flush=True)
    if os.path.exists(out):
        os.remove(out)


if __name__ == "__main__":
    main()
