"""Kills during a cold extraction: the launcher is ended at evenly spread
moments of the corpus's extraction, and at random moments of a 30 MB
tree's cold start; the next launch must end with a right, stamped tree and
a started child. Files under their final names must be right even straight
after the kill; temporary files of the killed run may stay. Every kind of
kill is a row of SERIES."""

import os
import random
import shutil
import statistics
import sys
import time
import unittest

from harness import archives, corpus, packer, paths, programs, trees, wine
from harness import reliability as rel


def timed_run(exe):
    t = time.monotonic()
    r = programs.run(exe, env=rel.PROBE_ENV, wine_retry=True)
    return time.monotonic() - t, r


def measure(exe, target):
    """Median wall times of a cold and a warm start, and of the driver with
    the probe alone: the launcher's own cold run lasts about the cold time
    less the probe's."""
    cold, warm = [], []
    for _ in range(3):
        shutil.rmtree(target, ignore_errors=True)
        seconds, r = timed_run(exe)
        if rel.outcome(r) != "started":
            raise RuntimeError("cold start failed: " + rel.outcome(r))
        cold.append(seconds)
        warm.append(timed_run(exe)[0])
    bare = statistics.median(timed_run(paths.probe_exe())[0] for _ in range(3))
    return statistics.median(cold), statistics.median(warm), bare


def kill_at_progress(exe, target, files_wanted, limit_s=120):
    """Starts the launcher straight under wine and kills its process (the
    Windows process itself, as a crash or a power cut would end it) once
    the target holds files_wanted files. Returns (killed, milliseconds,
    children left stuck)."""
    p = programs.start_direct(exe, rel.PROBE_ENV)
    start = time.monotonic()
    while p.poll() is None and time.monotonic() - start < limit_s:
        if trees.count_files(target) >= files_wanted:
            break
    ms = int((time.monotonic() - start) * 1000)
    killed, stuck = programs.kill_direct(p, exe)
    return killed, ms, stuck


class Series:
    """The counts of one series of kills."""

    def __init__(self):
        self.killed = self.repaired = self.left_temporaries = self.stuck = 0
        self.moments = []


def kill_and_repair(tally, series, exe, target, contents, label, kill, log):
    """One kill, then the next start, which must end with a right, stamped
    tree and a started child. Files under their final names must be right
    straight after the kill; its temporary files may stay, under an entry's
    name with the temporary suffix."""
    shutil.rmtree(target, ignore_errors=True)
    was_killed, ms, stuck_children = kill()
    series.stuck += stuck_children
    series.killed += was_killed
    series.moments.append(ms)
    faults, temporaries = trees.check_tree(target, contents)
    series.left_temporaries += len(temporaries)
    keys = {n.lower() for n in contents}
    faults += [("unexpected file", t) for t in temporaries if trees.TMP_NAME.sub("", t).lower() not in keys]
    placed = len(trees.tree_files(target)) - len(temporaries)
    again = programs.run(exe, env=rel.PROBE_ENV, wine_retry=True, timeout=120)
    second = rel.outcome(again)
    after, _ = trees.check_tree(target, contents, complete=True)
    after += [("wrong content", "no checksum stamp: " + n) for n in trees.unstamped(target, contents)]
    faults += after
    if second != "started":
        faults.append(("not repaired", f"next launch: {second}"))
    if second == "started" and not after:
        series.repaired += 1
    tally.add(f"{label}, {ms} ms", "killed" if was_killed else "ran to the end", faults)
    if log:
        print(f"  {label} ({ms} ms): {'killed' if was_killed else 'ran to the end'}, "
              f"{placed} files and {len(temporaries)} temporaries in place, next launch {second}, "
              f"{len(after)} faults", file=log)
    return placed != len(contents) or bool(temporaries)


def build(work, archive):
    product = packer.unique_product()
    exe = packer.build_launcher(work / (product + ".exe"), archive=archive, company=rel.COMPANY,
                                product=product, version=rel.VERSION)
    return exe, wine.cache_dir_for(rel.COMPANY, product, rel.VERSION)


