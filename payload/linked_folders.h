// Links inside the target directory: a folder between the target directory
// and a file that is a reparse point (a symbolic link or a junction) would
// carry every write and stamp out of the cache.
#pragma once

// Whether every folder between the target directory and the file at
// target_path (which starts with the target directory) is a real folder or
// missing. One attribute query per folder not yet seen: the last folder
// that passed is remembered, so the files of one folder cost nothing after
// the first. Run by the extraction only; the cache check's one query per
// file stays as it is.
bool folders_below_target_are_real(const wchar_t* target_path);

// Forgets the folders that passed: each extraction looks at them anew.
void forget_passed_folders();
