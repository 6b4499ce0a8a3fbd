"""The Wine prefix and its one persistent wineserver, and paths between Unix
and Windows. scripts/wine-env calls `python3 -m harness.wine start|stop`, the
tests and the benchmarks call start() and ensure(), so every run starts Wine
the same way.

A prefix counts as up only when
- its first program has ended: that program waits until wineboot has set
  its boot event, which wineboot does last (after the services process and
  the prefix update); no wineboot process of the prefix is left;
- every service that starts by itself (boot, system and automatic start in
  the registry) reports RUNNING to the service manager: Wine's services
  process starts them one after the other after the first program's wait
  ends, so without this wait the first tests start while Eventlog,
  PlugPlay and the driver hosts are still coming up;
- it reports Windows 10 (`winecfg -v win10`; a new prefix reports Windows 7,
  and current programs refuse to start there).
"""

import contextlib
import fcntl
import os
import pathlib
import pwd
import re
import subprocess
import sys
import time

from . import paths, retry

QUIET = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
PREFIX = pathlib.Path(os.environ.get("WINEPREFIX", paths.OUT / "wine"))
WINDOWS_VERSION = "win10"
VERSION_TEXT = re.compile(r"Windows 10\.0\.")
SERVICES_KEY = "HKLM\\System\\CurrentControlSet\\Services"
# Start types that the service manager starts by itself.
SELF_STARTING = {0, 1, 2}
READY_MARK = ".orvane-ready"


def environment(prefix=None, base=None):
    """The environment for Wine commands of a prefix."""
    env = dict(os.environ if base is None else base)
    env["WINEPREFIX"] = str(prefix or PREFIX)
    env["WINEDEBUG"] = "-all"
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml="
    return env


# The test processes themselves run Wine in this prefix.
os.environ.update({k: v for k, v in environment(PREFIX).items()
                   if k in ("WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES")})


def _wine(args, env, pin, timeout=300):
    """One Wine command with every handle away from us: Wine's background
    services inherit the standard handles of the first program of a prefix,
    and no caller may wait on a pipe that a service holds open."""
    return subprocess.run(pin + ["wine"] + args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=timeout).stdout.decode(errors="replace")


def _wine_set_up(args, env, pin):
    """A Wine command of the set-up, with Wine's memory-setup errors shown:
    when Wine failed to start it before it ran, it runs once more, counted.
    Returns (exit code, standard output, standard error)."""
    env = dict(env, WINEDEBUG=retry.DRIVER_WINEDEBUG)
    for attempt in (1, 2):
        p = subprocess.run(pin + ["wine"] + args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=300)
        if attempt == 2 or not retry.is_wine_program_start_failure(p.returncode, p.stdout, p.stderr):
            break
        os.environ.setdefault("ORVANE_TEST_NAME", "wine_start")
        retry.record(f"{args[0]}'s own start: " + p.stderr.decode(errors="replace"))
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def output(args, prefix=None):
    """Standard output of one Wine command of the prefix (a tool of Wine's
    own, such as cmd, reg or winepath), its other handles away from us."""
    return _wine(args, environment(prefix), [])


def prefix_processes(prefix=None):
    """{Unix id: command line} of the live processes of a prefix."""
    want = ("WINEPREFIX=" + str(prefix or PREFIX)).encode()
    found = {}
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open(f"/proc/{d}/environ", "rb") as f:
                if want not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{d}/stat", "rb") as f:
                if f.read().rsplit(b")", 1)[1].split()[0] == b"Z":
                    continue
            with open(f"/proc/{d}/cmdline", "rb") as f:
                found[int(d)] = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:
            continue
    return found


def _server_ids(prefix):
    return sorted(pid for pid, cmd in prefix_processes(prefix).items() if "wineserver" in cmd.split(" ")[0])


def _self_starting_services(env, pin):
    text = _wine(["reg", "query", SERVICES_KEY, "/s", "/v", "Start"], env, pin)
    names, current = [], None
    for line in text.splitlines():
        line = line.strip()
        if line.upper().startswith(SERVICES_KEY.upper().replace("HKLM", "HKEY_LOCAL_MACHINE") + "\\"):
            current = line.rsplit("\\", 1)[1]
        elif line.startswith("Start") and current is not None:
            if int(line.split()[-1], 16) in SELF_STARTING:
                names.append(current)
            current = None
    return names


def _service_state(name, env, pin):
    m = re.search(r"STATE\s*:\s*(\d+)", _wine(["sc", "query", name], env, pin))
    return int(m.group(1)) if m else None


