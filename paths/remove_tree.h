// Removal of folder trees and files the launcher made: a staging folder, a
// leftover of an ended launcher, a cache folder on its way out, a file an
// earlier build wrote.
//
// One rule for links (symbolic links and junctions, to a file or a folder)
// wherever something is removed: a link is never followed, so nothing it
// points to is entered or deleted; the link itself goes only where the
// system deletes it as a link (Windows does). Under Wine it stays, and so do
// the folders that hold it.
#pragma once

enum TreeRemoval {
    // Everything that can go goes; what cannot stays for a later start.
    REMOVE_WHAT_CAN_GO,
    // Nothing is touched unless every file below can go: none is open in any
    // way or running. So a version that still runs keeps all its files, not
    // just the ones it happens to have open.
    REMOVE_ONLY_IF_UNUSED,
};

// Removes the folder at path with everything in it, as `how` says; a path
// that is itself a link loses only the link. True when the folder is gone.
bool remove_tree(const wchar_t* path, TreeRemoval how);

// Whether a file below the folder is in use (open in any way, or running),
// or the folder cannot be walked; links are not entered.
bool folder_in_use(const wchar_t* path);

// Deletes the file at path, read-only or not, only when it is the file
// itself (a link is deleted as a link, never what it points to). Nothing is
// reported.
void delete_file_itself(const wchar_t* path);
