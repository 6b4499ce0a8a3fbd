"""The launcher's failure lines, exactly as it writes them, and what a user
saw of one run: a failure line by name, a capacity stop, a started child,
or a fault."""

import re

PLAIN_LINES = {   # on standard output
    "header": "Error, couldn't find attached data header.",
    "decode": "Error, couldn't decode attached data.",
    "allocate": "Error, couldn't allocate memory.",
    "signal handler": "Error, failed to register signal handler.",
}
STDERR_LINES = {
    "open for writing": re.compile(rb"Error, failed to open '[^\n]+' for writing\.\n"),
    "unpack file": re.compile(rb"Error, couldn't unpack file to target path\. \(\[Error \d+\] [^\n]*\)\n"),
    "launch child": re.compile(rb"Error, couldn't launch child \(\[Error \d+\] [^\n]*\)\n"),
}
EXPAND_LINE = re.compile(rb"Error, couldn't runtime expand spec '[^\n]*'\.\n")
OPEN_FOR_WRITING = "Error, failed to open '{}' for writing.\n"

LAUNCHER_ENDS = set(PLAIN_LINES) | set(STDERR_LINES) | {"capacity stop", "expand spec"}


def outcome(r, child_code):
    """The outcome of one run whose started child ends with child_code."""
    if r.ended == "timeout":
        return "hang"
    if r.ended == "killed":
        return "killed"
    if r.code == child_code:
        return "started"
    if r.code == 2:
        if r.stderr == b"":
            for name, text in PLAIN_LINES.items():
                if r.stdout == (text + "\n").encode():
                    return name
        if r.stdout == b"":
            for name, form in STDERR_LINES.items():
                if form.fullmatch(r.stderr):
                    return name
        return "unknown output"
    if r.code == 3:
        if r.stdout == b"" and r.stderr == b"":
            return "capacity stop"
        if r.stdout == b"" and EXPAND_LINE.fullmatch(r.stderr):
            return "expand spec"
        return "unknown output"
    if r.code >= 0xC0000000:
        return "crash"
    return "unexpected exit"
