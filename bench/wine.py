"""A Wine prefix of the benchmark's own with one persistent wineserver pinned
to one CPU.

Without a persistent server every `wine` command would start a new server and
its services (seconds, not milliseconds); with the server on another CPU than
the measured program, each of the thousands of requests of a process start
pays a cross-CPU wake-up. So the server and every measured command share one
CPU, and the prefix is private so that `wineserver -p` cannot meet a server
someone else started for the same prefix.
"""

import os
import pathlib
import pwd
import subprocess

QUIET = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def environment(prefix):
    env = dict(os.environ)
    env["WINEPREFIX"] = str(prefix)
    env["WINEDEBUG"] = "-all"
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml="
    return env


def start(prefix, cpu):
    """Creates the prefix when missing, then starts its server on `cpu`.
    Wine's services inherit the first program's standard handles, so the
    first program runs with its handles on /dev/null."""
    prefix = pathlib.Path(prefix)
    env = environment(prefix)
    # A server left running for this prefix (an interrupted run) would make
    # the wait below endless; the prefix is ours, so is its server.
    subprocess.run(["wineserver", "-k"], env=env, **QUIET)
    if not (prefix / "system.reg").exists():
        prefix.mkdir(parents=True, exist_ok=True)
        subprocess.run(["wineboot", "-i"], env=env, **QUIET)
    subprocess.run(["wineserver", "-w"], env=env, **QUIET)
    r = subprocess.run(["taskset", "-c", str(cpu), "wineserver", "-p"], env=env, **QUIET)
    if r.returncode != 0:
        raise SystemExit("bench: could not start a persistent wineserver for %s (another one runs?)" % prefix)
    subprocess.run(["taskset", "-c", str(cpu), "wine", "cmd", "/c", "exit"], env=env, **QUIET)
    return env


def stop(prefix):
    subprocess.run(["wineserver", "-k"], env=environment(prefix), **QUIET)


def win_path(prefix, p):
    """Windows path of a Unix path: C: inside the prefix, Z: elsewhere."""
    p = os.path.abspath(str(p))
    drive_c = str(pathlib.Path(prefix) / "drive_c")
    if p == drive_c or p.startswith(drive_c + "/"):
        return "C:" + (p[len(drive_c):].replace("/", "\\") or "\\")
    return "Z:" + p.replace("/", "\\")


def local_appdata(prefix):
    user = pwd.getpwuid(os.getuid()).pw_name
    return pathlib.Path(prefix) / "drive_c" / "users" / user / "AppData" / "Local"
