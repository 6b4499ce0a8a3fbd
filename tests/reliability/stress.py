"""Many launchers of one build at once: on a cold cache they all unpack into
the same target directory, and on a warm one they all pass the cache check.
Every child must start, every file must be right, and a run that succeeded
must leave no temporary file behind."""

import re
import shutil

import rel_support as rs
from rel_support import e2e


def snapshot(root):
    """(inode, mtime, size) per file: a warm start must change none."""
    out = {}
    for name, p in rs.tree_files(root).items():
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
    o = rs.outcome(r)
    if o == "unknown output" and r.code == 2 and WINE_CREATE_FAILURE.search(r.stdout + r.stderr):
        return WINE_ONLY
    return o


def check_round(tally, label, results, target, contents):
    outcomes = [shared_outcome(r) for r in results]
    failed = [o for o in outcomes if o not in ("started", WINE_ONLY)]
    faults, temporaries = rs.check_tree(target, contents, complete=True)
    if not failed and temporaries:
        faults += [("temporary left", t) for t in temporaries]
    staging = [p.name for p in target.parent.iterdir() if p.name.startswith(target.name + ".tmp")]
    if not failed and staging:
        faults += [("staging folder left", name) for name in staging]
    for i, o in enumerate(outcomes):
        tally.add(f"{label} launcher {i}", o, faults if i == 0 else ())
    if failed:
        tally.note(f"{label}: {len(failed)} of {len(results)} did not start: {sorted(set(failed))}; "
                   + results[0].stdout[-300:].decode(errors="replace") + results[0].stderr[-300:].decode(errors="replace"))
    if WINE_ONLY in outcomes:
        tally.note(f"{label}: {outcomes.count(WINE_ONLY)} of {len(results)} ended with "
                   "\"Error, couldn't launch child ([Error 1359] Internal error.)\" (Wine only)")


def run(quick=False, log=None):
    tally = rs.Tally("stress")
    archive, contents = rs.packed_corpus(small=True)
    work = rs.WORK / "stress"
    shutil.rmtree(work, ignore_errors=True)
    product = e2e.unique_product()
    exe = e2e.build_launcher(work / "stress.exe", archive=archive, company=rs.COMPANY,
                             product=product, version=rs.VERSION)
    target = e2e.cache_dir_for(rs.COMPANY, product, rs.VERSION)
    rounds = 3 if quick else 10
    for k in range(rounds):
        # A new version (staging folders, one move wins) and an existing
        # empty target directory (files one by one), in turn.
        existing = k % 2 == 1
        shutil.rmtree(target, ignore_errors=True)
        if existing:
            target.mkdir(parents=True)
        results = e2e.run_many(exe, 16, env=rs.PROBE_ENV)
        path = "file by file" if existing else "staging"
        check_round(tally, f"cold round {k} ({path}), 16 at once", results, target, contents)
        if log:
            print(f"  cold round {k}: {[rs.outcome(r) for r in results].count('started')}/16 started", file=log)
    if not (rs.tree_files(target)):
        e2e.run(exe, env=rs.PROBE_ENV)
    for k in range(1 if quick else 3):
        before = snapshot(target)
        results = e2e.run_many(exe, 32, env=rs.PROBE_ENV)
        check_round(tally, f"warm round {k}, 32 at once", results, target, contents)
        after = snapshot(target)
        changed = sorted(n for n in set(before) | set(after) if before.get(n) != after.get(n))
        if changed:
            tally.add(f"warm round {k}", "warm tree changed", [("warm tree changed", ", ".join(changed[:5]))])
        if log:
            print(f"  warm round {k}: {[rs.outcome(r) for r in results].count('started')}/32 started, "
                  f"{len(changed)} files changed", file=log)
    if not quick:
        # The full corpus once, 16 at once on a cold cache: longer overlaps.
        full, full_contents = rs.packed_corpus(small=False)
        fproduct = e2e.unique_product()
        fexe = e2e.build_launcher(work / "stress-full.exe", archive=full, company=rs.COMPANY,
                                  product=fproduct, version=rs.VERSION)
        ftarget = e2e.cache_dir_for(rs.COMPANY, fproduct, rs.VERSION)
        for k in range(2):
            shutil.rmtree(ftarget, ignore_errors=True)
            results = e2e.run_many(fexe, 16, env=rs.PROBE_ENV)
            check_round(tally, f"full corpus cold round {k}, 16 at once", results, ftarget, full_contents)
            if log:
                print(f"  full corpus round {k}: {[rs.outcome(r) for r in results].count('started')}/16 started",
                      file=log)
        shutil.rmtree(ftarget.parent, ignore_errors=True)
    shutil.rmtree(target.parent, ignore_errors=True)
    return tally


if __name__ == "__main__":
    rs.run_alone(run)
