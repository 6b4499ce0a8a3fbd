"""The one way the tests run a Windows program under Wine.

Every run goes through driver.exe, which starts the program with
CreateProcessW and writes each copy's process id and full 32-bit exit code to
a result file (`wine` itself passes on only the low 8 bits). The standard
handles are pipes, files or none; a run can start several copies at once,
end the program after a time (a kill, or a time limit for a run that should
have ended by itself), and leaves no process of the program behind.

The kills that must end the Windows process itself, as a crash or a power
cut would, start the program straight under `wine` (start_direct)."""

import json
import os
import pty
import select
import signal
import subprocess
import time
import uuid
from dataclasses import dataclass

from . import paths, retry, wine

QUOTING_UNITS = " \t\n\v\""


def quote_arg(a):
    """The standard written form of one argument (what CommandLineToArgvW undoes)."""
    if a and not any(c in a for c in QUOTING_UNITS):
        return a
    out, k = ['"'], 0
    for c in a:
        if c == "\\":
            k += 1
            continue
        out.append("\\" * (2 * k + 1) + '"' if c == '"' else "\\" * k + c)
        k = 0
    out.append("\\" * (2 * k) + '"')
    return "".join(out)


def command_line(program, args):
    return " ".join([quote_arg(program)] + [quote_arg(a) for a in args])


@dataclass
class Result:
    code: int        # the full 32-bit exit code; -1 when the run was ended
    pid: int
    stdout: bytes
    stderr: bytes
    ended: str = "exit"   # "exit", "killed" (kill_after_ms) or "timeout" (timeout_ms)

    def text(self):
        """Both streams, for a failure message."""
        return (self.stdout[-600:] + self.stderr[-600:]).decode(errors="replace")


class NoResult(AssertionError):
    """The driver ended without writing its result file."""


class DriverStartFailed(AssertionError):
    """Wine failed the driver's own start before any of its code ran."""


class StartFailed(AssertionError):
    """The driver's own CreateProcessW of the program failed."""


_counter = [0]
_prefix_up = [False]


def _ensure_wine():
    """The prefix up before the first program of this process runs."""
    if not _prefix_up[0]:
        wine.ensure()
        _prefix_up[0] = True


def leftovers(exe):
    """Unix ids of the live processes with the program's Windows path on their
    command line: the program, and the children a launcher starts under its
    own name. Every program path of a test is its own."""
    needle = wine.win_path(exe).encode()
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
        if needle in cmdline and state != b"Z" and int(pid) != os.getpid():
            found.append(int(pid))
    return found


def end_leftovers(exe):
    """Ends what leftovers() finds; returns how many. A child started from a
    damaged main executable can spin for ever, and a child whose creator
    was killed inside CreateProcessW stays blocked in Wine's start-up; both
    hold the standard handles they inherited."""
    pids = leftovers(exe)
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    return len(pids)


def _merged_env(env):
    full = dict(os.environ)
    for k, v in (env or {}).items():
        if v is None:
            full.pop(k, None)
        else:
            full[k] = v
    return full


def _drive(program, count, args, env, cwd, stdin, cmdline, timeout, handles, kill_after_ms, timeout_ms):
    """Runs the driver; a start of the driver itself that Wine failed before
    any of its code ran is started once more, counted."""
    call = (program, count, args, env, cwd, stdin, cmdline, timeout, handles, kill_after_ms, timeout_ms)
    try:
        return _drive_once(*call)
    except DriverStartFailed as e:
        retry.record(f"{os.path.basename(str(program))}: the driver's own start: {e}")
        return _drive_once(*call)


