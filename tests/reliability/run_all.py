"""Runs the reliability suites and prints one table: cases tried, outcomes
by name, and the cases in which anything was lost or went wrong (which
must be none). Exit status 1 when any case lost anything.

    run_all.py [--quick] [-v] [suite...]     suites: damaged stress crash hostile packer
"""

import sys
import time

import rel_support as rs
import crash
import damaged
import hostile
import packer_inputs
import stress

SUITES = [("damaged", damaged.run), ("stress", stress.run), ("crash", crash.run),
          ("hostile", hostile.run), ("packer", packer_inputs.run)]


def main(argv):
    quick = "--quick" in argv
    log = sys.stdout if "-v" in argv else None
    chosen = [a for a in argv if not a.startswith("-")]
    unknown = [c for c in chosen if c not in dict(SUITES)]
    if unknown:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    tallies = []
    for name, fn in SUITES:
        if chosen and name not in chosen:
            continue
        start = time.monotonic()
        print(f"{name}: running", flush=True)
        t = fn(quick=quick, log=log)
        print(f"{name}: {t.cases} cases in {time.monotonic() - start:.0f} s", flush=True)
        tallies.append(t)
    print()
    rs.print_table(tallies)
    for t in tallies:
        groups = getattr(t, "groups", None)
        if groups:
            print(f"\n{t.name}, by kind of damage:")
            for g, counts in groups.items():
                print(f"  {g}: " + ", ".join(f"{k} {v}" for k, v in sorted(counts.items(), key=lambda kv: -kv[1])))
    notes = [(t.name, n) for t in tallies for n in t.notes]
    notes += [("harness", "the driver gave no result once, run again: " + m) for m in rs.HARNESS_MISSES]
    if notes:
        print("\nnotes and faults:")
        for suite, n in notes:
            print(f"  [{suite}] {n}")
    return 1 if any(t.lost for t in tallies) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
