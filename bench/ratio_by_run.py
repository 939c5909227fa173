#!/usr/bin/env python3
"""Two commands timed by hyperfine, run by run: the second against the
first, its median ratio and the spread.

    bench/ratio_by_run.py RUNS "WHAT" "FIRST COMMAND" "SECOND COMMAND"

Needs hyperfine (Debian: apt-get install hyperfine).
"""
import json
import subprocess
import sys
import tempfile

runs, what, first_command, second_command = sys.argv[1:5]
with tempfile.NamedTemporaryFile(suffix=".json") as export:
    subprocess.run(["hyperfine", "-N", "-w", "1", "-r", runs, "--export-json", export.name,
                    first_command, second_command], check=True)
    first, second = (r["times"] for r in json.load(open(export.name))["results"])
ratios = sorted(b / a for a, b in zip(first, second))
print(f"{what}, run by run: median {ratios[len(ratios) // 2]:.2f} (spread {ratios[0]:.2f}-{ratios[-1]:.2f})")
