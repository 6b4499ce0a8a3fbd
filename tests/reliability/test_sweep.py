"""The countdown sweep of failing file-system calls, the way SQLite tests its
allocator. sweep_launcher.exe is the launcher's own run (launcher/main.cpp's
wWinMain over real archive bytes) in a test program that counts every
file-system call of it and makes the Nth fail
(tests/win/support/file_call_countdown.h). For every scenario of SCENARIOS a
run without a failure gives the calls; then the Nth call fails, with each
error of ERRORS, for every N from 1 until a run no longer reaches N calls.
Each N runs in a process of its own on a fresh copy of the scenario's
fixture, many at once.

After each run:
- the launcher ended with exit code 2 and one of its failure lines for a
  file-system failure (an error code shown is the one the call failed with),
  or it started its child, which ended with CHILD_CODE, from a complete cache;
- the cache folder is absent or complete, every file's bytes right; in a
  repair each file is right or as it was;
- no staging folder, temporary file or moved-away folder of that launcher
  (its process id in the temporary suffix) is left;
- nothing outside the cache folder changed: the sentinels beside it (a
  user's file, a Settings folder, a file named like a temporary) stay as
  they were, and an older version is gone or whole; gone after a run that
  started its child with no failure in their removal.
A fault names the scenario, the error, N, the call that failed (function
and path) and what was wrong; the classes of faults are summed up at the end.

Every pass, the quick one of scripts/test too, sweeps the first start, the
repair and the removal of older versions with every error."""

import collections
import concurrent.futures
import dataclasses
import os
import pathlib
import re
import shutil
import sys
import time
import unittest

from harness import archives, failures, paths, pe, programs, retry, trees, wine
from harness import reliability as rel

SWEEP_LAUNCHER = paths.WIN_BIN / "sweep_launcher.exe"
CHILD = paths.WIN_BIN / "exit_code.exe"
CHILD_CODE = 77   # tests/win/programs/exit_code.cpp
# The test identity of sweep_launcher.cpp, and the default cache folder's shape.
COMPANY, PRODUCT = "Brindlewick", "Quillfen"
SPEC_TAIL = "\\{COMPANY}\\{PRODUCT}\\{VERSION}"
VERSION, BUILD = "0.1.1.0", "b7kq2mxa4rtd"
OLDER = (("0.1.0.0", "c4mn7qwe2xzp"), ("0.0.9.0", "d5pr3tys6vab"))
REMOVE_OLDER_VERSIONS = 1   # CONFIG_FLAG_REMOVE_OLDER_VERSIONS

ERRORS = (("ERROR_ACCESS_DENIED", 5), ("ERROR_DISK_FULL", 112), ("ERROR_SHARING_VIOLATION", 32),
          ("ERROR_PATH_NOT_FOUND", 3))

# The launcher's lines for a failed file-system call; any other end is a fault.
FILE_SYSTEM_LINES = {"open for writing", "unpack file"}
SHOWN_ERROR = re.compile(rb"\[Error (\d+)\]")

# Every import of the launcher image that the countdown does not count, and
# why: the rest must be counted (file_call_countdown.cpp).
NOT_FILE_SYSTEM = {
    # releases: nothing on disk depends on them
    "CloseHandle", "FindClose", "UnmapViewOfFile",
    # text and paths worked out without asking the file system
    "CompareStringOrdinal", "GetFullPathNameW", "GetStringTypeW", "FormatMessageW",
    "GetTempPathW", "GetSystemDirectoryW", "GetModuleFileNameW", "GetCommandLineW", "GetComputerNameW",
    "GetEnvironmentVariableW", "SetEnvironmentVariableW",
    # the loader, processes, the console, the heap, time and errors
    "LoadLibraryExW", "GetModuleHandleW", "GetProcAddress", "SetDllDirectoryW",
    "CreateProcessW", "OpenProcess", "GetProcessTimes", "GetExitCodeProcess", "TerminateProcess",
    "DuplicateHandle", "WaitForSingleObject", "GetCurrentProcess", "GetCurrentProcessId", "ExitProcess",
    "GetStdHandle", "GetConsoleMode", "WriteConsoleW", "SetConsoleCtrlHandler",
    "GetProcessHeap", "HeapAlloc", "HeapFree", "HeapReAlloc",
    "AcquireSRWLockExclusive", "ReleaseSRWLockExclusive", "AcquireSRWLockShared", "ReleaseSRWLockShared",
    "CreateJobObjectW", "SetInformationJobObject", "AssignProcessToJobObject", "ResumeThread",
    "GetSystemTimeAsFileTime", "QueryPerformanceCounter", "Sleep", "GetLastError", "SetLastError",
    # the start window: its thread, its events, the splash read from the mapped image, its clock
    "CreateThread", "CreateEventW", "SetEvent", "GetTickCount",
    "FindResourceW", "LoadResource", "LockResource", "SizeofResource",
}

