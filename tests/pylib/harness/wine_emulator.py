"""CTest's emulator for the Windows test programs: runs one through the
harness (programs.run_test_program: a start that Wine failed before the
program ran is made once more, counted) and passes its output and exit code
on as they are."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from harness import programs  # noqa: E402


def main(argv):
    p = programs.run_test_program(argv)
    sys.stdout.buffer.write(p.stdout)
    sys.stdout.flush()
    sys.stderr.buffer.write(p.stderr)
    sys.stderr.flush()
    return p.returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
