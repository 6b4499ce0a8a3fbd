// Short (8.3) names. On a volume that makes them, a file whose name is not
// a legal 8.3 name also answers to a short one: NTFS's "ALONGN~1.TXT" form,
// Wine's "ALON~LDI.TXT" form. A second name in the same folder that is such
// an alias makes both names one file there: the second write replaces the
// first, and every later start finds the wrong content. The packer refuses
// a name that can be the short name of another one in its folder.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

// True when `alias` can be a short name that Windows or Wine gives
// `long_name` (names of one folder, no separators). Conservative: any
// collision number and any hash value count, and a unit that Windows would
// turn into an OEM character may stand for anything.
bool can_be_short_name_of(const std::u16string& alias, const std::u16string& long_name);

// A clash among archive names (backslash-separated): the entry named by the
// first alias_units units of names[alias_name] can be the short name of the
// entry named by the first long_units units of names[long_name] (a file, or
// a folder on the way to one).
struct ShortNameClash {
    size_t alias_name, alias_units;
    size_t long_name, long_units;
};
bool find_short_name_clash(const std::vector<std::u16string>& names, ShortNameClash* clash);
