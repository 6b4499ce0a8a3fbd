"""Kills during a cold extraction of the full corpus: the launcher is ended
at evenly spread moments of its extraction, and the next launch must end
with a right tree and a started child. Files under their final names must
be right even straight after the kill; temporary files of the killed run
may stay."""

import os
import shutil
import signal
import statistics
import subprocess
import sys
import time
import unittest

from harness import corpus, packer, paths, programs, trees, wine
from harness import reliability as rel


def timed_run(exe):
    t = time.monotonic()
    r = programs.run(exe, env=rel.PROBE_ENV)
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


def count_files(root):
    n, stack = 0, [str(root)]
    while stack:
        try:
            with os.scandir(stack.pop()) as it:
                for e in it:
                    if e.is_dir(follow_symlinks=False):
                        stack.append(e.path)
                    else:
                        n += 1
        except OSError:
            pass
    return n


def kill_at_progress(exe, target, files_wanted, limit_s=120):
    """Starts the launcher straight under wine and kills its process (the
    Windows process itself, as a crash or a power cut would end it) once
    the target holds files_wanted files. Returns (killed, milliseconds,
    children left stuck)."""
    env = dict(os.environ)
    env.update(rel.PROBE_ENV)
    p = subprocess.Popen(["wine", str(exe)], env=env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    start = time.monotonic()
    while p.poll() is None and time.monotonic() - start < limit_s:
        if count_files(target) >= files_wanted:
            break
    ms = int((time.monotonic() - start) * 1000)
    killed = p.poll() is None
    if killed:
        os.kill(p.pid, signal.SIGKILL)
    p.wait()
    deadline = time.monotonic() + 3
    while programs.leftovers(exe) and time.monotonic() < deadline:
        time.sleep(0.05)
    return killed, ms, programs.end_leftovers(exe)


def run(quick=False, points=50, log=None):
    """Kill moments spread evenly over the extraction's progress: the k-th
    kill comes when (k + 0.5) / points of the files are on disk, so a busy
    or an idle machine gives the same spread."""
    tally = rel.Tally("crash consistency")
    archive, contents = corpus.packed_corpus(small=quick)
    work = rel.WORK / "crash"
    shutil.rmtree(work, ignore_errors=True)
    product = packer.unique_product()
    exe = packer.build_launcher(work / "crash.exe", archive=archive, company=rel.COMPANY,
                             product=product, version=rel.VERSION)
    target = wine.cache_dir_for(rel.COMPANY, product, rel.VERSION)
    cold, warm, bare = measure(exe, target)
    if quick:
        points = 8
    tally.note(f"cold start {cold * 1000:.0f} ms, warm {warm * 1000:.0f} ms, probe alone {bare * 1000:.0f} ms")
    killed = repaired = left_temporaries = stuck = 0
    in_place, moments = [], []
    for k in range(points):
        wanted = max(1, round(len(contents) * (k + 0.5) / points))
        shutil.rmtree(target, ignore_errors=True)
        was_killed, ms, stuck_children = kill_at_progress(exe, target, wanted)
        stuck += stuck_children
        killed += was_killed
        moments.append(ms)
        faults, temporaries = trees.check_tree(target, contents)
        left_temporaries += len(temporaries)
        placed = len(trees.tree_files(target)) - len(temporaries)
        in_place.append(placed)
        again = programs.run(exe, env=rel.PROBE_ENV)
        second = rel.outcome(again)
        after, _ = trees.check_tree(target, contents, complete=True)
        faults += after
        if second != "started":
            faults.append(("not repaired", f"next launch: {second}"))
        if second == "started" and not after:
            repaired += 1
        tally.add(f"kill at {wanted} files, {ms} ms", "killed" if was_killed else "ran to the end", faults)
        if log:
            print(f"  kill at {wanted} files ({ms} ms): {'killed' if was_killed else 'ran to the end'}, "
                  f"{placed} files and {len(temporaries)} temporaries in place, next launch {second}, "
                  f"{len(after)} faults", file=log)
    tally.outcomes["repaired"] = repaired
    tally.note(f"kill moments from {min(moments)} to {max(moments)} ms after the start")
    tally.note(f"{len(moments)} kill points tried, {killed} killed the launcher, {repaired} repaired; "
               f"{left_temporaries} temporary files left by killed runs")
    if stuck:
        tally.note(f"{stuck} kills left a child blocked in its start-up (seen under Wine only: "
                   "the launcher was ended while it created the child)")
    tally.points, tally.killed, tally.repaired = len(moments), killed, repaired
    shutil.rmtree(target.parent, ignore_errors=True)
    return tally


class KillsDuringExtraction(unittest.TestCase):

    def test_a_kill_during_extraction_is_repaired_by_the_next_start(self):
        tally = run(quick=rel.quick(), log=sys.stdout if os.environ.get("ORVANE_VERBOSE") else None)
        rel.finish("crash", tally)
        rel.nothing_lost(self, tally)
        self.assertEqual(tally.repaired, tally.points)


if __name__ == "__main__":
    unittest.main()