# Root names reserved for the launcher's own files in a cache folder.
RESERVED_ROOT = re.compile(r"\.orvane-", re.IGNORECASE)

SENTINEL_TIME_NS = 1_700_000_000_000_000_000
SENTINELS = {
    "notes of mine.txt": b"the user's own file beside the cache folder\r\n",
    "Settings/prefs.ini": b"[view]\r\nzoom=2\r\n",
    "x.tmp123": b"named like a temporary, but the user's\r\n",
}

WORKERS = 8


def fixture():
    """Four files in two folders, a few KiB: the main executable first."""
    return [("QuillfenLauncher.exe", CHILD.read_bytes()),
            ("notes.txt", b"the application's notes\r\n" * 40),
            ("assets\\one.bin", archives.blob(3000, 1)),
            ("assets\\two.bin", archives.blob(2000, 2))]


def older_fixture(version):
    return [("QuillfenLauncher.exe", CHILD.read_bytes()),
            ("notes.txt", f"notes of {version}\r\n".encode() * 30),
            ("assets\\old.bin", archives.blob(1500, 7))]


def unix_name(name):
    return name.replace("\\", "/")


class Case:
    """One fixture tree: root\\Brindlewick\\Quillfen holds the cache folder,
    the sentinels and the older versions."""

    def __init__(self, root):
        self.root = pathlib.Path(root)
        self.parent = self.root / COMPANY / PRODUCT
        self.cache = self.parent / VERSION
        self.win_root = wine.win_path(self.root)

    def key(self, path):
        return str(pathlib.Path(path).relative_to(self.root))


def launch(case, archive, log, label, version=VERSION, build=BUILD, flags=0, fail=None):
    """One run of sweep_launcher.exe over case. A start of it that Wine
    failed before it ran (the driver's 1359) runs once more, counted; the
    launcher's own start of its child gets that retry inside the program."""
    env = {"ORVANE_SWEEP_ARCHIVE": wine.win_path(archive), "ORVANE_SWEEP_SPEC": case.win_root + SPEC_TAIL,
           "ORVANE_SWEEP_VERSION": version, "ORVANE_SWEEP_BUILD": build, "ORVANE_SWEEP_FLAGS": str(flags),
           "ORVANE_SWEEP_LOG": wine.win_path(log), "ORVANE_CURRENT_CASE": label,
           "ORVANE_SWEEP_FAIL": f"{fail[0]} {fail[1]}" if fail else None}
    call = dict(env=env, timeout=rel.RUN_LIMIT_MS / 1000 + 30, timeout_ms=rel.RUN_LIMIT_MS)
    try:
        return programs.run(SWEEP_LAUNCHER, **call)
    except programs.StartFailed as e:
        if not str(e).endswith(retry.DRIVER_START_1359):
            raise
        retry.record(f"sweep_launcher, {label}: the driver's {retry.DRIVER_START_1359}")
        return programs.run(SWEEP_LAUNCHER, **call)


@dataclasses.dataclass
class Log:
    hooked: list
    calls: list               # (function, what), the first is call 1
    failed: int = None        # the call made to fail
    child_after: int = None   # calls made before the child started

    def call(self, n):
        return self.calls[n - 1] if 0 < n <= len(self.calls) else ("?", "?")


