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
LAUNCH_CHILD_1359 = re.compile(rb"\AError, couldn't launch child \(\[Error 1359\] [^\n]*\)\n\Z")
# The driver's line when its own CreateProcessW of the program fails so.
DRIVER_START_1359 = "start failed 1359"


def is_wine_start_failure(result):
    """True when a run ended with exactly the 1359 failure and nothing else."""
    return (result.ended == "exit" and result.code == 2 and result.stdout == b""
            and LAUNCH_CHILD_1359.match(result.stderr) is not None)


def record(what):
    """One line `<test name>\\t<what was retried>` in the retry log."""
    log = os.environ.get("ORVANE_WINE_RETRY_LOG")
    test = os.environ.get("ORVANE_TEST_NAME", "?")
    current = os.environ.get("ORVANE_CURRENT_CASE")
    if current:
        test += " " + current
    if log:
        with open(log, "a", encoding="utf-8") as f:
            f.write(f"{test}\t{what}\n")
