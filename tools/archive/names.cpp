#include "tools/archive/names.h"

#include <locale.h>
#include <wctype.h>

static bool ascii_equal_nocase(const std::u16string& a, const char* b) {
    size_t i = 0;
    for (; b[i]; i++) {
        if (i >= a.size()) return false;
        char16_t c = a[i];
        if (c >= 'a' && c <= 'z') c = (char16_t)(c - 'a' + 'A');
        if (c != (char16_t)b[i]) return false;
    }
    return i == a.size();
}

// Device names are reserved with any extension ("nul.txt") and with blanks
// before it ("CON .log"). The superscript digits count as digits here too.
static bool is_device_name(const std::u16string& component) {
    std::u16string base = component.substr(0, component.find(u'.'));
    while (!base.empty() && base.back() == u' ') base.pop_back();
    static const char* const PLAIN[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* p : PLAIN)
        if (ascii_equal_nocase(base, p)) return true;
    if (base.size() != 4) return false;
    std::u16string stem = base.substr(0, 3);
    if (!ascii_equal_nocase(stem, "COM") && !ascii_equal_nocase(stem, "LPT")) return false;
    char16_t d = base[3];
    return (d >= u'1' && d <= u'9') || d == 0x00B9 || d == 0x00B2 || d == 0x00B3;
}

bool check_name_component(const std::u16string& c, std::string* reason) {
    if (c.find(u'\\') != std::u16string::npos) {
        *reason = "a backslash inside a file or directory name";
        return false;
    }
    return true;
}

static bool check_component(const std::u16string& c, std::string* reason) {
    if (c.empty()) {
        *reason = "empty path component";
        return false;
    }
    if (c == u"." || c == u"..") {
        *reason = "'.' or '..' path component";
        return false;
    }
    for (char16_t u : c) {
        if (u == u':') {
            *reason = "':' in a name (drive or alternate data stream)";
            return false;
        }
        if (u < 0x20 || u == u'<' || u == u'>' || u == u'"' || u == u'|' || u == u'?' ||
            u == u'*' || u == u'/') {
            *reason = "a character that Windows file names cannot hold";
            return false;
        }
    }
    if (c.back() == u'.' || c.back() == u' ') {
        *reason = "a name component ends with a dot or a blank";
        return false;
    }
    if (is_device_name(c)) {
        *reason = "a Windows device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9)";
        return false;
    }
    return true;
}

bool check_archive_name(const std::u16string& name, std::string* reason) {
    if (name.empty()) {
        *reason = "empty name";
        return false;
    }
    if (name[0] == u'\\' || name[0] == u'/') {
        *reason = "absolute path";
        return false;
    }
    if (name.size() >= 2 && name[1] == u':') {
        *reason = "path with a drive";
        return false;
    }
    if (name.size() > NAME_UNITS_LIMIT) {
        *reason = "name longer than " + std::to_string(NAME_UNITS_LIMIT) +
                  " UTF-16 units, too long for the launcher's path bound";
        return false;
    }
    size_t start = 0;
    for (;;) {
        size_t end = name.find(u'\\', start);
        std::u16string c = name.substr(start, end == std::u16string::npos ? end : end - start);
        if (!check_component(c, reason)) return false;
        if (end == std::u16string::npos) return true;
        start = end + 1;
    }
}

// Windows compares names by upper-casing each unit; the C library's Unicode
// upper case is the nearest table a Linux host has.
std::u16string name_case_key(const std::u16string& name) {
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
    std::u16string key = name;
    for (char16_t& u : key) {
        if (u >= 'a' && u <= 'z') {
            u = (char16_t)(u - 'a' + 'A');
        } else if (u >= 0x80 && (u < 0xD800 || u > 0xDFFF) && utf8) {
            wint_t up = towupper_l(u, utf8);
            if (up < 0x10000) u = (char16_t)up;
        }
    }
    return key;
}
