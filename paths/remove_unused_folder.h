// Best-effort removal of a folder the launcher made, for the opt-in cache
// clean-ups.
#pragma once

// Removes the folder at path with everything in it, unless a file in it is
// in use: then nothing in it is touched. Links are never followed: a link
// (a reparse point) is removed as a link, and a path that is itself one loses
// only the link. Whatever cannot be removed stays. True when the folder is
// gone.
bool remove_unused_folder(const wchar_t* path);

// Whether a file below the folder is in use (open in any way, or running),
// or the folder cannot be walked; links are not entered.
bool folder_in_use(const wchar_t* path);

// Deletes the file at path through a handle of its own, and only when the
// handle is the file itself (a link is deleted as a link, never what it
// points to). Nothing is reported.
void delete_file_itself(const wchar_t* path);
