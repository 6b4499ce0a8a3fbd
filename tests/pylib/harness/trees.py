"""Views of a target directory through the Unix files behind the Wine
prefix: snapshots (an inode that changes tells a rewrite from a restamp),
checks against the contents an archive carries, and states of the trees
around it that must not change."""

import os
import pathlib
import re

from . import archives

UNITS_PER_SECOND = 10_000_000
UNIX_EPOCH_AS_FILE_TIME = 116444736000000000
TMP_NAME = re.compile(r"\.tmp\d+\.[0-9a-f]{16}\.[0-9a-f]{8}$")


def windows_time(st):
    return st.st_mtime_ns // 100 + UNIX_EPOCH_AS_FILE_TIME


def set_windows_time(path, t):
    ns = (t - UNIX_EPOCH_AS_FILE_TIME) * 100
    os.utime(path, ns=(ns, ns), follow_symlinks=False)


# The launcher's own files at the root of a cache folder it made (its marker,
# and the mark of a removal still to do): not the application's.
LAUNCHER_FILES = (".orvane-cache", ".orvane-pending")


def app_names(folder):
    """The names in a cache folder, the launcher's own files left out."""
    return sorted(n for n in os.listdir(folder) if n not in LAUNCHER_FILES)


def _app_files(root, dirpath, filenames):
    same = os.path.normpath(dirpath) == os.path.normpath(root)
    return [f for f in filenames if not (same and f in LAUNCHER_FILES)]


def snapshot(root):
    """{relative Unix path: (inode, last-write time, size)} of every file below
    root, the launcher's own files at its root left out."""
    out = {}
    root = pathlib.Path(root)
    for dirpath, dirnames, filenames in os.walk(root):
        for f in _app_files(root, dirpath, filenames):
            p = pathlib.Path(dirpath) / f
            st = os.lstat(p)
            out[str(p.relative_to(root))] = (st.st_ino, windows_time(st), st.st_size)
    return out


def temporary_files(root):
    return sorted(k for k in snapshot(root) if ".tmp" in pathlib.Path(k).name)


def temporary_suffix(pid=None):
    """The launcher's temporary suffix as a regular expression: ".tmp", the
    writer's process id, its start time and its machine's tag."""
    return r"\.tmp%s\.[0-9a-f]{16}\.[0-9a-f]{8}" % (r"\d+" if pid is None else str(pid))


def temporary_of(path, pid):
    """The temporary file or folder that process `pid` made for `path`, or a
    name beside it that does not exist when there is none."""
    path = pathlib.Path(path)
    pattern = re.compile(re.escape(path.name) + temporary_suffix(pid) + r"\Z")
    found = sorted(p for p in path.parent.iterdir() if pattern.match(p.name)) if path.parent.exists() else []
    return found[0] if found else path.parent / (path.name + ".tmp%d.missing" % pid)


def staging_folders(target):
    """Names of the staging folders beside a target directory,
    "<name><temporary suffix>": where a first start writes a new version's
    tree before one move puts it in place."""
    if not target.parent.exists():
        return []
    staging = re.compile(re.escape(target.name) + temporary_suffix() + r"\Z")
    return sorted(p.name for p in target.parent.iterdir() if staging.match(p.name))


def windows_name(root, path):
    return str(pathlib.Path(path).relative_to(root)).replace("/", "\\")


def tree_files(root):
    """{Windows-style relative name: Unix path} of every file below root, the
    launcher's own files at its root left out."""
    out = {}
    root = pathlib.Path(root)
    if not root.exists():
        return out
    for dirpath, _, filenames in os.walk(root):
        for f in _app_files(root, dirpath, filenames):
            p = pathlib.Path(dirpath) / f
            out[windows_name(root, p)] = p
    return out


def count_files(root):
    """Files and links below root, fast enough to poll during an extraction."""
    n, stack = 0, [str(root)]
    while stack:
        try:
            with os.scandir(stack.pop()) as it:
                for e in it:
                    if e.is_dir(follow_symlinks=False):
                        stack.append(e.path)
                    else:
                        n += 1
        except OSError:
            pass
    return n


