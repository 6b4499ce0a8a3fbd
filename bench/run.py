#!/usr/bin/env python3
"""Measures the launcher against its floors under Wine and prints the table
and the plot. Started by scripts/bench, which builds everything named here.

Every start under Wine runs on one CPU together with a persistent wineserver
of a prefix of our own; commands that are compared run side by side in the
same rounds, order rotating, and the figures are medians with ratios."""

import argparse
import json
import os
import pathlib
import platform
import re
import shutil
import subprocess
import sys
import time
import zlib

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import archive_file  # noqa: E402
import listing  # noqa: E402
import peer  # noqa: E402
import report  # noqa: E402
import scaling  # noqa: E402
import timing  # noqa: E402
from harness import wine  # noqa: E402
from corpus import Corpus  # noqa: E402
from report import Row  # noqa: E402
from timing import Command, median, value, wall  # noqa: E402

COMPANY, PRODUCT, VERSION = "Brindlewick", "Quillfen", "0.1.1.0"
MAIN = "QuillfenLauncher.exe"
RESTAMP_NS = 1706788800 * 10**9   # 2024-02-01 12:00:00 UTC: no part below the second
# What the timed build reports (the step marks of launcher/main.cpp, timed by
# bench/timed_steps.cpp), and which of those steps are the launcher's own
# work beside the cache check, the unpacking and the child.
TIMED_STEPS = ("entry", "config", "argv", "memo", "parent", "target", "ctrl", "open", "pin", "current", "extract",
               "directory", "argv0", "command_line", "create", "removals", "wait", "after_run")
OWN_STEPS = ("config", "argv", "memo", "parent", "target", "ctrl", "open", "pin", "directory", "argv0", "command_line",
             "removals", "after_run")


def log(msg):
    print("bench: " + msg, file=sys.stderr, flush=True)


def packer_default_level(source):
    """The level `orvane-pack archive` uses unless told otherwise, so that the
    benchmark's own archives decode like the ones the packer makes."""
    text = (pathlib.Path(source) / "tools" / "archive" / "writer.h").read_text()
    m = re.search(r"DEFAULT_LEVEL\s*=\s*(\d+)", text)
    return int(m.group(1)) if m else 9


