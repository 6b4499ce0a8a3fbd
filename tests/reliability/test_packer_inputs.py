"""Application folders that the packer must refuse: names Windows cannot
hold or that would leave the target directory, symbolic links and other
non-regular files, files that change or vanish while they are packed,
unreadable files, a file table over its limit, and an interrupted run.
Each must end with one clear error line naming the cause, and leave nothing
under the output name: an older file there stays as it was."""

import os
import pathlib
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from harness import paths
from harness import reliability as rel

NOBODY = 65534
OLD_OUTPUT = b"an archive from an earlier run\n"
BIG_BYTES = 192 * 1024 * 1024
TABLE_LIMIT = 0x10000000
LOG = [None]


def fresh(name, root=None):
    d = (root or rel.WORK / "packer") / name
    if d.exists():
        subprocess.run(["chmod", "-R", "u+rwx", str(d)], check=False)
        shutil.rmtree(d)
    (d / "app").mkdir(parents=True)
    (d / "out").mkdir()
    (d / "app" / "Main.exe").write_bytes(b"MZ main executable")
    return d


def big_file():
    """A large incompressible file, made once and linked into the folders
    that need the packer busy for a while."""
    p = rel.WORK / "packer-big.bin"
    if not p.exists() or p.stat().st_size != BIG_BYTES:
        with open(p, "wb") as f:
            for _ in range(BIG_BYTES // (1 << 20)):
                f.write(os.urandom(1 << 20))
    return p


def pack_command(d, command="archive", pack=None):
    out = d / "out" / ("app.exe" if command == "build" else "app.archive")
    cmd = [str(pack or paths.PACK), command, "--app-dir", str(d / "app"), "--main", "Main.exe", "-o", str(out)]
    if command == "build":
        cmd += ["--company", rel.COMPANY, "--product", "Packer", "--version", rel.VERSION]
    return cmd, out


def output_state(d):
    return {p.name: (p.read_bytes(), p.stat().st_mtime_ns) for p in (d / "out").iterdir()}


def judge(tally, label, d, r, expect_in_error, out, old_state):
    """A refused pack: a nonzero exit, one line on standard error that names
    the cause, and the output folder exactly as it was."""
    faults = []
    err = r.stderr.decode(errors="replace")
    lines = err.splitlines()
    if r.returncode == 0:
        faults.append(("accepted", "exit 0"))
    elif r.returncode < 0 and not lines:
        pass   # ended by the signal it was sent, after removing its temporary file
    elif len(lines) != 1 or not lines[0].startswith("orvane-pack: "):
        faults.append(("unclear error", err[:300]))
    elif expect_in_error and not any(x in lines[0] for x in expect_in_error):
        faults.append(("unclear error", lines[0][:300]))
    now = output_state(d)
    if now != old_state:
        changed = sorted(set(now) ^ set(old_state) | {k for k in now if k in old_state and now[k] != old_state[k]})
        faults.append(("partial output", ", ".join(changed)))
    tally.add(f"packer: {label}", "refused" if r.returncode != 0 else "accepted", faults)
    if LOG[0]:
        print(f"  {label}: exit {r.returncode}: {err.strip()[:200]}", file=LOG[0])
    return lines[0] if lines else ""


def refused(tally, label, d, expect_in_error, command="archive", as_user=None, during=None, pack=None):
    cmd, out = pack_command(d, command, pack)
    out.write_bytes(OLD_OUTPUT)
    os.utime(out, ns=(1_600_000_000_000_000_000,) * 2)
    old = output_state(d)
    preexec = None
    if as_user is not None:
        def preexec():
            os.setgroups([])
            os.setgid(as_user)
            os.setuid(as_user)
    if during is None:
        r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=preexec)
    else:
        p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=preexec)
        t = threading.Thread(target=during, args=(p, out))
        t.start()
        stdout, stderr = p.communicate()
        t.join()
        r = subprocess.CompletedProcess(cmd, p.returncode, stdout, stderr)
    return judge(tally, label, d, r, expect_in_error, out, old)


