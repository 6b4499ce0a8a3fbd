#include "tools/support/wide_windows.h"

#include <windows.h>

#include "tools/support/utf.h"

// The generalized UTF-8 that generalized_utf8_from_utf16 writes: like UTF-8,
// but a three-byte form of a surrogate gives that unit back.
std::wstring wide_from_utf8(const std::string& text) {
    std::wstring out;
    size_t i = 0, n = text.size();
    while (i < n) {
        std::u16string piece;
        size_t len = 1;
        unsigned char c = (unsigned char)text[i];
        if (c >= 0xF0) len = 4;
        else if (c >= 0xE0) len = 3;
        else if (c >= 0xC0) len = 2;
        if (len > n - i) len = n - i;
        if (len == 3 && c == 0xED && (unsigned char)text[i + 1] >= 0xA0) {
            out.push_back((wchar_t)(0xD000 | ((unsigned char)text[i + 1] & 0x3F) << 6 |
                                    ((unsigned char)text[i + 2] & 0x3F)));
        } else if (utf16_from_utf8(text.substr(i, len), &piece)) {
            out.append(piece.begin(), piece.end());
        } else {
            out.push_back(0xFFFD);
            len = 1;
        }
        i += len;
    }
    return out;
}

std::string utf8_from_wide(const std::wstring& text) {
    return generalized_utf8_from_utf16(std::u16string(text.begin(), text.end()));
}

static bool has_prefix(const std::wstring& s, const wchar_t* prefix) {
    return s.compare(0, wcslen(prefix), prefix) == 0;
}

std::wstring wide_path(const std::string& path) {
    std::wstring p = wide_from_utf8(path);
    for (wchar_t& c : p)
        if (c == L'/') c = L'\\';
    if (has_prefix(p, L"\\\\?\\") || has_prefix(p, L"\\\\.\\") || p.empty()) return p;
    DWORD need = GetFullPathNameW(p.c_str(), 0, nullptr, nullptr);
    if (need == 0) return p;
    std::wstring full(need, L'\0');
    DWORD got = GetFullPathNameW(p.c_str(), need, &full[0], nullptr);
    if (got == 0 || got >= need) return p;
    full.resize(got);
    if (has_prefix(full, L"\\\\?\\") || has_prefix(full, L"\\\\.\\")) return full;
    if (has_prefix(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    if (full.size() >= 2 && full[1] == L':') return L"\\\\?\\" + full;
    return full;
}

std::string system_error_text(unsigned long code) {
    wchar_t* text = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), (LPWSTR)&text, 0,
                             nullptr);
    std::wstring w = n && text ? std::wstring(text, n) : std::wstring();
    if (text) LocalFree(text);
    while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' ' || w.back() == L'.'))
        w.pop_back();
    if (w.empty()) return "system error " + std::to_string(code);
    return utf8_from_wide(w);
}
