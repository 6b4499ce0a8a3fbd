"""Many launchers of one build at once: on a cold cache they all unpack the
same tree, each cold case over both paths (a new version: staging folders
beside the target, one move wins; an existing empty target directory: file
by file), and on a warm one they all pass the cache check. Every child must
start, every file must be right and stamped, a run that succeeded must leave
no temporary file and no staging folder behind, and the tree they leave is
current. Every case of launchers at once is a row of ROUNDS."""

import os
import shutil
import sys
import unittest

from harness import archives, corpus, packer, programs, trees, wine
from harness import reliability as rel


def check_round(tally, label, results, target, contents):
    outcomes = [rel.outcome(r) for r in results]
    failed = [o for o in outcomes if o != "started"]
    faults, temporaries = trees.check_tree(target, contents, complete=True)
    if not failed and temporaries:
        faults += [("temporary left", t) for t in temporaries]
    staging = trees.staging_folders(target)
    if not failed and staging:
        faults += [("staging folder left", name) for name in staging]
    for i, o in enumerate(outcomes):
        tally.add(f"{label} launcher {i}", o, faults if i == 0 else ())
    if failed:
        tally.note(f"{label}: {len(failed)} of {len(results)} did not start: {sorted(set(failed))}; "
                   + results[0].stdout[-300:].decode(errors="replace") + results[0].stderr[-300:].decode(errors="replace"))


def six_files():
    """Six files of a few sizes, the probe first: the small tree of the
    extraction tests."""
    es = [("QuillfenLauncher.exe", corpus.stripped_probe().read_bytes()),
          ("langrt311.dll", archives.blob(250_000, 1)),
          ("ext_zstd.pyd", archives.blob(40_000, 2)),
          ("assets\\version.txt", b"0.1.1.0\n"),
          ("certs\\cacert.pem", archives.blob(9_000, 3)),
          ("tcl\\tcl8.6\\tzdata\\Europe\\Paris", archives.blob(3_000, 4))]
    return archives.make_archive([archives.entry(n, d) for n, d in es]), dict(es)


TREES = {
    "small corpus": lambda: corpus.packed_corpus(small=True),
    "full corpus": lambda: corpus.packed_corpus(small=False),
    "six files": six_files,
}

# Rounds of launchers of one build at once: (label, tree, how many at once,
# the cache they start on, rounds in the quick pass, rounds in the full one).
# A cold cache is either no target directory (rel.STAGING) or an empty one
# (rel.FILE_BY_FILE); after a cold round the tree must be current: one more
# start changes nothing.
ROUNDS = [
    ("cold round, 16 at once, staging", "small corpus", 16, rel.STAGING, 2, 5),
    ("cold round, 16 at once, file by file", "small corpus", 16, rel.FILE_BY_FILE, 1, 5),
    ("warm round, 32 at once", "small corpus", 32, "warm", 1, 3),
    ("full corpus cold round, 16 at once, staging", "full corpus", 16, rel.STAGING, 0, 2),
    ("full corpus cold round, 16 at once, file by file", "full corpus", 16, rel.FILE_BY_FILE, 0, 1),
    ("six files, 8 at once on a cold cache, staging", "six files", 8, rel.STAGING, 1, 1),
    ("six files, 8 at once on a cold cache, file by file", "six files", 8, rel.FILE_BY_FILE, 1, 1),
]


def run(quick=False, log=None):
    tally = rel.Tally("stress")
    work = rel.WORK / "stress"
    shutil.rmtree(work, ignore_errors=True)
    builds = {}

    def build(tree):
        if tree not in builds:
            archive, contents = TREES[tree]()
            product = packer.unique_product()
            exe = packer.build_launcher(work / (product + ".exe"), archive=archive, company=rel.COMPANY,
                                        product=product, version=rel.VERSION)
            builds[tree] = exe, wine.cache_dir_for(rel.COMPANY, product, rel.VERSION), contents
        return builds[tree]

    for label, tree, count, cache, quick_rounds, full_rounds in ROUNDS:
        for k in range(quick_rounds if quick else full_rounds):
            exe, target, contents = build(tree)
            name = f"{label}, round {k}"
            if cache in rel.PATHS:
                rel.fresh_target(target, cache)
            elif not trees.tree_files(target):
                programs.run(exe, env=rel.PROBE_ENV, wine_retry=True)
            before = trees.snapshot(target)
            results = programs.run_many(exe, count, env=rel.PROBE_ENV, wine_retry=True)
            check_round(tally, name, results, target, contents)
            unstamped = trees.unstamped(target, contents)
            if unstamped:
                tally.add(name, "wrong stamp", [("wrong content", "no checksum stamp: " + ", ".join(unstamped[:5]))])
            if cache in rel.PATHS:
                before = trees.snapshot(target)
                programs.run(exe, env=rel.PROBE_ENV, wine_retry=True)
            after = trees.snapshot(target)
            changed = sorted(n for n in set(before) | set(after) if before.get(n) != after.get(n))
            if changed:
                tally.add(name, "warm tree changed", [("warm tree changed", ", ".join(changed[:5]))])
            if log:
                print(f"  {name}: {[rel.outcome(r) for r in results].count('started')}/{count} started, "
                      f"{len(changed)} files changed after", file=log)
    for exe, target, contents in builds.values():
        shutil.rmtree(target.parent, ignore_errors=True)
    return tally


class LaunchersAtOnce(unittest.TestCase):

    def test_launchers_at_once_all_start_from_a_right_tree(self):
        tally = run(quick=rel.quick(), log=sys.stdout if os.environ.get("ORVANE_VERBOSE") else None)
        rel.finish("stress", tally)
        rel.nothing_lost(self, tally)


if __name__ == "__main__":
    unittest.main()
