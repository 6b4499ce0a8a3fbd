// What the floor programs share: reading the corpus manifest and whole files
// before the timed part, the clock, and the archive's target path rule.
// These programs measure system calls alone, so everything else they need
// (paths, contents) is prepared before the clock starts.
#pragma once

#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

struct ManifestEntry {
    std::wstring name;   // archive name, components separated by backslashes
    uint64_t size;
    uint32_t crc;        // zlib CRC-32 as the manifest gives it
};

static inline double now_us() {
    static LARGE_INTEGER frequency;
    if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
}

[[noreturn]] static inline void die(const char* what, const wchar_t* path) {
    fprintf(stderr, "%s: %ls (error %lu)\n", what, path ? path : L"", GetLastError());
    exit(2);
}

static inline std::vector<char> read_whole_file(const wchar_t* path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) die("cannot open", path);
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) die("cannot size", path);
    std::vector<char> data(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < data.size()) {
        DWORD want = data.size() - done > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size() - done);
        DWORD got = 0;
        if (!ReadFile(file, data.data() + done, want, &got, nullptr) || got == 0) die("cannot read", path);
        done += got;
    }
    CloseHandle(file);
    return data;
}

static inline std::wstring widen_utf8(const char* text, int length) {
    int n = MultiByteToWideChar(CP_UTF8, 0, text, length, nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, length, &out[0], n);
    return out;
}

// One line per file: path with '/', TAB, size, TAB, 8 hex digits of CRC-32.
static inline std::vector<ManifestEntry> read_manifest(const wchar_t* path) {
    std::vector<char> text = read_whole_file(path);
    text.push_back('\n');
    std::vector<ManifestEntry> entries;
    size_t line = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') continue;
        if (i > line) {
            size_t tab1 = line;
            while (tab1 < i && text[tab1] != '\t') ++tab1;
            if (tab1 == i) die("bad manifest line", path);
            std::string rest(text.data() + tab1 + 1, i - tab1 - 1);
            ManifestEntry e;
            e.name = widen_utf8(text.data() + line, static_cast<int>(tab1 - line));
            for (wchar_t& c : e.name)
                if (c == L'/') c = L'\\';
            char* end = nullptr;
            e.size = strtoull(rest.c_str(), &end, 10);
            e.crc = static_cast<uint32_t>(strtoul(end, nullptr, 16));
            entries.push_back(e);
        }
        line = i + 1;
    }
    return entries;
}

// The target directory, a backslash, the name: how the launcher joins them.
static inline std::wstring join_target(const std::wstring& dir, const std::wstring& name) {
    return dir + L"\\" + name;
}
