// The opt-in removal of the other versions beside the target directory.
#pragma once

// With CONFIG_FLAG_REMOVE_OLDER_VERSIONS: whether this start should look
// beside its folder: after it unpacked, or when an earlier start left a
// folder in use (one attribute query; none without the flag).
bool older_versions_to_remove(bool unpacked);

// Removes this product's other version folders (launcher/sweep_siblings.h).
// A folder in use stays, and a mark in the target directory makes a later
// start try again.
void remove_older_versions();
