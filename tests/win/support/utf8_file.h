// A whole UTF-8 file as UTF-16, for the helper programs that the end-to-end
// tests hand a command line or a process id through a file. Header only: the
// helper programs link nothing of the test support.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

// False when the file cannot be opened; an empty file gives an empty text.
inline bool read_utf8_file(const wchar_t* path, std::wstring* text) {
    FILE* f = _wfopen(path, L"rb");
    if (!f) return false;
    std::string bytes;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    fclose(f);
    text->clear();
    if (bytes.empty()) return true;
    int units = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), (int)bytes.size(), nullptr, 0);
    text->assign(units, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), (int)bytes.size(), &(*text)[0], units);
    return true;
}