def wait_for_temporary(p, out, limit=60):
    """Waits until the packer has its temporary output open: it is past the
    listing and packing files."""
    prefix = out.name + ".tmp"
    end = time.monotonic() + limit
    while time.monotonic() < end and p.poll() is None:
        if any(x.name.startswith(prefix) for x in out.parent.iterdir()):
            return True
        time.sleep(0.002)
    return False


def unsafe_names(tally):
    names = ["CON", "con.txt", "NUL.tar.gz", "AUX .log", "COM1", "lpt9.dat", "COM\u00b9", "CONIN$",
             "a:b", "x<y", "q?", "star*", 'quote"', "pipe|", "trailing.", "trailing ", "...",
             "back\\slash", "ctrl\x01char", "tab\tname"]
    for n in names:
        d = fresh("name")
        (d / "app" / "sub").mkdir()
        (d / "app" / "sub" / n).write_bytes(b"x")
        refused(tally, f"unsafe name {n!r}", d, [n, "sub"])
    d = fresh("name")
    (d / "app" / os.fsdecode(b"bad\xff.bin")).write_bytes(b"x")
    refused(tally, "a name that is not UTF-8", d, ["UTF-8"])
    d = fresh("name")
    (d / "app" / "Readme.txt").write_bytes(b"1")
    (d / "app" / "README.TXT").write_bytes(b"2")
    refused(tally, "names that differ only in case", d, ["case"])
    d = fresh("name")
    (d / "app" / "\u00c4rger.txt").write_bytes(b"1")
    (d / "app" / "\u00e4rger.txt").write_bytes(b"2")
    refused(tally, "non-ASCII names that differ only in case", d, ["case"])
    d = fresh("name")
    (d / "app" / "lib").write_bytes(b"a file")
    (d / "app" / "LIB").mkdir()
    (d / "app" / "LIB" / "x.dll").write_bytes(b"x")
    refused(tally, "a file with the name of a directory on another path", d, ["lib", "LIB"])
    d = fresh("name")
    deep = d / "app"
    for _ in range(15):
        deep = deep / ("d" * 240)
    deep.mkdir(parents=True)
    (deep / "f.txt").write_bytes(b"x")
    refused(tally, "a name longer than the launcher's path bound", d, ["longer"])
    for main in ["../Main.exe", "/etc/passwd", "C:Main.exe", "sub/../../Main.exe", ""]:
        d = fresh("main")
        cmd, out = pack_command(d)
        cmd[cmd.index("--main") + 1] = main
        out.write_bytes(OLD_OUTPUT)
        old = output_state(d)
        r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        judge(tally, f"--main {main!r}", d, r, ["--main", "main"], out, old)


def links_and_special_files(tally):
    outside = rel.WORK / "packer" / "outside.txt"
    outside.parent.mkdir(parents=True, exist_ok=True)
    outside.write_bytes(b"outside the application folder")
    cases = [
        ("a link to a file outside", lambda a: (a / "lib.dll").symlink_to(outside)),
        ("a link to a file inside", lambda a: (a / "again.exe").symlink_to(a / "Main.exe")),
        ("a link to a directory", lambda a: (a / "dir").symlink_to(outside.parent, target_is_directory=True)),
        ("a dangling link", lambda a: (a / "gone.dll").symlink_to(a / "nothing")),
        ("a FIFO", lambda a: os.mkfifo(a / "pipe.dat")),
        ("a socket", lambda a: socket.socket(socket.AF_UNIX).bind(str(a / "sock.dat"))),
        ("a character device", lambda a: os.mknod(a / "dev.dat", 0o600 | 0o020000, os.makedev(1, 3))),
    ]
    for label, make in cases:
        d = fresh("links")
        make(d / "app")
        refused(tally, label, d, ["link", "regular"])
    d = fresh("links")
    (d / "app" / "Main.exe").unlink()
    (d / "app" / "Main.exe").symlink_to(outside)
    refused(tally, "the main executable a link", d, ["link"])
    d = fresh("links")
    (d / "app" / "sub").mkdir()
    (d / "app" / "sub" / "x.dll").symlink_to(outside)
    refused(tally, "a link in a sub-directory, through build", d, ["link"], command="build")