def read_log(path):
    try:
        lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
    except FileNotFoundError:
        return None
    log = Log([], [])
    for line in lines:
        f = line.split("\t")
        if f[0] == "hooked":
            log.hooked = f[1].split() if len(f) > 1 else []
        elif f[0] == "failed":
            log.failed = int(f[1])
        elif f[0] == "note" and f[2] == "child started":
            log.child_after = int(f[1])
        elif f[0].isdigit() and len(f) == 3:
            log.calls.append((f[1], f[2]))
    return log


def writer_suffix(pid):
    """The temporary suffix of process pid, old (".tmp<pid>") or as the
    contract has it (".tmp<pid>.<start>.<machine>")."""
    return re.compile(r"\.tmp" + str(pid) + r"(?:\.[0-9a-f]{16}\.[0-9a-f]{8})?(?![0-9a-f.])")


def normal(text, case, pid):
    """A path or a fault as every run of the scenario gives it: the fixture's
    own root and the writer of a temporary suffix left out."""
    return writer_suffix(pid).sub(".tmp<writer>", text.replace(case.win_root, "<root>"))


def described(log, n, case, pid):
    function, what = log.call(n)
    return f"{function} {normal(what, case, pid)}"


def of_writer(name, pid):
    """The base of a name that ends in process pid's temporary suffix, or None."""
    m = writer_suffix(pid).search(name)
    return name[:m.start()] if m and m.end() == len(name) else None


def within(key, folder):
    return key == folder or key.startswith(folder + "/")


class Scenario:
    """A fixture made once (prepare) and copied for every run; `flags` are
    the build's cache options."""

    def __init__(self, name, prepare, flags=0, older=False):
        self.name, self.prepare, self.flags, self.older = name, prepare, flags, older
        self.slug = name.replace(" ", "-")


def plant_sentinels(case):
    for name, data in SENTINELS.items():
        p = case.parent / name
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_bytes(data)
        os.utime(p, ns=(SENTINEL_TIME_NS, SENTINEL_TIME_NS))


def made(case, work, label, **kw):
    """A run without a failure that must start its child: how a fixture's
    caches are made."""
    log = work / (label.replace(" ", "-") + ".log")
    r = launch(case, log=log, label=label, **kw)
    if failures.outcome(r, CHILD_CODE) != "started":
        raise AssertionError(f"making the fixture ({label}) failed: {r.code} {r.text()}")
    log.unlink(missing_ok=True)


def first_start_fixture(case, work):
    plant_sentinels(case)


def repair_fixture(case, work):
    """A cache made by a run, then one file damaged (same size, no stamp) and
    one missing."""
    plant_sentinels(case)
    made(case, work, "making the cache to repair", archive=work / "archive.bin")
    contents = dict(fixture())
    damaged = case.cache / "assets" / "one.bin"
    damaged.write_bytes(archives.blob(len(contents["assets\\one.bin"]), 99))
    stamp = archives.checksum_of(contents["assets\\one.bin"]) % trees.UNITS_PER_SECOND
    trees.set_windows_time(damaged, 133_000_000_000_000_000 + (stamp + 1) % trees.UNITS_PER_SECOND)
    (case.cache / "notes.txt").unlink()


def removal_fixture(case, work):
    """Two older versions beside the cache folder, each made by a run of its
    own build; the cache folder itself is missing, so the run unpacks."""
    plant_sentinels(case)
    for version, build in OLDER:
        made(case, work, f"making version {version}", archive=work / f"archive-{version}.bin",
             version=version, build=build)


SCENARIOS = [
    Scenario("first start", first_start_fixture),
    Scenario("repair", repair_fixture),
    Scenario("old-version removal", removal_fixture, flags=REMOVE_OLDER_VERSIONS, older=True),
]


def outcome_faults(r, code, log):
    """A failure line for a file-system failure only after a call failed,
    with the error that call failed with where the line shows one."""
    out = failures.outcome(r, CHILD_CODE)
    faults = []
    failed = log is not None and log.failed is not None
    if out != "started" and not (failed and out in FILE_SYSTEM_LINES):
        faults.append(("unexpected outcome", f"{out}, exit {r.code}: {r.text().strip()}"))
    if out == "unpack file" and failed:
        shown = int(SHOWN_ERROR.search(r.stderr).group(1))
        if shown != code:
            faults.append(("wrong error shown", f"[Error {shown}] after the call failed with {code}"))
    return out, faults


