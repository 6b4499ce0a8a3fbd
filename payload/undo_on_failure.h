// What this run must take back when it ends on a failure: the staging
// folder it created and the file it is writing (a repair's temporary file,
// or a file inside the staging folder) with its open handle. Only what this
// process has just created is registered, and each is forgotten as soon as
// it is in place, so the undoing never removes another launcher's files or
// the user's. The failure floor (report/) calls undo_on_failure before its
// line: the first record registers it there.
#pragma once

// The staging folder this process has just created; `folder` stays valid
// and unchanged until it is forgotten.
void undo_on_failure_remove_folder(const wchar_t* folder);
void undo_on_failure_forget_folder();

// A file this process has just created and holds open for writing (a
// HANDLE): closed on failure, and removed too when `path` is given (a
// repair's temporary file; a staged file goes with its folder).
void undo_on_failure_close_file(void* file, const wchar_t* path);
void undo_on_failure_forget_file();

// Closes the file, removes the temporary file, then the staging folder with
// the tree remover, which never follows a link. The record is emptied first,
// so a failure during the undoing ends the run without undoing again.
void undo_on_failure();
