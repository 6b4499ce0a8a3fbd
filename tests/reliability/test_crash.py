"""Kills during a cold extraction: the launcher is ended at evenly spread
moments of the corpus's extraction, and at random moments of a 30 MB
tree's cold start; the next launch must end with a right, stamped tree and
a started child, and must leave no temporary file and no staging folder.
Files under their final names must be right even straight after the kill;
temporary files of the killed run may stay until the next launch. Each kind
of kill runs over both paths: a first start of a new version, whose tree is
written into a staging folder (after a kill its target is missing or
complete, never half filled), and an existing, empty target directory,
written file by file; and a first start whose cache specification ends in
a backslash, which stages the same way. Every kind of kill on each path is
a row of SERIES."""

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


def measure(exe, target, path):
    """Median wall times of a cold start on `path` and of a warm one, and of
    the driver with the probe alone: the launcher's own cold run lasts about
    the cold time less the probe's."""
    cold, warm = [], []
    for _ in range(3):
        rel.fresh_target(target, path)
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
    files_wanted files are on disk: in the target or in a staging folder
    beside it. Returns (killed, milliseconds, children left stuck)."""
    p = programs.start_direct(exe, rel.PROBE_ENV)
    start = time.monotonic()
    while p.poll() is None and time.monotonic() - start < limit_s:
        if trees.count_files(target.parent) >= files_wanted:
            break
    ms = int((time.monotonic() - start) * 1000)
    killed, stuck = programs.kill_direct(p, exe)
    return killed, ms, stuck


class Series:
    """The counts of one series of kills."""

    def __init__(self):
        self.killed = self.repaired = self.left_temporaries = self.left_staging = self.stuck = 0
        self.moments = []


def kill_and_repair(tally, series, exe, target, contents, label, path, kill, log):
    """One kill of a cold start on `path`, then the next start, which must
    end with a right, stamped tree and a started child, and remove what the
    killed run left. Files under their final names must be right straight
    after the kill; its temporary files may stay, under an entry's name with
    the temporary suffix. Returns whether the kill cut the extraction short:
    on the staging path its staging folder is left, file by file the target
    then lacks a file or holds a temporary one."""
    rel.fresh_target(target, path)
    was_killed, ms, stuck_children = kill()
    series.stuck += stuck_children
    series.killed += was_killed
    series.moments.append(ms)
    faults, temporaries = trees.check_tree(target, contents)
    staged = trees.staging_folders(target)
    if path == rel.STAGING and target.exists():
        # Never a half-filled target: missing or complete.
        faults += [f for f in trees.check_tree(target, contents, complete=True)[0] if f[0] == "lost"]
    series.left_temporaries += len(temporaries)
    series.left_staging += len(staged)
    keys = {n.lower() for n in contents}
    faults += [("unexpected file", t) for t in temporaries if trees.TMP_NAME.sub("", t).lower() not in keys]
    placed = len(trees.tree_files(target)) - len(temporaries)
    again = programs.run(exe, env=rel.PROBE_ENV, wine_retry=True, timeout=120)
    second = rel.outcome(again)
    after, left = trees.check_tree(target, contents, complete=True)
    after += [("wrong content", "no checksum stamp: " + n) for n in trees.unstamped(target, contents)]
    after += [("temporary left", f"{name} after the next launch") for name in left]
    after += [("staging folder left", f"{name} after the next launch") for name in trees.staging_folders(target)]
    faults += after
    if second != "started":
        faults.append(("not repaired", f"next launch: {second}"))
    if second == "started" and not after:
        series.repaired += 1
    tally.add(f"{label}, {ms} ms", "killed" if was_killed else "ran to the end", faults)
    if log:
        print(f"  {label} ({ms} ms): {'killed' if was_killed else 'ran to the end'}, "
              f"{placed} files and {len(temporaries)} temporaries in place, {len(staged)} staging folders, "
              f"next launch {second}, {len(after)} faults", file=log)
    if path == rel.STAGING:
        return bool(staged)
    return placed != len(contents) or bool(temporaries)


def build(work, archive, cache_spec=None):
    product = packer.unique_product()
    exe = packer.build_launcher(work / (product + ".exe"), archive=archive, company=rel.COMPANY,
                                product=product, version=rel.VERSION, cache_spec=cache_spec)
    return exe, wine.cache_dir_for(rel.COMPANY, product, rel.VERSION)


def by_progress(tally, series, work, quick, log, path):
    """Kill moments spread evenly over the extraction's progress: the k-th
    of `points` kills comes when (k + 0.5) / points of the files are on
    disk, so a busy or an idle machine gives the same spread; the two paths
    take every other one of them."""
    archive, contents = corpus.packed_corpus(small=quick)
    exe, target = build(work, archive)
    cold, warm, bare = measure(exe, target, path)
    tally.note(f"{path}: cold start {cold * 1000:.0f} ms, warm {warm * 1000:.0f} ms, "
               f"probe alone {bare * 1000:.0f} ms")
    points = 8 if quick else 50
    for k in range(rel.PATHS.index(path), points, len(rel.PATHS)):
        wanted = max(1, round(len(contents) * (k + 0.5) / points))
        kill_and_repair(tally, series, exe, target, contents, f"corpus, {path}, kill at {wanted} files", path,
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


def at_random_moments(tally, series, work, quick, log, path):
    """Kills at random moments of a cold start, until ten of them have cut
    an extraction short. File by file a moment is a wall time within the
    cold start. On the staging path only a kill that leaves the staging
    folder has cut the extraction short, and a cold time measured once says
    little about when a loaded machine is inside it, so there a moment is a
    random count of the files on disk, as by_progress counts them."""
    es = thirty_megabytes()
    contents = dict(es)
    exe, target = build(work, archives.make_archive([archives.entry(n, d) for n, d in es]))
    cold = []
    for _ in range(3):
        rel.fresh_target(target, path)
        cold.append(programs.direct_time_ms(exe, rel.PROBE_ENV, rel.PROBE_CODE))
    cold_ms = sorted(cold)[1]
    rnd = random.Random(11)
    interrupted = tries = 0
    while interrupted < 10:
        tries += 1
        if tries > 60:
            tally.add(f"30 MB tree, {path}", "did not start",
                      [("unexpected outcome", "too few kills landed inside the extraction")])
            break
        if path == rel.STAGING:
            wanted = rnd.randint(1, len(contents))
            label = f"30 MB tree, {path}, kill at {wanted} files"

            def kill(wanted=wanted):
                return kill_at_progress(exe, target, wanted)
        else:
            ms = rnd.uniform(0.02, 0.98) * cold_ms
            label = f"30 MB tree, {path}, kill at a random moment"

            def kill(ms=ms):
                p = programs.start_direct(exe, rel.PROBE_ENV)
                time.sleep(ms / 1000)
                killed, stuck = programs.kill_direct(p, exe)
                return killed, int(ms), stuck
        interrupted += kill_and_repair(tally, series, exe, target, contents, label, path, kill, log)
    tally.note(f"30 MB tree, {path}: cold start {cold_ms:.0f} ms; {tries} kills for 10 that cut the "
               "extraction short")
    shutil.rmtree(target.parent, ignore_errors=True)


def closing_backslash(tally, series, work, quick, log, path):
    """A cache specification ending in a backslash names the same folder as
    without it, so a first start stages beside it too: killed while it
    unpacks, the target is missing or complete. At least one kill must land
    inside the extraction (its staging folder left), or nothing was shown."""
    archive, contents = corpus.packed_corpus(small=True)
    cache_spec = "{CACHE_DIR}\\" + rel.COMPANY + "\\{PRODUCT}\\{VERSION}\\"
    exe, target = build(work, archive, cache_spec=cache_spec)
    points = 4 if quick else 12
    inside = 0
    for k in range(points):
        wanted = max(1, round(len(contents) * (k + 0.5) / points))
        inside += kill_and_repair(tally, series, exe, target, contents,
                                  f"corpus, cache spec ending in a backslash, kill at {wanted} files", path,
                                  lambda: kill_at_progress(exe, target, wanted), log)
    if not inside:
        tally.add("corpus, cache spec ending in a backslash", "ran to the end",
                  [("unexpected outcome", "no kill landed inside the extraction")])
    shutil.rmtree(target.parent, ignore_errors=True)


# Every kind of kill during an extraction on each path, one row each.
SERIES = [
    ("kills spread over the progress of the corpus's extraction, staging", by_progress, rel.STAGING),
    ("kills spread over the progress of the corpus's extraction, file by file", by_progress, rel.FILE_BY_FILE),
    ("kills at random moments of a 30 MB tree's cold start, staging", at_random_moments, rel.STAGING),
    ("kills at random moments of a 30 MB tree's cold start, file by file", at_random_moments, rel.FILE_BY_FILE),
    ("kills spread over the corpus's extraction, a cache spec ending in a backslash", closing_backslash,
     rel.STAGING),
]


def run(quick=False, log=None):
    tally = rel.Tally("crash consistency")
    work = rel.WORK / "crash"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    points = repaired = 0
    for label, series_of, path in SERIES:
        series = Series()
        series_of(tally, series, work, quick, log, path)
        tally.note(f"{label}: kill moments from {min(series.moments)} to {max(series.moments)} ms after the "
                   f"start; {len(series.moments)} kills tried, {series.killed} killed the launcher, "
                   f"{series.repaired} repaired; {series.left_temporaries} temporary files and "
                   f"{series.left_staging} staging folders left by killed runs")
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