def cache_faults(case, before, after, started, pid):
    """The cache folder: absent or complete (with a cache there before, each
    file right or as it was); complete when the child started."""
    folder = case.key(case.cache)
    expected = {unix_name(n): d for n, d in fixture()}
    folders = {str(pathlib.PurePosixPath(n).parent) for n in expected} - {"."}
    existed, exists = folder in before, folder in after
    if not exists:
        if existed:
            return [("lost", "the cache folder is gone")]
        return [("incomplete cache", "no cache folder although the child started")] if started else []
    faults = []
    for name, data in expected.items():
        key = f"{folder}/{name}"
        now, was = after.get(key), before.get(key)
        if now is not None and now[0] == "file" and now[1] == data:
            continue
        state = "missing" if now is None else "wrong"
        if started:
            faults.append(("incomplete cache", f"{name} {state} although the child started"))
        elif not existed:
            faults.append(("incomplete cache", f"{name} {state}"))
        elif now is None and was is not None:
            faults.append(("lost", name))
        elif now is not None and (was is None or now[:2] != was[:2]):
            faults.append(("wrong content", name))
    for key in sorted(after):
        if not key.startswith(folder + "/"):
            continue
        name = key[len(folder) + 1:]
        if name in expected or name in folders or ("/" not in name and RESERVED_ROOT.match(name)):
            continue
        ours = of_writer(pathlib.PurePosixPath(name).name, pid) is not None
        faults.append(("temporary left" if ours else "unexpected file", name))
    return faults


def older_keys(case):
    return [case.key(case.parent / version) for version, _ in OLDER]


def outside_faults(case, before, after, pid, log, started, older):
    """Everything but the cache folder: the sentinels as they were, nothing
    new but this launcher's leftovers (each a fault); the older versions
    gone or whole, and gone when their removal ran without a failure."""
    faults = []
    folder = case.key(case.cache)
    old = older_keys(case) if older else []
    parent = case.key(case.parent)
    left = set()
    for key, entry in sorted(after.items()):
        if within(key, folder) or any(within(key, o) for o in old) or any(within(key, f) for f in left):
            continue
        if key in before:
            if before[key] != entry:
                faults.append(("outside change", f"{key} changed"))
            continue
        base = of_writer(pathlib.PurePosixPath(key).name, pid)
        if base is not None and str(pathlib.PurePosixPath(key).parent) == parent and entry[0] == "dir":
            kind = "staging folder left" if base == VERSION else "moved-away folder left"
            faults.append((kind, key))
            left.add(key)
        elif base is not None:
            faults.append(("temporary left", key))
        else:
            faults.append(("outside change", f"{key} appeared"))
    for key in sorted(before):
        if key not in after and not within(key, folder) and not any(within(key, o) for o in old):
            faults.append(("outside change", f"{key} gone"))
    removal_clean = log is not None and (log.failed is None or (log.child_after is not None
                                                                and log.failed <= log.child_after))
    for o in old:
        was = {k: v for k, v in before.items() if within(k, o)}
        now = {k: v for k, v in after.items() if within(k, o)}
        if now and now != was:
            faults.append(("old version partly removed", f"{o}: {len(now)} of {len(was)} entries left"))
        elif now and started and removal_clean:
            faults.append(("old version not removed", o))
    return faults


@dataclasses.dataclass
class Run:
    scenario: str
    error: str
    n: int
    log: Log
    outcome: str
    pid: int
    faults: list   # (kind, what), the writer of a temporary suffix left out
    call: str


