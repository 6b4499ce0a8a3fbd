// The opt-in removal of a per-run target directory after the child ends.
#pragma once

// With CONFIG_FLAG_REMOVE_AFTER_RUN: removes the target directory, best
// effort; a folder with a file still in use (a process the child left
// running) stays whole.
void remove_after_run();
