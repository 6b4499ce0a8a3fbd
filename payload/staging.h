// A new version's first start: the whole tree is written into a staging
// folder of this process beside the target directory, then moved into place
// at once, so the target directory is either missing or complete.
#pragma once

#include "format/archive.h"

// Whether the target directory (or anything under its name) exists; an
// answer the system cannot give counts as existing.
bool target_directory_exists();

// Checks the whole archive, unpacks every file into "<target
// directory><suffix>" and moves that folder to the target directory. False, with nothing of its own left on disk, when
// the staging folder cannot be made or another launcher's tree took the
// target's place first: the per-file path then takes over. Ends the run on
// any failure of its own, after removing its staging folder.
bool extract_into_staging_folder(const ArchiveView* view);
