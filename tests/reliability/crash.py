"""Kills during a cold extraction of the full corpus: the launcher is ended
at evenly spread moments of its run, and the next launch must end with a
right tree and a started child. Files under their final names must be right
even straight after the kill; temporary files of the killed run may stay."""

import shutil
import statistics
import subprocess
import time

import rel_support as rs
from rel_support import e2e


def timed_run(exe):
    t = time.monotonic()
    r = rs.run_plain(exe, env=rs.PROBE_ENV)
    return time.monotonic() - t, r


def measure(exe, target):
    """Median wall times of a cold and a warm start, and of the driver with
    the probe alone: the launcher's own cold run lasts about the cold time
    less the probe's."""
    cold, warm = [], []
    for _ in range(3):
        shutil.rmtree(target, ignore_errors=True)
        seconds, r = timed_run(exe)
        if rs.outcome(r) != "started":
            raise RuntimeError("cold start failed: " + rs.outcome(r))
        cold.append(seconds)
        warm.append(timed_run(exe)[0])
    bare = statistics.median(timed_run(e2e.probe_exe())[0] for _ in range(3))
    return statistics.median(cold), statistics.median(warm), bare


def killed_run(exe, ms):
    """A run ended after ms; (outcome, whether a child was left stuck).
    Under Wine a child whose launcher is ended in the middle of creating it
    can stay blocked in its start-up for ever, holding the standard handles;
    it is ended here and counted apart."""
    try:
        r = e2e._driver(exe, 1, (), rs.PROBE_ENV, None, None, None, ms / 1000 + 20,
                        ["--kill-after-ms", str(ms)])[0]
        # A child that did start ends on its own at once; one still there
        # after a few seconds is stuck.
        deadline = time.monotonic() + 3
        while rs.leftovers(exe) and time.monotonic() < deadline:
            time.sleep(0.05)
        return rs.outcome(r), rs.end_leftovers(exe) > 0
    except subprocess.TimeoutExpired:
        rs.end_leftovers(exe)
        return "killed", True
    except AssertionError as e:
        if "driver wrote no result" not in str(e):
            raise
        rs.HARNESS_MISSES.append(str(e)[:200])
        rs.end_leftovers(exe)
        return "killed", False


def run_length_ms(exe, target, guess_ms):
    """The shortest kill time that a cold run outlasts, found by halving:
    the kill moments are spread over the launcher's whole run."""
    lo, hi = 0, max(200, 3 * guess_ms + 500)
    while hi - lo > 10:
        mid = (lo + hi) // 2
        shutil.rmtree(target, ignore_errors=True)
        ended, stuck_child = killed_run(exe, mid)
        # A kill while the child is being created comes after the extraction.
        if ended == "killed" and not stuck_child:
            lo = mid
        else:
            hi = mid
    return hi


def run(quick=False, points=50, log=None):
    tally = rs.Tally("crash consistency")
    archive, contents = rs.packed_corpus(small=quick)
    work = rs.WORK / "crash"
    shutil.rmtree(work, ignore_errors=True)
    product = e2e.unique_product()
    exe = e2e.build_launcher(work / "crash.exe", archive=archive, company=rs.COMPANY,
                             product=product, version=rs.VERSION)
    target = e2e.cache_dir_for(rs.COMPANY, product, rs.VERSION)
    cold, warm, bare = measure(exe, target)
    span_ms = run_length_ms(exe, target, int((cold - bare) * 1000))
    if quick:
        points = 8
    moments = [int(span_ms * (k + 0.5) / points) for k in range(points)]
    tally.note(f"cold start {cold * 1000:.0f} ms, warm {warm * 1000:.0f} ms, probe alone {bare * 1000:.0f} ms; "
               f"a cold run outlasts a kill after {span_ms} ms; "
               f"{points} kill moments from {moments[0]} to {moments[-1]} ms")
    killed = repaired = left_temporaries = stuck = 0
    in_place = []
    for ms in moments:
        shutil.rmtree(target, ignore_errors=True)
        first, stuck_child = killed_run(exe, ms)
        stuck += stuck_child
        killed += first == "killed"
        faults, temporaries = rs.check_tree(target, contents)
        left_temporaries += len(temporaries)
        placed = len(rs.tree_files(target)) - len(temporaries)
        in_place.append(placed)
        again = rs.run_plain(exe, env=rs.PROBE_ENV)
        second = rs.outcome(again)
        after, _ = rs.check_tree(target, contents, complete=True)
        faults += after
        if second != "started":
            faults.append(("not repaired", f"next launch: {second}"))
        if second == "started" and not after:
            repaired += 1
        tally.add(f"kill at {ms} ms ({first})", "killed" if first == "killed" else "ran to the end", faults)
        if log:
            print(f"  kill at {ms} ms: {first}, {placed} files and {len(temporaries)} temporaries in place, "
                  f"next launch {second}, "
                  f"{len(after)} faults", file=log)
    tally.outcomes["repaired"] = repaired
    tally.note(f"{len(moments)} kill points tried, {killed} killed the launcher, {repaired} repaired; "
               f"{left_temporaries} temporary files left by killed runs; "
               f"after the kill: {in_place.count(0)} points with no file in place, "
               f"{sum(0 < n < len(contents) for n in in_place)} part-way, "
               f"{in_place.count(len(contents))} with every file")
    if stuck:
        tally.note(f"{stuck} kills left a child blocked in its start-up (seen under Wine only: "
                   "the launcher was ended while it created the child)")
    tally.points, tally.killed, tally.repaired = len(moments), killed, repaired
    shutil.rmtree(target.parent, ignore_errors=True)
    return tally


if __name__ == "__main__":
    import sys
    t = run(quick="--quick" in sys.argv, log=sys.stdout)
    rs.print_table([t])
    for n in t.notes:
        print(n)
