"""Shared pieces of the reliability suite: the end-to-end harness, runs with
a time limit, the outcome of one launcher run, checks of a target directory
against the original contents, guard trees outside it, and the summary
table."""

import collections
import concurrent.futures
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import zlib

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[0] / "e2e"))

import orvane_e2e as e2e  # noqa: E402

COMPANY = "Rely"
VERSION = "0.1.1.0"
WORK = e2e.OUT / "reliability"
BENCH = e2e.SOURCE.parent / "shared" / "bench"

# The probe ends with this code, so a started child is told from every
# failure exit of the launcher.
PROBE_CODE = 77
PROBE_ENV = {"PROBE_EXIT": str(PROBE_CODE)}
RUN_LIMIT_MS = 60_000

PLAIN_LINES = {
    "header": "Error, couldn't find attached data header.",
    "decode": "Error, couldn't decode attached data.",
    "allocate": "Error, couldn't allocate memory.",
    "signal handler": "Error, failed to register signal handler.",
}
STDERR_LINES = {
    "open for writing": re.compile(rb"Error, failed to open '[^\n]+' for writing\.\n"),
    "unpack file": re.compile(rb"Error, couldn't unpack file to target path\. \(\[Error \d+\] [^\n]*\)\n"),
    "launch child": re.compile(rb"Error, couldn't launch child \(\[Error \d+\] [^\n]*\)\n"),
}
EXPAND_LINE = re.compile(rb"Error, couldn't runtime expand spec '[^\n]*'\.\n")

# Outcomes that are faults wherever they show up.
FAULTS = {"crash", "hang", "unknown output", "unexpected exit", "wrong content", "outside write",
          "unexpected file", "lost", "no report", "started from wrong files",
          "temporary left", "warm tree changed", "not repaired", "did not start", "unexpected outcome",
          "wrong value", "accepted", "unclear error", "partial output", "limit refused"}

TMP_NAME = re.compile(r"\.tmp\d+$")


def end_leftovers(exe):
    """Ends the processes still running with this launcher's path on their
    command line: a child started from a damaged main executable can spin
    for ever and keep the standard handles open after the launcher has been
    ended. Every launcher path of the suite is unique to one case."""
    pids = leftovers(exe)
    for pid in pids:
        try:
            os.kill(pid, 9)
        except OSError:
            pass
    return len(pids)


def leftovers(exe):
    """Unix ids of the live processes with the launcher's path on their
    command line."""
    needle = e2e.win_path(exe).encode()
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                cmdline = f.read()
            with open(f"/proc/{pid}/stat", "rb") as f:
                state = f.read().rsplit(b")", 1)[1].split()[0]
        except OSError:
            continue
        if needle in cmdline and state != b"Z":
            found.append(int(pid))
    return found


def run_limited(exe, args=(), env=None, limit_ms=RUN_LIMIT_MS, cwd=None):
    """One run through the driver, which ends the launcher after limit_ms and
    says so ("timeout"), so a hang never stalls the suite. When something
    still holds the output open after that, the run counts as a hang too."""
    try:
        r = e2e.run(exe, args, env=env, cwd=cwd, timeout=limit_ms / 1000 + 15, timeout_ms=limit_ms)
    except subprocess.TimeoutExpired:
        end_leftovers(exe)
        return e2e.Result(-1, 0, b"", b"", "timeout")
    if r.ended == "timeout":
        end_leftovers(exe)
    return r


def run_plain(exe, env=None, kill_after_ms=None, timeout=300):
    """e2e.run, once more when the driver gave no result at all (seen once
    in a long series of kills under Wine); a second miss is raised."""
    try:
        return e2e.run(exe, env=env, kill_after_ms=kill_after_ms, timeout=timeout)
    except AssertionError as e:
        if "driver wrote no result" not in str(e):
            raise
        HARNESS_MISSES.append(str(e)[:200])
        return e2e.run(exe, env=env, kill_after_ms=kill_after_ms, timeout=timeout)


HARNESS_MISSES = []


def outcome(r, child_code=PROBE_CODE):
    """What a user saw of one run: a failure line by name, a capacity stop,
    a started child, or a fault."""
    if r.ended == "timeout":
        return "hang"
    if r.ended == "killed":
        return "killed"
    if r.code == child_code:
        return "started"
    if r.code == 2:
        if r.stderr == b"":
            for name, text in PLAIN_LINES.items():
                if r.stdout == (text + "\n").encode():
                    return name
        if r.stdout == b"":
            for name, form in STDERR_LINES.items():
                if form.fullmatch(r.stderr):
                    return name
        return "unknown output"
    if r.code == 3:
        if r.stdout == b"" and r.stderr == b"":
            return "capacity stop"
        if r.stdout == b"" and EXPAND_LINE.fullmatch(r.stderr):
            return "expand spec"
        return "unknown output"
    if r.code >= 0xC0000000:
        return "crash"
    return "unexpected exit"


