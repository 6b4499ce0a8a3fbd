"""The benchmark corpus tree (../shared/bench/make-corpus) with the probe as
its main executable, packed once per output directory."""

import shutil
import subprocess

from . import packer, paths

WORK = paths.OUT / "reliability"
MAIN = "QuillfenLauncher.exe"


def available():
    return (paths.SHARED_BENCH / "make-corpus").exists()


def stripped_probe():
    """The probe without symbols: small enough to be the corpus tool's main
    executable in its small form."""
    WORK.mkdir(parents=True, exist_ok=True)
    out = WORK / "probe-stripped.exe"
    src = paths.probe_exe()
    if not out.exists() or out.stat().st_mtime_ns < src.stat().st_mtime_ns:
        subprocess.run(["x86_64-w64-mingw32-strip", "-o", str(out), str(src)], check=True)
    return out


def make(tree, main, manifest, small):
    """make-corpus into `tree` with `main` as its main executable; returns
    the manifest [(archive name, size, crc)] in archive order."""
    shutil.rmtree(tree, ignore_errors=True)
    cmd = [str(paths.SHARED_BENCH / "make-corpus"), "--main", str(main), "--manifest", str(manifest)]
    subprocess.run(cmd + (["--small"] if small else []) + [str(tree)], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return read_manifest(manifest)


def read_manifest(manifest):
    rows = []
    for line in manifest.read_text().splitlines():
        path, size, crc = line.split("\t")
        rows.append((path.replace("/", "\\"), int(size), int(crc, 16)))
    return rows


def corpus(small):
    """The corpus tree with the stripped probe as its main executable, and
    its manifest; built once per output directory."""
    tag = "small" if small else "full"
    tree, manifest = WORK / (tag + "-corpus"), WORK / (tag + ".tsv")
    probe = stripped_probe()
    if not manifest.exists() or manifest.stat().st_mtime_ns < probe.stat().st_mtime_ns:
        make(tree, probe, manifest, small)
    return tree, read_manifest(manifest)


def packed_corpus(small):
    """The corpus packed by `orvane-pack archive`; returns (archive path,
    {name: bytes})."""
    tree, rows = corpus(small)
    tag = "small" if small else "full"
    archive, manifest = WORK / (tag + ".archive"), WORK / (tag + ".tsv")
    # The corpus tool gives every file one fixed time; the manifest's own
    # time tells when the tree was made.
    if not archive.exists() or archive.stat().st_mtime_ns < manifest.stat().st_mtime_ns:
        packer.pack_archive(tree, MAIN, archive)
    contents = {name: (tree / name.replace("\\", "/")).read_bytes() for name, _, _ in rows}
    return archive, contents
