// The marker at the root of every cache folder the launcher makes,
// ".orvane-cache" (hidden): the company, product and build of the launcher
// that made it, that launcher's writer tag, and the names of the files it
// wrote there. It is how a later launcher tells a folder of its own product
// from the user's folders and other products' folders, and which files an
// earlier build of the same folder left. It is not in the file table, so the
// cache check never looks at it. UTF-16LE text, one "key value" a line.
#pragma once

#include <stddef.h>

#include "format/archive.h"
#include "payload/temporary_name.h"

inline constexpr wchar_t CACHE_MARKER_NAME[] = L".orvane-cache";
// Beside the marker while an older version's folder is still to be removed.
inline constexpr wchar_t REMOVAL_PENDING_NAME[] = L".orvane-pending";

// Writes this build's marker into `folder` (which must exist), replacing an
// older one in one move (or, where launchers hold it open, over it in
// place); false with the system's error as the last error when it cannot be
// written.
bool write_cache_marker(const wchar_t* folder, const ArchiveView* view);

struct CacheMarker {
    bool ours;         // made by a launcher of this company and product
    bool same_build;   // ... and of this build
    WriterTag writer;
    wchar_t* text;     // the whole marker, zero-terminated, on the heap
    size_t units;
};

// Reads the marker of `folder`; false when there is none or it is not one.
// A true result must be released.
bool read_cache_marker(const wchar_t* folder, CacheMarker* marker);
void release_cache_marker(CacheMarker* marker);

// The recorded file names one by one: *cursor starts at 0; false after the
// last. The name is not zero-terminated.
bool next_marked_file(const CacheMarker* marker, size_t* cursor, const wchar_t** name, size_t* units);
