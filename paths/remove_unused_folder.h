// Best-effort removal of a folder the launcher made, for the opt-in cache
// clean-ups.
#pragma once

// Removes the folder at path with everything in it, unless a file in it is
// in use: then nothing in it is touched. Links are never followed: a link
// (a reparse point) is removed as a link, and a path that is itself one loses
// only the link. Whatever cannot be removed stays; nothing is reported.
void remove_unused_folder(const wchar_t* path);