def changing_files(tally):
    big = big_file()

    def folder(victim_data=b"victim"):
        d = fresh("changing")
        os.link(big, d / "app" / "aaa-big.bin")
        (d / "app" / "zzz").mkdir()
        (d / "app" / "zzz" / "victim.dll").write_bytes(victim_data)
        return d

    def after_start(action):
        def during(p, out):
            if wait_for_temporary(p, out):
                action()
        return during

    d = folder()
    victim = d / "app" / "zzz" / "victim.dll"
    refused(tally, "a file removed while packing", d, ["victim.dll"],
            during=after_start(lambda: victim.unlink()))
    d = folder()
    victim = d / "app" / "zzz" / "victim.dll"
    refused(tally, "a file grown while packing", d, ["victim.dll"],
            during=after_start(lambda: victim.open("ab").write(b"more")))
    d = folder()
    victim = d / "app" / "zzz" / "victim.dll"
    refused(tally, "a file rewritten in place, same size, while packing", d, ["victim.dll"],
            during=after_start(lambda: victim.write_bytes(b"VICTIM")))
    d = folder()
    victim = d / "app" / "zzz" / "victim.dll"

    def replace():
        tmp = victim.with_name("new")
        tmp.write_bytes(b"victim")
        os.utime(tmp, ns=(victim.stat().st_mtime_ns,) * 2)
        os.replace(tmp, victim)
    refused(tally, "a file replaced by another of the same size and time", d, ["victim.dll"],
            during=after_start(replace))
    # The big file itself, while it is being read.
    d = fresh("changing")
    mine = d / "app" / "aaa-big.bin"
    shutil.copyfile(big, mine)
    refused(tally, "the file being read grows", d, ["aaa-big.bin"],
            during=after_start(lambda: mine.open("ab").write(b"x" * 4096)))
    d = fresh("changing")
    mine = d / "app" / "aaa-big.bin"
    shutil.copyfile(big, mine)

    def cut():
        os.truncate(mine, BIG_BYTES // 2)
    refused(tally, "the file being read is cut short", d, ["aaa-big.bin"], during=after_start(cut))


def reachable_by_others(path):
    """Whether a user of no group of ours can enter every folder down to path."""
    for p in [path] + list(path.parents):
        if not os.stat(p).st_mode & 0o001:
            return False
    return True


def unreadable(tally):
    """Root reads every file whatever its mode, so these run the packer as
    the unprivileged user nobody. Nobody must reach the packer and the
    folders without regard to who may enter the folders above the checkout
    (a home folder is often its owner's alone): it gets a copy of the packer
    and its folders in a folder of its own in the system's temporary
    folder."""
    root = pathlib.Path(tempfile.mkdtemp(prefix="orvane-nobody-", dir="/tmp"))
    try:
        root.chmod(0o755)
        if not reachable_by_others(root):
            raise AssertionError(f"{root} cannot be entered by other users")
        pack = root / "orvane-pack"
        shutil.copy2(paths.PACK, pack)
        pack.chmod(0o755)
        unreadable_cases(tally, root, pack)
    finally:
        subprocess.run(["chmod", "-R", "u+rwx", str(root)], check=False)
        shutil.rmtree(root, ignore_errors=True)


def unreadable_cases(tally, root, pack):
    def folder():
        d = fresh("unreadable", root)
        for p in [d, d / "app", d / "out"]:
            p.chmod(0o777)
        (d / "app" / "Main.exe").chmod(0o644)
        return d

    d = folder()
    (d / "app" / "secret.dll").write_bytes(b"x")
    (d / "app" / "secret.dll").chmod(0)
    refused(tally, "an unreadable file (as nobody)", d, ["secret.dll"], as_user=NOBODY, pack=pack)
    d = folder()
    (d / "app" / "locked").mkdir()
    (d / "app" / "locked" / "x.dll").write_bytes(b"x")
    (d / "app" / "locked").chmod(0)
    refused(tally, "an unreadable directory (as nobody)", d, ["locked"], as_user=NOBODY, pack=pack)
    d = folder()
    (d / "app" / "Main.exe").chmod(0)
    refused(tally, "an unreadable main executable (as nobody)", d, ["Main.exe"], as_user=NOBODY, pack=pack)
    d = folder()
    (d / "out").chmod(0o555)
    cmd, out = pack_command(d, pack=pack)
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       preexec_fn=lambda: (os.setgroups([]), os.setgid(NOBODY), os.setuid(NOBODY)))
    judge(tally, "an output folder without write access (as nobody)", d, r, ["out"], out, {})


