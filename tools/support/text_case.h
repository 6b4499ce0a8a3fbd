// Upper case of one UTF-16 unit as Windows compares file names: by the
// system's own table on Windows (text_case_windows.cpp), by the C library's
// Unicode table, the nearest a POSIX host has (text_case_posix.cpp).
#pragma once

char16_t upper_case_unit(char16_t unit);
