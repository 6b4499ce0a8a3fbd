"""A hostile environment around a launch: inherited launch-protocol
variables of the largest size or of the wrong form, a read-only target
volume, a file that another process holds open without sharing, symbolic
links out of the target directory, and a full volume. Each case must end
with one of the launcher's own failure lines or a right launch, and nothing
that was right before may be lost; nothing outside the target may change."""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import time
import unittest

from harness import archives, corpus, packer, trees, wine
from harness import reliability as rel
from harness.volumes import MountedDrive, can_mount

HUGE = 32767
HOLD_SOURCE = pathlib.Path(__file__).resolve().parent / "hold_open.cpp"
LOG = [None]
MEMO = ("ORVANE_ONEFILE_START", "ORVANE_ONEFILE_TIME_US", "ORVANE_ONEFILE_RANDOM")


def entries():
    return [("QuillfenLauncher.exe", corpus.stripped_probe().read_bytes()),
            ("lib\\first.dll", bytes(range(256)) * 300),
            ("lib\\held.dll", b"held by another process\n" * 2000),
            ("assets\\readme.txt", b"read me\r\n" * 500),
            ("tcl\\tk8.6\\last.tcl", b"# the last file\n" * 100)]


def archive_of(es):
    return archives.make_archive([{"name": n, "data": d} for n, d in es])


class Launch:
    """A launcher over `entries()`, with its target directory."""

    def __init__(self, label, cache_spec=None, target=None):
        self.entries = entries()
        self.contents = dict(self.entries)
        self.product = packer.unique_product()
        work = rel.WORK / "hostile"
        self.exe = packer.build_launcher(work / (self.product + ".exe"), archive=archive_of(self.entries),
                                      company=rel.COMPANY, product=self.product, version=rel.VERSION,
                                      cache_spec=cache_spec)
        self.target = target(self.product) if target else wine.cache_dir_for(rel.COMPANY, self.product, rel.VERSION)
        self.label = label

    def path(self, name):
        return self.target / name.replace("\\", "/")

    def run(self, env=None):
        full = dict(rel.PROBE_ENV)
        full.update(env or {})
        return rel.run_limited(self.exe, env=full)


def report_of(r):
    try:
        return json.loads(r.stdout.decode())
    except ValueError:
        return None


def right_now(launch):
    """Names whose file holds its entry's bytes at this moment."""
    out = set()
    for name, data in launch.entries:
        p = launch.path(name)
        if p.is_file() and not p.is_symlink() and p.read_bytes() == data:
            out.add(name)
    return out


def judge(tally, launch, label, r, was_right, outside_before=None, outside_root=None,
          allowed=None, must_start=False, expect=None):
    """Adds one case: its outcome, anything right that is no longer right,
    any change outside, and an outcome that is not among the ones allowed."""
    result = rel.outcome(r)
    faults = []
    if result == "started" and report_of(r) is None:
        result = "no report"
    for name in sorted(was_right - right_now(launch)):
        faults.append(("lost", name))
    if result == "started":
        bad, _ = trees.check_tree(launch.target, launch.contents, complete=True)
        faults += bad
    if outside_root is not None:
        for changed in trees.compare_states(outside_before, trees.state_of(outside_root)):
            faults.append(("outside write", changed))
    if must_start and result != "started":
        faults.append(("did not start", result))
    if allowed is not None and result not in allowed and result != "started":
        faults.append(("unexpected outcome", result))
    if expect is not None:
        problem = expect(r, result)
        if problem:
            faults.append(("wrong value", problem))
    tally.add(f"{launch.label}: {label}", result, faults)
    if LOG[0]:
        print(f"  {launch.label}: {label}: {result}" + "".join(f"; {k}: {d}" for k, d in faults), file=LOG[0])
    return result


