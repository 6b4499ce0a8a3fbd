"""Where the build and the sources are: ORVANE_OUT and ORVANE_SOURCE, or the
checkout this package lives in."""

import os
import pathlib
import shutil

_ROOT = pathlib.Path(__file__).resolve().parents[3]
OUT = pathlib.Path(os.environ.get("ORVANE_OUT", _ROOT / "out"))
SOURCE = pathlib.Path(os.environ.get("ORVANE_SOURCE", _ROOT))
PACK = OUT / "bin" / "orvane-pack"
WIN_BIN = OUT / "win-bin"
DRIVER = WIN_BIN / "driver.exe"
CONSOLE_EVENT = WIN_BIN / "console_event.exe"
HOLD_OPEN = WIN_BIN / "hold_open.exe"
# The shared benchmark tools beside the checkout (read-only in CI).
SHARED_BENCH = pathlib.Path(os.environ.get("ORVANE_BENCH_TOOLS", SOURCE.parent / "shared" / "bench"))


def probe_exe(console=False):
    return WIN_BIN / ("probe_console.exe" if console else "probe.exe")


def scratch(name):
    """A fresh empty directory for one test."""
    d = OUT / "e2e" / name
    if d.exists():
        shutil.rmtree(d)
    d.mkdir(parents=True)
    return d


def runs_dir():
    """Where the run helpers keep their command, result and stream files."""
    d = OUT / "e2e" / "_runs"
    d.mkdir(parents=True, exist_ok=True)
    return d
