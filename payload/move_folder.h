// The one move that puts a staged tree in place. Kept alone in its file so
// that a test can link a replacement for it.
#pragma once

// Renames the folder `from` to `to`, which must not exist; false with the
// system's last error when the move fails.
bool move_folder(const wchar_t* from, const wchar_t* to);