def protocol_variables(tally, log):
    """Inherited launch-protocol variables of 32,767 units, and values of
    the wrong form where the cache specification reads them."""
    huge = {
        "ORVANE_ONEFILE_PARENT": "9" * HUGE,
        "ORVANE_ONEFILE_DIRECTORY": "D" * HUGE,
        "ORVANE_ORIGINAL_ARGV0": "A" * HUGE,
        "ORVANE_ONEFILE_START": "S" * HUGE,
        "ORVANE_ONEFILE_TIME_US": "7" * HUGE,
        "ORVANE_ONEFILE_RANDOM": "R" * HUGE,
    }

    def own_values(launch, memo_expected):
        def check(r, result):
            rep = report_of(r)
            if rep is None:
                return None
            env = rep["env"]
            if env["ORVANE_ONEFILE_PARENT"] != str(r.pid):
                return "ORVANE_ONEFILE_PARENT is not the launcher's id: %.40s" % env["ORVANE_ONEFILE_PARENT"]
            if env["ORVANE_ORIGINAL_ARGV0"] != wine.win_path(launch.exe):
                return "ORVANE_ORIGINAL_ARGV0 is %.40s" % env["ORVANE_ORIGINAL_ARGV0"]
            d = env["ORVANE_ONEFILE_DIRECTORY"] or ""
            if len(d) > 4096 or d.endswith("\\") or d.startswith("DDDD"):
                return "ORVANE_ONEFILE_DIRECTORY is %.40s" % d
            for name in MEMO:
                v = env[name]
                if not memo_expected and v is not None:
                    return f"{name} inherited: {v[:40]}"
                if memo_expected and v is not None and len(v) >= HUGE:
                    return f"{name} inherited: {v[:40]}"
            return None
        return check

    plain = Launch("huge protocol variables")
    judge(tally, plain, "default cache specification", plain.run(huge), set(), must_start=True,
          expect=own_values(plain, False))

    cache_spec = "{CACHE_DIR}\\" + rel.COMPANY + "\\{PRODUCT}\\{PID}-{RANDOM}-{TIME_US}-{TIME}"
    memo = Launch("huge protocol variables", cache_spec=cache_spec)
    r = memo.run(huge)
    rep = report_of(r)
    if rep:
        env = rep["env"]
        memo.target = (wine.local_appdata() / rel.COMPANY / memo.product /
                       f"{r.pid}-{env['ORVANE_ONEFILE_RANDOM']}-{env['ORVANE_ONEFILE_TIME_US']}-"
                       f"{env['ORVANE_ONEFILE_START']}")
    judge(tally, memo, "{PID}, {RANDOM}, {TIME_US} and {TIME} in the cache specification", r, set(),
          must_start=True, expect=own_values(memo, True))

    pid_spec = "{CACHE_DIR}\\" + rel.COMPANY + "\\{PRODUCT}\\{PID}"
    for label, value in [("non-digit", "12a4"), ("blank and digits", " 42"), ("superscript digit", "\u00b2"),
                         ("empty", ""), ("32,767 letters", "x" * HUGE)]:
        launch = Launch("inherited ORVANE_ONEFILE_PARENT with {PID}", cache_spec=pid_spec)
        r = launch.run({"ORVANE_ONEFILE_PARENT": value})
        launch.target = wine.local_appdata() / rel.COMPANY / launch.product / str(r.pid)
        # The launcher publishes its own id before the expansion, so the
        # inherited value never reaches {PID}.
        judge(tally, launch, label, r, set(), must_start=True, expect=own_values(launch, False))
    if log:
        print("  protocol variables done", file=log)


def read_only_volume(tally, log):
    drive = MountedDrive("8m")
    try:
        cache_spec = drive.win("c\\{PRODUCT}")

        def fresh(label):
            launch = Launch("read-only volume", cache_spec=cache_spec, target=lambda p: drive.unix("c/" + p))
            first = launch.run()
            if rel.outcome(first) != "started":
                raise RuntimeError("setup: " + rel.outcome(first))
            launch.label = "read-only volume"
            return launch

        current = fresh("current")
        stale_time = fresh("a file with a wrong time")
        os.utime(stale_time.path("lib\\first.dll"), ns=(1_600_000_000_000_000_000,) * 2)
        missing = fresh("a file missing")
        missing.path("assets\\readme.txt").unlink()
        changed = fresh("a file changed")
        changed.path("lib\\first.dll").write_bytes(b"changed")
        cases = [(current, "current cache"), (stale_time, "a right file with a wrong time"),
                 (missing, "a file missing"), (changed, "a file of other content")]
        before = [(l, right_now(l)) for l, _ in cases]
        drive.read_only()
        for (launch, label), (_, was_right) in zip(cases, before):
            # Right files need no write: their stamps fail unreported, so
            # those two cases start the child.
            judge(tally, launch, label, launch.run(), was_right,
                  allowed={"open for writing", "unpack file"},
                  must_start=label in ("current cache", "a right file with a wrong time"))
    finally:
        drive.remove()
    if log:
        print("  read-only volume done", file=log)


def hold_open_exe():
    exe = rel.WORK / "hold_open.exe"
    if not exe.exists() or exe.stat().st_mtime_ns < HOLD_SOURCE.stat().st_mtime_ns:
        subprocess.run(["x86_64-w64-mingw32-g++-posix", "-static", "-municode", "-O2", "-o", str(exe),
                        str(HOLD_SOURCE)], check=True)
    return exe


