#!/usr/bin/env python3
"""Start times over two builds of one release, with and without {BUILD} in
the cache specification, side by side under Wine.

A tree of the size of a cmake install (3,854 files, 48.5 MB) is packed twice
with the same company, product and version: v2 changes one module and adds
one that v1 does not ship. Each pair is packed with the default
cache specification (both builds share one folder) and with
{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}-{BUILD} (a folder each). Measured:
cold (no folder), warm (the same build again) and switch (v1 and v2 started
in turn, each start timed). Prints medians in ms and the ratios.

    bench/build_switch.py [--rounds N] [--cpu N] [--out DIR]
"""

import argparse
import os
import pathlib
import random
import shutil
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "tests" / "pylib"))

import timing  # noqa: E402
from harness import wine  # noqa: E402

SOURCE = HERE.parent
SHARED_BENCH = SOURCE.parent / "shared" / "bench"
FILES = 3854
TOTAL = 48_500_000
BIG = [("bin/cmake.exe", 12_000_000), ("bin/ctest.exe", 8_500_000), ("bin/cpack.exe", 7_500_000),
       ("bin/cmcldeps.exe", 2_000_000)]
COMPANY, PRODUCT, VERSION = "Kitware", "CMake", "4.0.2.0"
BUILD_SPEC = "{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}-{BUILD}"


def text_blob(rnd, size):
    words = [bytes(rnd.choice(b"abcdefghijklmnopqrstuvwxyz_(){}$ \n") for _ in range(rnd.randint(2, 10)))
             for _ in range(200)]
    out = bytearray()
    while len(out) < size:
        out += rnd.choice(words)
    return bytes(out[:size])


def make_tree(root, main_exe, release):
    """The same tree for both releases but for modules/changed.cmake (other
    content) and, in v2 only, modules/only-v2.cmake."""
    rnd = random.Random(4022)
    shutil.rmtree(root, ignore_errors=True)
    (root / "bin").mkdir(parents=True)
    shutil.copy(main_exe, root / "bin" / "cmake-gui.exe")
    rest = TOTAL - sum(s for _, s in BIG) - (root / "bin" / "cmake-gui.exe").stat().st_size
    for rel, size in BIG:
        (root / rel).write_bytes(text_blob(rnd, size))
    small = FILES - len(BIG) - 2
    sizes = [rnd.lognormvariate(7.6, 1.0) for _ in range(small)]
    scale = rest / sum(sizes)
    for i, s in enumerate(sizes):
        d = root / "share" / "cmake-4.0" / ("Modules" if i % 3 else "Help") / ("d%02d" % (i % 57))
        d.mkdir(parents=True, exist_ok=True)
        (d / ("m%04d.cmake" % i)).write_bytes(text_blob(rnd, max(1, int(s * scale))))
    (root / "modules").mkdir()
    (root / "modules" / "changed.cmake").write_bytes(("release %s\n" % release).encode() * 100)
    if release == "v2":
        (root / "modules" / "only-v2.cmake").write_bytes(b"NEW module v2\n")


def pack(out, tree, exe, cache_spec):
    cmd = [str(out / "bin" / "orvane-pack"), "build", "--app-dir", str(tree), "--main", "bin/cmake-gui.exe",
           "-o", str(exe), "--company", COMPANY, "--product", PRODUCT, "--version", VERSION,
           "--level", "3"]
    if cache_spec:
        cmd += ["--cache-spec", cache_spec]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--cpu", type=int, default=3)
    ap.add_argument("--out", default=str(SOURCE / "out"))
    a = ap.parse_args()
    out = pathlib.Path(a.out)
    work = out / "bench-switch"
    work.mkdir(parents=True, exist_ok=True)
    subprocess.run([str(SHARED_BENCH / "passthrough" / "build.sh"), str(work)], check=True,
                   stdout=subprocess.DEVNULL)
    exes = {}
    for release in ("v1", "v2"):
        tree = work / ("tree-" + release)
        make_tree(tree, work / "hello.exe", release)
        for kind, cache_spec in (("shared", None), ("build", BUILD_SPEC)):
            exes[kind, release] = work / ("%s-%s.exe" % (kind, release))
            pack(out, tree, exes[kind, release], cache_spec)
    count = sum(1 for p in (work / "tree-v1").rglob("*") if p.is_file())
    size = sum(p.stat().st_size for p in (work / "tree-v1").rglob("*") if p.is_file())
    print("tree: %d files, %d bytes" % (count, size))

    prefix = work / "prefix"
    env = wine.start(prefix, a.cpu, fresh=True)
    cache = wine.local_appdata(prefix) / COMPANY / PRODUCT
    run = lambda exe: ["wine", str(exe)]  # noqa: E731
    try:
        with timing.pinned(a.cpu):
            rows = []
            for kind in ("shared", "build"):
                v1, v2 = exes[kind, "v1"], exes[kind, "v2"]
                clear = lambda: shutil.rmtree(cache, ignore_errors=True)  # noqa: E731
                cold = timing.interleave([timing.Command("cold", run(v1), prepare=clear)], a.rounds, env,
                                         warmup=1)["cold"]
                clear()
                warm = timing.interleave([timing.Command("warm", run(v1))], a.rounds, env)["warm"]
                switch = timing.interleave([timing.Command("v1", run(v1)), timing.Command("v2", run(v2))],
                                           a.rounds, env, warmup=1)
                clear()
                rows.append((kind, timing.median(timing.wall(cold)), timing.median(timing.wall(warm)),
                             timing.median(timing.wall(switch["v1"]) + timing.wall(switch["v2"]))))
    finally:
        wine.stop(prefix)
    print("%-34s %9s %9s %9s" % ("cache specification", "cold ms", "warm ms", "switch ms"))
    names = {"shared": "default ({VERSION}, one folder)", "build": "{VERSION}-{BUILD} (folder each)"}
    for kind, cold, warm, switch in rows:
        print("%-34s %9.0f %9.0f %9.0f" % (names[kind], cold, warm, switch))
    (_, c0, w0, s0), (_, c1, w1, s1) = rows
    print("with {BUILD} / without: cold %.2f, warm %.2f, switch %.2f" % (c1 / c0, w1 / w0, s1 / s0))
    if timing.retried:
        print("retried: " + ", ".join(timing.retried))


if __name__ == "__main__":
    main()
