"""Damaged payload archives, end to end: a valid archive is cut, bit-flipped
and given impossible sizes, flags and names; each damaged copy is built into
a real launcher and run under Wine; and launchers whose configuration block
names an archive outside the image. A run must end with one of the
launcher's own failure lines (exit 2), a silent capacity stop (exit 3) or a
child started from right files; never a crash, a hang, a write outside the
target directory, or a file under its final name with wrong bytes. A run
that fails while it unpacks leaves no staging folder and no temporary file,
and a failed first start no cache folder either."""

import ntpath
import os
import pathlib
import random
import shutil
import struct
import sys
import unittest
from dataclasses import dataclass, field

from harness import archives, corpus, failures, packer, pe, trees, wine
from harness import reliability as rel

FAULT_CASES = rel.WORK / "damaged-kept"
# The handmade and small archives unpack in well under a second.
DAMAGED_LIMIT_MS = 20_000
LAUNCHER_ENDS = set(failures.PLAIN_LINES) | set(failures.STDERR_LINES) | {"capacity stop", "expand spec"}
# The ends of a run that failed before its child: all but the child's start.
UNPACK_ENDS = LAUNCHER_ENDS - {"launch child"}
MAGIC = b"\x7fORVANE-CONFIG1\0"


@dataclass
class Case:
    name: str
    archive: bytes
    original: list              # [(name, bytes)] of the undamaged archive
    warm: bool = False          # run over a target directory the undamaged build made right
    escapes: list = field(default_factory=list)   # names that would land outside the target
    existing: bool = False      # run over an empty target directory: files written one by one
    block: object = None        # changes the built image's configuration block: image bytes -> bytes
    expect: str = None          # the one outcome allowed


def handmade_base():
    """A small archive of every kind of entry: the probe first, an
    incompressible file (raw blocks, where a flipped bit decodes without
    complaint), text, an empty file, a deep name and a short last file."""
    rnd = random.Random(8)
    entries = [
        ("probe.exe", corpus.stripped_probe().read_bytes()),
        ("lib\\noise.bin", bytes(rnd.getrandbits(8) for _ in range(48_000))),
        ("assets\\readme.txt", b"".join(b"line %d of the readme\r\n" % i for i in range(300))),
        ("empty.dat", b""),
        ("tcl\\tk8.6\\msgs\\de.msg", "Datei \u00f6ffnen\n".encode() * 40),
        ("last.txt", b"the last entry\n"),
    ]
    return archives.make_archive([{"name": n, "data": d} for n, d in entries]), entries


def corpus_base():
    path, contents = corpus.packed_corpus(small=True)
    archive = path.read_bytes()
    return archive, [(e.name, contents[e.name]) for e in archives.read_table(archive)]


layout, flip, put = archives.layout, archives.flip, archives.put


def entry_offsets(archive):
    """Offsets of the entries of a clean table."""
    return [e.offset for e in archives.read_table(archive)]


