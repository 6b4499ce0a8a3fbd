"""Ours beside the peer and beside today's launcher, in the same interleaved
rounds: the NSIS launcher with LZMA solid, LZMA and zlib (bench/nsis.py), and
the launcher and packer as of the commit the first-start work started from
(built once by scripts/bench into the benchmark's output).

Launchers and packers are used through their command lines only: both of
ours come from `orvane-pack build --app-dir` of the corpus, as a user would
make them, and their cache folders are found where the first start put
them, so the rows hold whatever the packer and the launcher now do (frame
content size, compression order, folder layout).

NSIS needs Wine's desktop process, which Wine closes about a second after
its last user; a program of ours that owns one hidden window keeps it alive
for the whole step (bench/desktop_keeper.cpp), and a sentinel, an NSIS
launcher with no files that only starts the child, runs in every round: a
round in which the sentinel pays half a second more than its median paid
for a desktop start, and is left out for every command, counted in the
table.
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import threading
import time

import struct

import archive_file
import nsis
from harness import pe
import scaling
import timing
from timing import Command, median, value, wall

COMPANY, VERSION = "Brindlewick", "0.1.1.0"
MAIN = "QuillfenLauncher.exe"
OURS, TODAY = "ours", "today"
PEERS = [name for name, _, _ in nsis.VARIANTS]
SOLID, LZMA, ZLIB = PEERS
NOT_SOLID = [name for name, _, solid in nsis.VARIANTS if not solid]
LABEL = {OURS: "ours", TODAY: "today's", SOLID: "NSIS LZMA solid", LZMA: "NSIS LZMA", ZLIB: "NSIS zlib"}
PRODUCT = {OURS: "QuillfenOurs", TODAY: "QuillfenToday", SOLID: "QuillfenNsisSolid", LZMA: "QuillfenNsisLzma",
           ZLIB: "QuillfenNsisZlib"}
# The many-file builds of each, in folders of their own.
PRODUCT.update({who + "-many": product + "Many" for who, product in list(PRODUCT.items())})
DESKTOP_PENALTY_MS = 500     # a desktop start costs about a second
FIGURE, GOALS = "8 beside NSIS", "9 goals"


def default_level(source):
    """The level a packer's `archive` uses unless told otherwise, from its
    source tree (the header moved when the packer was regrouped)."""
    for header in ("tools/archive/writer.h", "tools/archive_writer.h"):
        path = pathlib.Path(source) / header
        if path.exists():
            m = re.search(r"DEFAULT_LEVEL\s*=\s*(\d+)", path.read_text())
            if m:
                return int(m.group(1))
    raise SystemExit("bench: no DEFAULT_LEVEL in the packer's sources under %s" % source)


class Keeper:
    """The desktop keeper under Wine, from ready until its input is closed."""

    def __init__(self, exe, env, log_path):
        # Without an X display Wine makes no window unless the prefix asks
        # for its null graphics driver (NSIS makes its windows either way);
        # asked for during this step only, so the other figures run in the
        # prefix as before.
        self.env = env
        self.graphics("add", "/v", "Graphics", "/d", "null", "/f")
        # Its output to files of ours: the desktop process it starts may
        # inherit and keep its handles.
        self.log = open(log_path, "wb")
        self.p = subprocess.Popen(["wine", str(exe)], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=self.log)
        line = []
        reader = threading.Thread(target=lambda: line.append(self.p.stdout.readline()), daemon=True)
        reader.start()
        reader.join(60)
        if not line or b"keeper ready" not in line[0]:
            self.stop()
            raise SystemExit("bench: the desktop keeper did not start: %s" % open(log_path, "rb").read().decode(
                errors="replace"))

    def graphics(self, *args):
        subprocess.run(["wine", "reg", args[0], "HKCU\\Software\\Wine\\Drivers", *args[1:]], env=self.env,
                       check=args[0] == "add", stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def alive(self):
        return self.p.poll() is None

    def stop(self):
        if self.p.stdin:
            self.p.stdin.close()
        try:
            self.p.wait(20)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()
        self.log.close()
        self.graphics("delete", "/v", "Graphics", "/f")


class Peer:
    def __init__(self, bench):
        self.b = bench
        self.a = bench.a
        self.work = bench.out / ("peer-quick" if self.a.quick else "peer-full")
        self.work.mkdir(parents=True, exist_ok=True)
        self.local = bench.cache_for("x").parent.parent.parent    # the prefix's %LOCALAPPDATA%
        self.data = {}

    # ---- building --------------------------------------------------------

    def timed(self, argv, env=None):
        t0 = time.perf_counter()
        subprocess.run([str(x) for x in argv], check=True, stdout=subprocess.DEVNULL,
                       env=None if env is None else dict(os.environ, **env))
        return time.perf_counter() - t0

    def identity(self, who):
        return ["--company", COMPANY, "--product", PRODUCT[who], "--version", VERSION]

    def pack_ours_and_today(self):
        """Images from the corpus with both packers, each timed; the archive
        alone and an image from that prepared archive, for what writing the
        image costs beyond compressing."""
        tree = self.b.corpus.tree
        packs = {OURS: self.a.pack, TODAY: self.a.today_pack}
        self.exe, self.pack_s, self.archive, self.archive_s = {}, {}, {}, {}
        for who, pack in packs.items():
            exe = self.work / ("%s.exe" % who)
            self.pack_s[who] = self.timed([pack, "build", "--app-dir", tree, "--main", MAIN, "-o", exe,
                                           *self.identity(who)])
            self.exe[who] = exe
            archive = self.work / ("%s.archive" % who)
            self.archive_s[who] = self.timed([pack, "archive", "--app-dir", tree, "--main", MAIN, "-o", archive,
                                              "--level", str(self.a.today_level)])
            self.archive[who] = archive
        # A prepared archive first gets verify's checks (its whole stream
        # decoded and every file's checksum), which a pack from a folder
        # never needs; without them (the harness's switch for damaged
        # archives) what remains is writing the image. Medians of 5.
        build = [self.a.pack, "build", "--archive", self.archive[OURS], "-o", self.work / "ours-from-archive.exe",
                 *self.identity(OURS)]
        self.from_archive_s = median([self.timed(build) for _ in range(5)])
        self.image_write_s = median([self.timed(build, {"ORVANE_PACK_UNCHECKED_ARCHIVE": "1"}) for _ in range(5)])

    def pack_peers(self):
        c = self.b.corpus
        for name, compressor, _ in nsis.VARIANTS:
            out = self.work / (name + ".exe")
            text = nsis.script(out, PRODUCT[name], self.folder_text(name), MAIN, c.tree, compressor)
            self.exe[name], self.pack_s[name] = nsis.build(self.work, name, text)
        sentinel = self.work / "nsis-sentinel.exe"
        passthrough_folder = "\\".join((COMPANY, "Passthrough", VERSION))   # where the passthrough's child is
        self.sentinel, _ = nsis.build(self.work, "nsis-sentinel",
                                      nsis.script(sentinel, "Sentinel", passthrough_folder, MAIN))

    def like_for_like_image(self):
        """Ours from the same archive with the icon the NSIS launchers carry
        (NSIS's own, 2.7 KiB of resources against the corpus icon's 126 KiB),
        so that the image sizes compare the launchers and their payloads."""
        icon = self.work / "nsis-icon.ico"
        write_icon_of(self.exe[LZMA], icon)
        exe = self.work / "ours-nsis-icon.exe"
        subprocess.run([str(self.a.pack), "build", "--archive", str(self.archive[OURS]), "--icon", str(icon),
                        "-o", str(exe), *self.identity(OURS)], check=True, stdout=subprocess.DEVNULL)
        return exe.stat().st_size

    @staticmethod
    def folder_text(who):
        return "\\".join((COMPANY, PRODUCT[who], VERSION))

    def many_files(self):
        """The same bytes in 10,000 files (1,000 with --quick): a tree for
        NSIS, an archive in the benchmark's format for both launchers (only
        warm starts run on them, which never decode); NSIS images of it are
        kept while their script and the tree stay the same."""
        c = self.b.corpus
        n = 1000 if self.a.quick else 10000
        d = self.work / ("files-%d" % n)
        entries = scaling.cut_entries(c.entries, c.content, n)
        manifest = d / "manifest.tsv"
        tree = d / "tree"
        if not (manifest.exists() and manifest.read_text() == self.manifest_text(entries)):
            shutil.rmtree(d, ignore_errors=True)
            with open(c.content, "rb") as f:
                for e in entries:
                    p = tree / e.path
                    p.parent.mkdir(parents=True, exist_ok=True)
                    p.write_bytes(f.read(e.size))
            archive_file.write_archive(d / "archive", entries, self.b.stream)
            archive_file.write_manifest(manifest, entries)
        self.many = n
        self.many_exe = {}
        for who, pack in ((OURS, self.a.pack), (TODAY, self.a.today_pack)):
            exe = d / ("%s.exe" % who)
            subprocess.run([str(pack), "build", "--archive", str(d / "archive"), "-o", str(exe),
                            *self.identity(who + "-many")], check=True, stdout=subprocess.DEVNULL)
            self.many_exe[who] = exe
        # makensis takes minutes for so many files; these images are not
        # timed, so they are made side by side.
        todo = {}
        for name, compressor, _ in nsis.VARIANTS:
            out = d / (name + ".exe")
            text = nsis.script(out, PRODUCT[name + "-many"], self.folder_text(name + "-many"), MAIN, tree, compressor)
            done = d / (name + ".done")     # the script of the image made, once it is complete
            if not (out.exists() and done.exists() and done.read_text(encoding="utf-8") == text):
                done.unlink(missing_ok=True)
                out.unlink(missing_ok=True)
                todo[name] = text
            self.many_exe[name] = out
        nsis.build_all(d, todo)
        for name, text in todo.items():
            (d / (name + ".done")).write_text(text, encoding="utf-8")

    @staticmethod
    def manifest_text(entries):
        return "".join("%s\t%d\t%08x\n" % (e.path, e.size, e.crc) for e in entries)

    # ---- running ---------------------------------------------------------

    def product_dir(self, who):
        return self.local / COMPANY / PRODUCT[who]

    def folder_of(self, who, exe):
        """Starts `exe` once on an empty product folder and returns the folder
        it unpacked into (the one that holds the main executable)."""
        shutil.rmtree(self.product_dir(who), ignore_errors=True)
        timing.run_once(Command("populate " + who, ["wine", str(exe)]), self.b.env)
        found = sorted(p.parent for p in self.product_dir(who).rglob(MAIN))
        if not found:
            raise SystemExit("bench: %s did not unpack into %s" % (exe, self.product_dir(who)))
        return min(found, key=lambda p: len(p.parts))

    def command(self, who, exe, prepare=None, memory=False):
        argv = ["wine", str(exe)]
        if memory:
            argv = ["/usr/bin/time", "-f", "maxrss_kb=%M"] + argv
        return Command(who, argv, prepare=prepare)

    def remover(self, who):
        return lambda: shutil.rmtree(self.product_dir(who), ignore_errors=True)

    def rounds(self, step, commands, rounds, warmup=1):
        """Interleaved rounds with the sentinel in each; the rounds in which
        the sentinel paid for a desktop start are left out for every command."""
        if not self.keeper.alive():
            raise SystemExit("bench: the desktop keeper has ended")
        commands = commands + [Command("sentinel", ["wine", str(self.sentinel)])]
        r = self.b.rounds(commands, rounds, warmup=warmup)
        if not self.keeper.alive():
            raise SystemExit("bench: the desktop keeper ended during the rounds")
        s = wall(r["sentinel"])
        base = median(s)
        paid = [i for i, ms in enumerate(s) if ms > base + DESKTOP_PENALTY_MS]
        if len(paid) == len(s):
            raise SystemExit("bench: every NSIS sentinel paid a desktop start")
        self.left_out.append("%s %d of %d" % (step, len(paid), len(s)))
        return {k: [x for i, x in enumerate(v) if i not in paid] for k, v in r.items()}

    def snapshot(self, who):
        return self.b.snapshot(self.folder[who])

    def measure(self):
        c = self.b.corpus
        b = self.b
        self.left_out = []
        everyone = [OURS, TODAY] + PEERS
        self.keeper = Keeper(self.a.keeper, b.env, self.work / "keeper.log")
        try:
            self.folder = {w: self.folder_of(w, self.exe[w]) for w in everyone}
            for w in everyone:
                self.folder_of(w + "-many", self.many_exe[w])

            # warm
            before = {w: self.snapshot(w) for w in everyone}
            warm_cmds = [Command("passthrough", ["wine", str(b.bin / "passthrough.exe")])] + [
                self.command(w, self.exe[w]) for w in everyone]
            rw = self.rounds("warm", warm_cmds, self.a.peer_rounds, warmup=2)
            changed = [LABEL[w] for w in everyone if self.snapshot(w) != before[w]]
            if changed:
                raise SystemExit("bench: warm starts changed the folder of %s" % ", ".join(changed))
            b.samples("peer_warm", rw)

            # one file missing: which files besides the missing one a repair changes
            missing_name = c.entries[len(c.entries) // 2].path
            touched = {}
            for w in everyone:
                snap = self.snapshot(w)
                gone = self.folder[w] / missing_name
                gone.unlink()
                timing.run_once(self.command(w, self.exe[w]), b.env)
                after = self.snapshot(w)
                touched[w] = sum(1 for p, v in snap.items() if p != str(gone) and after.get(p) != v)
                if not gone.exists():
                    raise SystemExit("bench: %s did not put %s back" % (LABEL[w], missing_name))

            def remove(w, name):
                return lambda: (self.folder[w] / name).unlink(missing_ok=True)

            rm = self.rounds("missing", [self.command(w, self.exe[w], prepare=remove(w, missing_name))
                                         for w in everyone], self.a.peer_cold_rounds)
            b.samples("peer_missing", rm)
            # Ours decodes the stream up to the missing file, so its place in
            # our table sets the cost; the last one is the dearest. NSIS (not
            # solid) unpacks the one file wherever it is.
            last_name = archive_file.last_entry_name(self.archive[OURS])
            last_who = [OURS] + NOT_SOLID
            rl = self.rounds("missing last", [self.command(w, self.exe[w], prepare=remove(w, last_name))
                                              for w in last_who], self.a.peer_cold_rounds)
            b.samples("peer_missing_last", rl)

            # cold, with the new floor's parts in the same rounds
            stream = self.work / "ours-stream.zst"
            stream.write_bytes(archive_file.stream_of_archive(self.archive[OURS])[1])
            floor_dir = self.local / COMPANY / "FloorStaging" / VERSION
            cold_cmds = [self.command(w, self.exe[w], prepare=self.remover(w)) for w in everyone] + [
                Command("passthrough", ["wine", str(b.bin / "passthrough.exe")]),
                Command("floor_decode", ["wine", str(b.bin / "floor_decode.exe"), "--crc", b.wp(stream),
                                         str(c.total)]),
                Command("floor_staging", ["wine", str(b.bin / "floor_write.exe"), "--staging", b.wp(floor_dir),
                                          b.wp(c.manifest), b.wp(c.content)],
                        prepare=lambda: shutil.rmtree(floor_dir.parent, ignore_errors=True))]
            rc = self.rounds("cold", cold_cmds, self.a.peer_cold_rounds)
            b.samples("peer_cold", rc)

            # many files, warm
            rmany = self.rounds("many", [self.command(w, self.many_exe[w]) for w in everyone], self.a.peer_many_rounds)
            b.samples("peer_many", rmany)

            # peak resident, warm and cold
            for w in everyone:
                self.folder_of(w, self.exe[w])
            mem_cmds = [Command("warm " + w, self.command(w, self.exe[w], memory=True).argv) for w in everyone] + [
                Command("cold " + w, self.command(w, self.exe[w], memory=True).argv, prepare=self.remover(w))
                for w in everyone]
            rmem = self.rounds("memory", mem_cmds, self.a.memory_rounds)
        finally:
            self.keeper.stop()
        self.report(rw, rm, rc, rmany, rmem, touched, missing_name, rl, last_who, last_name)

    # ---- rows --------------------------------------------------------------

    def report(self, rw, rm, rc, rmany, rmem, touched, missing_name, rl, last_who, last_name):
        b = self.b
        everyone = [OURS, TODAY] + PEERS
        med = lambda r: {w: median(wall(r[w])) for w in everyone}  # noqa: E731
        warm, missing, cold, many = med(rw), med(rm), med(rc), med(rmany)
        peak = {k: median(value(rmem[k], "maxrss_kb")) / 1024 for k in rmem if k != "sentinel"}
        size = {w: self.exe[w].stat().st_size for w in everyone}
        f = FIGURE

        b.row(f, "values in this order", " / ".join(LABEL[w] for w in everyone),
              "today's: the launcher and packer of %s" % self.a.today_rev)

        def line(what, fig, unit, fmt="%.1f"):
            vals = " / ".join(fmt % fig[w] for w in everyone)
            ratios = "ours/today's %.2f; ours/NSIS %s" % (
                fig[OURS] / fig[TODAY], " / ".join("%.2f" % (fig[OURS] / fig[w]) for w in PEERS))
            b.row(f, what, vals + " " + unit, ratios)

        line("warm start", warm, "ms")
        line("cold start", cold, "ms")
        line("one file missing (%s)" % missing_name.replace("/", "\\"), missing, "ms")
        last = {w: median(wall(rl[w])) for w in last_who}
        b.row(f, "last file of our table missing (%s)" % last_name.replace("/", "\\"),
              " / ".join("%.1f" % last[w] for w in last_who) + " ms",
              "ours / %s; ours/NSIS %s" % (" / ".join(LABEL[w] for w in last_who[1:]),
                                           " / ".join("%.2f" % (last[OURS] / last[w]) for w in last_who[1:])))
        line("%d-file warm start" % self.many, many, "ms")
        line("peak resident, warm", {w: peak["warm " + w] for w in everyone}, "MiB")
        line("peak resident, cold", {w: peak["cold " + w] for w in everyone}, "MiB")
        line("image", size, "bytes", "%d")
        line("pack time (all cores)", self.pack_s, "s", "%.2f")
        pt, sentinel = median(wall(rw["passthrough"])), median(wall(rw["sentinel"]))
        b.row(f, "NSIS sentinel (no files, starts the child) / passthrough", "%.1f / %.1f ms" % (sentinel, pt),
              "rounds left out for a desktop start: " + ", ".join(self.left_out))
        b.row(f, "files changed besides the missing one", " / ".join("%d" % touched[w] for w in everyone),
              "size, time or inode; of %d" % (len(b.corpus.entries) - 1))

        # the goals
        g = GOALS
        fastest_not_solid = min(NOT_SOLID, key=lambda w: missing[w])
        decode = median([(s.values["decode_us"] - s.values["crc_us"]) / 1000 for s in rc["floor_decode"]])
        staged = median(value(rc["floor_staging"], "total_us", 1e-3))
        parts = {k: median(value(rc["floor_staging"], k + "_us", 1e-3)) for k in ("mkdir", "create", "write",
                                                                                   "stamp", "close", "move")}
        cpt = median(wall(rc["passthrough"]))
        floor = cpt + decode + staged
        b.row(g, "cold floor: passthrough + decode + write into a fresh folder + one folder move", "%.1f ms" % floor,
              "%.1f + %.1f + %.1f (%s)" % (cpt, decode, staged, ", ".join("%s %.1f" % kv for kv in parts.items())))
        self.goal("cold start / NSIS zlib", cold[OURS], cold[ZLIB], 0.6)
        self.goal("cold start / today's launcher", cold[OURS], cold[TODAY], 0.65)
        self.goal("cold start / cold floor", cold[OURS], floor, 1.15)
        self.goal("one file missing / %s (not solid, the faster)" % LABEL[fastest_not_solid], missing[OURS],
                  missing[fastest_not_solid], 0.5)
        fastest_last = min(last_who[1:], key=lambda w: last[w])
        self.goal("last file of our table missing / %s" % LABEL[fastest_last], last[OURS], last[fastest_last], 0.5)
        b.row(g, "files changed besides the missing one", "%d" % touched[OURS], "", "none", touched[OURS] == 0)
        smallest = min(PEERS, key=lambda w: peak["cold " + w])
        self.goal("peak resident, cold / %s (the smallest)" % LABEL[smallest], peak["cold " + OURS],
                  peak["cold " + smallest], 1.0, "MiB")
        self.goal("warm start / today's launcher", warm[OURS], warm[TODAY], 1.03)
        streams = {w: len(archive_file.stream_of_archive(self.archive[w])[1]) for w in (OURS, TODAY)}
        b.row(g, "payload stream at level %d: ours / today's" % self.a.today_level,
              "%d / %d bytes" % (streams[OURS], streams[TODAY]), "%.4f" % (streams[OURS] / streams[TODAY]),
              "<= today's", streams[OURS] <= streams[TODAY])
        b.row(g, "image / NSIS LZMA", "%.3f" % (size[OURS] / size[LZMA]),
              "%d against %d bytes; / NSIS LZMA solid %.3f (%d bytes)" % (size[OURS], size[LZMA],
                                                                        size[OURS] / size[SOLID], size[SOLID]),
              "<= 1", size[OURS] <= size[LZMA])
        same_icon = self.like_for_like_image()
        b.row(g, "image with NSIS's icon / NSIS LZMA", "%.3f" % (same_icon / size[LZMA]),
              "%d against %d bytes; / NSIS LZMA solid %.3f" % (same_icon, size[LZMA], same_icon / size[SOLID]),
              "<= 1", same_icon <= size[LZMA])
        beyond = (self.pack_s[OURS] - self.archive_s[OURS]) * 1000
        b.row(g, "image writing beyond compression", "%.0f ms" % (self.image_write_s * 1000),
              "build --archive of a prepared archive without its checks; with them %.0f ms; build --app-dir %.2f s "
              "- archive alone %.2f s = %.0f ms" % (self.from_archive_s * 1000, self.pack_s[OURS],
                                                    self.archive_s[OURS], beyond),
              "well under 50 ms", self.image_write_s < 0.05)
        self.data = dict(warm=warm, cold=cold, missing=missing, missing_last=last, image_nsis_icon=same_icon,
                         many=many, many_files=self.many, peak_mib=peak,
                         image=size, pack_s=self.pack_s, archive_s=self.archive_s, from_archive_s=self.from_archive_s,
                         image_write_s=self.image_write_s,
                         streams=streams, floor=dict(passthrough=cpt, decode=decode, write=staged, parts=parts,
                                                     total=floor),
                         sentinel=sentinel, passthrough=pt, left_out=self.left_out, touched=touched)
        b.data["peer"] = self.data
        b.plot["sizes"] += [("image / NSIS LZMA", size[OURS] / size[LZMA])]

    def goal(self, what, ours, other, limit, unit="ms"):
        ratio = ours / other
        self.b.row(GOALS, what, "%.3f" % ratio, "%.1f against %.1f %s" % (ours, other, unit), "<= %g" % limit,
                   ratio <= limit)


def run(bench):
    p = Peer(bench)
    log("peer: packing the corpus with ours, today's packer and makensis")
    p.pack_ours_and_today()
    p.pack_peers()
    log("peer: the %s-file builds" % ("1000" if bench.a.quick else "10000"))
    p.many_files()
    p.measure()


def log(msg):
    print("bench: " + msg, file=sys.stderr, flush=True)


def write_icon_of(exe, ico):
    """The first icon group of a Windows image as an .ico file."""
    res = pe.resources(pe.parse(pathlib.Path(exe).read_bytes()))
    group = next(data for (rtype, _, _), data in sorted(res.items(), key=str) if rtype == 14)   # RT_GROUP_ICON
    count = struct.unpack_from("<H", group, 4)[0]
    images = {name: data for (rtype, name, _), data in res.items() if rtype == 3}             # RT_ICON
    head, body = bytearray(group[:6]), bytearray()
    at = 6 + 16 * count
    for i in range(count):
        entry = group[6 + 14 * i:6 + 14 * i + 14]
        data = images[struct.unpack_from("<H", entry, 12)[0]]
        head += entry[:8] + struct.pack("<II", len(data), at + len(body))
        body += data
    pathlib.Path(ico).write_bytes(bytes(head + body))