class Bench:
    def __init__(self, a):
        self.a = a
        self.out = pathlib.Path(a.out)
        self.res = self.out / ("results-quick" if a.quick else "results")
        self.res.mkdir(parents=True, exist_ok=True)
        self.prefix = self.out / "prefix"
        self.rows = []
        self.data = {}
        self.plot = {"warm": [], "cold": [], "scale": [], "sizes": []}

    # ---- helpers -------------------------------------------------------

    def row(self, *args, **kw):
        r = Row(*args, **kw)
        self.rows.append(r)
        print(report.text_table([r]).splitlines()[-1], flush=True)

    def wp(self, p):
        return wine.win_path(p, self.prefix)

    def cache_for(self, product):
        return wine.local_appdata(self.prefix) / COMPANY / product / VERSION

    def build_launcher(self, archive, exe, product=PRODUCT, kit=None):
        env = dict(os.environ)
        if kit is not None:
            env["ORVANE_KIT"] = str(kit)
        subprocess.run([self.a.pack, "build", "--archive", str(archive), "-o", str(exe), "--company", COMPANY,
                        "--product", product, "--version", VERSION], env=env, check=True)
        return exe

    def wine_cmd(self, name, exe, *args, **kw):
        return Command(name, ["wine", str(exe), *args], **kw)

    def rounds(self, commands, rounds, warmup=3):
        log("%d rounds of %s" % (rounds, ", ".join(c.name for c in commands)))
        with timing.pinned(self.a.cpu):
            return timing.interleave(commands, rounds, self.env, warmup=warmup)

    @staticmethod
    def snapshot(directory):
        snap = {}
        for root, _, files in os.walk(directory):
            for f in files:
                st = os.stat(os.path.join(root, f))
                snap[os.path.join(root, f)] = (st.st_mtime_ns, st.st_size, st.st_ino)
        return snap

    # ---- set-up ----------------------------------------------------------

    def prepare_inputs(self):
        a = self.a
        self.bin = pathlib.Path(a.bin)
        self.corpus = Corpus(self.out / ("corpus-small" if a.quick else "corpus-full"), a.tools,
                             self.bin / "hello.exe", a.quick).make()
        c = self.corpus
        log("corpus: " + c.summary + ", tree digest " + c.tree_digest)
        self.level = packer_default_level(a.source)
        self.window_log = archive_file.window_log_for(c.total)
        # As the packer writes it: the frame records its content size.
        self.stream = c.stream(self.level, self.window_log, content_size=True)
        self.archive = c.root / "corpus.archive"
        archive_file.write_archive(self.archive, c.entries, self.stream)
        # Every build of the same archive shares one cache directory.
        self.launcher = self.build_launcher(self.archive, c.root / "launcher.exe")
        self.launcher_timed = self.build_launcher(self.archive, c.root / "launcher-timed.exe", kit=a.timed_kit)
        self.launcher_count = self.build_launcher(self.archive, c.root / "launcher-count.exe", kit=a.count_kit)
        self.variants = [("default (size options)", None, self.bin / "floor_decode.exe")]
        for variant_arg in a.variant:
            name, kit, decoder = variant_arg.split("=", 2)
            self.variants.append((name, kit, pathlib.Path(decoder)))
        self.variant_launchers = [self.launcher] + [
            self.build_launcher(self.archive, c.root / ("launcher-%d.exe" % i), kit=kit)
            for i, (_, kit, _) in enumerate(self.variants) if kit is not None]
        self.cache = self.cache_for(PRODUCT)
        self.floor_dir = wine.local_appdata(self.prefix) / COMPANY / "FloorWrite" / VERSION

    def start_wine(self):
        log("wine prefix %s, wineserver and every measured command on CPU %d" % (self.prefix, self.a.cpu))
        self.env = wine.start(self.prefix, cpu=self.a.cpu, fresh=True)
        # The child of the passthrough and of "child alone": the corpus's main
        # executable at the same depth under the same folder as the
        # launcher's cache, so that both children resolve alike.
        self.child = self.cache_for("Passthrough") / MAIN
        self.child.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(self.corpus.tree / MAIN, self.child)
        self.env["PASSTHROUGH_CHILD"] = self.wp(self.child)

    # ---- figure 1: warm start -------------------------------------------

    def warm(self):
        c = self.corpus
        self.populate(self.launcher, self.cache)
        before = self.snapshot(self.cache)
        cmds = [
            self.wine_cmd("child", self.child),
            self.wine_cmd("passthrough", self.bin / "passthrough.exe"),
            self.wine_cmd("launcher", self.launcher),
            self.wine_cmd("floor_attrs", self.bin / "floor_attrs.exe", self.wp(self.cache), self.wp(c.manifest), "5"),
            self.wine_cmd("timed", self.launcher_timed),
            self.wine_cmd("passthrough-again", self.bin / "passthrough.exe"),
        ]
        r = self.rounds(cmds, self.a.rounds)
        if self.snapshot(self.cache) != before:
            raise SystemExit("bench: the warm runs changed the cache: the cache check did not pass every time")
        ch, pt, la, ti, pt2 = (median(wall(r[k])) for k in
                               ("child", "passthrough", "launcher", "timed", "passthrough-again"))
        attrs = median(value(r["floor_attrs"], "first_us", 1e-3))
        attrs_repeat = median(value(r["floor_attrs"], "repeat_us", 1e-3))
        floor = pt + attrs
        n = len(c.entries)
        f = "1 warm start"
        self.row(f, "child alone", "%.1f ms" % ch)
        self.row(f, "passthrough, then child", "%.1f ms" % pt, "again: %.1f ms (%.3f, the round's noise)" % (pt2, pt2 / pt))
        self.row(f, "%d GetFileAttributesExW, bare program" % n, "%.2f ms" % attrs,
                 "%.1f us per call; %.2f ms when repeated in-process" % (attrs * 1000 / n, attrs_repeat))
        self.row(f, "floor: passthrough + attribute queries", "%.1f ms" % floor)
        self.row(f, "launcher, then child", "%.1f ms" % la, "%.3f x floor" % (la / floor), "<= 1.02 x floor",
                 la / floor <= 1.02)
        self.row(f, "launcher / passthrough", "%.3f" % (la / pt),
                 "overhead %.1f ms vs passthrough's %.1f ms over the child" % (la - ch, pt - ch), "~1.10")
        steps = {k: median(value(r["timed"], k + "_us", 1e-3)) for k in TIMED_STEPS}
        self.row(f, "launcher's own steps (timed build, %.1f ms in all)" % ti,
                 "%.2f ms" % sum(steps[k] for k in OWN_STEPS),
                 ", ".join("%s %.2f" % (k, steps[k]) for k in OWN_STEPS),
                 "cache check %.2f ms" % steps["current"])
        probe = timing.run_once(self.wine_cmd("probe_env", self.bin / "probe_env.exe"), self.env).output.decode()
        absent, present = [], []
        for line in probe.splitlines():
            m = re.search(r"later ([0-9.]+) us", line)
            if m:
                (absent if "not loaded" in line else present).append(float(m.group(1)))
        self.row(f, "GetModuleHandleW of a runtime library, not loaded / loaded",
                 "%.1f / %.1f us" % (median(absent), median(present)),
                 "%d of 7 runtimes absent; each variable update asks for all 7" % len(absent))
        self.data["warm"] = dict(child=ch, passthrough=pt, passthrough_again=pt2, attrs=attrs, launcher=la,
                                 timed=ti, steps=steps, floor=floor, probe_env=probe)
        self.plot["warm"] = [("child", ch), ("passthrough", pt), ("floor", floor), ("launcher", la)]
        self.samples("warm", r)

    def populate(self, launcher, cache):
        """One start that unpacks, so that the cache is current."""
        shutil.rmtree(cache, ignore_errors=True)
        timing.run_once(self.wine_cmd("populate", launcher), self.env)
        if not (cache / MAIN).exists():
            raise SystemExit("bench: %s did not unpack into %s" % (launcher, cache))

    def samples(self, name, r):
        self.data.setdefault("samples", {})[name] = {k: [round(s.ms, 3) for s in v] for k, v in r.items()}

    # ---- figures 2, 3 and 7 (decode): cold, restamp, one file missing ------

    def cold(self):
        c = self.corpus
        self.populate(self.launcher, self.cache)
        missing = self.cache / c.entries[len(c.entries) // 2].path
        self.check_restamp_rewrites_nothing(missing)

        def restamp():
            for e in c.entries:
                p = self.cache / e.path
                os.utime(p, ns=(os.stat(p).st_atime_ns, RESTAMP_NS))

        stream_w = self.wp(self.stream)
        cmds = [
            self.wine_cmd("passthrough", self.bin / "passthrough.exe"),
            self.wine_cmd("cold", self.launcher, prepare=lambda: shutil.rmtree(self.cache, ignore_errors=True)),
            self.wine_cmd("floor_write", self.bin / "floor_write.exe", self.wp(self.floor_dir), self.wp(c.manifest),
                          self.wp(c.content), prepare=lambda: shutil.rmtree(self.floor_dir.parent, ignore_errors=True)),
            self.wine_cmd("floor_write_reopen", self.bin / "floor_write.exe", "--stamp-reopen", self.wp(self.floor_dir),
                          self.wp(c.manifest), self.wp(c.content),
                          prepare=lambda: shutil.rmtree(self.floor_dir.parent, ignore_errors=True)),
            self.wine_cmd("floor_write_query", self.bin / "floor_write.exe", "--query-first", self.wp(self.floor_dir),
                          self.wp(c.manifest), self.wp(c.content),
                          prepare=lambda: shutil.rmtree(self.floor_dir.parent, ignore_errors=True)),
            self.wine_cmd("floor_decode", self.bin / "floor_decode.exe", "--crc", stream_w, str(c.total)),
            self.wine_cmd("restamp", self.launcher, prepare=restamp),
            self.wine_cmd("missing", self.launcher, prepare=lambda: missing.unlink(missing_ok=True)),
        ]
        remove_cache = lambda: shutil.rmtree(self.cache, ignore_errors=True)  # noqa: E731
        for i, ((name, _, decoder), launcher) in enumerate(zip(self.variants, self.variant_launchers)):
            if i > 0:
                cmds.append(self.wine_cmd("cold_%d" % i, launcher, prepare=remove_cache))
                cmds.append(self.wine_cmd("floor_decode_%d" % i, decoder, "--crc", stream_w, str(c.total)))
        r = self.rounds(cmds, self.a.cold_rounds, warmup=1)
        self.samples("cold", r)
        pt, cold, restamp_ms, missing_ms = (
            median(wall(r[k])) for k in ("passthrough", "cold", "restamp", "missing"))
        def decode_ms(samples):
            # The decoding alone: the programs also run the CRC the extraction
            # makes of the data it writes, clocked apart.
            return median([(s.values["decode_us"] - s.values["crc_us"]) / 1000 for s in samples])

        decode = decode_ms(r["floor_decode"])
        crc = median(value(r["floor_decode"], "crc_us", 1e-3))
        variants = [dict(name=self.variants[0][0], cold=cold, decode=decode)]
        for i in range(1, len(self.variants)):
            variants.append(dict(name=self.variants[i][0], cold=median(wall(r["cold_%d" % i])),
                                 decode=decode_ms(r["floor_decode_%d" % i])))
        write = median(value(r["floor_write"], "total_us", 1e-3))
        parts = {k: median(value(r["floor_write"], k + "_us", 1e-3))
                 for k in ("mkdir", "create", "write", "close", "move", "stamp")}
        write_reopen = median(value(r["floor_write_reopen"], "total_us", 1e-3))
        write_query = median(value(r["floor_write_query"], "total_us", 1e-3))
        query = median(value(r["floor_write_query"], "query_us", 1e-3))
        floor = pt + decode + write
        floor_checked = pt + decode + write_query
        natives = self.natives()
        f = "2 cold start"
        n = len(c.entries)
        self.row(f, "tar -I zstd -xf (Linux)", "%.1f ms" % natives["tar-x"], "", "")
        self.row(f, "zstd -d of the payload stream (Linux)", "%.1f ms" % natives["zstd-d"])
        self.row(f, "decode, launcher's decoder under Wine", "%.1f ms" % decode,
                 "%.2f x zstd -d" % (decode / natives["zstd-d"]))
        self.row(f, "create+write+stamp+move %d files, bare program" % n, "%.1f ms" % write,
                 ", ".join("%s %.1f" % kv for kv in parts.items()))
        self.row(f, "the same with the stamp through a second open after the move", "%.1f ms" % write_reopen,
                 "%.1f ms more" % (write_reopen - write))
        self.row(f, "Wine floor: passthrough + decode + write", "%.1f ms" % floor,
                 "%.1f + %.1f + %.1f" % (pt, decode, write))
        self.row(f, "the same files, each first looked for (missing) as the extraction does", "%.1f ms" % write_query,
                 "the failing GetFileAttributesExW: %.1f ms, %.0f us each" % (query, query * 1000 / n))
        self.row(f, "CRC-32 of the written data (extraction's check)", "%.1f ms" % crc)
        self.row(f, "cold start (empty cache), then child", "%.1f ms" % cold,
                 "%.3f x Wine floor, %.2f x tar-x" % (cold / floor, cold / natives["tar-x"]), "<= 1.2 x Wine floor",
                 cold / floor <= 1.2)
        self.row(f, "cold start against the floor with the look-up before each file", "%.3f" % (cold / floor_checked),
                 "floor %.1f ms" % floor_checked, "<= 1.2", cold / floor_checked <= 1.2)
        f = "3 partial starts"
        self.row(f, "restamp (all files right, times wrong)", "%.1f ms" % restamp_ms,
                 "%.3f x cold" % (restamp_ms / cold), "well under cold", restamp_ms / cold < 0.8)
        self.row(f, "one file missing (%s)" % c.entries[len(c.entries) // 2].name, "%.1f ms" % missing_ms,
                 "%.3f x cold" % (missing_ms / cold), "well under cold", missing_ms / cold < 0.8)
        self.data["cold"] = dict(passthrough=pt, cold=cold, decode=decode, write=write, write_parts=parts,
                                 write_reopen=write_reopen, write_query=write_query, query=query, crc=crc,
                                 floor_checked=floor_checked,
                                 floor=floor, restamp=restamp_ms, missing=missing_ms, variants=variants,
                                 natives=natives)
        self.plot["cold"] = [("tar -x (Linux)", natives["tar-x"], 0, 0), ("zstd -d (Linux)", natives["zstd-d"], 0, 0),
                             ("Wine floor", pt, decode, write), ("launcher cold", cold, 0, 0),
                             ("restamp", restamp_ms, 0, 0), ("one missing", missing_ms, 0, 0)]

    def check_restamp_rewrites_nothing(self, missing):
        """A restamp start must only stamp and a start with one file missing
        must write only that file; otherwise those rows would measure
        something else."""
        before = self.snapshot(self.cache)
        for p in before:
            os.utime(p, ns=(os.stat(p).st_atime_ns, RESTAMP_NS))
        timing.run_once(self.wine_cmd("restamp-check", self.launcher), self.env)
        after = self.snapshot(self.cache)
        rewritten = [p for p in before if after.get(p, (0, 0, 0))[2] != before[p][2]]
        if rewritten:
            raise SystemExit("bench: a restamp start rewrote %d files, e.g. %s" % (len(rewritten), rewritten[0]))
        os.remove(missing)
        timing.run_once(self.wine_cmd("missing-check", self.launcher), self.env)
        again = self.snapshot(self.cache)
        # The new file may get the freed inode number back, so the others are
        # compared, and the missing one must be back.
        rewritten = [p for p in after if p != str(missing) and again.get(p, (0, 0, 0))[2] != after[p][2]]
        if rewritten or again.get(str(missing), (0, -1, 0))[1] != after[str(missing)][1]:
            raise SystemExit("bench: with one file missing the start rewrote %s" % rewritten[:3])

    def natives(self):
        """tar -x and zstd -d on Linux, unpinned: the native floors."""
        tar = self.corpus.tar_zst(19)
        x = self.out / "tar-x"
        j = self.res / "natives.json"
        runs = str(self.a.native_runs)
        subprocess.run(["hyperfine", "-N", "--style", "none", "--warmup", "2", "--runs", runs, "--export-json", str(j),
                        "--prepare", "sh -c 'rm -rf %s && mkdir %s'" % (x, x),
                        "-n", "tar-x", "tar -I zstd -xf %s -C %s" % (tar, x),
                        "-n", "zstd-d", "zstd -d -q -c %s" % self.stream],
                       check=True, stdout=subprocess.DEVNULL)
        shutil.rmtree(x, ignore_errors=True)
        return {r["command"]: r["median"] * 1000 for r in json.loads(j.read_text())["results"]}

    # ---- figure 4: scaling -------------------------------------------------

    def scale(self):
        c = self.corpus
        counts = [10, 100, 1000] if self.a.quick else [100, 1000, 10000]
        setups = []
        for n in counts:
            entries = scaling.cut_entries(c.entries, c.content, n)
            d = self.out / ("scale-%s-%d" % ("small" if self.a.quick else "full", n))
            d.mkdir(exist_ok=True)
            manifest = d / "manifest.tsv"
            archive_file.write_manifest(manifest, entries)
            archive_file.write_archive(d / "archive", entries, self.stream)
            product = "%sScale%d" % (PRODUCT, n)
            exe = self.build_launcher(d / "archive", d / "launcher.exe", product)
            setups.append((n, exe, manifest, self.cache_for(product), d))
        for n, exe, _, cache, _ in setups:
            self.populate(exe, cache)
        warm_cmds = [self.wine_cmd("passthrough", self.bin / "passthrough.exe")]
        for n, exe, manifest, cache, _ in setups:
            warm_cmds.append(self.wine_cmd("warm%d" % n, exe))
            warm_cmds.append(self.wine_cmd("attrs%d" % n, self.bin / "floor_attrs.exe", self.wp(cache),
                                           self.wp(manifest)))
        rw = self.rounds(warm_cmds, self.a.scale_rounds)
        self.samples("scale_warm", rw)
        cold_cmds = []
        for n, exe, manifest, cache, d in setups:
            cold_cmds.append(self.wine_cmd("cold%d" % n, exe,
                                           prepare=lambda cache=cache: shutil.rmtree(cache, ignore_errors=True)))
            fd = wine.local_appdata(self.prefix) / COMPANY / ("FloorScale%d" % n)
            cold_cmds.append(self.wine_cmd("write%d" % n, self.bin / "floor_write.exe", self.wp(fd / VERSION),
                                           self.wp(manifest), self.wp(c.content),
                                           prepare=lambda fd=fd: shutil.rmtree(fd, ignore_errors=True)))
        rc = self.rounds(cold_cmds, self.a.scale_cold_rounds, warmup=1)
        self.samples("scale_cold", rc)
        pt = median(wall(rw["passthrough"]))
        f = "4 scaling"
        out = []
        for n, *_ in setups:
            w = median(wall(rw["warm%d" % n]))
            a = median(value(rw["attrs%d" % n], "first_us"))
            cold = median(wall(rc["cold%d" % n]))
            write = median(value(rc["write%d" % n], "total_us", 1e-3))
            per_file = (w - pt) * 1000 / n
            out.append(dict(files=n, warm=w, warm_us_per_file=per_file, attrs_us_per_file=a / n, cold=cold,
                            write=write))
            self.row(f, "%d files: warm / cold" % n, "%.1f / %.1f ms" % (w, cold),
                     "warm %.2f us/file over passthrough (floor %.2f); floor write %.1f ms" % (per_file, a / n, write))
        # Beyond the fixed cost of a start, each further file should cost what
        # one attribute query costs: the slope between the two largest counts
        # against the bare program's per-call cost there.
        hi, lo = out[-1], out[-2]
        slope = (hi["warm"] - lo["warm"]) * 1000 / (hi["files"] - lo["files"])
        flat = slope / hi["attrs_us_per_file"]
        self.row(f, "warm cost of each further file, %d to %d files" % (lo["files"], hi["files"]),
                 "%.2f us" % slope, "%.2f x one attribute query (%.2f us)" % (flat, hi["attrs_us_per_file"]),
                 "flat: <= 1.25 x the query", flat <= 1.25)
        self.data["scale"] = dict(passthrough=pt, points=out)
        self.plot["scale"] = [(p["files"], max(p["warm"] - pt, 0.01), p["attrs_us_per_file"] * p["files"] / 1000,
                               p["cold"], p["write"]) for p in out]

    # ---- figure 5: memory --------------------------------------------------

    def memory(self):
        time_cmd = ["/usr/bin/time", "-f", "maxrss_kb=%M"]
        remove_cache = lambda: shutil.rmtree(self.cache, ignore_errors=True)  # noqa: E731
        cmds = [
            Command("passthrough", time_cmd + ["wine", str(self.bin / "passthrough.exe")]),
            Command("warm", time_cmd + ["wine", str(self.launcher)]),
            Command("cold", time_cmd + ["wine", str(self.launcher)], prepare=remove_cache),
        ]
        self.populate(self.launcher, self.cache)
        r = self.rounds(cmds, self.a.memory_rounds, warmup=1)
        kb = {k: median(value(r[k], "maxrss_kb")) for k in r}
        window = archive_file.frame_window(archive_file.stream_of_archive(self.archive)[1])
        remove_cache()
        cold_heap = timing.run_once(self.wine_cmd("count-cold", self.launcher_count), self.env)
        warm_heap = timing.run_once(self.wine_cmd("count-warm", self.launcher_count), self.env)
        requested = cold_heap.values.get("requested")
        if requested is None:
            raise SystemExit("bench: the counting launcher printed no heap line:\n" + cold_heap.output.decode())
        # What the decoder would ask for if the frame recorded its content size.
        sized = self.corpus.stream(self.level, self.window_log, content_size=True)
        sized_run = timing.run_once(self.wine_cmd("decode-sized", self.bin / "floor_decode.exe", self.wp(sized)),
                                    self.env)
        mib = lambda k: kb[k] / 1024  # noqa: E731
        f = "5 memory"
        self.row(f, "peak resident, passthrough process", "%.1f MiB" % mib("passthrough"))
        self.row(f, "peak resident, launcher process, warm / cold", "%.1f / %.1f MiB" % (mib("warm"), mib("cold")),
                 "warm +%.1f MiB over passthrough; cold +%.1f MiB over warm" % (
                     mib("warm") - mib("passthrough"), mib("cold") - mib("warm")))
        self.row(f, "window in the frame header", "%d MiB" % (window >> 20),
                 "content %.1f MB" % (self.corpus.total / 1e6), "the packer's (covering, at most 16 MiB)",
                 window == 1 << self.window_log)
        self.row(f, "decoder heap, cold start", "%.1f MiB in %d calls" % (requested / 2**20, cold_heap.values["calls"]),
                 "%d bytes; peak live %.1f MiB" % (requested, cold_heap.values["peak_live"] / 2**20))
        self.row(f, "decoder heap, warm start", "none" if "requested" not in warm_heap.values else
                 "%.0f bytes" % warm_heap.values["requested"], "", "no decoder", "requested" not in warm_heap.values)
        self.row(f, "decoder heap if the frame held its content size", "%.1f MiB" % (sized_run.values["heap_bytes"] / 2**20),
                 "requests " + re.search(rb"heap_sizes=(\S*)", sized_run.output).group(1).decode())
        self.data["memory"] = dict(maxrss_kb=kb, window=window, decoder_requested=requested,
                                   decoder_calls=cold_heap.values["calls"],
                                   decoder_peak_live=cold_heap.values["peak_live"],
                                   warm_decoder="requested" in warm_heap.values,
                                   sized_requested=sized_run.values["heap_bytes"])

    # ---- figure 6: packer ----------------------------------------------------

    def packer(self):
        c = self.corpus
        out = self.out / "packer"
        out.mkdir(exist_ok=True)

        def pack(name, *extra):
            t0 = time.perf_counter()
            subprocess.run([self.a.pack, "archive", "--app-dir", str(c.tree), "--main", MAIN,
                            "-o", str(out / name), *extra], check=True, stdout=subprocess.DEVNULL)
            return time.perf_counter() - t0, (out / name).stat().st_size

        def stream_bytes(name):
            return len(archive_file.stream_of_archive(out / name)[1])

        log("orvane-pack archive, all cores and one core")
        t_all, size = pack("all.archive")
        t_one, size_one = pack("one.archive", "--threads", "1")
        t19, size19 = pack("l19.archive", "--level", "19")
        ref19 = c.tar_zst(19).stat().st_size
        ref22 = None if self.a.quick else c.tar_zst(22).stat().st_size
        f = "6 packer"
        self.row(f, "tar | zstd -19 --long=27", "%d bytes" % ref19)
        if ref22:
            self.row(f, "tar | zstd --ultra -22 --long=27", "%d bytes" % ref22, "%.3f x -19" % (ref22 / ref19))
        self.row(f, "orvane-pack archive (level %d)" % self.level, "%d bytes" % size,
                 "%.3f x -19; its stream alone %d bytes (%.3f x)" % (size / ref19, stream_bytes("all.archive"),
                                                                      stream_bytes("all.archive") / ref19),
                 "<= tar -19 --long=27", size <= ref19)
        self.row(f, "orvane-pack archive --level 19", "%d bytes" % size19,
                 "%.3f x -19; its stream alone %d bytes (%.3f x); %.1f s" % (
                     size19 / ref19, stream_bytes("l19.archive"), stream_bytes("l19.archive") / ref19, t19))
        self.row(f, "orvane-pack archive time, all %d cores / 1 core" % os.cpu_count(), "%.2f s / %.2f s" % (t_all, t_one),
                 "%.2f x faster; same bytes: %s" % (t_one / t_all, size == size_one))
        self.data["packer"] = dict(size=size, size_one_thread=size_one, size_level19=size19, ref19=ref19, ref22=ref22,
                                   time_all=t_all, time_one=t_one, time_level19=t19, level=self.level)
        if self.a.static_pack:
            self.static_packer(pack, size19)
        self.plot["sizes"] += ([("tar -22 --long=27 / -19", ref22 / ref19)] if ref22 else []) + \
            [("orvane-pack / tar -19", size / ref19), ("orvane-pack --level 19 / tar -19", size19 / ref19)]

    def static_packer(self, pack, size19):
        """The released packer (static: libstdc++, zlib and the C library
        inside) against the one scripts/build makes and today's, on the
        corpus at level 19, all cores: the median of a few runs each."""
        c = self.corpus
        out = self.out / "packer"
        runs = 2 if self.a.quick else 5
        packers = [("static", self.a.static_pack), ("dynamic", self.a.pack)]
        if self.a.today:
            packers.append(("today's %s" % self.a.today_rev, str(pathlib.Path(self.a.today) / "out" / "bin" /
                                                                  "orvane-pack")))
        spent, same = {name: [] for name, _ in packers}, {}
        log("orvane-pack archive --level 19: " + ", ".join(name for name, _ in packers))
        # Round by round, one run of each, so that a change of the machine's
        # load falls on all of them alike.
        for i in range(runs):
            for k, (name, exe) in enumerate(packers):
                archive = out / ("static-cmp-%d.archive" % k)
                t0 = time.perf_counter()
                subprocess.run([exe, "archive", "--app-dir", str(c.tree), "--main", MAIN, "-o", str(archive),
                                "--level", "19"], check=True, stdout=subprocess.DEVNULL)
                spent[name].append(time.perf_counter() - t0)
                same[name] = archive.read_bytes() == (out / "l19.archive").read_bytes()
        times = {name: median(t) for name, t in spent.items()}
        names = [name for name, _ in packers]
        self.row("6 packer", "orvane-pack archive --level 19, " + " / ".join(names) + " (median of %d)" % runs,
                 " / ".join("%.2f s" % times[n] for n in names),
                 "static %s; the same bytes: %s" % (", ".join("%.3f x %s" % (times["static"] / times[n], n)
                                                               for n in names[1:]),
                                                     ", ".join("%s %s" % (n, "yes" if same[n] else "no")
                                                               for n in names)))
        self.data["packer"]["static"] = dict(times=times, same_bytes=same, runs=runs, size_level19=size19)

    # ---- figures 8 and 9: beside NSIS and today's launcher, the goals ------

    def peer(self):
        peer.run(self)

    # ---- figure 10: the cache check by folder listing ----------------------

    def listing(self):
        listing.run(self, COMPANY, VERSION)

    # ---- figure 7: image size ------------------------------------------------

    def image(self):
        d = self.out / "image"
        d.mkdir(exist_ok=True)
        hello = (self.bin / "hello.exe").read_bytes()
        (d / "content.raw").write_bytes(hello)
        archive_file.compress_content(str(d / "content.raw"), str(d / "stream.zst"), self.level, 10)
        entries = [archive_file.Entry(MAIN, len(hello), zlib.crc32(hello) & 0xFFFFFFFF)]
        size = archive_file.write_archive(d / "tiny.archive", entries, d / "stream.zst")
        f = "7 image"
        cd = self.data.get("cold", {}).get("variants")
        out = []
        for i, (name, kit, _) in enumerate(self.variants):
            plain = self.build_launcher(d / "tiny.archive", d / ("v%d.exe" % i), "Tiny", kit).stat().st_size - size
            v = dict(name=name, image=plain)
            if cd:
                v.update(decode=cd[i]["decode"], cold=cd[i]["cold"])
            out.append(v)
        # Timings are set against the full-speed decoder where it was built.
        base = next((v for v in out if v["name"] == "full-speed"), out[0])
        for v in out:
            timing_text = ""
            if "decode" in v:
                timing_text = "decode %.1f ms (%.3f x), cold start %.1f ms (%.3f x)" % (
                    v["decode"], v["decode"] / base["decode"], v["cold"], v["cold"] / base["cold"])
            self.row(f, "image without payload, decoder %s" % v["name"],
                     "%.1f KiB" % (v["image"] / 1024),
                     "%d bytes; %s" % (v["image"], timing_text),
                     "<= 160 KiB", v["image"] <= 160 * 1024)
        if cd:
            # The smallest image whose cold start is not measurably slower;
            # decoding is a tenth of a cold start, and its medians move by a
            # few percent from run to run, so 5 % of it is within the noise.
            fast = [v for v in out if v["decode"] <= base["decode"] * 1.05 and v["cold"] <= base["cold"] * 1.02]
            pick = min(fast, key=lambda v: v["image"])
            self.row(f, "recommended decoder default", pick["name"],
                     "smallest image within 5% decode and 2% cold start of full speed")
        self.data["image"] = out
        self.plot["sizes"] += [("image %s / 160 KiB" % v["name"], v["image"] / 163840) for v in out]

    # ---- output ----------------------------------------------------------------

    def finish(self, load):
        c = self.corpus
        self.data["machine"] = machine(load)
        self.data["corpus"] = dict(summary=c.summary, tree_digest=c.tree_digest, level=self.level,
                                   window_log=self.window_log, stream_bytes=self.stream.stat().st_size)
        self.data["rows"] = [r.__dict__ for r in self.rows]
        self.data["retried"] = timing.retried
        (self.res / "results.json").write_text(json.dumps(self.data, indent=1, default=str))
        table = report.text_table(self.rows)
        (self.res / "table.txt").write_text(table + "\n")
        (self.res / "table.md").write_text(report.markdown_table(self.rows) + "\n")
        png = None
        if all(self.plot.values()):
            png = report.plot(self.res, "orvane launcher: %s, %s" % (c.summary, "quick" if self.a.quick else "full run"),
                              self.plot["warm"], self.plot["cold"], self.plot["scale"], self.plot["sizes"])
        print()
        print(table)
        print()
        m = self.data["machine"]
        print("machine: %s; %s; load during the run: %s" % (m["cpu"], m["wine"], m["load"]))
        print("corpus: %s, tree digest %s; stream level %d, window 2^%d" % (c.summary, c.tree_digest, self.level,
                                                                           self.window_log))
        if timing.retried:
            print("runs that failed once and were run again: %s" % ", ".join(timing.retried))
        print("plot: %s" % (png or "only with every figure"))
        print("data: %s" % (self.res / "results.json"))
        if self.a.record:
            self.record(png, m, c)

    def record(self, png, m, c):
        """Puts the table, the plot and the machine into bench/RESULTS.md."""
        if png is None or self.a.quick:
            raise SystemExit("bench: --record needs a full run with every figure")
        bench_dir = pathlib.Path(self.a.source) / "bench"
        shutil.copyfile(png, bench_dir / "RESULTS.png")
        path = bench_dir / "RESULTS.md"
        text = path.read_text()
        text = report.replace_between(text, "table", report.markdown_table(self.rows))
        text = report.replace_between(text, "machine", "\n".join([
            "- run: %s UTC, `scripts/bench`" % time.strftime("%Y-%m-%d %H:%M", time.gmtime()),
            "- machine: %s; %s" % (m["cpu"], m["wine"]),
            "- load during the run: %s" % m["load"],
            "- runs that failed once and were run again: %s" % (", ".join(timing.retried) or "none"),
            "- corpus: %s, tree digest %s; payload stream at level %d, window 2^%d, %d bytes" % (
                c.summary, c.tree_digest, self.level, self.window_log, self.stream.stat().st_size)]))
        path.write_text(text)
        print("recorded in %s" % path)


def machine(load):
    cpu = "unknown CPU"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    wine_version = subprocess.run(["wine", "--version"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  text=True).stdout.strip()
    return dict(cpu="%s, %d cores, %s" % (cpu, os.cpu_count(), platform.platform()), wine=wine_version, load=load)


class LoadMonitor:
    """vmstat every 5 s for the whole run: how busy the machine was."""

    def __init__(self, path):
        self.path = path
        self.f = open(path, "w")
        self.p = subprocess.Popen(["vmstat", "-n", "5"], stdout=self.f, stderr=subprocess.DEVNULL)

    def stop(self):
        self.p.terminate()
        self.p.wait()
        self.f.close()
        rows = []
        for line in open(self.path):
            parts = line.split()
            if parts and parts[0].isdigit():
                rows.append([int(x) for x in parts])
        rows = rows[1:]   # the first line averages since boot
        if not rows:
            return "not sampled"
        avg = lambda i: sum(r[i] for r in rows) / len(rows)
        return "vmstat over %d samples: runnable %.1f, user %.0f%%, system %.0f%%, idle %.0f%%, stolen %.0f%%" % (
            len(rows), avg(0), avg(12), avg(13), avg(14), avg(16))


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--out", required=True)
    p.add_argument("--bin", required=True, help="passthrough, hello and the floor programs")
    p.add_argument("--pack", required=True)
    p.add_argument("--static-pack", help="the released, static orvane-pack, timed beside --pack and today's")
    p.add_argument("--count-kit", required=True, help="kit whose malloc counts the decoder's requests")
    p.add_argument("--timed-kit", required=True, help="kit whose entry times its steps")
    p.add_argument("--variant", action="append", default=[], help="NAME=KIT=DECODER_EXE: another decoder build")
    p.add_argument("--tools", required=True, help="make-corpus's folder")
    p.add_argument("--today", help="source and output of the launcher and packer the first-start work started from")
    p.add_argument("--today-rev", default="", help="the commit --today was built from")
    p.add_argument("--keeper", help="the desktop keeper for the NSIS rounds")
    p.add_argument("--source", required=True)
    p.add_argument("--cpu", type=int, default=os.cpu_count() - 1)
    p.add_argument("--quick", action="store_true")
    p.add_argument("--record", action="store_true", help="put the table and the plot into bench/RESULTS.md")
    p.add_argument("--only", default="warm,cold,scale,memory,packer,image,peer,listing")
    a = p.parse_args()
    q = a.quick
    a.rounds = 5 if q else 30
    a.cold_rounds = 3 if q else 20
    a.scale_rounds = 3 if q else 20
    a.scale_cold_rounds = 2 if q else 20
    a.memory_rounds = 2 if q else 5
    a.native_runs = 5 if q else 20
    # The NSIS starts take up to twice as long as ours: fewer rounds there.
    a.peer_rounds = 3 if q else 20
    a.peer_cold_rounds = 2 if q else 12
    a.peer_many_rounds = 2 if q else 8
    if "listing" in a.only.split(",") and not a.today:
        p.error("the listing step needs --today")
    if "peer" in a.only.split(","):
        if not (a.today and a.keeper):
            p.error("the peer step needs --today and --keeper")
        a.today_pack = pathlib.Path(a.today) / "out" / "bin" / "orvane-pack"
        a.today_level = peer.default_level(pathlib.Path(a.today) / "src")

    b = Bench(a)
    monitor = LoadMonitor(b.res / "vmstat.txt")
    try:
        b.prepare_inputs()
        b.start_wine()
        only = a.only.split(",")
        for step in ("warm", "cold", "scale", "memory", "packer", "image", "peer", "listing"):
            if step in only:
                getattr(b, step)()
    finally:
        load = monitor.stop()
        wine.stop(b.prefix)
    b.finish(load)


if __name__ == "__main__":
    main()