def table_limit(tally, quick):
    """Empty files with long names, to a table of exactly the limit and
    then just over it. Each entry takes 18 bytes plus 2 per name unit."""
    d = fresh("limit")
    app = d / "app"
    deep = app
    for _ in range(13):
        deep = deep / ("d" * 255)
    deep.mkdir(parents=True)
    per_entry = 18 + 2 * (13 * 256 + 240)
    budget = TABLE_LIMIT - (18 + 2 * len("Main.exe"))
    count, rest = divmod(budget, per_entry)
    if rest < 20:
        count, rest = count - 1, rest + per_entry
    for i in range(count):
        (deep / ("f" * 230 + "%010d" % i)).write_bytes(b"")
    # One more name of exactly the units left, in folders of its own.
    need, last_dir = (rest - 18) // 2, app
    while need > 255:
        last_dir = last_dir / ("e" * 254)
        need -= 255
    last_dir.mkdir(parents=True, exist_ok=True)
    last = last_dir / ("z" * need)
    last.write_bytes(b"")
    cmd, out = pack_command(d)
    if not quick:
        r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        with open(out, "rb") if out.exists() else open(os.devnull, "rb") as f:
            table = int.from_bytes(f.read(8) or bytes(8), "little")
        ok = r.returncode == 0 and table == TABLE_LIMIT
        tally.add("packer: a table of exactly the limit", "packed" if ok else "refused",
                  [] if ok else [("limit refused", r.stderr.decode(errors="replace")[:300] or f"table {table}")])
        out.unlink(missing_ok=True)
    if need < 255:
        last.rename(last.with_name(last.name + "z"))
        label = "a table two bytes over the limit"
    else:
        (app / "y").write_bytes(b"")
        label = "a table twenty bytes over the limit"
    refused(tally, label, d, ["limit"])
    shutil.rmtree(d, ignore_errors=True)


def interrupted(tally):
    big = big_file()
    for sig, label in [(signal.SIGTERM, "terminated"), (signal.SIGINT, "interrupted"),
                       (signal.SIGHUP, "hung up")]:
        d = fresh("signal")
        os.link(big, d / "app" / "big.bin")

        def during(p, out, sig=sig):
            if wait_for_temporary(p, out):
                p.send_signal(sig)
        refused(tally, f"a pack {label} half-way", d, [], during=during)
    # A kill cannot be caught: the temporary file stays, under its own name.
    d = fresh("signal")
    os.link(big, d / "app" / "big.bin")
    cmd, out = pack_command(d)
    out.write_bytes(OLD_OUTPUT)
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    wait_for_temporary(p, out)
    p.kill()
    p.wait()
    faults = []
    if out.read_bytes() != OLD_OUTPUT:
        faults.append(("partial output", out.name))
    left = [x.name for x in out.parent.iterdir() if x.name != out.name]
    tally.add("packer: a pack killed half-way", "killed", faults)
    if left:
        tally.note(f"packer: a pack killed half-way leaves its temporary file {left[0]} (cannot be helped)")


def run(quick=False, log=None):
    tally = rel.Tally("packer inputs")
    LOG[0] = log
    unsafe_names(tally)
    links_and_special_files(tally)
    unreadable(tally)
    if not quick:
        changing_files(tally)
        interrupted(tally)
    table_limit(tally, quick)
    shutil.rmtree(rel.WORK / "packer", ignore_errors=True)
    return tally


class PackerInputs(unittest.TestCase):

    def test_the_packer_refuses_what_it_cannot_carry(self):
        tally = run(quick=rel.quick(), log=sys.stdout if os.environ.get("ORVANE_VERBOSE") else None)
        rel.finish("packer", tally)
        rel.nothing_lost(self, tally)


if __name__ == "__main__":
    unittest.main()
