"""Side-by-side timing: every round runs each command once, in an order that
rotates from round to round, so drift on a shared machine lands on all of
them alike instead of on whichever ran last (hyperfine runs all runs of one
command before the next)."""

import contextlib
import os
import re
import statistics
import subprocess
import time
from dataclasses import dataclass, field

from harness import retry

VALUE = re.compile(rb"([A-Za-z_][A-Za-z0-9_]*)=([0-9]+(?:\.[0-9]+)?)")


@dataclass
class Command:
    name: str
    argv: list
    prepare: object = None      # called before each run, outside the timing
    check: object = None        # called after each run with the Sample
    expect: int = 0


@dataclass
class Sample:
    ms: float
    values: dict = field(default_factory=dict)   # key=number pairs the program printed
    output: bytes = b""


class RunFailed(Exception):
    pass


# Runs that failed once with Wine's own start failure and were run again
# (a busy Wine now and then fails a process start with error 1359; the
# reference passthrough does too); reported with the results and counted in
# ORVANE_WINE_RETRY_LOG. Any other failure stops the run.
retried = []


def run_once(cmd, env, attempts=2):
    for attempt in range(attempts):
        if cmd.prepare is not None:
            cmd.prepare()
        t0 = time.perf_counter_ns()
        p = subprocess.run(cmd.argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE)
        t1 = time.perf_counter_ns()
        output = p.stdout + p.stderr
        if p.returncode == cmd.expect:
            break
        if attempt + 1 == attempts or not retry.is_wine_start_output(p.returncode, output):
            # A failed start is fast and would pull the median down: stop
            # instead of counting it.
            raise RunFailed("%s: exit code %d, expected %d\n%s" % (cmd.name, p.returncode, cmd.expect,
                                                                 output.decode(errors="replace")))
        retried.append("%s (exit code %d)" % (cmd.name, p.returncode))
        retry.record("bench %s: %s" % (cmd.name, output.decode(errors="replace").strip()))
    s = Sample((t1 - t0) / 1e6, {k.decode(): float(v) for k, v in VALUE.findall(output)}, output)
    if cmd.check is not None:
        cmd.check(s)
    return s


def interleave(commands, rounds, env, warmup=3, progress=None):
    """{name: [Sample]}: `warmup` untimed rounds, then `rounds` rounds."""
    results = {c.name: [] for c in commands}
    for r in range(warmup + rounds):
        k = r % len(commands)
        for cmd in commands[k:] + commands[:k]:
            s = run_once(cmd, env)
            if r >= warmup:
                results[cmd.name].append(s)
        if progress:
            progress(r + 1, warmup + rounds)
    return results


def median(xs):
    return statistics.median(xs) if xs else float("nan")


def quartiles(xs):
    if len(xs) < 4:
        return (min(xs), max(xs)) if xs else (float("nan"), float("nan"))
    q = statistics.quantiles(xs, n=4)
    return q[0], q[2]


def wall(samples):
    return [s.ms for s in samples]


def value(samples, key, scale=1.0):
    return [s.values[key] * scale for s in samples]


@contextlib.contextmanager
def pinned(cpu):
    """The harness itself on `cpu`, so every command it starts inherits the
    CPU without an extra taskset process per run."""
    before = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {cpu})
    try:
        yield
    finally:
        os.sched_setaffinity(0, before)