def check_tree(root, expected, complete=False):
    """Faults of a target directory: every file under a final name must hold
    the bytes of `expected` ({name: bytes, or None for "no right content"});
    names compare without regard to case, as on Windows. Temporary files are
    counted, not judged. With complete, every expected name must be there.
    Returns (faults, temporaries), faults as (kind, name)."""
    by_key = {k.lower(): (k, v) for k, v in expected.items()}
    faults, temporaries, seen = [], [], set()
    for name, path in sorted(tree_files(root).items()):
        if TMP_NAME.search(name):
            temporaries.append(name)
            continue
        hit = by_key.get(name.lower())
        if hit is None:
            faults.append(("unexpected file", name))
            continue
        seen.add(name.lower())
        if os.path.islink(path) or hit[1] is None or path.read_bytes() != hit[1]:
            faults.append(("wrong content", name))
    if complete:
        for key, (name, _) in by_key.items():
            if key not in seen:
                faults.append(("lost", name + " missing"))
    return faults, temporaries


def unstamped(root, contents):
    """Names of the files under root whose last-write time lacks the checksum
    stamp of their bytes in `contents` ({Windows-style name: bytes})."""
    out = []
    for name, data in sorted(contents.items()):
        p = pathlib.Path(root) / name.replace("\\", "/")
        if p.is_file():
            t = windows_time(os.stat(p))
            if t % UNITS_PER_SECOND != archives.checksum_of(data) % UNITS_PER_SECOND:
                out.append(name)
    return out


def state_of(root, skip=None):
    """{relative path: (kind, bytes or link text, mtime_ns, inode)} of a tree,
    without the subtree `skip`: what must not change outside a target."""
    out = {}
    root = pathlib.Path(root)
    skip = pathlib.Path(skip) if skip else None
    for dirpath, dirnames, filenames in os.walk(root):
        d = pathlib.Path(dirpath)
        if skip is not None:
            dirnames[:] = [n for n in dirnames if d / n != skip]
        for n in dirnames + filenames:
            p = d / n
            st = os.lstat(p)
            if os.path.islink(p):
                body = ("link", os.readlink(p))
            elif p.is_dir():
                body = ("dir", None)
            else:
                body = ("file", p.read_bytes())
            out[str(p.relative_to(root))] = body + (st.st_mtime_ns, st.st_ino)
    return out


def contents_of(root):
    """{relative Unix path: ("file", bytes, mtime_ns) | ("dir",) | ("link", text)}
    of every entry below root: what a copy of the tree keeps (shutil.copytree
    keeps bytes and times, not inodes) and what must not change in it. Folder
    times are left out: a folder's time moves whenever a name in it does."""
    out = {}
    root = pathlib.Path(root)
    for dirpath, dirnames, filenames in os.walk(root):
        d = pathlib.Path(dirpath)
        for n in dirnames + filenames:
            p = d / n
            key = str(p.relative_to(root))
            if os.path.islink(p):
                out[key] = ("link", os.readlink(p))
            elif p.is_dir():
                out[key] = ("dir",)
            else:
                out[key] = ("file", p.read_bytes(), os.lstat(p).st_mtime_ns)
    return out


def plant_guards(parent, target):
    """Guard files beside the target directory and in a sibling of it;
    returns the state of parent without the target."""
    parent.mkdir(parents=True, exist_ok=True)
    (parent / "guard.txt").write_bytes(b"guard beside the target\n")
    sibling = parent / (target.name + "-sibling")
    (sibling / "sub").mkdir(parents=True, exist_ok=True)
    (sibling / "sub" / "guard.bin").write_bytes(bytes(range(256)))
    os.utime(parent / "guard.txt", ns=(1_700_000_000_000_000_000,) * 2)
    return state_of(parent, skip=target)


def compare_states(before, after):
    """Names of what changed, appeared or vanished."""
    changed = [k for k in before if k in after and after[k] != before[k]]
    changed += [k for k in after if k not in before]
    changed += [k for k in before if k not in after]
    return sorted(changed)


class TreeAssertions:
    """Mixed into a unittest.TestCase."""

    def assertStamped(self, path, checksum):
        t = windows_time(os.stat(path))
        self.assertEqual(t % UNITS_PER_SECOND, checksum % UNITS_PER_SECOND, str(path))

    def assertTree(self, build, entries=None):
        """Every entry's file in place, with its bytes and its stamp."""
        for e in entries if entries is not None else build.entries:
            p = build.path(e["name"])
            self.assertTrue(p.is_file() and not p.is_symlink(), str(p))
            self.assertEqual(p.read_bytes(), e["data"], str(p))
            self.assertStamped(p, e.get("checksum", archives.checksum_of(e["data"])))

    def assertSucceeded(self, result):
        self.assertEqual(result.code, 0, result.text())
        self.assertEqual(result.stderr, b"")