def _drive_once(program, count, args, env, cwd, stdin, cmdline, timeout, handles, kill_after_ms, timeout_ms):
    _ensure_wine()
    _counter[0] += 1
    work = paths.runs_dir()
    tag = f"{os.getpid()}-{_counter[0]}-{uuid.uuid4().hex[:6]}"
    files = {k: work / f"{tag}.{k}" for k in ("cmd", "result", "in", "out", "err")}
    win_program = wine.win_path(program)
    if cmdline is None:
        cmdline = command_line(win_program, list(args))
    files["cmd"].write_bytes(cmdline.encode("utf-8", "surrogatepass"))
    argv = ["wine", str(paths.DRIVER), "--program", win_program, "--cmdline-file", wine.win_path(files["cmd"]),
            "--result", wine.win_path(files["result"]), "--count", str(count)]
    if handles == "none":
        argv.append("--no-std-handles")
    if kill_after_ms is not None:
        argv += ["--kill-after-ms", str(kill_after_ms)]
    if timeout_ms is not None:
        argv += ["--timeout-ms", str(timeout_ms)]
    if cwd is not None:
        argv += ["--cwd", wine.win_path(cwd)]
    stdin_bytes = stdin if isinstance(stdin, (bytes, bytearray)) else None
    full_env = _merged_env(env)
    full_env["WINEDEBUG"] = retry.DRIVER_WINEDEBUG   # the driver turns it off for the program
    try:
        if handles == "files":
            files["in"].write_bytes(stdin_bytes or b"")
            with open(files["out"], "wb") as out, open(files["err"], "wb") as err, open(files["in"], "rb") as inp:
                source = inp if stdin_bytes is not None or stdin is None else stdin
                p = subprocess.run(argv, stdin=source, stdout=out, stderr=err, env=full_env, timeout=timeout)
            stdout, stderr = files["out"].read_bytes(), files["err"].read_bytes()
        else:
            p = subprocess.run(argv, input=stdin_bytes,
                               stdin=None if stdin_bytes is not None else (stdin or subprocess.DEVNULL),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=full_env, timeout=timeout)
            stdout, stderr = p.stdout, p.stderr
        try:
            lines = files["result"].read_text().splitlines()
        except FileNotFoundError:
            if retry.is_wine_driver_start_failure(p.returncode, stderr):
                raise DriverStartFailed(stderr.decode(errors="replace").strip()) from None
            # The driver ends with 1 and says nothing only when it cannot
            # create its result file; any other status is Wine's or a kill's.
            why = "it could not create it" if p.returncode == 1 and not stderr else "the driver did not run to its end"
            raise NoResult(f"driver wrote no result {files['result']} (wine exit status {p.returncode}: {why}; "
                           f"its folder {'is there' if work.is_dir() else 'is gone'}): "
                           + stderr.decode(errors="replace")) from None
    finally:
        for f in files.values():
            f.unlink(missing_ok=True)
    results, failed_starts = [], []
    for line in lines:
        parts = line.split()
        if parts[0] == "start":
            failed_starts.append(line)
        elif parts[1] in ("killed", "timeout"):
            results.append(Result(-1, int(parts[0]), stdout, stderr, parts[1]))
        else:
            results.append(Result(int(parts[1]), int(parts[0]), stdout, stderr))
    if failed_starts:
        e = StartFailed("CreateProcessW failed: " + failed_starts[0])
        e.results, e.failed_starts = results, failed_starts   # the copies that did start
        raise e
    return results


def run(program, args=(), env=None, cwd=None, stdin=None, cmdline=None, timeout=120, handles=None,
        kill_after_ms=None, timeout_ms=None, wine_retry=False):
    """Starts `program` under Wine and waits for it; returns a Result.

    cmdline: the raw Windows command line, used as is. env: extra or
    overriding variables, None removes one. stdin: bytes, or an open file.
    handles: "pipes", "files" or "none" (no standard handles at all); by
    default pipes, and files when the run may be ended (a killed launcher
    may leave a child stuck in its start that holds inherited pipes open
    for ever, and a wait for their end would never return).
    kill_after_ms ends the program after that time (ended "killed");
    timeout_ms does the same for a run that should have ended by itself
    (ended "timeout"), and then ends whatever it left running.
    wine_retry: a run that expects the program to start its child runs once
    more, counted, when it ends with exactly Wine's own start failure."""
    if handles is None:
        handles = "files" if kill_after_ms is not None or timeout_ms is not None else "pipes"
    call = (program, 1, args, env, cwd, stdin, cmdline, timeout, handles, kill_after_ms, timeout_ms)
    name = os.path.basename(str(program))
    try:
        try:
            r = _drive(*call)[0]
        except StartFailed as e:
            if not (wine_retry and str(e).endswith(retry.DRIVER_START_1359)):
                raise
            retry.record(f"{name}: the driver's {retry.DRIVER_START_1359}")
            r = _drive(*call)[0]
        else:
            if wine_retry and retry.is_wine_start_failure(r):
                retry.record(f"{name}: " + r.stderr.decode(errors="replace").strip())
                r = _drive(*call)[0]
    except subprocess.TimeoutExpired:
        if timeout_ms is None:
            raise
        end_leftovers(program)
        return Result(-1, 0, b"", b"", "timeout")
    if r.ended == "timeout":
        end_leftovers(program)
    return r


