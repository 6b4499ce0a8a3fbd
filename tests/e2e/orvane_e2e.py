"""Shared harness of the end-to-end tests: builds real launcher images with
orvane-pack and runs them under Wine through driver.exe, which reports the
full 32-bit exit code."""

import os
import pathlib
import pwd
import shutil
import struct
import subprocess
import uuid
import zlib
from dataclasses import dataclass

OUT = pathlib.Path(os.environ.get("ORVANE_OUT", pathlib.Path(__file__).resolve().parents[2] / "out"))
SOURCE = pathlib.Path(os.environ.get("ORVANE_SOURCE", pathlib.Path(__file__).resolve().parents[2]))
PACK = OUT / "bin" / "orvane-pack"
WIN_BIN = OUT / "win-bin"
DRIVER = WIN_BIN / "driver.exe"

os.environ.setdefault("WINEPREFIX", str(OUT / "wine"))
os.environ["WINEDEBUG"] = "-all"
os.environ.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
WINEPREFIX = pathlib.Path(os.environ["WINEPREFIX"])


def _ensure_wine():
    # Wine's services inherit the first program's handles; start them with
    # handles of their own so no pipe of a test stays open behind its back.
    WINEPREFIX.mkdir(parents=True, exist_ok=True)
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-p"], **quiet)
    subprocess.run(["wine", "cmd", "/c", "exit"], **quiet)


_ensure_wine()


def scratch(name):
    """A fresh empty directory for one test."""
    d = OUT / "e2e" / name
    if d.exists():
        shutil.rmtree(d)
    d.mkdir(parents=True)
    return d


def win_path(p):
    """Windows path of a Unix path, through the prefix's Z: drive or C: drive."""
    p = os.path.abspath(str(p))
    drive_c = str(WINEPREFIX / "drive_c")
    if p == drive_c or p.startswith(drive_c + "/"):
        return "C:" + p[len(drive_c):].replace("/", "\\") or "C:\\"
    return "Z:" + p.replace("/", "\\")


def unix_path(w):
    """Unix path of a Windows path on the C: or Z: drive."""
    drive, rest = w[:2].upper(), w[2:].replace("\\", "/")
    if drive == "C:":
        return WINEPREFIX / "drive_c" / rest.lstrip("/")
    if drive == "Z:":
        return pathlib.Path(rest or "/")
    raise ValueError("no Unix path for " + w)


def wine_user():
    return pwd.getpwuid(os.getuid()).pw_name


def local_appdata():
    return WINEPREFIX / "drive_c" / "users" / wine_user() / "AppData" / "Local"


def cache_dir_for(company, product, version):
    return local_appdata() / company / product / version


def crc32_entry(data):
    c = zlib.crc32(data) & 0xFFFFFFFF
    return c or 1


def zstd_compress(data, level=3):
    return subprocess.run(["zstd", "-q", "-c", "--no-check", f"-{level}"], input=data,
                          stdout=subprocess.PIPE, check=True).stdout


def encode_entry(name, flags, checksum, size, extra=None):
    b = struct.pack("<IIQ", flags, checksum, size) + name.encode("utf-16-le") + b"\0\0"
    if extra is not None:
        b += extra.encode("utf-16-le") + b"\0\0"
    return b


def make_archive(entries, compress=True, level=3, stream=None, tail=None):
    """Archive bytes: header, file table, stream, tail (default: the 9-byte tail)."""
    table = b""
    for i, e in enumerate(entries):
        data = e.get("data", b"")
        flags = e.get("flags", 4 if i == len(entries) - 1 else 0)
        table += encode_entry(e["name"], flags, e.get("checksum", crc32_entry(data)),
                              e.get("size", len(data)), e.get("extra"))
    if stream is None:
        content = b"".join(e.get("data", b"") for e in entries)
        stream = zstd_compress(content, level) if compress else content
    head = struct.pack("<QQ", len(table), len(stream)) + table + stream
    if tail is None:
        tail = b"\0" + struct.pack("<Q", len(head) + 1)
    return head + tail


def unique_product():
    return "p" + uuid.uuid4().hex[:10]


def build_launcher(out_exe, archive=None, app_dir=None, main=None, company="Brindlewick",
                   product=None, version="0.1.1.0", cache_spec=None, extra_args=()):
    """Runs `orvane-pack build`; returns the exe path. product defaults to a
    unique name so that no two tests share a cache directory."""
    out_exe = pathlib.Path(out_exe)
    out_exe.parent.mkdir(parents=True, exist_ok=True)
    cmd = [str(PACK), "build", "-o", str(out_exe), "--company", company,
           "--product", product or unique_product(), "--version", version]
    if archive is not None:
        if isinstance(archive, (bytes, bytearray)):
            path = out_exe.with_suffix(".archive")
            path.write_bytes(archive)
            archive = path
        cmd += ["--archive", str(archive)]
    else:
        cmd += ["--app-dir", str(app_dir), "--main", main]
    if cache_spec is not None:
        cmd += ["--cache-spec", cache_spec]
    cmd += list(extra_args)
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        raise AssertionError("orvane-pack build failed: " + r.stderr.decode(errors="replace"))
    return out_exe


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
    code: int        # the full 32-bit exit code; -1 when the driver's copy was killed
    pid: int
    stdout: bytes
    stderr: bytes
    ended: str = "exit"   # "exit", "killed" or "timeout"