def _wait(what, done, limit):
    end = time.monotonic() + limit
    while not done():
        if time.monotonic() > end:
            raise RuntimeError(f"Wine prefix not up after {limit} s: {what}")
        time.sleep(0.2)


def start(prefix=None, cpu=None, fresh=False):
    """Starts the persistent server of a prefix (on one CPU when `cpu` is
    given) and waits until the prefix is up; creates the prefix when it is
    missing. fresh: end a server left running for it first (an interrupted
    run) instead of using it. Returns the environment for its commands."""
    prefix = pathlib.Path(prefix or PREFIX)
    env = environment(prefix)
    pin = ["taskset", "-c", str(cpu)] if cpu is not None else []
    prefix.mkdir(parents=True, exist_ok=True)
    (prefix / READY_MARK).unlink(missing_ok=True)
    if fresh:
        subprocess.run(["wineserver", "-k"], env=env, **QUIET)
        subprocess.run(["wineserver", "-w"], env=env, **QUIET)
    # Fails (exit code 2) when a server runs already: that one is used.
    subprocess.run(pin + ["wineserver", "-p"], env=env, **QUIET)
    _wine(["cmd", "/c", "exit"], env, pin)
    _wait("wineboot still running",
          lambda: not any("wineboot" in c.lower() for c in prefix_processes(prefix).values()), 300)
    services = _self_starting_services(env, pin)
    if not services:
        raise RuntimeError("Wine prefix not up: no self-starting service found in " + SERVICES_KEY)
    for name in services:
        # 1 stopped, 2 start pending, 4 running. A stopped one is waited for
        # too: the service manager may not have reached it yet.
        _wait(f"service {name} not running", lambda n=name: _service_state(n, env, pin) == 4, 120)
    if not VERSION_TEXT.search(_wine_set_up(["cmd", "/c", "ver"], env, pin)[1]):
        code, out, err = _wine_set_up(["winecfg", "-v", WINDOWS_VERSION], env, pin)
        version = _wine_set_up(["cmd", "/c", "ver"], env, pin)
        if not VERSION_TEXT.search(version[1]):
            raise RuntimeError(f"Wine prefix does not report Windows 10: {version}; "
                               f"winecfg -v {WINDOWS_VERSION} ended with {code}: {out!r} {err!r}")
    servers = _server_ids(prefix)
    (prefix / READY_MARK).write_text(" ".join(map(str, servers)) + "\n")
    return env


def stop(prefix=None):
    prefix = pathlib.Path(prefix or PREFIX)
    (prefix / READY_MARK).unlink(missing_ok=True)
    subprocess.run(["wineserver", "-k"], env=environment(prefix), **QUIET)


@contextlib.contextmanager
def _locked(prefix):
    prefix.mkdir(parents=True, exist_ok=True)
    with open(prefix.parent / (prefix.name + ".lock"), "w") as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        yield


def ensure(prefix=None):
    """start() unless the prefix is up already with the server that start()
    saw (scripts/test starts it before CTest runs); tests that run at once
    take turns, so only one of them starts it."""
    prefix = pathlib.Path(prefix or PREFIX)
    with _locked(prefix):
        try:
            marked = (prefix / READY_MARK).read_text().split()
        except FileNotFoundError:
            marked = []
        if not marked or [str(p) for p in _server_ids(prefix)] != marked:
            start(prefix)
    return environment(prefix)


def win_path(p, prefix=None):
    """Windows path of a Unix path, through the prefix's C: drive or Z:."""
    p = os.path.abspath(str(p))
    drive_c = str(pathlib.Path(prefix or PREFIX) / "drive_c")
    if p == drive_c or p.startswith(drive_c + "/"):
        return "C:" + (p[len(drive_c):].replace("/", "\\") or "\\")
    return "Z:" + p.replace("/", "\\")


def unix_path(w, prefix=None):
    """Unix path of a Windows path on the C: or Z: drive."""
    drive, rest = w[:2].upper(), w[2:].replace("\\", "/")
    if drive == "C:":
        return pathlib.Path(prefix or PREFIX) / "drive_c" / rest.lstrip("/")
    if drive == "Z:":
        return pathlib.Path(rest or "/")
    raise ValueError("no Unix path for " + w)


def wine_user():
    return pwd.getpwuid(os.getuid()).pw_name


def local_appdata(prefix=None):
    return pathlib.Path(prefix or PREFIX) / "drive_c" / "users" / wine_user() / "AppData" / "Local"


def cache_dir_for(company, product, version, prefix=None):
    return local_appdata(prefix) / company / product / version


def main(argv):
    if argv == ["start"]:
        start()
    elif argv == ["stop"]:
        stop()
    else:
        print("usage: python3 -m harness.wine start|stop", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