class Sweep:
    """The runs of one scenario: its fixture, its run without a failure and
    every N of every error."""

    def __init__(self, scenario, work, verbose):
        self.scenario, self.verbose = scenario, verbose
        self.work = work / scenario.slug
        shutil.rmtree(self.work, ignore_errors=True)
        (self.work / "logs").mkdir(parents=True)
        self.template = Case(self.work / "fixture")
        self.archive = work / "archive.bin"
        scenario.prepare(self.template, work)
        self.before = trees.contents_of(self.template.root)
        self.baseline = None

    def run(self, error, n):
        """Run n (0: no failure) with the error of that name."""
        code = dict(ERRORS).get(error, 0)
        label = f"{self.scenario.name}, {error}, N={n}"
        case = Case(self.work / f"{error}-{n}")
        shutil.rmtree(case.root, ignore_errors=True)
        shutil.copytree(self.template.root, case.root, symlinks=True)
        log_path = self.work / "logs" / f"{error}-{n}.log"
        r = launch(case, self.archive, log_path, label, flags=self.scenario.flags,
                   fail=(n, code) if n else None)
        log = read_log(log_path)
        after = trees.contents_of(case.root)
        out, faults = outcome_faults(r, code, log)
        started = out == "started"
        if log is None:
            faults.append(("no log", "the program wrote no log of its calls"))
        elif n and self.baseline is not None:
            faults += self.countdown_faults(log, n, case, r.pid)
        faults += cache_faults(case, self.before, after, started, r.pid)
        faults += outside_faults(case, self.before, after, r.pid, log, started, self.scenario.older)
        if log is None or not n:
            call = "no call failed"
        elif log.failed is None:
            call = f"no call failed: the run made {len(log.calls)} calls"
        else:
            call = described(log, n, case, r.pid)
        if not os.environ.get("ORVANE_SWEEP_KEEP"):
            shutil.rmtree(case.root, ignore_errors=True)
            log_path.unlink(missing_ok=True)
        if self.verbose:
            print(f"  {label} ({call}): {out}" + "".join(f"; {k}: {d}" for k, d in faults),
                  file=self.verbose, flush=True)
        faults = [(kind, normal(what, case, r.pid)) for kind, what in faults]
        return Run(self.scenario.name, error, n, log, out, r.pid, faults, call)

    def countdown_faults(self, log, n, case, pid):
        """The run must have made the baseline's calls up to N, and failed call
        N whenever the baseline reaches it: the countdown's own soundness."""
        faults = []
        same = [normal(w, case, pid) for _, w in log.calls[:n - 1]]
        base = [normal(w, self.base_case, self.base_pid) for _, w in self.baseline.calls[:n - 1]]
        if [f for f, _ in log.calls[:n - 1]] != [f for f, _ in self.baseline.calls[:n - 1]] or same != base:
            faults.append(("countdown differs", "the calls before N are not the run's without a failure"))
        if n <= len(self.baseline.calls) and log.failed != n:
            faults.append(("countdown differs", f"call {n} was never made"))
        return faults

    def sweep(self, errors, pool):
        """The run without a failure, then every N of every error until a run
        no longer reaches N; returns every run, the first one first."""
        first = self.run("no failure", 0)
        self.baseline, self.base_case, self.base_pid = first.log, Case(self.work / "no failure-0"), first.pid
        runs = [first]
        if first.log is None:
            return runs
        next_n = {e: 1 for e in errors}
        last = len(first.log.calls) + 1
        while next_n:
            jobs = [(e, n) for e, start in next_n.items() for n in range(start, last + 1)]
            batch = list(pool.map(lambda job: self.run(*job), jobs))
            runs += batch
            reached = {r.error for r in batch if r.n == last and r.log is not None and r.log.failed == last}
            next_n = {e: last + 1 for e in reached}
            last += 1
        return runs


def call_figures(run):
    """The calls of a run without a failure, by function, before and after
    the child's start."""
    log = run.log
    before = log.calls[:log.child_after] if log.child_after is not None else log.calls
    after = log.calls[len(before):]
    by_function = collections.Counter(f for f, _ in log.calls)
    return (f"{run.scenario}: {len(log.calls)} file-system calls, {len(before)} before the child starts and "
            f"{len(after)} after (" + ", ".join(f"{f} {c}" for f, c in by_function.most_common()) + ")")