def run_many(program, count, args=(), env=None, timeout=300, wine_retry=False):
    """Starts `count` copies at once and waits for all of them; their
    standard output and error are shared pipes.

    wine_retry: when the copies that ended with 2 are exactly as many as
    the lines of Wine's own start failure on the shared standard error, and
    it holds nothing else, each of them runs once more on its own, counted;
    its Result then stands in the list."""
    try:
        results = _drive(program, count, args, env, None, None, None, timeout, "pipes", None, None)
    except StartFailed as e:
        # The driver's own start of some copies failed with Wine's 1359; the
        # others ran. Each copy that never started runs once more on its own.
        if not (wine_retry and all(line.endswith(retry.DRIVER_START_1359) for line in e.failed_starts)):
            raise
        results = e.results
        for line in e.failed_starts:
            retry.record(f"{os.path.basename(str(program))}, one of {count} at once: the driver's {line}")
            results.append(run(program, args, env=env, timeout=timeout))
    failed = [i for i, r in enumerate(results) if r.ended == "exit" and r.code == 2]
    if wine_retry and failed and retry.only_start_failures(results[0].stderr, len(failed)):
        for i in failed:
            retry.record(f"{os.path.basename(str(program))}, one of {count} at once: "
                         + retry.LAUNCH_CHILD_LINE.decode())
            results[i] = run(program, args, env=env, timeout=timeout)
    return results


# The probe: a launcher's main executable that reports what it received.

def report_path():
    return paths.runs_dir() / ("report-" + uuid.uuid4().hex[:10] + ".json")


def read_report(path):
    try:
        text = path.read_text(encoding="ascii")
    except FileNotFoundError:
        return None
    finally:
        path.unlink(missing_ok=True)
    return json.loads(text)


def run_probe(exe, args=(), env=None, **kw):
    """Runs a launcher whose main executable is the probe, with the report
    sent to a file; returns (Result, the probe's report or None). The probe
    is a right child, so Wine's own start failure is run once more."""
    kw.setdefault("wine_retry", True)
    report = report_path()
    full_env = {"PROBE_REPORT": wine.win_path(report)}
    full_env.update(env or {})
    r = run(exe, args, env=full_env, **kw)
    return r, read_report(report)


def probe_direct(cmdline, cwd=None):
    """The probe's own split of a raw command line, without a launcher: what
    CommandLineToArgvW gives the launcher for the same text."""
    r, report = run_probe(paths.probe_exe(), cmdline=cmdline, cwd=cwd)
    return report["argv"]


# Straight under wine, for kills of the Windows process itself.

