"""A console program as a person runs it: typed into a shell on a terminal
(a tmux session of its own), Ctrl+C pressed on the keyboard (tmux send-keys
C-c), and the exit status that the shell got (`$?`, the low 8 bits of the
Windows exit code, as `wine` passes it on).

Under Wine a program started on a terminal gets a console of its own, and
Ctrl+C on that terminal reaches every Windows process of it, each through
its console control handlers, as on Windows."""

import os
import re
import shlex
import subprocess
import time
import uuid
from dataclasses import dataclass

from . import paths, programs, retry, wine


@dataclass
class TerminalRun:
    code: int            # what the shell's $? held
    after_keys: float    # seconds from the keys to the program's end
    stderr: bytes        # the program's standard error (a file)
    screen: str          # the terminal's text at the end


class NotReady(AssertionError):
    """The program ended, or the time ran out, before its ready file came."""


def _tmux(socket, *args, check=True):
    return subprocess.run(["tmux", "-L", socket, *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, check=check)


def _wait_for(path, limit, also=None):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if path.exists() or (also is not None and also.exists()):
            return True
        time.sleep(0.02)
    return False


def _run_once(exe, ready, env, args, keys, timeout):
    programs._ensure_wine()
    work = paths.runs_dir()
    tag = uuid.uuid4().hex[:10]
    script, code_file, err_file = work / f"{tag}.sh", work / f"{tag}.code", work / f"{tag}.err"
    socket = f"orvane-{os.getpid()}-{tag}"
    full_env = dict(wine.environment())
    full_env.update(env or {})
    # The start of `wine` itself can fail inside Wine's memory set-up; its
    # error line tells that failure from the program's own (retry.py).
    full_env["WINEDEBUG"] = retry.DRIVER_WINEDEBUG
    exports = "".join(f"export {k}={shlex.quote(v)}\n" for k, v in sorted(full_env.items())
                      if re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", k))
    command = " ".join(shlex.quote(a) for a in ["wine", wine.win_path(exe), *args])
    script.write_text(exports + f"{command} 2>{shlex.quote(str(err_file))}\n"
                      f"echo $? > {shlex.quote(str(code_file))}.part && "
                      f"mv {shlex.quote(str(code_file))}.part {shlex.quote(str(code_file))}\n"
                      "exec sleep 600\n")
    ready.unlink(missing_ok=True)
    # bash, as an interactive user's shell: it goes on after a program that
    # handled the interrupt itself (dash, Debian's sh, ends on SIGINT).
    _tmux(socket, "new-session", "-d", "-s", "run", "-x", "160", "-y", "40", "bash " + shlex.quote(str(script)))
    try:
        if not _wait_for(ready, 60, also=code_file):
            raise NotReady(f"{exe} wrote no ready file within 60 s")
        if code_file.exists():
            return TerminalRun(int(code_file.read_text()), 0.0, err_file.read_bytes(), "")
        sent = time.monotonic()
        for key in keys:
            _tmux(socket, "send-keys", "-t", "run", key)
        if not _wait_for(code_file, timeout):
            programs.end_leftovers(exe)
            raise AssertionError(f"{exe} did not end within {timeout} s of {keys}")
        after = time.monotonic() - sent
        screen = _tmux(socket, "capture-pane", "-p", "-t", "run", check=False).stdout.decode(errors="replace")
        return TerminalRun(int(code_file.read_text()), after, err_file.read_bytes(), screen)
    finally:
        _tmux(socket, "kill-server", check=False)
        for f in (script, code_file, err_file):
            f.unlink(missing_ok=True)


def run_in_terminal(exe, ready, env=None, args=(), keys=("C-c",), timeout=120, wine_retry=True):
    """Types `wine EXE ARGS` into a shell on a terminal of its own, waits for
    `ready` (a Unix path the program creates once it is set up), presses
    `keys` and waits for the program's end; returns a TerminalRun.

    wine_retry: a program that ended before its ready file with exactly
    Wine's own start failure (of `wine` itself, or the launcher's line for
    its child's start) runs once more, counted."""
    r = _run_once(exe, ready, env, args, keys, timeout)
    if wine_retry and r.after_keys == 0.0 and _is_wine_start_failure(r):
        retry.record(f"{os.path.basename(str(exe))} on a terminal: " + r.stderr.decode(errors="replace").strip())
        r = _run_once(exe, ready, env, args, keys, timeout)
    if r.after_keys == 0.0:
        raise NotReady(f"{exe} ended with {r.code} before its ready file: " + r.stderr.decode(errors="replace"))
    return r


def _is_wine_start_failure(r):
    return (retry.is_wine_driver_start_failure(r.code, r.stderr)
            or (r.code == 2 and retry.LAUNCH_CHILD_1359.match(r.stderr) is not None))
