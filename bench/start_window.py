#!/usr/bin/env python3
"""What the start window costs: cold starts and repairs (the largest file
missing) of the 971-file corpus with the progress window against the same
build packed with --no-progress, and warm starts against today's launcher
(a kit built from main), in interleaved rounds under Wine, in a prefix of
its own.

    bench/start_window.py [--rounds N] [--display] [--today-kit DIR] [--cpu N]

--display runs Xvfb and gives the launchers its display, so the window is
really made and drawn (without it Wine has no display and the window cannot
be made: the thread, the library loads and the failed creation are what is
measured). --today-kit defaults to ../main/out/lib/orvane beside the
checkout, the lead's build of main. Prints medians in ms and the ratios."""

import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "pylib"))

from harness import corpus, packer, paths, wine  # noqa: E402

PREFIX = paths.OUT / "bench-window" / "wine"


def timed_run(exe, env, pin):
    start = time.perf_counter()
    r = subprocess.run(pin + ["wine", str(exe)], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT)
    took = (time.perf_counter() - start) * 1000
    if r.returncode != 0:
        raise SystemExit("bench: %s ended with %d: %r" % (exe, r.returncode, r.stdout))
    return took


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=15)
    ap.add_argument("--display", action="store_true")
    ap.add_argument("--today-kit", default=str(paths.SOURCE.parent / "main" / "out" / "lib" / "orvane"))
    ap.add_argument("--cpu", type=int, default=None)
    a = ap.parse_args()
    pin = ["taskset", "-c", str(a.cpu)] if a.cpu is not None else []

    tree, _ = corpus.corpus(small=False)
    work = paths.OUT / "bench-window"
    work.mkdir(parents=True, exist_ok=True)
    main_name = corpus.MAIN
    builds = {}
    for name, extra, kit in (("window", [], None), ("no-progress", ["--no-progress"], None),
                             ("today", [], a.today_kit)):
        product = "Bench" + name.replace("-", "")
        env = dict(os.environ, ORVANE_KIT=kit) if kit else None
        cmd = [str(paths.PACK), "build", "--app-dir", str(tree), "--main", main_name, "-o", str(work / (name + ".exe")),
               "--company", packer.COMPANY, "--product", product, "--version", packer.VERSION, *extra]
        subprocess.run(cmd, check=True, env=env, stdout=subprocess.DEVNULL)
        builds[name] = (work / (name + ".exe"), wine.cache_dir_for(packer.COMPANY, product, packer.VERSION,
                                                                  prefix=PREFIX))

    xvfb = None
    env = wine.start(prefix=PREFIX, cpu=a.cpu)
    env.pop("DISPLAY", None)
    if a.display:
        read, write = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten",
                                 "tcp"], pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            env["DISPLAY"] = ":" + f.readline().strip()
    try:
        cold = {n: [] for n in ("window", "no-progress")}
        repair = {n: [] for n in ("window", "no-progress")}
        warm = {n: [] for n in ("window", "today")}
        victim = max((f for f in tree.rglob("*") if f.is_file()), key=lambda f: f.stat().st_size)
        victim = victim.relative_to(tree)
        for exe, cache in builds.values():   # one start each first: the page cache and Wine's own start-up
            shutil.rmtree(cache, ignore_errors=True)
            timed_run(exe, env, pin)
        for i in range(a.rounds):
            # Each build goes first in every other round.
            for n in (list(cold) if i % 2 == 0 else list(reversed(list(cold)))):
                exe, cache = builds[n]
                shutil.rmtree(cache, ignore_errors=True)
                cold[n].append(timed_run(exe, env, pin))
            # A repair of the largest file: the window's count of what to
            # write asks once more for every file's attributes.
            for n in (list(repair) if i % 2 == 0 else list(reversed(list(repair)))):
                exe, cache = builds[n]
                (cache / victim).unlink()
                repair[n].append(timed_run(exe, env, pin))
            for j in range(3):
                for n in (list(warm) if (i + j) % 2 == 0 else list(reversed(list(warm)))):
                    warm[n].append(timed_run(builds[n][0], env, pin))
    finally:
        for _, cache in builds.values():
            shutil.rmtree(cache.parent, ignore_errors=True)
        if xvfb is not None:
            xvfb.terminate()
            xvfb.wait(10)
        wine.stop(PREFIX)

    med = {("cold", n): statistics.median(v) for n, v in cold.items()}
    med.update({("repair", n): statistics.median(v) for n, v in repair.items()})
    med.update({("warm", n): statistics.median(v) for n, v in warm.items()})
    print("start window benchmark: %d rounds, %s" % (a.rounds, "Xvfb display" if a.display else "no display"))
    for (kind, n), v in med.items():
        print("  %-6s %-12s median %8.1f ms" % (kind, n, v))
    print("  cold with the window / --no-progress: %.3f x (goal <= 1.03)"
          % (med[("cold", "window")] / med[("cold", "no-progress")]))
    print("  repair with the window / --no-progress: %.3f x"
          % (med[("repair", "window")] / med[("repair", "no-progress")]))
    print("  warm ours / today's:                  %.3f x (goal <= 1.01)"
          % (med[("warm", "window")] / med[("warm", "today")]))


if __name__ == "__main__":
    main()
