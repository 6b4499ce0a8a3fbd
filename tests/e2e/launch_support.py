"""Helpers of the launch and console tests: launchers that carry the probe as
their main executable, runs whose report comes back as a dict, runs with
standard handles on files, and runs on a console of their own."""

import json
import os
import pathlib
import pty
import select
import shutil
import subprocess
import time
import uuid

import orvane_e2e as e2e

# Cache directories of the launchers built here, removed by remove_caches.
CACHES = []


def probe_launcher(folder, name="launch.exe", cache_spec=None, extra_files=None, console=False,
                   product=None):
    """A launcher in `folder` whose main executable is the probe (the console
    build of it with console=True). extra_files: {name: bytes} packed after it."""
    folder = pathlib.Path(folder)
    app = folder / ("app-" + uuid.uuid4().hex[:6])
    app.mkdir(parents=True)
    probe = e2e.WIN_BIN / ("probe_console.exe" if console else "probe.exe")
    shutil.copy(probe, app / "probe.exe")
    for rel, data in (extra_files or {}).items():
        (app / rel).write_bytes(data)
    product = product or e2e.unique_product()
    exe = e2e.build_launcher(folder / name, app_dir=app, main="probe.exe", cache_spec=cache_spec,
                             product=product)
    shutil.rmtree(app)
    if cache_spec is None:
        CACHES.append(e2e.cache_dir_for("Brindlewick", product, "0.1.1.0").parent)
    return exe


def build(out_exe, **kw):
    """e2e.build_launcher, with the cache directory noted for remove_caches."""
    kw.setdefault("product", e2e.unique_product())
    CACHES.append(e2e.cache_dir_for("Brindlewick", kw["product"], "0.1.1.0").parent)
    return e2e.build_launcher(out_exe, **kw)


def remove_caches():
    """For tearDownModule: the unpacked copies of this module's launchers."""
    while CACHES:
        shutil.rmtree(CACHES.pop(), ignore_errors=True)


def report_path():
    work = e2e.OUT / "e2e" / "_runs"
    work.mkdir(parents=True, exist_ok=True)
    return work / ("report-" + uuid.uuid4().hex[:10] + ".json")


def read_report(path):
    try:
        text = path.read_text(encoding="ascii")
    except FileNotFoundError:
        return None
    finally:
        path.unlink(missing_ok=True)
    return json.loads(text)


def run_probe(exe, args=(), env=None, **kw):
    """Runs a probe launcher; returns (Result, the probe's report or None)."""
    report = report_path()
    full_env = {"PROBE_REPORT": e2e.win_path(report)}
    full_env.update(env or {})
    r = e2e.run(exe, args, env=full_env, **kw)
    return r, read_report(report)


def probe_direct(cmdline, cwd=None):
    """The probe's own split of a raw command line, without a launcher: what
    CommandLineToArgvW gives the launcher for the same text."""
    r, report = run_probe(e2e.probe_exe(), cmdline=cmdline, cwd=cwd)
    return report["argv"]


def run_on_files(exe, args=(), env=None, stdin_bytes=b"", timeout=120):
    """Runs exe through the driver with standard input, output and error on
    files; returns (exit code, stdout bytes, stderr bytes)."""
    work = pathlib.Path(e2e.scratch("_files-" + uuid.uuid4().hex[:8]))
    names = {k: work / k for k in ("cmd", "result", "stdin", "stdout", "stderr")}
    names["cmd"].write_bytes(e2e.command_line(e2e.win_path(exe), list(args)).encode("utf-8"))
    names["stdin"].write_bytes(stdin_bytes)
    full_env = dict(os.environ)
    full_env.update(env or {})
    argv = ["wine", str(e2e.DRIVER), "--program", e2e.win_path(exe),
            "--cmdline-file", e2e.win_path(names["cmd"]), "--result", e2e.win_path(names["result"])]
    with open(names["stdin"], "rb") as i, open(names["stdout"], "wb") as o, \
            open(names["stderr"], "wb") as e:
        subprocess.run(argv, stdin=i, stdout=o, stderr=e, env=full_env, timeout=timeout)
    line = names["result"].read_text().split()
    out, err = names["stdout"].read_bytes(), names["stderr"].read_bytes()
    shutil.rmtree(work)
    return int(line[1]), out, err


def run_with_console_event(exe, ready, env=None, event=0, delay_ms=0, timeout=120):
    """Starts exe from console_event.exe on a console of its own (Wine gives a
    program started on a terminal a console, so the run goes through a
    pseudo-terminal), sends the event once `ready` (a Unix path) exists and
    reports the ends. Returns a dict: console, launcher (pid, code, ms after
    the event), child (the same, when the ready file named the probe's pid)."""
    work = e2e.OUT / "e2e" / "_runs"
    work.mkdir(parents=True, exist_ok=True)
    tag = uuid.uuid4().hex[:10]
    cmd, result = work / (tag + ".cmd"), work / (tag + ".result")
    cmd.write_bytes(e2e.command_line(e2e.win_path(exe), []).encode("utf-8"))
    full_env = dict(os.environ)
    full_env.update(env or {})
    argv = ["wine", str(e2e.WIN_BIN / "console_event.exe"), "--program", e2e.win_path(exe),
            "--cmdline-file", e2e.win_path(cmd), "--result", e2e.win_path(result),
            "--ready", e2e.win_path(ready), "--event", str(event), "--delay-ms", str(delay_ms)]
    master, slave = pty.openpty()
    try:
        p = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, env=full_env)
        os.close(slave)
        slave = None
        output = b""
        while True:   # the terminal must be drained, or the programs block on it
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
        raise AssertionError("console_event wrote no result: " + output.decode(errors="replace"))
    result.unlink(missing_ok=True)

    def end(i):
        return {"pid": int(fields[i]), "code": int(fields[i + 1]), "ms": int(fields[i + 2])}

    out = {"console": fields[0], "launcher": end(1), "output": output}
    if len(fields) >= 7:
        out["child"] = end(4)
    return out
