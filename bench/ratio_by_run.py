#!/usr/bin/env python3
"""The second command of a hyperfine export against the first, run by run:
the median ratio and its spread.

    bench/ratio_by_run.py TIMES.json "WHAT"
"""
import json
import sys

first, second = (r["times"] for r in json.load(open(sys.argv[1]))["results"])
ratios = sorted(b / a for a, b in zip(first, second))
print(f"{sys.argv[2]}, run by run: median {ratios[len(ratios) // 2]:.2f} (spread {ratios[0]:.2f}-{ratios[-1]:.2f})")
