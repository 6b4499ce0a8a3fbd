// UTF-8 and UTF-16 for the Windows test programs, through the system's own
// conversion: the one converter of the Windows tests. Header only: the helper
// programs that the end-to-end tests start link nothing of the test support.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

// UTF-8 of UTF-16 text; an unpaired surrogate comes out as U+FFFD.
inline std::string narrow(const std::wstring& text) {
    if (text.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

// UTF-16 of UTF-8 text; bytes that are not UTF-8 come out as U+FFFD.
inline std::wstring widen(const std::string& text) {
    if (text.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &out[0], n);
    return out;
}

// A whole UTF-8 file as UTF-16, for the helper programs that the end-to-end
// tests hand a command line or a process id through a file. False when the
// file cannot be opened; an empty file gives an empty text.
inline bool read_utf8_file(const wchar_t* path, std::wstring* text) {
    FILE* f = _wfopen(path, L"rb");
    if (!f) return false;
    std::string bytes;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    fclose(f);
    *text = widen(bytes);
    return true;
}
