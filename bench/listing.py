"""The cache check by folder listing beside today's launcher (one attribute
query per file) in one interleaved run: warm starts on the corpus and on
trees of 1,000 and 10,000 files (100 to a folder, the same bytes), against
the passthrough and the per-file floor (passthrough + one query per file),
the cost of each further file, and what a listing costs under Wine per
entry (bench/floor_listing.cpp)."""

import pathlib
import subprocess

import archive_file
import scaling
from timing import median, value, wall

FIGURE = "10 listing"
# The launcher's own threshold (payload/cache_check.h), for the table.
LISTING_MIN_FILES = 16
# The launcher's cost over the passthrough against today's, at most.
GOALS = {971: 0.7, 10000: 0.5}


def build(pack, archive, exe, product, company, version):
    subprocess.run([str(pack), "build", "--archive", str(archive), "-o", str(exe), "--company", company,
                    "--product", product, "--version", version], check=True, stdout=subprocess.DEVNULL)
    return exe


def trees(b):
    """(files, archive, manifest) for the corpus and the cut trees."""
    c = b.corpus
    out = [(len(c.entries), b.archive, c.manifest)]
    for n in ([100, 1000] if b.a.quick else [1000, 10000]):
        d = b.out / ("listing-%d" % n)
        d.mkdir(exist_ok=True)
        entries = scaling.cut_entries(c.entries, c.content, n)
        archive_file.write_manifest(d / "manifest.tsv", entries)
        archive_file.write_archive(d / "archive", entries, b.stream)
        out.append((n, d / "archive", d / "manifest.tsv"))
    return out


def run(b, company, version):
    a = b.a
    today_pack = pathlib.Path(a.today) / "out" / "bin" / "orvane-pack"
    setups = []
    for n, archive, manifest in trees(b):
        exes = {}
        for who, pack in (("ours", a.pack), ("today", today_pack)):
            product = "Listing%s%d" % (who.capitalize(), n)
            exe = build(pack, archive, archive.parent / ("listing-%s-%d.exe" % (who, n)), product, company, version)
            cache = b.cache_for(product)
            b.populate(exe, cache)
            exes[who] = (exe, cache)
        setups.append((n, exes, manifest))
    cmds = [b.wine_cmd("passthrough", b.bin / "passthrough.exe")]
    for n, exes, manifest in setups:
        cache = b.wp(exes["ours"][1])
        cmds += [b.wine_cmd("ours%d" % n, exes["ours"][0]), b.wine_cmd("today%d" % n, exes["today"][0]),
                 b.wine_cmd("attrs%d" % n, b.bin / "floor_attrs.exe", cache, b.wp(manifest)),
                 b.wine_cmd("listing%d" % n, b.bin / "floor_listing.exe", cache, b.wp(manifest))]
    before = {n: b.snapshot(exes["ours"][1]) for n, exes, _ in setups}
    r = b.rounds(cmds, a.scale_rounds)
    for n, exes, _ in setups:
        if b.snapshot(exes["ours"][1]) != before[n]:
            raise SystemExit("bench: a warm start of %d files changed its cache" % n)
    b.samples("listing", r)
    pt = median(wall(r["passthrough"]))
    points = []
    for n, _, _ in setups:
        ours, today = median(wall(r["ours%d" % n])), median(wall(r["today%d" % n]))
        attrs = median(value(r["attrs%d" % n], "first_us", 1e-3))
        listed = r["listing%d" % n]
        entries = median(value(listed, "entries"))
        folders = median(value(listed, "folders"))
        per_entry = {k: median(value(listed, k + "_us")) / entries for k in ("find", "full", "idboth")}
        ratio = (ours - pt) / (today - pt)
        goal = GOALS.get(n)
        b.row(FIGURE, "%d files: warm, ours / today's / per-file floor" % n,
              "%.1f / %.1f / %.1f ms" % (ours, today, pt + attrs),
              "over the passthrough (%.1f ms): ours %.1f ms, today's %.1f ms, ratio %.2f" % (
                  pt, ours - pt, today - pt, ratio),
              "<= %.1f x today's" % goal if goal else "", ratio <= goal if goal else None)
        b.row(FIGURE, "%d files: one listing per folder under Wine (%d folders, %d entries)" % (n, folders, entries),
              "%.2f us per entry" % per_entry["find"],
              "FindFirstFileExW %.2f, FileFullDirectoryInfo %.2f, FileIdBothDirectoryInfo %.2f; "
              "one attribute query %.2f us" % (per_entry["find"], per_entry["full"], per_entry["idboth"],
                                               attrs * 1000 / n))
        mixed = {k: median(value(listed, "mixed%d_us" % k, 1e-3)) for k in (2, 16, 64)}
        b.row(FIGURE, "%d files: folders of at least K files listed, the others queried" % n,
              "%.2f / %.2f / %.2f ms" % (mixed[2], mixed[16], mixed[64]),
              "K = 2 / 16 / 64; every file queried %.2f ms; the launcher lists from K = %d" % (attrs, LISTING_MIN_FILES))
        points.append(dict(files=n, ours=ours, today=today, attrs=attrs, passthrough=pt, listing=per_entry,
                           folders=folders, entries=entries, mixed=mixed))
    lo, hi = points[-2], points[-1]
    span = hi["files"] - lo["files"]
    slope = {who: (hi[who] - lo[who]) * 1000 / span for who in ("ours", "today")}
    b.row(FIGURE, "warm cost of each further file, %d to %d files" % (lo["files"], hi["files"]),
          "%.2f us" % slope["ours"], "today's %.2f us; one attribute query %.2f us" % (
              slope["today"], hi["attrs"] * 1000 / hi["files"]))
    b.data["listing"] = dict(points=points, slope=slope)