_counter = [0]


def _driver(cmd_path, count, args, env, cwd, stdin, cmdline, timeout, driver_args):
    _counter[0] += 1
    work = OUT / "e2e" / "_runs"
    work.mkdir(parents=True, exist_ok=True)
    tag = f"{os.getpid()}-{_counter[0]}-{uuid.uuid4().hex[:6]}"
    cmd_file, result_file = work / (tag + ".cmd"), work / (tag + ".result")
    program = win_path(cmd_path)
    if cmdline is None:
        cmdline = command_line(program, list(args))
    cmd_file.write_bytes(cmdline.encode("utf-8", "surrogatepass"))
    full_env = dict(os.environ)
    for k, v in (env or {}).items():
        if v is None:
            full_env.pop(k, None)
        else:
            full_env[k] = v
    argv = ["wine", str(DRIVER), "--program", program, "--cmdline-file", win_path(cmd_file),
            "--result", win_path(result_file), "--count", str(count)] + list(driver_args)
    if cwd is not None:
        argv += ["--cwd", win_path(cwd)]
    stdin_arg = subprocess.DEVNULL
    stdin_bytes = None
    if isinstance(stdin, (bytes, bytearray)):
        stdin_bytes = stdin
    elif stdin is not None:
        stdin_arg = stdin
    # A killed launcher may leave a child stuck in its start that holds the
    # inherited handles forever; with pipes the wait for their end would
    # never return, so such runs write the streams to files.
    use_files = "--kill-after-ms" in driver_args or "--timeout-ms" in driver_args
    out_file, err_file = work / (tag + ".out"), work / (tag + ".err")
    try:
        if use_files:
            stdin_file = work / (tag + ".in")
            stdin_file.write_bytes(stdin_bytes or b"")
            with open(out_file, "wb") as out, open(err_file, "wb") as err, open(stdin_file, "rb") as inp:
                subprocess.run(argv, stdin=inp if stdin_bytes is not None else stdin_arg,
                               stdout=out, stderr=err, env=full_env, timeout=timeout)
            stdout, stderr = out_file.read_bytes(), err_file.read_bytes()
        else:
            r = subprocess.run(argv, input=stdin_bytes,
                               stdin=None if stdin_bytes is not None else stdin_arg,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=full_env,
                               timeout=timeout)
            stdout, stderr = r.stdout, r.stderr
        try:
            lines = result_file.read_text().splitlines()
        except FileNotFoundError:
            raise AssertionError("driver wrote no result: " + stderr.decode(errors="replace"))
    finally:
        for f in (cmd_file, result_file, out_file, err_file, work / (tag + ".in")):
            f.unlink(missing_ok=True)
    results = []
    for line in lines:
        parts = line.split()
        if parts[0] == "start":
            raise AssertionError("CreateProcessW failed: " + line)
        if parts[1] in ("killed", "timeout"):
            results.append(Result(-1, int(parts[0]), stdout, stderr, parts[1]))
        else:
            results.append(Result(int(parts[1]), int(parts[0]), stdout, stderr))
    return results


def run(cmd_path, args=(), env=None, cwd=None, stdin=None, cmdline=None, timeout=120,
        no_std_handles=False, kill_after_ms=None, timeout_ms=None):
    """Starts cmd_path under Wine and waits for it. cmdline, when given, is the
    raw Windows command line used as is. env: extra or overriding variables,
    a value of None removes one. stdin: bytes, or an open file. kill_after_ms
    ends the program after that time (Result.ended "killed"); timeout_ms does
    the same for a run that should have ended by itself ("timeout")."""
    extra = []
    if no_std_handles:
        extra.append("--no-std-handles")
    if kill_after_ms is not None:
        extra += ["--kill-after-ms", str(kill_after_ms)]
    if timeout_ms is not None:
        extra += ["--timeout-ms", str(timeout_ms)]
    return _driver(cmd_path, 1, args, env, cwd, stdin, cmdline, timeout, extra)[0]


def run_many(cmd_path, count, args=(), env=None, timeout=300):
    """Starts count copies at once and waits for all of them."""
    return _driver(cmd_path, count, args, env, None, None, None, timeout, [])


def probe_exe():
    return WIN_BIN / "probe.exe"
