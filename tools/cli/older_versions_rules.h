// What a cache specification must be for --remove-older-versions. The
// launcher removes only the sibling folders of its cache folder that carry
// its product's marker and have the shape of the cache spec's last
// component; the packer keeps the parent of that folder one that only this
// product can fill, so that a folder another program made, or a marker
// copied into one, is never beside it.
#pragma once

#include <string>

// The company and product as the cache folder names them (trailing dots and
// blanks dropped), for the shared-folder check.
struct BuildFolderNames {
    std::string company, product;
};

// True when cache_spec passes every rule, each over the whole shape of the
// cache spec (components split at either separator):
// - no component of dots and blanks only; the last holds {VERSION} or {BUILD};
// - the last holds no variables but those the launcher matches by shape or
//   value: {COMPANY}, {PRODUCT}, {VERSION}, {FILE_VERSION}, {BUILD};
// - {PRODUCT} stands in a component above the last;
// - the parent lies at least two components below the root (the first
//   component, or \\server\share);
// - the parent, expanded with the build's names, is no folder that other
//   programs share ({HOME}\AppData\Local, {CACHE_DIR}\Microsoft ...).
// Otherwise false with the one line that names the rule broken.
bool check_remove_older_versions(const std::string& cache_spec, const BuildFolderNames& names,
                                 std::string* reason);
