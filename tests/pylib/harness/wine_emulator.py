"""CTest's emulator for the Windows test programs: `wine PROGRAM ARGS`, with
Wine's memory-setup errors shown (retry.DRIVER_WINEDEBUG), so that a start
that Wine failed before any of the program's code ran tells itself apart.
Only that start is made once more, counted in the retry log; the program's
output and exit code are passed on as they are."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from harness import retry  # noqa: E402


def test_name(args):
    """The test that CTest runs (its --gtest_filter), or the listing of a
    program's tests."""
    for a in args[1:]:
        if a.startswith("--gtest_filter="):
            return a.split("=", 1)[1]
    return "listing the tests of " + os.path.basename(args[0]) if args else "?"


def main(args):
    env = dict(os.environ, WINEDEBUG=retry.DRIVER_WINEDEBUG)
    p = subprocess.run(["wine"] + args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if retry.is_wine_program_start_failure(p.returncode, p.stdout, p.stderr):
        os.environ["ORVANE_TEST_NAME"] = test_name(args)
        retry.record("the test program's own start: " + p.stderr.decode(errors="replace"))
        p = subprocess.run(["wine"] + args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    sys.stdout.buffer.write(p.stdout)
    sys.stdout.flush()
    sys.stderr.buffer.write(p.stderr)
    sys.stderr.flush()
    return p.returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
