#!/usr/bin/env python3
"""Side-by-side comparison of a few Windows commands under Wine, for
looking into one figure by hand: the same pinned rounds as bench/run.py.

  PYTHONPATH=tests/pylib bench/compare.py --prefix DIR [--cpu N] [--rounds N] [--env NAME=VALUE]... \
      NAME='PROGRAM.exe ARG...' NAME2='...'

Each command is run as `wine PROGRAM.exe ARG...` (split like a shell would).
Prints the median, quartiles and the ratio to the first command; for floor
programs also the medians of the numbers they print (key=value)."""

import argparse
import os
import pathlib
import shlex
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import timing  # noqa: E402
from harness import wine  # noqa: E402


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--prefix", required=True)
    p.add_argument("--cpu", type=int, default=os.cpu_count() - 1)
    p.add_argument("--rounds", type=int, default=20)
    p.add_argument("--env", action="append", default=[])
    p.add_argument("commands", nargs="+")
    a = p.parse_args()
    env = wine.start(a.prefix, cpu=a.cpu, fresh=True)
    for kv in a.env:
        k, v = kv.split("=", 1)
        env[k] = v
    cmds = []
    for c in a.commands:
        name, line = c.split("=", 1)
        cmds.append(timing.Command(name, ["wine"] + shlex.split(line)))
    try:
        with timing.pinned(a.cpu):
            r = timing.interleave(cmds, a.rounds, env)
    finally:
        wine.stop(a.prefix)
    base = timing.median(timing.wall(r[cmds[0].name]))
    for c in cmds:
        ms = timing.wall(r[c.name])
        q1, q3 = timing.quartiles(ms)
        m = timing.median(ms)
        keys = sorted(r[c.name][0].values) if r[c.name] else []
        extra = "  ".join("%s %.1f" % (k, timing.median(timing.value(r[c.name], k))) for k in keys)
        print("%-20s %8.1f ms  [%.1f .. %.1f]  %.3f x %s  %s" % (c.name, m, q1, q3, m / base, cmds[0].name, extra))


if __name__ == "__main__":
    main()