def windows_name(root, path):
    return str(pathlib.Path(path).relative_to(root)).replace("/", "\\")


def tree_files(root):
    """{Windows-style relative name: Unix path} of every file below root."""
    out = {}
    root = pathlib.Path(root)
    if not root.exists():
        return out
    for dirpath, _, filenames in os.walk(root):
        for f in filenames:
            p = pathlib.Path(dirpath) / f
            out[windows_name(root, p)] = p
    return out


def check_tree(root, expected, complete=False):
    """Faults of a target directory: every file under a final name must hold
    the bytes of `expected` ({name: bytes, or None for "no right content"});
    names compare without regard to case, as on Windows. Temporary files are
    counted, not judged. With complete, every expected name must be there.
    Returns (faults, temporaries)."""
    by_key = {k.lower(): (k, v) for k, v in expected.items()}
    faults, temporaries, seen = [], [], set()
    for name, path in sorted(tree_files(root).items()):
        if TMP_NAME.search(name):
            temporaries.append(name)
            continue
        hit = by_key.get(name.lower())
        if hit is None:
            faults.append(("unexpected file", name))
            continue
        seen.add(name.lower())
        if os.path.islink(path) or hit[1] is None or path.read_bytes() != hit[1]:
            faults.append(("wrong content", name))
    if complete:
        for key, (name, _) in by_key.items():
            if key not in seen:
                faults.append(("lost", name + " missing"))
    return faults, temporaries


def state_of(root, skip=None):
    """{relative path: (kind, bytes or link text, mtime_ns, inode)} of a tree,
    without the subtree `skip`: what must not change outside a target."""
    out = {}
    root = pathlib.Path(root)
    skip = pathlib.Path(skip) if skip else None
    for dirpath, dirnames, filenames in os.walk(root):
        d = pathlib.Path(dirpath)
        if skip is not None:
            dirnames[:] = [n for n in dirnames if d / n != skip]
        for n in dirnames + filenames:
            p = d / n
            st = os.lstat(p)
            if os.path.islink(p):
                body = ("link", os.readlink(p))
            elif p.is_dir():
                body = ("dir", None)
            else:
                body = ("file", p.read_bytes())
            out[str(p.relative_to(root))] = body + (st.st_mtime_ns, st.st_ino)
    return out


def plant_guards(parent, target):
    """Guard files beside the target directory and in a sibling of it."""
    parent.mkdir(parents=True, exist_ok=True)
    (parent / "guard.txt").write_bytes(b"guard beside the target\n")
    sibling = parent / (target.name + "-sibling")
    (sibling / "sub").mkdir(parents=True, exist_ok=True)
    (sibling / "sub" / "guard.bin").write_bytes(bytes(range(256)))
    os.utime(parent / "guard.txt", ns=(1_700_000_000_000_000_000,) * 2)
    return state_of(parent, skip=target)


def compare_states(before, after):
    """Names of what changed, appeared or vanished."""
    changed = [k for k in before if k in after and after[k] != before[k]]
    changed += [k for k in after if k not in before]
    changed += [k for k in before if k not in after]
    return sorted(changed)


def parallel(fn, items, workers=8):
    """fn over items on a few threads; Wine runs each launch in its own
    process, so the threads only wait."""
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        return list(pool.map(fn, items))


def zstd(data, *options):
    return subprocess.run(["zstd", "-q", "-c"] + list(options), input=data,
                          stdout=subprocess.PIPE, check=True).stdout


def stripped_probe():
    """The probe without symbols: small enough to be the corpus tool's main
    executable in its small form."""
    WORK.mkdir(parents=True, exist_ok=True)
    out = WORK / "probe-stripped.exe"
    src = e2e.probe_exe()
    if not out.exists() or out.stat().st_mtime_ns < src.stat().st_mtime_ns:
        subprocess.run(["x86_64-w64-mingw32-strip", "-o", str(out), str(src)], check=True)
    return out