class Held:
    """A file of the target held open with share mode 0 by a Windows process."""

    def __init__(self, path):
        work = rel.WORK / "hostile"
        tag = packer.unique_product()
        self.ready, self.stop = work / (tag + ".ready"), work / (tag + ".stop")
        self.proc = subprocess.Popen(["wine", str(hold_open_exe()), wine.win_path(path),
                                      wine.win_path(self.ready), wine.win_path(self.stop)],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        for _ in range(600):
            if self.ready.exists() or self.proc.poll() is not None:
                break
            time.sleep(0.05)
        if not self.ready.exists():
            raise RuntimeError("hold_open did not take the file")

    def release(self):
        self.stop.write_bytes(b"")
        self.proc.wait(timeout=60)
        self.ready.unlink(missing_ok=True)
        self.stop.unlink(missing_ok=True)


def held_open(tally, log):
    def ready_launch():
        launch = Launch("a file held open without sharing")
        if rel.outcome(launch.run()) != "started":
            raise RuntimeError("setup failed")
        return launch

    # The cache check reads attributes only, so a held file of a current
    # cache stops nothing.
    cases = [
        ("current cache, a library held", "lib\\held.dll", lambda l: None, {"started"}),
        ("another file missing, a right library held", "lib\\held.dll",
         lambda l: l.path("tcl\\tk8.6\\last.tcl").unlink(), {"open for writing"}),
        ("a file before it missing, a right library held", "lib\\held.dll",
         lambda l: l.path("lib\\first.dll").unlink(), {"open for writing"}),
        ("current cache, the main executable held", "QuillfenLauncher.exe", lambda l: None,
         {"launch child"}),
        ("stale cache, the main executable held", "QuillfenLauncher.exe",
         lambda l: os.utime(l.path("lib\\first.dll"), ns=(1_600_000_000_000_000_000,) * 2),
         {"open for writing", "launch child"}),
    ]
    for label, name, damage, allowed in cases:
        launch = ready_launch()
        damage(launch)
        was_right = right_now(launch)
        held = Held(launch.path(name))
        try:
            r = launch.run()
        finally:
            held.release()
        judge(tally, launch, label, r, was_right, allowed=allowed)
        after = launch.run()
        judge(tally, launch, label + ", then released", after, right_now(launch), must_start=True)
    if log:
        print("  held files done", file=log)


def symbolic_links(tally, log):
    outside = rel.WORK / "hostile-outside"

    def setup(label):
        shutil.rmtree(outside, ignore_errors=True)
        outside.mkdir(parents=True)
        launch = Launch("symbolic link at a target path")
        if rel.outcome(launch.run()) != "started":
            raise RuntimeError("setup failed")
        return launch

    def link_case(label, make, allowed, wine_note=None):
        launch = setup(label)
        make(launch)
        os.utime(outside, ns=(1_650_000_000_000_000_000,) * 2)
        for p in outside.rglob("*"):
            os.utime(p, ns=(1_650_000_000_000_000_000,) * 2, follow_symlinks=False)
        before = trees.state_of(outside)
        was_right = right_now(launch)
        r = launch.run()
        result = judge(tally, launch, label, r, was_right, before, outside, allowed=allowed)
        if wine_note:
            tally.note(f"symbolic link at a target path: {label}: {wine_note}")
        return result

    def to_other_file(l):
        (outside / "victim.dll").write_bytes(b"a file outside the target directory")
        l.path("lib\\first.dll").unlink()
        l.path("lib\\first.dll").symlink_to(outside / "victim.dll")

    def to_identical_file(l):
        shutil.copyfile(l.path("lib\\first.dll"), outside / "twin.dll")
        l.path("lib\\first.dll").unlink()
        l.path("lib\\first.dll").symlink_to(outside / "twin.dll")

    def to_directory(l):
        (outside / "inside.txt").write_bytes(b"x")
        l.path("lib\\first.dll").unlink()
        l.path("lib\\first.dll").symlink_to(outside, target_is_directory=True)

    def to_missing(l):
        l.path("lib\\first.dll").unlink()
        l.path("lib\\first.dll").symlink_to(outside / "nothing-here.dll")

    link_case("a link to another file outside", to_other_file, set())
    identical_link(tally, setup, outside)
    link_case("a link to a directory outside", to_directory, {"open for writing"})
    link_case("a dangling link", to_missing, {"open for writing"})
    shutil.rmtree(outside, ignore_errors=True)
    if log:
        print("  symbolic links done", file=log)


def identical_link(tally, setup, outside):
    """A link to an identical file outside. Wine shows a Unix symbolic link
    to a file as the plain file behind it, so the launcher finds the content
    right, keeps the link and stamps the file behind it: its time changes.
    On Windows the link carries the reparse attribute and is replaced. The
    time change alone is counted apart, as seen only under Wine; any change
    of content still counts as lost."""
    label = "a link to an identical file outside"
    launch = setup(label)
    twin = outside / "twin.dll"
    shutil.copyfile(launch.path("lib\\first.dll"), twin)
    launch.path("lib\\first.dll").unlink()
    launch.path("lib\\first.dll").symlink_to(twin)
    os.utime(twin, ns=(1_650_000_000_000_000_000,) * 2)
    before = twin.read_bytes()
    r = launch.run()
    result = rel.outcome(r)
    faults = []
    if twin.read_bytes() != before:
        faults.append(("outside write", "twin.dll content"))
    elif twin.stat().st_mtime_ns != 1_650_000_000_000_000_000:
        result = "outside time changed (Wine only)"
    if launch.path("lib\\first.dll").read_bytes() != launch.contents["lib\\first.dll"]:
        faults.append(("wrong content", "lib\\first.dll"))
    if rel.outcome(r) != "started":
        faults.append(("did not start", rel.outcome(r)))
    tally.add(f"{launch.label}: {label}", result, faults)
    if result.endswith("(Wine only)"):
        tally.note(f"{launch.label}: {label}: the file behind the link was stamped (Wine shows the link "
                   "as a plain file)")
    if LOG[0]:
        print(f"  {launch.label}: {label}: {result}" + "".join(f"; {k}: {d}" for k, d in faults), file=LOG[0])


def full_volume(tally, log):
    drive = MountedDrive("3m")
    try:
        cache_spec = drive.win("c\\{PRODUCT}")
        launch = Launch("full volume", cache_spec=cache_spec, target=lambda p: drive.unix("c/" + p))
        big = ("lib\\big.bin", os.urandom(2_200_000))
        launch.entries.insert(2, big)
        launch.contents = dict(launch.entries)
        launch.exe = packer.build_launcher(launch.exe, archive=archive_of(launch.entries), company=rel.COMPANY,
                                        product=launch.product, version=rel.VERSION, cache_spec=cache_spec)
        # Cold onto a volume too small for one copy plus a temporary file.
        filler = drive.unix("filler")
        filler.write_bytes(b"\0" * 1_000_000)
        judge(tally, launch, "cold start onto a volume without room", launch.run(), set(),
              allowed={"unpack file", "open for writing"})
        for p in launch.target.rglob("*.tmp*"):
            p.unlink()
        filler.unlink()
        judge(tally, launch, "cold start with room", launch.run(), set(), must_start=True)
        # Full to the last block; a right file with a wrong time needs no room.
        with open(filler, "wb") as f:
            f.write(b"\0" * drive.free_bytes())
        os.utime(launch.path("lib\\big.bin"), ns=(1_600_000_000_000_000_000,) * 2)
        judge(tally, launch, "full volume, a right file with a wrong time", launch.run(), right_now(launch),
              must_start=True)
        launch.path("assets\\readme.txt").unlink()
        with open(filler, "ab") as f:
            f.write(b"\0" * drive.free_bytes())
        judge(tally, launch, "full volume, a file missing", launch.run(), right_now(launch),
              allowed={"unpack file", "open for writing"})
        launch.path("lib\\first.dll").write_bytes(b"stale")
        with open(filler, "ab") as f:
            f.write(b"\0" * drive.free_bytes())
        stale = launch.path("lib\\first.dll")
        stale_before = stale.read_bytes()

        def whole(r, result):
            if stale.read_bytes() not in (stale_before, launch.contents["lib\\first.dll"]):
                return "lib\\first.dll neither as it was nor right"
            return None
        judge(tally, launch, "full volume, a stale file", launch.run(), right_now(launch),
              allowed={"unpack file", "open for writing"}, expect=whole)
        filler.unlink()
        for p in launch.target.rglob("*.tmp*"):
            p.unlink()
        judge(tally, launch, "room again", launch.run(), right_now(launch), must_start=True)
    finally:
        drive.remove()
    if log:
        print("  full volume done", file=log)


def run(quick=False, log=None):
    tally = rel.Tally("hostile environment")
    LOG[0] = log
    shutil.rmtree(rel.WORK / "hostile", ignore_errors=True)
    (rel.WORK / "hostile").mkdir(parents=True)
    protocol_variables(tally, log)
    held_open(tally, log)
    symbolic_links(tally, log)
    if can_mount():
        read_only_volume(tally, log)
        full_volume(tally, log)
    else:
        tally.note("read-only and full volumes skipped: mounting a tmpfs needs root")
    return tally


class HostileEnvironment(unittest.TestCase):

    def test_a_hostile_environment_loses_nothing(self):
        tally = run(quick=rel.quick(), log=sys.stdout if os.environ.get("ORVANE_VERBOSE") else None)
        rel.finish("hostile", tally)
        rel.nothing_lost(self, tally)


if __name__ == "__main__":
    unittest.main()
