"""A hostile environment around a launch: inherited launch-protocol
variables of the largest size or of the wrong form, a read-only target
volume, a file that another process holds open without sharing, symbolic
links out of the target directory, and a full volume. Each case must end
with one of the launcher's own failure lines or a right launch, and nothing
that was right before may be lost; nothing outside the target may change."""

import json
import os
import random
import re
import shutil
import sys
import time
import unittest

from harness import archives, corpus, failures, packer, paths, programs, trees, wine
from harness import reliability as rel
from harness.volumes import MountedDrive, can_mount

HUGE = 32767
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
    """A launcher over `entries()` (or the entries given), with its target
    directory; a second launcher of the same product is given its own name."""

    def __init__(self, label, cache_spec=None, target=None, es=None, product=None, name=None):
        self.entries = es if es is not None else entries()
        self.contents = dict(self.entries)
        self.product = product or packer.unique_product()
        work = rel.WORK / "hostile"
        self.exe = packer.build_launcher(work / ((name or self.product) + ".exe"), archive=archive_of(self.entries),
                                      company=rel.COMPANY, product=self.product, version=rel.VERSION,
                                      cache_spec=cache_spec)
        self.target = target(self.product) if target else wine.cache_dir_for(rel.COMPANY, self.product, rel.VERSION)
        self.label = label

    def path(self, name):
        return self.target / name.replace("\\", "/")

    def run(self, env=None):
        full = dict(rel.PROBE_ENV)
        full.update(env or {})
        return rel.run_limited(self.exe, env=full, wine_retry=True)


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
    any change outside, an outcome that is not among the ones allowed, and
    what a failed run left of its own: a temporary file or a staging folder
    (it takes them back before its failure line)."""
    result = rel.outcome(r)
    faults = []
    if result == "started" and report_of(r) is None:
        result = "no report"
    for name in sorted(was_right - right_now(launch)):
        faults.append(("lost", name))
    if result in failures.LAUNCHER_ENDS:
        faults += [("temporary left", t) for t in trees.temporary_files(launch.target)]
        faults += [("staging folder left", n) for n in trees.staging_folders(launch.target)]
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


class Held:
    """A file of the target held open with share mode 0 by a Windows process."""

    def __init__(self, path):
        work = rel.WORK / "hostile"
        tag = packer.unique_product()
        self.ready, self.stop = work / (tag + ".ready"), work / (tag + ".stop")
        self.proc = programs.start_direct(paths.HOLD_OPEN, args=[wine.win_path(path), wine.win_path(self.ready),
                                                                 wine.win_path(self.stop)])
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


LINKED = "lib\\first.dll"
OUTSIDE_TIME = 1_650_000_000_000_000_000


def stamps_right(launch):
    """What lacks its checksum stamp among the files under their final names."""
    for name, data in launch.entries:
        p = launch.path(name)
        if p.is_file() and not p.is_symlink():
            t = trees.windows_time(os.stat(p))
            if t % trees.UNITS_PER_SECOND != archives.checksum_of(data) % trees.UNITS_PER_SECOND:
                return f"{name} not stamped"
    return None


def link_to_other_file(link, outside):
    (outside / "victim.dll").write_bytes(b"a file outside the target directory")
    link.symlink_to(outside / "victim.dll")


def link_to_identical_file(link, outside):
    shutil.copyfile(link, outside / "twin.dll")
    link.unlink()
    link.symlink_to(outside / "twin.dll")


def link_to_directory(link, outside):
    (outside / "inside.txt").write_bytes(b"x")
    link.symlink_to(outside, target_is_directory=True)


def link_to_nothing(link, outside):
    link.symlink_to(outside / "nothing-here.dll")


def replaced_and_stamped(launch, r):
    if launch.path(LINKED).is_symlink():
        return "the link is still there"
    return stamps_right(launch)


def named_target_and_no_temporary(launch, r):
    line = failures.OPEN_FOR_WRITING.format(wine.win_path(launch.path(LINKED)))
    if r.stderr.decode(errors="replace") != line:
        return "not the line naming the target: " + r.stderr.decode(errors="replace")[:200]
    if trees.temporary_files(launch.target):
        return "temporary files left: " + ", ".join(trees.temporary_files(launch.target))
    return None


# Symbolic links at a target path of a current cache, to something outside
# it: (label, the link, outcomes allowed besides a start, a check of the run).
# A link to an identical file is judged on its own (below).
LINK_CASES = [
    ("a link to another file outside", link_to_other_file, set(), replaced_and_stamped),
    ("a link to an identical file outside", link_to_identical_file, None, None),
    ("a link to a directory outside", link_to_directory, {"open for writing"}, named_target_and_no_temporary),
    ("a dangling link", link_to_nothing, {"open for writing"}, None),
]


def symbolic_links(tally, log):
    outside = rel.WORK / "hostile-outside"
    for label, make, allowed, check in LINK_CASES:
        shutil.rmtree(outside, ignore_errors=True)
        outside.mkdir(parents=True)
        launch = Launch("symbolic link at a target path")
        if rel.outcome(launch.run()) != "started":
            raise RuntimeError("setup failed")
        link = launch.path(LINKED)
        if make is not link_to_identical_file:
            link.unlink()
        make(link, outside)
        os.utime(outside, ns=(OUTSIDE_TIME,) * 2)
        for p in outside.rglob("*"):
            os.utime(p, ns=(OUTSIDE_TIME,) * 2, follow_symlinks=False)
        if make is link_to_identical_file:
            identical_link(tally, launch, label, outside / "twin.dll")
            continue
        before = trees.state_of(outside)
        was_right = right_now(launch)
        r = launch.run()
        judge(tally, launch, label, r, was_right, before, outside, allowed=allowed,
              expect=None if check is None else lambda r, result, l=launch, c=check: c(l, r))
    shutil.rmtree(outside, ignore_errors=True)
    if log:
        print("  symbolic links done", file=log)


def identical_link(tally, launch, label, twin):
    """A link to an identical file outside. Wine shows a Unix symbolic link
    to a file as the plain file behind it, so the launcher finds the content
    right, keeps the link and stamps the file behind it: its time changes.
    On Windows the link carries the reparse attribute and is replaced. The
    time change alone is counted apart, as seen only under Wine; any change
    of content still counts as lost."""
    before = twin.read_bytes()
    r = launch.run()
    result = rel.outcome(r)
    faults = []
    if twin.read_bytes() != before:
        faults.append(("outside write", "twin.dll content"))
    elif twin.stat().st_mtime_ns != OUTSIDE_TIME:
        result = "outside time changed (Wine only)"
    for name, data in launch.entries:
        if launch.path(name).read_bytes() != data:
            faults.append(("wrong content", name))
    if rel.outcome(r) != "started":
        faults.append(("did not start", rel.outcome(r)))
    tally.add(f"{launch.label}: {label}", result, faults)
    if result.endswith("(Wine only)"):
        tally.note(f"{launch.label}: {label}: the file behind the link was stamped (Wine shows the link "
                   "as a plain file)")
    if LOG[0]:
        print(f"  {launch.label}: {label}: {result}" + "".join(f"; {k}: {d}" for k, d in faults), file=LOG[0])


OLD_TIME = 1_600_000_000_000_000_000
UNPACK_112 = re.compile(rb"\AError, couldn't unpack file to target path\. \(\[Error 112\] [^\n]+\)\n\Z")


def on_drive(drive, es=None, product=None, name=None):
    launch = Launch("volume", cache_spec=drive.win("c\\{PRODUCT}"), target=lambda p: drive.unix("c/" + p),
                    es=es, product=product, name=name)
    launch.win_target = drive.win("c\\" + launch.product)
    return launch


def started_once(launch):
    r = launch.run()
    if rel.outcome(r) != "started":
        raise RuntimeError("setup: " + rel.outcome(r))
    return launch


def with_big(drive):
    """The entries with a 2.2 MB incompressible file among them, on a 3 MB volume."""
    es = entries()
    es.insert(2, ("lib\\big.bin", random.Random(2).randbytes(2_200_000)))
    return on_drive(drive, es)


def read_only(damage):
    def make(drive):
        launch = started_once(on_drive(drive))
        damage(launch)
        launch.was_right = right_now(launch)
        drive.read_only()
        return launch
    return make


def full(damage, setup_run=True):
    def make(drive):
        launch = with_big(drive)
        if setup_run:
            started_once(launch)
        damage(launch, drive)
        launch.was_right = right_now(launch)
        drive.fill()
        return launch
    return make


def nothing(*_):
    pass


def missing_readme(launch, *_):
    launch.path("assets\\readme.txt").unlink()


def wrong_time(launch, *_):
    os.utime(launch.path("lib\\first.dll"), ns=(OLD_TIME,) * 2)


def names_the_temporary_file(launch, r, drive):
    line = failures.OPEN_FOR_WRITING.format(launch.win_target + "\\assets\\readme.txt")
    tail = line.rsplit("'", 1)[1]
    pattern = re.escape(line[:line.rindex("'")]) + trees.temporary_suffix(r.pid) + re.escape("'" + tail)
    if not re.fullmatch(pattern, r.stderr.decode(errors="replace")):
        return "not the line naming the temporary file: " + r.stderr.decode(errors="replace")[:200]
    return None


def cold_without_room(drive):
    launch = with_big(drive)
    launch.was_right = set()
    drive.unix("filler").write_bytes(b"\0" * 1_000_000)
    return launch


def cold_with_room(drive):
    launch = with_big(drive)
    launch.was_right = set()
    return launch


def stale_file(drive):
    launch = full(nothing)(drive)
    # The volume is full already: the stale bytes go in place of the right ones.
    launch.path("lib\\first.dll").write_bytes(b"stale")
    drive.fill()
    launch.stale = launch.path("lib\\first.dll").read_bytes()
    launch.was_right = right_now(launch)
    return launch


def stale_whole(launch, r, drive):
    if launch.path("lib\\first.dll").read_bytes() not in (launch.stale, launch.contents["lib\\first.dll"]):
        return "lib\\first.dll neither as it was nor right"
    return None


def room_again(drive):
    """A start that failed on a full volume, then the room given back."""
    launch = full(missing_readme)(drive)
    failed = launch.run()
    if rel.outcome(failed) not in ("unpack file", "open for writing"):
        raise RuntimeError("setup: " + rel.outcome(failed))
    drive.unix("filler").unlink()
    for p in launch.target.rglob("*.tmp*"):
        p.unlink()
    launch.was_right = right_now(launch)
    return launch


def two_builds(more):
    """A first build of the main executable and one library, run once, and a
    second build of the same product with more entries (on a 4 MB volume)."""
    def make(drive):
        first = [("QuillfenLauncher.exe", corpus.stripped_probe().read_bytes()),
                 ("lib\\right.dll", archives.blob(20_000, 1))]
        a = started_once(on_drive(drive, first))
        b = on_drive(drive, first + more, product=a.product, name=a.product + "-more")
        b.was_right = right_now(b)
        b.inodes = trees.snapshot(b.target)
        return b
    return make


def big_new_file(drive):
    return two_builds([("lib\\big.dll", archives.blob(6_000_000, 2))])(drive)


def kept_and_not_written(launch, r, drive):
    if not UNPACK_112.match(r.stderr):
        return "not the disk-full line: " + r.stderr.decode(errors="replace")[:200]
    if launch.path("lib\\big.dll").exists():
        return "lib\\big.dll in place"
    now = trees.snapshot(launch.target)
    moved = [n for n in launch.inodes if now.get(n, (None,))[0] != launch.inodes[n][0]]
    return "rewritten: " + ", ".join(moved) if moved else None


ROOM = 8192


def cut_short(drive):
    launch = two_builds([("lib\\last.dll", archives.blob(20_000, 3))])(drive)
    with open(drive.unix("filler"), "wb") as f:
        f.write(b"\0" * (drive.free_bytes() - ROOM))
    return launch


def short_write_taken_back(launch, r, drive):
    # Linux writes what fits and reports the short count; Wine passes it on
    # as a successful write of fewer bytes. The temporary file that got it
    # goes before the failure line.
    if not UNPACK_112.match(r.stderr):
        return "not the disk-full line: " + r.stderr.decode(errors="replace")[:200]
    if launch.path("lib\\last.dll").exists():
        return "a truncated lib\\last.dll in place"
    if launch.path("lib\\last.dll.tmp%d" % r.pid).exists():
        return "the temporary file is left"
    return None


def first_start_taken_back(launch, r, drive):
    """A first start that failed leaves no target directory (nor, as judge
    checks, a staging folder)."""
    if launch.target.exists():
        return "the target directory is left"
    return None


WRITE_FAILURES = {"open for writing", "unpack file"}

# Full and read-only volumes under the target directory: (volume, case,
# volume size, the set-up that returns the launch, outcomes allowed besides
# a start, must it start, a check of the run). Right files need no write:
# their stamps fail unreported, so those cases start the child.
VOLUME_CASES = [
    ("read-only volume", "current cache", "8m", read_only(nothing), set(), True, None),
    ("read-only volume", "a right file with a wrong time", "8m", read_only(wrong_time), set(), True, None),
    ("read-only volume", "a file missing", "8m", read_only(missing_readme), WRITE_FAILURES, False,
     names_the_temporary_file),
    ("read-only volume", "a file of other content", "8m",
     read_only(lambda l: l.path("lib\\first.dll").write_bytes(b"changed")), WRITE_FAILURES, False, None),
    ("full volume", "cold start onto a volume without room", "3m", cold_without_room, WRITE_FAILURES, False,
     first_start_taken_back),
    ("full volume", "cold start with room", "3m", cold_with_room, set(), True, None),
    ("full volume", "full to the last block, a right file with a wrong time", "3m", full(wrong_time), set(),
     True, None),
    ("full volume", "a file missing", "3m", full(missing_readme), WRITE_FAILURES, False, None),
    ("full volume", "a stale file", "3m", stale_file, WRITE_FAILURES, False, stale_whole),
    ("full volume", "room again after a failed start", "3m", room_again, set(), True, None),
    ("full volume", "a new file larger than the volume", "4m", big_new_file, {"unpack file"}, False,
     kept_and_not_written),
    ("full volume", "a write cut short", "4m", cut_short, {"unpack file"}, False, short_write_taken_back),
]


def volumes(tally, log):
    for volume, label, size, make, allowed, must_start, check in VOLUME_CASES:
        drive = MountedDrive(size)
        try:
            launch = make(drive)
            launch.label = volume
            r = launch.run()
            judge(tally, launch, label, r, launch.was_right, allowed=allowed, must_start=must_start,
                  expect=None if check is None else lambda r, result, l=launch, c=check, d=drive: c(l, r, d))
        finally:
            drive.remove()
    if log:
        print("  volumes done", file=log)


def run(quick=False, log=None):
    tally = rel.Tally("hostile environment")
    LOG[0] = log
    shutil.rmtree(rel.WORK / "hostile", ignore_errors=True)
    (rel.WORK / "hostile").mkdir(parents=True)
    protocol_variables(tally, log)
    held_open(tally, log)
    symbolic_links(tally, log)
    if can_mount():
        volumes(tally, log)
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