def corpus(small):
    """The corpus tree with the probe as its main executable, and its
    manifest [(name, size, crc)] in archive order; built once per output
    directory."""
    tag = "small" if small else "full"
    tree, manifest = WORK / (tag + "-corpus"), WORK / (tag + ".tsv")
    probe = stripped_probe()
    if not manifest.exists() or manifest.stat().st_mtime_ns < probe.stat().st_mtime_ns:
        shutil.rmtree(tree, ignore_errors=True)
        cmd = [str(BENCH / "make-corpus"), "--main", str(probe), "--manifest", str(manifest)]
        subprocess.run(cmd + (["--small"] if small else []) + [str(tree)], check=True,
                       stdout=subprocess.DEVNULL)
    rows = []
    for line in manifest.read_text().splitlines():
        path, size, crc = line.split("\t")
        rows.append((path.replace("/", "\\"), int(size), int(crc, 16)))
    return tree, rows


def packed_corpus(small):
    """The corpus packed by `orvane-pack archive`; returns (archive path,
    {name: bytes})."""
    tree, rows = corpus(small)
    archive = WORK / (("small" if small else "full") + ".archive")
    # The corpus tool gives every file one fixed time; the manifest's own
    # time tells when the tree was made.
    manifest = WORK / (("small" if small else "full") + ".tsv")
    if not archive.exists() or archive.stat().st_mtime_ns < manifest.stat().st_mtime_ns:
        subprocess.run([str(e2e.PACK), "archive", "--app-dir", str(tree), "--main",
                        "QuillfenLauncher.exe", "-o", str(archive)], check=True,
                       stdout=subprocess.DEVNULL)
    contents = {name: (tree / name.replace("\\", "/")).read_bytes() for name, _, _ in rows}
    return archive, contents


def read_table(archive):
    """[(flags, checksum, size, name)] of an archive's table, as far as it
    walks cleanly; names with their units as they stand."""
    if len(archive) < 16:
        return []
    ts, ss = struct.unpack_from("<QQ", archive, 0)
    if ts > len(archive) - 16:
        return []
    end, at, out = 16 + ts, 16, []
    while end - at >= 16:
        flags, checksum, size = struct.unpack_from("<IIQ", archive, at)
        if flags & ~7:
            break
        i = 0
        while at + 16 + 2 * i + 2 <= end and i < 4096 and archive[at + 16 + 2 * i:at + 18 + 2 * i] != b"\0\0":
            i += 1
        if i == 0 or i == 4096 or at + 16 + 2 * i + 2 > end:
            break
        name = archive[at + 16:at + 16 + 2 * i].decode("utf-16-le", "surrogatepass")
        out.append((flags, checksum, size, name))
        at += 18 + 2 * i
        if flags & 4:
            break
        if flags & 2:
            break
    return out


def crc(data):
    return zlib.crc32(data) & 0xFFFFFFFF


class Tally:
    """Counts of one suite: cases tried, outcomes, what was lost, and the
    faults seen (with a line each for the report)."""

    def __init__(self, name):
        self.name = name
        self.cases = 0
        self.outcomes = collections.Counter()
        self.lost = 0
        self.notes = []

    def add(self, case, result_outcome, faults=()):
        """One case: its outcome, and each kind of fault in it counted once;
        a case with any fault counts as one loss."""
        self.cases += 1
        self.outcomes[result_outcome] += 1
        kinds = {kind for kind, _ in faults}
        for kind in sorted(kinds):
            self.outcomes[kind] += 1
        for kind, detail in faults:
            self.notes.append(f"{case}: {kind}: {detail}")
        if result_outcome in FAULTS:
            self.notes.append(f"{case}: {result_outcome}")
        if result_outcome in FAULTS or kinds & FAULTS:
            self.lost += 1

    def note(self, text):
        self.notes.append(text)


def print_table(tallies, out=sys.stdout):
    rows = [("suite", "cases", "outcomes", "lost")]
    for t in tallies:
        outcomes = ", ".join(f"{k} {v}" for k, v in sorted(t.outcomes.items(), key=lambda kv: -kv[1]))
        rows.append((t.name, str(t.cases), outcomes, str(t.lost)))
    rows.append(("total", str(sum(t.cases for t in tallies)), "", str(sum(t.lost for t in tallies))))
    w0 = max(len(r[0]) for r in rows)
    w1 = max(len(r[1]) for r in rows)
    for i, (a, b, c, d) in enumerate(rows):
        print(f"{a:<{w0}}  {b:>{w1}}  {d:>4}  {c}", file=out)
        if i == 0:
            print("-" * (w0 + w1 + 12 + 40), file=out)


def run_alone(run):
    """Runs one suite by itself (python3 SUITE.py [--quick]) and prints its table."""
    t = run(quick="--quick" in sys.argv, log=sys.stdout)
    print_table([t])
    for n in t.notes:
        print(n)