def fault_classes(runs):
    """One line per class of fault: (scenario, fault, what was wrong with the
    writer's suffix left out), then the calls whose failure gave it, each with
    its errors and N, and one example."""
    classes = collections.OrderedDict()
    errors = [name for name, _ in ERRORS]
    for r in runs:
        function = r.call.split(" ", 1)[0] if r.log is not None and r.log.failed else "no call failed"
        for kind, detail in r.faults:
            c = classes.setdefault((r.scenario, kind, detail), {"calls": collections.OrderedDict(), "example": None})
            by_error = c["calls"].setdefault(function, collections.defaultdict(set))
            by_error[r.error].add(r.n)
            if c["example"] is None:
                c["example"] = f"{r.error}, N={r.n}, {r.call}"
    lines = []
    for (scenario, kind, what), c in classes.items():
        calls = []
        for function, by_error in c["calls"].items():
            sets = list(by_error.values())
            if sorted(by_error) == sorted(errors) and all(v == sets[0] for v in sets):
                calls.append(f"{function} N={n_list(sets[0])} (every error)")
            else:
                calls.append(function + " " + "; ".join(f"{e} N={n_list(v)}" for e, v in by_error.items()))
        runs = sum(len(v) for by_error in c["calls"].values() for v in by_error.values())
        lines.append(f"{scenario} | {kind}: {what} | {runs} runs | " + " | ".join(calls)
                     + f"\n      e.g. {c['example']}")
    return lines


def n_list(ns, shown=12):
    ns = sorted(ns)
    text = ",".join(map(str, ns[:shown]))
    return text if len(ns) <= shown else f"{text},... ({len(ns)} in all)"


def run(quick=True, verbose=None, out=sys.stdout):
    tally = rel.Tally("file-system sweep")
    work = rel.WORK / "sweep"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    (work / "archive.bin").write_bytes(archives.make_archive([archives.entry(n, d) for n, d in fixture()]))
    for version, _ in OLDER:
        (work / f"archive-{version}.bin").write_bytes(
            archives.make_archive([archives.entry(n, d) for n, d in older_fixture(version)]))
    errors = [name for name, _ in ERRORS]
    scenarios = list(SCENARIOS)
    all_runs = []
    with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
        for scenario in scenarios:
            started = time.monotonic()
            sweep = Sweep(scenario, work, verbose)
            runs = sweep.sweep(errors, pool)
            seconds = time.monotonic() - started
            for r in runs:
                tally.add(f"{r.scenario}, {r.error}, N={r.n} ({r.call})", r.outcome, r.faults)
            if runs[0].log is not None:
                tally.note(call_figures(runs[0]))
            tally.note(f"{scenario.name}: {len(runs)} runs in {seconds:.0f} s")
            tally.groups[scenario.name] = collections.Counter(r.outcome for r in runs)
            all_runs += runs
    classes = fault_classes(all_runs)
    print("Fault classes (scenario | fault | runs | the calls that failed, with their errors and N):", file=out)
    for line in classes or ["none"]:
        print("  " + line, file=out)
    tally.classes = classes
    return tally


class CountdownSweep(unittest.TestCase):

    def test_the_countdown_counts_every_file_system_call_the_launcher_imports(self):
        case = Case(rel.WORK / "sweep-imports")
        shutil.rmtree(case.root, ignore_errors=True)
        case.root.mkdir(parents=True)
        archive, log = case.root / "archive.bin", case.root / "calls.log"
        archive.write_bytes(archives.make_archive([archives.entry(n, d) for n, d in fixture()]))
        launch(Case(case.root / "tree"), archive, log, "imports")
        hooked = set(read_log(log).hooked)
        image = pe.parse((paths.OUT / "lib" / "orvane" / "launcher-gui.exe").read_bytes())
        imported = set(dict(pe.imports(image))["KERNEL32.dll"])
        self.assertEqual(sorted(imported - hooked - NOT_FILE_SYSTEM), [],
                         "imports neither counted (file_call_countdown.cpp) nor listed in NOT_FILE_SYSTEM")
        self.assertEqual(sorted(hooked - imported), [], "counted but no longer imported by the launcher")
        shutil.rmtree(case.root, ignore_errors=True)

    def test_no_failing_file_system_call_breaks_the_cache_or_touches_what_is_not_its_own(self):
        verbose = sys.stdout if os.environ.get("ORVANE_VERBOSE") else None
        tally = run(quick=rel.quick(), verbose=verbose)
        rel.finish("sweep", tally)
        self.assertGreater(tally.cases, 0)
        self.assertEqual(tally.lost, 0, "\n".join(tally.classes))


if __name__ == "__main__":
    unittest.main()