def spread(lo, hi, n):
    """n positions spread evenly over [lo, hi)."""
    if hi <= lo:
        return []
    return sorted({lo + (hi - lo) * k // n for k in range(n)})


def truncations(a):
    ts, ss, s0, s1 = layout(a)
    cuts = [0, 1, 7, 8, 15, 16, 17, 16 + ts // 2, s0 - 1, s0, s0 + 1,
            s0 + ss // 4, s0 + ss // 2, s0 + 3 * ss // 4, s1 - 1, s1, s1 + 1, len(a) - 1]
    return [(f"cut at {c}", a[:c]) for c in sorted(set(c for c in cuts if 0 <= c < len(a)))]


def cut_streams(a, n):
    """The stream cut short, with its size field telling the new length."""
    ts, ss, s0, s1 = layout(a)
    out = []
    for k in spread(0, ss, n):
        out.append((f"stream cut to {k} bytes", put(a[:s0 + k], 8, "<Q", k)))
    return out


def cut_tables(a):
    """The table cut at entry boundaries and inside entries, its size field
    telling the new length, the stream right after it."""
    ts, ss, s0, s1 = layout(a)
    offsets = entry_offsets(a)
    cuts = set()
    for o in offsets[1:]:
        cuts.update({o - 16, o - 1, o + 8})
    for o in offsets:
        cuts.update({o + 15, o + 17})
    out = []
    for c in sorted(x for x in cuts if 16 <= x < s0):
        t = c - 16
        out.append((f"table cut to {t} bytes", struct.pack("<QQ", t, ss) + a[16:16 + t] + a[s0:]))
    return out


def size_fields(a):
    ts, ss, s0, s1 = layout(a)
    T = len(a)
    top = 2 ** 64 - 1
    out = []
    for v in sorted({0, 1, ts - 1, ts + 1, T - 16, T - 15, 0x10000000, 0x10000001, 2 ** 63, top}):
        out.append((f"table size {v}", put(a, 0, "<Q", v)))
    for v in sorted({0, 1, ss - 1, ss + 1, T - 16 - ts, T - 15 - ts, 2 ** 63, top}):
        out.append((f"stream size {v}", put(a, 8, "<Q", v)))
    out.append(("both sizes 2^64-1", put(put(a, 0, "<Q", top), 8, "<Q", top)))
    return out


def table_flips(a, every=1):
    ts, ss, s0, s1 = layout(a)
    return [(f"table bit {p % 8} at {p}", flip(a, p, p % 8)) for p in range(16, s0, every)]


def stream_flips(a, n):
    ts, ss, s0, s1 = layout(a)
    rnd = random.Random(ss)
    positions = sorted(set(range(s0, min(s0 + 8, s1))) | set(spread(s0 + 8, s1, n)))
    return [(f"stream bit {b} at {p}", flip(a, p, b)) for p in positions for b in [rnd.randrange(8)]]


def entry_fields(a):
    """Flags, checksums and sizes of the first, a middle and the last entry."""
    offsets = entry_offsets(a)
    picks = sorted({0, len(offsets) // 2, len(offsets) - 1})
    total = sum(e.size for e in archives.read_table(a))
    out = []
    for k in picks:
        o = offsets[k]
        flags, checksum, size = struct.unpack_from("<IIQ", a, o)
        for f in [0, 1, 2, 3, 4, 5, 8, 0x10, 0x80000000, 0xFFFFFFFF]:
            if f != flags:
                out.append((f"entry {k} flags {f:#x}", put(a, o, "<I", f)))
        for c in sorted({0, checksum ^ 1}):
            out.append((f"entry {k} checksum {c:#x}", put(a, o + 4, "<I", c)))
        for s in sorted({0, max(size - 1, 0), size + 1, total, size + 2 ** 32, 2 ** 63, 2 ** 64 - 1} - {size}):
            out.append((f"entry {k} size {s}", put(a, o + 8, "<Q", s)))
    return out


def name_cases(entries):
    """Names a damaged or hostile table may hold, in place of the second
    entry's name; the last six point outside the target directory."""
    tag = "escape-%d" % os.getpid()
    names = [
        ("empty name", ""),
        ("name of 4,095 units", "n" * 4095),
        ("name of 4,096 units", "n" * 4096),
        ("name of 3,000 units", "\\".join(["d" * 200] * 14) + "\\" + "f" * 186),
        ("name with a colon", "lib\\noise.bin:stream"),
        ("name with a wildcard", "lib\\no*se.bin"),
        ("name with a lone surrogate", "lib\\\uFFFF.bin"),
        ("name with forward slashes", "lib/sub/noise.bin"),
        ("name with a leading backslash", "\\lib\\noise.bin"),
        ("name of a device", "lib\\NUL"),
        ("name up one level", "..\\" + tag + "-1.bin"),
        ("name up three levels", "..\\..\\..\\" + tag + "-2.bin"),
        ("name up through a folder", "lib\\..\\..\\" + tag + "-3.bin"),
        ("name up with forward slashes", "../" + tag + "-4.bin"),
        ("name with a drive", "C:\\" + tag + "-5.bin"),
        ("name of a device path", "\\\\?\\C:\\" + tag + "-6.bin"),
    ]
    out = []
    for label, name in names:
        es = [{"name": n, "data": d} for n, d in entries]
        es[1]["name"] = name
        escapes = [name] if tag in name else []
        archive = archives.make_archive(es)
        if "\uFFFF" in name:
            # The harness encodes names strictly; the unpaired unit goes in after.
            marked = name.encode("utf-16-le")
            archive = archive.replace(marked, marked.replace(b"\xff\xff", b"\x00\xd8"), 1)
        out.append((label, archive, escapes))
    # Names near the path bound: the target path fits, the temporary name
    # beside it (".tmp" and the process id) may not.
    target = wine.win_path(wine.cache_dir_for(rel.COMPANY, packer.unique_product(), rel.VERSION))
    room = 4095 - len(target) - 1
    for short_by in (0, 3, 20):
        es = [{"name": n, "data": d} for n, d in entries]
        n = room - short_by
        k = (n - 1) // 200
        es[1]["name"] = "".join(["b" * 199 + "\\"] * k) + "c" * (n - 200 * k)
        assert len(es[1]["name"]) == n
        out.append((f"name {short_by} units short of the path bound", archives.make_archive(es), []))
    es = [{"name": n, "data": d} for n, d in entries]
    es[1].update(flags=2, extra="second string")
    out.append(("a second string after the name", archives.make_archive(es), []))
    es[1].update(flags=3, extra="x" * 4095)
    out.append(("a second string of 4,095 units", archives.make_archive(es), []))
    return out


def stream_forms(entries):
    """Whole streams of other shapes than the packer writes."""
    content = b"".join(d for _, d in entries)
    es = [{"name": n, "data": d} for n, d in entries]

    def with_stream(s):
        return archives.make_archive(es, stream=s)

    one = archives.zstd(content, "-3", "--no-check")
    half = len(content) // 2
    checked = bytearray(archives.zstd(content, "-3", "--check"))
    bad_check = bytearray(checked)
    bad_check[-1] ^= 0x40
    skippable = struct.pack("<II", 0x184D2A50, 8) + b"skipskip"
    wide = archives.zstd(content, "-3", "--no-check", "--zstd=wlog=28", "--no-content-size", "--long=28")
    return [
        ("stream not compressed", with_stream(content)),
        ("stream short by 10 bytes", with_stream(archives.zstd(content[:-10], "-3", "--no-check"))),
        ("stream with surplus bytes", with_stream(archives.zstd(content + b"surplus" * 99, "-3", "--no-check"))),
        ("stream of two frames", with_stream(archives.zstd(content[:half], "--no-check") + archives.zstd(content[half:], "--no-check"))),
        ("stream after a skippable frame", with_stream(skippable + one)),
        ("stream with its content checksum", with_stream(bytes(checked))),
        ("stream with a wrong content checksum", with_stream(bytes(bad_check))),
        ("stream of a 256 MiB window", with_stream(wide)),
        ("stream frame repeated", with_stream(one + one)),
        ("stream empty", with_stream(b"")),
        ("stream of zeros", with_stream(bytes(len(one)))),
    ]


def empty_table(entries):
    """A header and a stream, no table entry."""
    content = b"".join(d for _, d in entries)
    return [("an empty table", archives.raw_archive(b"", archives.zstd_compress(content)))]


def block_changes():
    """Where a changed configuration block says the archive lies, against
    the image: (label, (payload RVA, payload size, the archive section's
    address and size, SizeOfImage, the first section's address and size) ->
    (new RVA, new size))."""
    top = 2 ** 64 - 1
    return [
        ("payload RVA 0", lambda rva, size, va, vs, image, t0, ts: (0, size)),
        ("payload RVA in the headers", lambda rva, size, va, vs, image, t0, ts: (0x40, size)),
        ("payload RVA beyond SizeOfImage", lambda rva, size, va, vs, image, t0, ts: (image + 0x1000, size)),
        ("payload size past SizeOfImage", lambda rva, size, va, vs, image, t0, ts: (rva, image)),
        ("payload range one byte past its section's end", lambda rva, size, va, vs, image, t0, ts: (rva, vs + 1)),
        ("payload range moved across its section's end", lambda rva, size, va, vs, image, t0, ts: (rva + 0x800, size)),
        ("payload size wrapping around", lambda rva, size, va, vs, image, t0, ts: (rva, top - rva + 17)),
        ("payload RVA wrapping around", lambda rva, size, va, vs, image, t0, ts: (top - 15, 32)),
        ("payload RVA and size at their largest", lambda rva, size, va, vs, image, t0, ts: (top, top)),
        ("payload range over the first section", lambda rva, size, va, vs, image, t0, ts: (t0, ts)),
    ]


def changed_block(change):
    def patch(data):
        img = pe.parse(data)
        at = data.index(MAGIC)
        rva, size = struct.unpack_from("<QQ", data, at + 24)
        section = img.section_of_rva(rva)
        image = struct.unpack_from("<I", data, struct.unpack_from("<I", data, 0x3C)[0] + 24 + 56)[0]
        first = img.sections[0]
        new = change(rva, size, section.virtual_address, section.virtual_size, image, first.virtual_address,
                     first.virtual_size)
        return data[:at + 24] + struct.pack("<QQ", *new) + data[at + 40:]
    return patch


def generate(quick=False):
    """The damaged archives; quick keeps about one case in eight."""
    hand, hand_entries = handmade_base()
    small, small_entries = corpus_base()
    cases = []

    def add(group, items, base_entries, warm=False, existing=False):
        for item in items:
            label, data = item[0], item[1]
            escapes = item[2] if len(item) > 2 else []
            cases.append(Case(f"{group}: {label}", data, base_entries, warm, escapes, existing))

    for base, entries, tag in ((hand, hand_entries, "handmade"), (small, small_entries, "corpus")):
        add(f"{tag} truncation", truncations(base), entries)
        add(f"{tag} cut stream", cut_streams(base, 24 if tag == "handmade" else 12), entries)
        add(f"{tag} cut table", cut_tables(base)[:: 1 if tag == "handmade" else 4], entries)
        add(f"{tag} size field", size_fields(base), entries)
        add(f"{tag} table flip", table_flips(base, 1 if tag == "handmade" else 73), entries)
        add(f"{tag} stream flip", stream_flips(base, 80 if tag == "handmade" else 40), entries)
        add(f"{tag} entry field", entry_fields(base), entries)
    # A cold start of a new version writes into a staging folder; into a
    # target directory that exists (empty here) the files go one by one.
    for group, items in (("cut stream", cut_streams(hand, 12)), ("table flip", table_flips(hand, 3)),
                         ("stream flip", stream_flips(hand, 40)), ("entry field", entry_fields(hand)),
                         ("size field", size_fields(hand))):
        add(f"into an existing folder, {group}", items, hand_entries, existing=True)
    add("handmade name", name_cases(hand_entries), hand_entries)
    add("handmade stream form", stream_forms(hand_entries), hand_entries)
    # Over a target directory that the undamaged build already made right:
    # nothing right may be replaced by wrong bytes.
    add("over right files, entry field", entry_fields(hand), hand_entries, warm=True)
    add("over right files, stream flip", stream_flips(hand, 40), hand_entries, warm=True)
    add("over right files, table flip", table_flips(hand, 7), hand_entries, warm=True)
    add("over right files, cut stream", cut_streams(hand, 8), hand_entries, warm=True)
    if quick:
        cases = cases[::8]
    # Every run, quick or full: an empty table, and the block's changes.
    add("handmade table", empty_table(hand_entries), hand_entries)
    for label, change in block_changes():
        cases.append(Case(f"changed block: {label}", hand, hand_entries, block=changed_block(change),
                          expect="header"))
    return cases


def windows_form(name):
    """A name as the file system resolves it below the target: forward
    slashes are separators too, and a leading separator joins as one."""
    return name.replace("/", "\\").lstrip("\\")


def expected_contents(case):
    """{name: bytes or None}: what a file under each final name may hold. An
    entry keeps its original bytes only if its size is still its own."""
    original = case.original
    expected = {}
    if case.warm:
        expected.update({n: d for n, d in original})
    for i, e in enumerate(archives.read_table(case.archive)):
        size, name = e.size, e.name
        name = windows_form(name)
        data = original[i][1] if i < len(original) and size == len(original[i][1]) else None
        if name.lower() not in {k.lower() for k in expected}:
            expected[name] = data
        elif not case.warm and expected.get(name) != data:
            expected[name] = None
    return expected


class Builds:
    """A launcher of the undamaged archive per product, for the warm cases."""

    def __init__(self, work):
        self.work = work

    def good(self, case, product):
        exe = self.work / (product + "-good.exe")
        archive = archives.make_archive([{"name": n, "data": d} for n, d in case.original])
        return packer.build_launcher(exe, archive=archive, company=rel.COMPANY, product=product,
                                  version=rel.VERSION)


def run_case(case, work, builds):
    product = packer.unique_product()
    target = wine.cache_dir_for(rel.COMPANY, product, rel.VERSION)
    parent = target.parent
    if case.warm:
        good = builds.good(case, product)
        first = rel.run_limited(good, env=rel.PROBE_ENV)
        if rel.outcome(first) != "started":
            return case, "setup failed", [("setup", rel.outcome(first))], product
    if case.existing:
        target.mkdir(parents=True)
    guards = trees.plant_guards(parent, target)
    exe = packer.build_launcher(work / (product + ".exe"), archive=case.archive, company=rel.COMPANY,
                             product=product, version=rel.VERSION)
    if case.block:
        exe.write_bytes(case.block(exe.read_bytes()))
    r = rel.run_limited(exe, env=rel.PROBE_ENV, limit_ms=DAMAGED_LIMIT_MS)
    result = rel.outcome(r)
    if result == "started" and not r.stdout.startswith(b"{"):
        result = "no report"
    expected = expected_contents(case)
    faults, temporaries = trees.check_tree(target, expected, complete=False)
    if case.expect and result != case.expect:
        faults.append(("unexpected outcome", f"{result}, not {case.expect}"))
    if result in UNPACK_ENDS:
        faults += [("temporary left", t) for t in temporaries]
        if not case.warm and not case.existing and target.exists():
            faults.append(("cache folder left", "after a failed first start"))
    walked = [windows_form(e.name) for e in archives.read_table(case.archive)]
    if walked and result not in LAUNCHER_ENDS:
        # A child that crashed or ended with another code after a wrong main
        # executable was put in place: the fault is the wrong file.
        main = walked[0].lower()
        if any(kind == "wrong content" and name.lower() == main for kind, name in faults):
            result = "started from wrong files"
    if result == "started":
        present = {k.lower() for k in trees.tree_files(target)}
        escapes = {windows_form(n) for n in case.escapes}
        faults += [("lost", n + " missing after a start") for n in walked
                   if n.lower() not in present and n not in escapes]
    # A staging folder is judged apart from the writes outside: whatever the
    # outcome, none may be left.
    staging = set(trees.staging_folders(target))
    faults += [("staging folder left", name) for name in sorted(staging)]
    after = {k: v for k, v in trees.state_of(parent, skip=target).items()
             if pathlib.PurePath(k).parts[0] not in staging}
    outside = trees.compare_states(guards, after)
    faults += [("outside write", changed) for changed in outside]
    target_win = wine.win_path(target)
    for name in case.escapes:
        w = ntpath.normpath(target_win + "\\" + name.replace("/", "\\"))
        if w.lower().startswith(target_win.lower() + "\\"):
            continue
        try:
            p = wine.unix_path(w)
        except ValueError:
            continue
        if p.exists():
            if not outside:
                faults.append(("outside write", w))
            p.unlink()
    if faults or result in rel.FAULTS:
        keep = FAULT_CASES / product
        keep.mkdir(parents=True, exist_ok=True)
        (keep / "case.txt").write_text(case.name + "\n" + result + "\n" +
                                       "\n".join(f"{k}: {d}" for k, d in faults) + "\n" +
                                       r.stdout[:2000].decode(errors="replace") + r.stderr.decode(errors="replace"))
        (keep / "damaged.archive").write_bytes(case.archive)
    for p in work.glob(product + "*"):
        p.unlink()
    shutil.rmtree(parent, ignore_errors=True)
    return case, result, faults, product


def run(quick=False, workers=8, log=None):
    cases = generate(quick)
    work = rel.WORK / "damaged"
    shutil.rmtree(work, ignore_errors=True)
    shutil.rmtree(FAULT_CASES, ignore_errors=True)
    work.mkdir(parents=True)
    builds = Builds(work)
    tally = rel.Tally("damaged archives")
    by_group = {}
    for case, result, faults, product in rel.parallel(lambda c: run_case(c, work, builds), cases, workers):
        tally.add(case.name, result, faults)
        group = case.name.split(":")[0]
        by_group.setdefault(group, {}).setdefault(result, 0)
        by_group[group][result] += 1
        if log:
            print(f"  {case.name}: {result}" + "".join(f"; {k}: {d}" for k, d in faults), file=log)
    tally.groups = by_group
    return tally


class DamagedArchives(unittest.TestCase):

    def test_damaged_archives_end_with_a_failure_line_or_a_right_start(self):
        tally = run(quick=rel.quick(), log=sys.stdout if os.environ.get("ORVANE_VERBOSE") else None)
        rel.finish("damaged", tally)
        rel.nothing_lost(self, tally)


if __name__ == "__main__":
    unittest.main()
