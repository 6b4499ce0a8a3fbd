"""What the reliability suites share: the quick switch, the probe's exit
code that tells a started child from every failure exit, the outcomes that
are faults wherever they show up, and the tally of one suite with its
table (written to out/reliability/tally-<suite>.txt, which scripts/reliability
prints together)."""

import collections
import concurrent.futures
import os
import shutil
import sys

from . import failures, paths, programs, trees

COMPANY = "Rely"
VERSION = "0.1.1.0"
WORK = paths.OUT / "reliability"

# The probe ends with this code, so a started child is told from every
# failure exit of the launcher.
PROBE_CODE = 77
PROBE_ENV = {"PROBE_EXIT": str(PROBE_CODE)}
RUN_LIMIT_MS = 60_000

FAULTS = {"crash", "hang", "unknown output", "unexpected exit", "wrong content", "outside write",
          "unexpected file", "lost", "no report", "started from wrong files",
          "temporary left", "staging folder left", "cache folder left", "warm tree changed", "not repaired", "did not start",
          "unexpected outcome",
          "wrong value", "accepted", "unclear error", "partial output", "limit refused"}


# The two ways a cold start unpacks: a new version (no target directory yet)
# into a staging folder beside the target, moved into place at once; and an
# existing target directory (here empty), file by file.
STAGING, FILE_BY_FILE = "staging", "file by file"
PATHS = (STAGING, FILE_BY_FILE)


def fresh_target(target, path):
    """Readies a cold start on `path`: no target directory, or an empty one;
    and no staging folder beside it, whatever an earlier run left."""
    shutil.rmtree(target, ignore_errors=True)
    for name in trees.staging_folders(target):
        shutil.rmtree(target.parent / name, ignore_errors=True)
    if path == FILE_BY_FILE:
        target.mkdir(parents=True)


def quick():
    """ORVANE_RELIABILITY=full runs every case; anything else, the quick subset."""
    return os.environ.get("ORVANE_RELIABILITY", "quick") != "full"


def outcome(r, child_code=PROBE_CODE):
    return failures.outcome(r, child_code)


def parallel(fn, items, workers=8):
    """fn over items on a few threads; Wine runs each launch in its own
    process, so the threads only wait."""
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        return list(pool.map(fn, items))


class Tally:
    """Counts of one suite: cases tried, outcomes, what was lost, and the
    faults seen (with a line each for the report)."""

    def __init__(self, name):
        self.name = name
        self.cases = 0
        self.outcomes = collections.Counter()
        self.lost = 0
        self.notes = []
        self.groups = {}

    def add(self, case, result_outcome, faults=()):
        """One case: its outcome, and each kind of fault in it counted once;
        a case with any fault counts as one loss."""
        self.cases += 1
        self.outcomes[result_outcome] += 1
        kinds = {kind for kind, _ in faults}
        for kind in sorted(kinds):
            self.outcomes[kind] += 1
        for kind, detail in faults:
            self.notes.append(f"{case}: {kind}: {detail}")
        if result_outcome in FAULTS:
            self.notes.append(f"{case}: {result_outcome}")
        if result_outcome in FAULTS or kinds & FAULTS:
            self.lost += 1

    def note(self, text):
        self.notes.append(text)

    def report(self):
        """The table of this suite, its groups and its notes, as text."""
        lines = [table_row(self)]
        for g, counts in self.groups.items():
            lines.append(f"  {g}: " + ", ".join(f"{k} {v}" for k, v in sorted(counts.items(), key=lambda kv: -kv[1])))
        lines += ["  note: " + n for n in self.notes]
        return "\n".join(lines) + "\n"


def table_row(t):
    outcomes = ", ".join(f"{k} {v}" for k, v in sorted(t.outcomes.items(), key=lambda kv: -kv[1]))
    return f"{t.name:<22} {t.cases:>6} cases {t.lost:>4} lost  {outcomes}"


def finish(suite, tally, out=sys.stdout):
    """Prints the suite's table and keeps it for scripts/reliability."""
    text = tally.report()
    print(text, file=out, flush=True)
    WORK.mkdir(parents=True, exist_ok=True)
    (WORK / f"tally-{suite}.txt").write_text(text)


def nothing_lost(case, tally):
    """The assertions of a suite's test: cases ran and none lost anything."""
    case.assertGreater(tally.cases, 0)
    case.assertEqual(tally.lost, 0, "\n".join(tally.notes[:40]))


def run_limited(exe, args=(), env=None, limit_ms=RUN_LIMIT_MS, cwd=None, wine_retry=False):
    """One run that the driver ends after limit_ms and says so ("timeout"),
    so a hang never stalls a suite; what it left running is ended."""
    return programs.run(exe, args, env=env, cwd=cwd, timeout=limit_ms / 1000 + 15, timeout_ms=limit_ms,
                        wine_retry=wine_retry)
