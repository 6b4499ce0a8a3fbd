// Upper case of one UTF-16 unit as Windows compares file names: the file
// system's own mapping, from a table generated on the system (not the host
// C library's Unicode table, which folds µ, ı, ſ, ς, ǅ and others that
// Windows keeps apart). Units without an upper case of their own, unpaired
// surrogates included, are their own upper case.
#pragma once

char16_t upper_case_unit(char16_t unit);
