// The opt-in removal of the other versions beside the target directory.
#pragma once

// With CONFIG_FLAG_REMOVE_OLDER_VERSIONS: removes every other folder in the
// target directory's parent, best effort, skipping a folder any file of
// which is in use. Called only after an extraction made the target current.
void remove_older_versions();
