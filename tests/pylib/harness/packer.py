"""orvane-pack as the tests run it, and launchers built with it: from an
archive's bytes or file, or from an application folder; launchers whose main
executable is the probe; and the cache directories they unpack into,
removed at the end of a module."""

import os
import pathlib
import shutil
import subprocess
import uuid
from typing import NamedTuple

from . import archives, paths, programs, wine

COMPANY = "Brindlewick"
VERSION = "0.1.1.0"

# Cache directories of the launchers built with note_cache, for remove_caches.
CACHES = []


class Packed(NamedTuple):
    code: int
    out: str    # standard output, as text
    err: str    # standard error, as text


def pack(*args, env=None, cwd=None, program=None):
    """One run of orvane-pack (or of program, a copy of it) with these
    arguments (paths as they are); env: variables set for it on top of this
    process's own."""
    full_env = dict(os.environ)
    full_env.update(env or {})
    r = subprocess.run([str(program or paths.PACK)] + [str(a) for a in args], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, env=full_env, cwd=cwd)
    return Packed(r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace"))


def unique_product():
    """A product name of its own, so that no two tests share a cache directory."""
    return "p" + uuid.uuid4().hex[:10]


def build_launcher(out_exe, archive=None, app_dir=None, main=None, company=COMPANY, product=None,
                   version=VERSION, cache_spec=None, extra_args=()):
    """Runs `orvane-pack build`; returns the exe path. The payload: archive
    bytes or an archive file, else the folder app_dir with its main
    executable `main`."""
    archive_data = archive
    out_exe = pathlib.Path(out_exe)
    out_exe.parent.mkdir(parents=True, exist_ok=True)
    cmd = ["build", "-o", out_exe, "--company", company, "--product", product or unique_product(),
           "--version", version]
    if archive_data is not None:
        if isinstance(archive_data, (bytes, bytearray)):
            path = out_exe.with_suffix(".archive")
            path.write_bytes(archive_data)
            archive_data = path
        cmd += ["--archive", archive_data]
    else:
        cmd += ["--app-dir", app_dir, "--main", main]
    if cache_spec is not None:
        cmd += ["--cache-spec", cache_spec]
    cmd += list(extra_args)
    # Launchers carrying damaged archives test the launcher's own checks;
    # without the switch the packer refuses what verify refuses.
    r = pack(*cmd, env={"ORVANE_PACK_UNCHECKED_ARCHIVE": "1"} if archive_data is not None else None)
    if r.code != 0:
        raise AssertionError("orvane-pack build failed: " + r.err)
    return out_exe


def pack_archive(app_dir, main, out):
    """`orvane-pack archive` of a folder; returns the archive path."""
    r = pack("archive", "--app-dir", app_dir, "--main", main, "-o", out)
    if r.code != 0:
        raise AssertionError("orvane-pack archive failed: " + r.err)
    return pathlib.Path(out)


def note_cache(product, company=COMPANY, version=VERSION):
    CACHES.append(wine.cache_dir_for(company, product, version).parent)


def remove_caches():
    """For tearDownModule: the unpacked copies of this module's launchers."""
    while CACHES:
        shutil.rmtree(CACHES.pop(), ignore_errors=True)


def build(out_exe, **kw):
    """build_launcher, with the cache directory noted for remove_caches."""
    kw.setdefault("product", unique_product())
    note_cache(kw["product"], kw.get("company", COMPANY), kw.get("version", VERSION))
    return build_launcher(out_exe, **kw)


def probe_launcher(folder, name="launch.exe", cache_spec=None, extra_files=None, console=False, product=None):
    """A launcher in `folder` whose main executable is the probe (the console
    build of it with console=True). extra_files: {name: bytes} packed after it."""
    folder = pathlib.Path(folder)
    app = folder / ("app-" + uuid.uuid4().hex[:6])
    app.mkdir(parents=True)
    shutil.copy(paths.probe_exe(console), app / "probe.exe")
    for rel, data in (extra_files or {}).items():
        (app / rel).write_bytes(data)
    product = product or unique_product()
    exe = build_launcher(folder / name, app_dir=app, main="probe.exe", cache_spec=cache_spec, product=product)
    shutil.rmtree(app)
    if cache_spec is None:
        note_cache(product)
    return exe


def main_exe_bytes():
    """A real program for an archive's first entry, so every launch can start it."""
    return paths.probe_exe().read_bytes()


class Build:
    """A launcher over given entries (archive.entry dicts), with its own
    target directory."""

    def __init__(self, name, entries, archive=None, cache_spec=None, product=None, cache_dir=None,
                 company=COMPANY, version=VERSION, work=None):
        self.entries = entries
        self.product = product or unique_product()
        work = pathlib.Path(work) if work else paths.OUT / "e2e" / "extraction" / name
        work.mkdir(parents=True, exist_ok=True)
        data = archive if archive is not None else archives.make_archive(entries)
        self.exe = build_launcher(work / (self.product + ".exe"), data, company=company, product=self.product,
                                  version=version, cache_spec=cache_spec)
        self.cache = (pathlib.Path(cache_dir) if cache_dir
                      else wine.cache_dir_for(company, self.product, version))

    def run(self, **kw):
        """A run of the launcher; its main executable is a right program, so
        Wine's own start failure is run once more."""
        kw.setdefault("wine_retry", True)
        return programs.run(self.exe, **kw)

    def path(self, name):
        return self.cache / name.replace("\\", "/")
