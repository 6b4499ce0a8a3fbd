"""Helpers for the extraction and cache tests: launchers over archives of
known entries, and views of the target directory through the Unix files
behind the Wine prefix (an inode that changes tells a rewrite from a
restamp)."""

import os
import pathlib
import random
import signal
import subprocess
import tempfile
import time

import orvane_e2e as e2e

COMPANY = "Brindlewick"
VERSION = "0.1.1.0"
UNITS_PER_SECOND = 10_000_000
UNIX_EPOCH_AS_FILE_TIME = 116444736000000000


def main_exe_bytes():
    """A real program for the first entry, so every launch can start it."""
    return e2e.probe_exe().read_bytes()


def entry(name, data, **extra):
    e = {"name": name, "data": data}
    e.update(extra)
    return e


def blob(size, seed):
    """Bytes that compress a little, unlike random ones, and differ per seed."""
    rnd = random.Random(seed)
    words = [bytes(rnd.getrandbits(8) for _ in range(rnd.randint(3, 12))) for _ in range(64)]
    out = bytearray()
    while len(out) < size:
        out += rnd.choice(words)
    return bytes(out[:size])


class Build:
    """A launcher over given entries, with its own target directory."""

    def __init__(self, name, entries, archive=None, cache_spec=None, product=None, cache_dir=None):
        self.entries = entries
        self.product = product or e2e.unique_product()
        work = e2e.OUT / "e2e" / "extraction" / name
        work.mkdir(parents=True, exist_ok=True)
        self.exe = e2e.build_launcher(work / (self.product + ".exe"),
                                      archive=archive if archive is not None else e2e.make_archive(entries),
                                      company=COMPANY, product=self.product, version=VERSION,
                                      cache_spec=cache_spec)
        self.cache = pathlib.Path(cache_dir) if cache_dir else e2e.cache_dir_for(COMPANY, self.product, VERSION)

    def run(self, **kw):
        return e2e.run(self.exe, **kw)

    def path(self, name):
        return self.cache / name.replace("\\", "/")


def windows_time(st):
    return st.st_mtime_ns // 100 + UNIX_EPOCH_AS_FILE_TIME


def set_windows_time(path, t):
    ns = (t - UNIX_EPOCH_AS_FILE_TIME) * 100
    os.utime(path, ns=(ns, ns), follow_symlinks=False)


def snapshot(root):
    """{relative path: (inode, last-write time, size)} of every file below root."""
    out = {}
    root = pathlib.Path(root)
    for dirpath, dirnames, filenames in os.walk(root):
        for f in filenames:
            p = pathlib.Path(dirpath) / f
            st = os.lstat(p)
            out[str(p.relative_to(root))] = (st.st_ino, windows_time(st), st.st_size)
    return out


def temporary_files(root):
    return sorted(k for k in snapshot(root) if ".tmp" in pathlib.Path(k).name)


class TreeAssertions:
    """Mixed into a TestCase."""

    def assertStamped(self, path, checksum):
        t = windows_time(os.stat(path))
        self.assertEqual(t % UNITS_PER_SECOND, checksum % UNITS_PER_SECOND, str(path))

    def assertTree(self, build, entries=None):
        """Every entry's file in place, with its bytes and its stamp."""
        for e in entries if entries is not None else build.entries:
            p = build.path(e["name"])
            self.assertTrue(p.is_file() and not p.is_symlink(), str(p))
            self.assertEqual(p.read_bytes(), e["data"], str(p))
            self.assertStamped(p, e.get("checksum", e2e.crc32_entry(e["data"])))

    def assertSucceeded(self, result):
        self.assertEqual(result.code, 0, result.stdout[-500:] + result.stderr)
        self.assertEqual(result.stderr, b"")


def free_drive_letter():
    used = {p.name.lower() for p in (e2e.WINEPREFIX / "dosdevices").iterdir()}
    for letter in "tsrqponmlkjihgf":
        if letter + ":" not in used:
            return letter
    raise RuntimeError("no free drive letter in the prefix")


class MountedDrive:
    """A small tmpfs mounted as a Wine drive; needs root."""

    def __init__(self, size):
        self.mount_point = pathlib.Path(tempfile.mkdtemp(prefix="orvane-drive-", dir=e2e.OUT / "e2e"))
        subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0755", "tmpfs",
                        str(self.mount_point)], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)
        self.letter = free_drive_letter()
        self.link = e2e.WINEPREFIX / "dosdevices" / (self.letter + ":")
        self.link.symlink_to(self.mount_point)

    def win(self, rest=""):
        return self.letter.upper() + ":\\" + rest

    def unix(self, rest=""):
        return self.mount_point / rest.replace("\\", "/")

    def free_bytes(self):
        s = os.statvfs(self.mount_point)
        return s.f_bavail * s.f_frsize

    def read_only(self):
        subprocess.run(["mount", "-o", "remount,ro", str(self.mount_point)], check=True)

    def remove(self):
        self.link.unlink(missing_ok=True)
        subprocess.run(["umount", str(self.mount_point)], check=False)
        try:
            self.mount_point.rmdir()
        except OSError:
            pass


def can_mount():
    if os.geteuid() != 0:
        return False
    d = tempfile.mkdtemp(prefix="orvane-mount-check-")
    try:
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", d],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if r.returncode == 0:
            subprocess.run(["umount", d])
        return r.returncode == 0
    finally:
        os.rmdir(d)


def processes_started_as(exe):
    """Unix ids of the processes whose command line begins with the Windows
    path of exe: the children that a launcher starts under its own name."""
    prefix = e2e.win_path(exe).encode()
    found = []
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % d, "rb") as f:
                cmdline = f.read()
            with open("/proc/%s/stat" % d, "rb") as f:
                state = f.read().rsplit(b")", 1)[1].split()[0]
        except OSError:
            continue
        if cmdline.startswith(prefix) and state != b"Z":
            found.append(int(d))
    return found


def start_and_kill(exe, after_ms):
    """Starts the launcher straight under `wine` and kills its Unix process
    (the Windows process itself) after the given time, as a crash or a power
    cut would end it. Returns the number of its children left stuck.

    Wine only: a process whose creator dies inside CreateProcessW never
    starts; it stays blocked in a pipe read for good, holding the standard
    handles it inherited (so a harness reading them would wait forever).
    Those are ended here, by their id."""
    p = subprocess.Popen(["wine", str(exe)], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    time.sleep(after_ms / 1000)
    if p.poll() is None:
        os.kill(p.pid, signal.SIGKILL)
    p.wait()
    deadline = time.monotonic() + 3
    while processes_started_as(exe) and time.monotonic() < deadline:
        time.sleep(0.05)
    stuck = processes_started_as(exe)
    for pid in stuck:
        os.kill(pid, signal.SIGKILL)
    return len(stuck)


def run_time_ms(exe):
    """Wall time of one run started the way start_and_kill starts one."""
    started = time.monotonic()
    subprocess.run(["wine", str(exe)], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True, timeout=300)
    return (time.monotonic() - started) * 1000
