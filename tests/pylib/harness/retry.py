"""Failures proven to be Wine's own, and the count of runs started once more
because of one.

Under Wine, about one CreateProcessW in some thousands returns
ERROR_INTERNAL_ERROR (1359) while many processes start at once: the new
process died inside Wine's own start-up before it reached the program. The
reference passthrough launcher of ../shared/bench gets the same error under
the same load, so it is not the launcher's doing. Only that exact failure
is run once more, and each such run is appended to the file that
ORVANE_WINE_RETRY_LOG names (scripts/test prints the count)."""

import os
import re

# The launcher's own line for it, alone on standard error.
LAUNCH_CHILD_LINE = b"Error, couldn't launch child ([Error 1359] Internal error.)\n"
LAUNCH_CHILD_1359 = re.compile(rb"\AError, couldn't launch child \(\[Error 1359\] [^\n]*\)\n\Z")
ANY_1359_LINE = re.compile(rb"Error, couldn't launch child \(\[Error 1359\] [^\n]*\)\n")
# The reference passthrough launcher's line for it.
PASSTHROUGH_1359 = b"passthrough: CreateProcessW failed (error 1359)\n"
# The driver's line when its own CreateProcessW of the program fails so.
DRIVER_START_1359 = "start failed 1359"


# Under Wine a process start also fails now and then before any code of the
# program runs ("failed to map the shared user data", status c0000018): the
# `wine` command then ends with 1. The driver is started with Wine's memory
# errors shown (DRIVER_WINEDEBUG) so that this line, and it alone, tells.
DRIVER_WINEDEBUG = "-all,err+virtual"
SHARED_USER_DATA = re.compile(rb"\A(?:(?:[0-9a-f]+:)?err:virtual:[^\n]* failed to map the shared user data: c0000018\n)+\Z")


def is_wine_driver_start_failure(code, stderr):
    """True when the driver's own start under `wine` ended with Wine's
    memory set-up failure and nothing else."""
    return code == 1 and SHARED_USER_DATA.match(stderr) is not None


def is_wine_program_start_failure(code, stdout, stderr):
    """The same for a test program that CTest starts under `wine`: it wrote
    nothing at all (a GoogleTest program's first line comes before any test),
    or it failed and its standard error holds Wine's line and nothing else: a
    process it started (a death test's child, which runs the same program)
    never ran, and the test program writes its own failures to standard
    output."""
    if stdout == b"":
        return is_wine_driver_start_failure(code, stderr)
    return code != 0 and SHARED_USER_DATA.match(stderr) is not None


def is_wine_start_failure(result):
    """True when a run ended with exactly the 1359 failure and nothing else."""
    return (result.ended == "exit" and result.code == 2 and result.stdout == b""
            and LAUNCH_CHILD_1359.match(result.stderr) is not None)


def is_wine_start_output(code, output):
    """The same for a program started straight under `wine` (low 8 bits of
    the exit code, both streams together): the launcher's or the
    passthrough's line for it and nothing else."""
    return code == 2 and (LAUNCH_CHILD_1359.match(output) is not None or output == PASSTHROUGH_1359)


def only_start_failures(stderr, count):
    """True when a shared standard error holds exactly `count` lines of the
    1359 failure and nothing else."""
    return len(ANY_1359_LINE.findall(stderr)) == count and ANY_1359_LINE.sub(b"", stderr) == b""


def record(what):
    """One line `<test name>\\t<what was retried>` in the retry log; a
    program's line quoted in `what` keeps the retry on one line."""
    what = " ".join(what.split())
    log = os.environ.get("ORVANE_WINE_RETRY_LOG")
    test = os.environ.get("ORVANE_TEST_NAME", "?")
    current = os.environ.get("ORVANE_CURRENT_CASE")
    if current:
        test += " " + current
    if log:
        with open(log, "a", encoding="utf-8") as f:
            f.write(f"{test}\t{what}\n")
