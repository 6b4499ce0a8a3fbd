"""Many launchers of one build at once: on a cold cache they all unpack into
the same target directory, and on a warm one they all pass the cache check.
Every child must start, every file must be right, and a run that succeeded
must leave no temporary file behind."""

import os
import re
import shutil
import sys
import unittest

from harness import corpus, packer, programs, trees, wine
from harness import reliability as rel


def snapshot(root):
    """(inode, mtime, size) per file: a warm start must change none."""
    out = {}
    for name, p in trees.tree_files(root).items():
        st = p.stat()
        out[name] = (st.st_ino, st.st_mtime_ns, st.st_size)
    return out


# Under Wine, process creation fails now and then when many processes
# start at once: about one CreateProcessW in a few thousand returns
# ERROR_INTERNAL_ERROR (1359), from the reference passthrough launcher as
# from this one. The launcher reports it with its own line; the case is
# counted apart, as seen only under Wine.
WINE_CREATE_FAILURE = re.compile(rb"Error, couldn't launch child \(\[Error 1359\] [^\n]*\)\n")
WINE_ONLY = "launch child, error 1359 (Wine only)"


def shared_outcome(r):
    """The outcome of one of many runs that share their output streams: a
    failure line may stand among the children's reports."""
    o = rel.outcome(r)
    if o == "unknown output" and r.code == 2 and WINE_CREATE_FAILURE.search(r.stdout + r.stderr):
        return WINE_ONLY
    return o


def check_round(tally, label, results, target, contents):
    outcomes = [shared_outcome(r) for r in results]
    failed = [o for o in outcomes if o not in ("started", WINE_ONLY)]
    faults, temporaries = trees.check_tree(target, contents, complete=True)
    if not failed and temporaries:
        faults += [("temporary left", t) for t in temporaries]
    for i, o in enumerate(outcomes):
        tally.add(f"{label} launcher {i}", o, faults if i == 0 else ())
    if failed:
        tally.note(f"{label}: {len(failed)} of {len(results)} did not start: {sorted(set(failed))}; "
                   + results[0].stdout[-300:].decode(errors="replace") + results[0].stderr[-300:].decode(errors="replace"))
    if WINE_ONLY in outcomes:
        tally.note(f"{label}: {outcomes.count(WINE_ONLY)} of {len(results)} ended with "
                   "\"Error, couldn't launch child ([Error 1359] Internal error.)\" (Wine only)")


def run(quick=False, log=None):
    tally = rel.Tally("stress")
    archive, contents = corpus.packed_corpus(small=True)
    work = rel.WORK / "stress"
    shutil.rmtree(work, ignore_errors=True)
    product = packer.unique_product()
    exe = packer.build_launcher(work / "stress.exe", archive=archive, company=rel.COMPANY,
                             product=product, version=rel.VERSION)
    target = wine.cache_dir_for(rel.COMPANY, product, rel.VERSION)
    rounds = 3 if quick else 10
    for k in range(rounds):
        shutil.rmtree(target, ignore_errors=True)
        results = programs.run_many(exe, 16, env=rel.PROBE_ENV)
        check_round(tally, f"cold round {k}, 16 at once", results, target, contents)
        if log:
            print(f"  cold round {k}: {[rel.outcome(r) for r in results].count('started')}/16 started", file=log)
    if not (trees.tree_files(target)):
        programs.run(exe, env=rel.PROBE_ENV)
    for k in range(1 if quick else 3):
        before = snapshot(target)
        results = programs.run_many(exe, 32, env=rel.PROBE_ENV)
        check_round(tally, f"warm round {k}, 32 at once", results, target, contents)
        after = snapshot(target)
        changed = sorted(n for n in set(before) | set(after) if before.get(n) != after.get(n))
        if changed:
            tally.add(f"warm round {k}", "warm tree changed", [("warm tree changed", ", ".join(changed[:5]))])
        if log:
            print(f"  warm round {k}: {[rel.outcome(r) for r in results].count('started')}/32 started, "
                  f"{len(changed)} files changed", file=log)
    if not quick:
        # The full corpus once, 16 at once on a cold cache: longer overlaps.
        full, full_contents = corpus.packed_corpus(small=False)
        fproduct = packer.unique_product()
        fexe = packer.build_launcher(work / "stress-full.exe", archive=full, company=rel.COMPANY,
                                  product=fproduct, version=rel.VERSION)
        ftarget = wine.cache_dir_for(rel.COMPANY, fproduct, rel.VERSION)
        for k in range(2):
            shutil.rmtree(ftarget, ignore_errors=True)
            results = programs.run_many(fexe, 16, env=rel.PROBE_ENV)
            check_round(tally, f"full corpus cold round {k}, 16 at once", results, ftarget, full_contents)
            if log:
                print(f"  full corpus round {k}: {[rel.outcome(r) for r in results].count('started')}/16 started",
                      file=log)
        shutil.rmtree(ftarget.parent, ignore_errors=True)
    shutil.rmtree(target.parent, ignore_errors=True)
    return tally


class LaunchersAtOnce(unittest.TestCase):

    def test_launchers_at_once_all_start_from_a_right_tree(self):
        tally = run(quick=rel.quick(), log=sys.stdout if os.environ.get("ORVANE_VERBOSE") else None)
        rel.finish("stress", tally)
        rel.nothing_lost(self, tally)


if __name__ == "__main__":
    unittest.main()
