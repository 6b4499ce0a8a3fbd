// The opt-in clean-ups beside the target directory. One listing of its
// parent; a sibling folder is touched only when all of these hold:
// - its name has the shape of the cache spec's last component (four numbers
//   for {VERSION}, twelve characters for {BUILD}, literals equal, ...);
// - it carries the marker of this company and product;
// - nothing uses it (it is moved away in one rename first, retire_folder).
// Folders of that shape with a temporary suffix (one a launcher was moving
// away or staging when it ended) go once their writer has ended. Plain
// files, unmarked folders, other products' folders and links are never
// touched, and nothing above the parent.
#pragma once

enum SiblingRule {
    OTHER_VERSIONS,   // every such sibling
    ENDED_RUNS,       // only those whose launcher has ended (per-run folders)
};

// True when a folder of ours was left because something uses it.
bool sweep_siblings(SiblingRule rule);