def by_progress(tally, series, work, quick, log):
    """Kill moments spread evenly over the extraction's progress: the k-th
    kill comes when (k + 0.5) / points of the files are on disk, so a busy
    or an idle machine gives the same spread."""
    archive, contents = corpus.packed_corpus(small=quick)
    exe, target = build(work, archive)
    cold, warm, bare = measure(exe, target)
    tally.note(f"cold start {cold * 1000:.0f} ms, warm {warm * 1000:.0f} ms, probe alone {bare * 1000:.0f} ms")
    points = 8 if quick else 50
    for k in range(points):
        wanted = max(1, round(len(contents) * (k + 0.5) / points))
        kill_and_repair(tally, series, exe, target, contents, f"corpus, kill at {wanted} files",
                        lambda: kill_at_progress(exe, target, wanted), log)
    shutil.rmtree(target.parent, ignore_errors=True)


def thirty_megabytes():
    """About 30 MB in 133 files of a few sizes, the probe first."""
    rnd = random.Random(5)
    es = [("QuillfenLauncher.exe", corpus.stripped_probe().read_bytes())]
    sizes = [4_000_000, 2_500_000] + [rnd.randint(1_000, 400_000) for _ in range(130)]
    for i, size in enumerate(sizes):
        es.append(("lib\\d%02d\\f%03d.bin" % (i % 17, i), archives.blob(size, 1000 + i)))
    return es


def at_random_moments(tally, series, work, quick, log):
    """Kills at random moments of a cold start (by its wall time), until ten
    of them have cut an extraction short."""
    es = thirty_megabytes()
    contents = dict(es)
    exe, target = build(work, archives.make_archive([archives.entry(n, d) for n, d in es]))
    cold = []
    for _ in range(3):
        shutil.rmtree(target, ignore_errors=True)
        cold.append(programs.direct_time_ms(exe, rel.PROBE_ENV, rel.PROBE_CODE))
    cold_ms = sorted(cold)[1]
    rnd = random.Random(11)
    interrupted = tries = 0
    while interrupted < 10:
        tries += 1
        if tries > 60:
            tally.add("30 MB tree", "did not start", [("unexpected outcome", "too few kills landed inside the extraction")])
            break
        ms = rnd.uniform(0.02, 0.98) * cold_ms

        def kill(ms=ms):
            p = programs.start_direct(exe, rel.PROBE_ENV)
            time.sleep(ms / 1000)
            killed, stuck = programs.kill_direct(p, exe)
            return killed, int(ms), stuck
        interrupted += kill_and_repair(tally, series, exe, target, contents,
                                       "30 MB tree, kill at a random moment", kill, log)
    shutil.rmtree(target.parent, ignore_errors=True)


# Every kind of kill during an extraction, one row each.
SERIES = [
    ("kills spread over the progress of the corpus's extraction", by_progress),
    ("kills at random moments of a 30 MB tree's cold start", at_random_moments),
]


def run(quick=False, log=None):
    tally = rel.Tally("crash consistency")
    work = rel.WORK / "crash"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    points = repaired = 0
    for label, series_of in SERIES:
        series = Series()
        series_of(tally, series, work, quick, log)
        tally.note(f"{label}: kill moments from {min(series.moments)} to {max(series.moments)} ms after the "
                   f"start; {len(series.moments)} kills tried, {series.killed} killed the launcher, "
                   f"{series.repaired} repaired; {series.left_temporaries} temporary files left by killed runs")
        if series.stuck:
            tally.note(f"{label}: {series.stuck} kills left a child blocked in its start-up (seen under Wine "
                       "only: the launcher was ended while it created the child)")
        points += len(series.moments)
        repaired += series.repaired
    tally.outcomes["repaired"] = repaired
    tally.points, tally.repaired = points, repaired
    return tally


class KillsDuringExtraction(unittest.TestCase):

    def test_a_kill_during_extraction_is_repaired_by_the_next_start(self):
        tally = run(quick=rel.quick(), log=sys.stdout if os.environ.get("ORVANE_VERBOSE") else None)
        rel.finish("crash", tally)
        rel.nothing_lost(self, tally)
        self.assertEqual(tally.repaired, tally.points)


if __name__ == "__main__":
    unittest.main()
