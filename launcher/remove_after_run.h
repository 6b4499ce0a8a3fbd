// The opt-in removal of per-run target directories.
#pragma once

// With CONFIG_FLAG_REMOVE_AFTER_RUN: removes the per-run folders beside
// this run's whose launchers have ended (killed, or ended while a file of
// theirs was still in use), launcher/sweep_siblings.h.
void remove_ended_runs();

// With CONFIG_FLAG_REMOVE_AFTER_RUN: removes the target directory, best
// effort; a folder with a file still in use (a process the child left
// running) stays whole, for a later run's remove_ended_runs.
void remove_after_run();
