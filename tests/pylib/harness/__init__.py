"""The test harness of the end-to-end tests, the reliability suites and the
benchmarks: one place for the Wine prefix and its server, for running a
Windows program, for writing and reading archives, for building launchers,
for snapshots of trees and for the launcher's failure lines.

Modules: paths (where the build put things), wine (prefix, server, paths
between Unix and Windows), programs (running a Windows program), archives
(writer and reader, the one statement of the layout), packer (runs of
orvane-pack and launchers built with it), trees
(snapshots and checks), failures (the failure lines and a run's outcome),
volumes (small mounted drives), corpus (the benchmark tree), retry (Wine's
own failures, counted), reliability (the suites' quick switch and tally),
pe (reading launcher images)."""
