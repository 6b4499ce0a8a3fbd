// The one move that puts a staged tree in place, never over what is there: a
// tree another launcher moved there first stays, and this move fails. It is
// the unpacking's only move without MOVEFILE_REPLACE_EXISTING, which is how a
// test's stand-in for MoveFileExW (through its import table) tells it from
// the moves of single files.
#pragma once

// Renames the folder `from` to `to`, which must not exist; false with the
// system's last error when the move fails.
bool move_folder(const wchar_t* from, const wchar_t* to);
