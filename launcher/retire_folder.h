// Removal of a cache folder of ours without a moment in which another
// process can start from it half-removed.
#pragma once

enum RetireResult {
    RETIRED,    // gone
    IN_USE,     // something uses it: left whole, for a later start
    NOT_MOVED,  // gone already, or could not be moved for another reason
};

// Unless a file in it is in use, moves the folder to "<path><suffix>" (this
// process's temporary suffix) in one rename, then removes the moved tree unless a file in it is in use.
// Windows refuses to rename a folder while a file in it is open or running,
// so a version in use stays where it is. A moved tree found in use after all
// (a file opened with delete sharing; Wine renames a folder whatever is open
// in it) is moved back; where that fails it stays under the moved name,
// which a later start removes once this launcher has ended.
RetireResult retire_folder(const wchar_t* path);