def run_test_program(argv):
    """For CTest: `wine PROGRAM ARGS` with the output captured, Wine's
    memory-setup errors shown (retry.DRIVER_WINEDEBUG), and once more,
    counted, when Wine failed the start of the program or of a process it
    started (a death test's child) before it ran. CTest starts
    these after the prefix is up. Returns the CompletedProcess."""
    env = dict(os.environ, WINEDEBUG=retry.DRIVER_WINEDEBUG)
    p = subprocess.run(["wine"] + list(argv), env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if retry.is_wine_program_start_failure(p.returncode, p.stdout, p.stderr):
        os.environ["ORVANE_TEST_NAME"] = gtest_name(argv)
        retry.record("a start of the test program: " + p.stderr.decode(errors="replace"))
        p = subprocess.run(["wine"] + list(argv), env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return p


def gtest_name(argv):
    """The test that CTest runs (its --gtest_filter), or the listing of a
    program's tests."""
    for a in argv[1:]:
        if a.startswith("--gtest_filter="):
            return a.split("=", 1)[1]
    return "listing the tests of " + os.path.basename(argv[0]) if argv else "?"


def start_direct(exe, env=None, args=()):
    """Starts exe straight under `wine`, every handle on /dev/null."""
    _ensure_wine()
    return subprocess.Popen(["wine", str(exe)] + list(args), env=_merged_env(env), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def kill_direct(p, exe):
    """Kills a start_direct process (its Unix process is the Windows process)
    if it still runs; returns (killed, the number of its children left stuck).

    Wine only: a process whose creator dies inside CreateProcessW never
    starts; it stays blocked in a pipe read for good, holding the standard
    handles it inherited. Those are ended here, by their id."""
    killed = p.poll() is None
    if killed:
        os.kill(p.pid, signal.SIGKILL)
    p.wait()
    deadline = time.monotonic() + 3
    while leftovers(exe) and time.monotonic() < deadline:
        time.sleep(0.05)
    return killed, end_leftovers(exe)


def direct_time_ms(exe, env=None, code=0):
    """Wall time of one run started the way start_direct starts one, which
    must end with `code` (its low 8 bits: what `wine` passes on)."""
    started = time.monotonic()
    p = start_direct(exe, env)
    if p.wait(timeout=300) != code & 0xFF:
        raise AssertionError(f"{exe} ended with {p.returncode}")
    return (time.monotonic() - started) * 1000


# On a console of its own.

def run_on_console(exe, ready, env=None, event=0, delay_ms=0, timeout=120, args=(), resend_after_ms=0,
                   terminate=None, wine_retry=False):
    """Starts exe from console_event.exe on a console of its own (Wine gives a
    program started on a terminal a console, so the run goes through a
    pseudo-terminal), sends the event once `ready` (a Unix path) exists and
    reports the ends. Returns a dict: console, launcher (pid, code, ms after
    the event), child (the same, when the ready file named the probe's pid),
    sends (how many times the event went out: with resend_after_ms, once more
    when exe still runs that long after the first), output (the terminal's).
    args: exe's arguments. terminate: an exit code; exe is ended with
    TerminateProcess instead of the event, as Task Manager ends a program.
    wine_retry: a launcher that should start its child and ended with 2 and
    Wine's own start failure on the terminal before the ready file runs once
    more, counted."""
    call = (exe, ready, env, event, delay_ms, timeout, args, resend_after_ms, terminate)
    out = _run_on_console_once(*call)
    if wine_retry and "child" not in out and out["launcher"]["code"] == 2:
        shown = out["output"].replace(b"\r\n", b"\n")
        if retry.LAUNCH_CHILD_1359.match(shown) is not None:
            retry.record(f"{os.path.basename(str(exe))} on a console: " + shown.decode(errors="replace"))
            out = _run_on_console_once(*call)
    return out


def _process_states(needles):
    """One line per live process whose command line holds any of needles:
    its id, state and processor time (ps's own columns)."""
    r = subprocess.run(["ps", "-eo", "pid,stat,etime,time,args"], stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, text=True)
    wanted = [n for n in needles if n]
    lines = [line.strip() for line in r.stdout.splitlines()[1:]
             if any(n in line for n in wanted)]
    return "; ".join(lines)


def _run_on_console_once(exe, ready, env, event, delay_ms, timeout, args, resend_after_ms, terminate):
    _ensure_wine()
    work = paths.runs_dir()
    tag = uuid.uuid4().hex[:10]
    cmd, result = work / (tag + ".cmd"), work / (tag + ".result")
    cmd.write_bytes(command_line(wine.win_path(exe), list(args)).encode("utf-8"))
    argv = ["wine", str(paths.CONSOLE_EVENT), "--program", wine.win_path(exe),
            "--cmdline-file", wine.win_path(cmd), "--result", wine.win_path(result),
            "--ready", wine.win_path(ready), "--delay-ms", str(delay_ms),
            "--resend-after-ms", str(resend_after_ms)]
    argv += ["--event", str(event)] if terminate is None else ["--terminate", str(terminate)]
    master, slave = pty.openpty()
    try:
        p = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, env=_merged_env(env))
        os.close(slave)
        slave = None
        output = b""
        deadline = time.monotonic() + timeout
        while True:   # the terminal must be drained, or the programs block on it
            if time.monotonic() > deadline:
                # What was still running, and how much processor time it had
                # used, tells a program stuck in a console write from one
                # still at work.
                running = _process_states([os.path.basename(str(exe)), "conhost", "console_event"])
                p.kill()
                p.wait()
                end_leftovers(exe)
                raise AssertionError(f"console_event did not end within {timeout} s; still running: "
                                     f"{running or 'nothing'}; terminal: " + output.decode(errors="replace")[-2000:])
            ready_fds, _, _ = select.select([master], [], [], 0.2)
            if ready_fds:
                try:
                    chunk = os.read(master, 65536)
                except OSError:
                    chunk = b""
                if not chunk:
                    if p.poll() is not None:
                        break
                    time.sleep(0.05)
                output += chunk
            elif p.poll() is not None:
                break
        p.wait(timeout=timeout)
    finally:
        if slave is not None:
            os.close(slave)
        os.close(master)
    cmd.unlink(missing_ok=True)
    try:
        fields = result.read_text().split()
    except FileNotFoundError:
        raise AssertionError("console_event wrote no result: " + output.decode(errors="replace")) from None
    result.unlink(missing_ok=True)

    def end(i):
        return {"pid": int(fields[i]), "code": int(fields[i + 1]), "ms": int(fields[i + 2])}

    sends = int(fields.pop())
    out = {"console": fields[0], "launcher": end(1), "output": output, "sends": sends}
    if len(fields) >= 7:
        out["child"] = end(4)
    return out
