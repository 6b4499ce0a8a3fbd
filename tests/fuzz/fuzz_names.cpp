// The packer's name rules and its UTF-8/UTF-16 conversion over arbitrary
// input: well-formed UTF-8 survives the round trip unchanged, and a name
// that passes the rules has none of the shapes the launcher cannot place.
// fuzz-sources: tools/archive/names.cpp tools/support/utf.cpp
#include <stdlib.h>

#include <string>

#include "tools/archive/names.h"
#include "tools/support/utf.h"

static void require(bool ok) {
    if (!ok) abort();
}

static char16_t ascii_upper(char16_t u) {
    return u >= u'a' && u <= u'z' ? (char16_t)(u - u'a' + u'A') : u;
}

// Windows' own rule for reserved device names, written out here rather than
// taken from the packer: the part before the first dot, with trailing blanks
// removed, compared without regard to ASCII case.
static bool names_a_device(const std::u16string& component) {
    std::u16string base = component.substr(0, component.find(u'.'));
    while (!base.empty() && base.back() == u' ') base.pop_back();
    for (char16_t& u : base) u = ascii_upper(u);
    for (const char16_t* d : {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"})
        if (base == d) return true;
    if (base.size() != 4 || (base.compare(0, 3, u"COM") != 0 && base.compare(0, 3, u"LPT") != 0))
        return false;
    char16_t d = base[3];
    return (d >= u'1' && d <= u'9') || d == 0x00B9 || d == 0x00B2 || d == 0x00B3;
}

static bool well_formed_utf16(const std::u16string& s) {
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
            i++;
        else if (s[i] >= 0xD800 && s[i] <= 0xDFFF)
            return false;
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes((const char*)data, size);
    std::u16string units;
    if (utf16_from_utf8(bytes, &units)) require(utf8_from_utf16(units) == bytes);

    std::u16string name;
    for (size_t i = 0; i + 1 < size; i += 2) name.push_back((char16_t)(data[i] | data[i + 1] << 8));
    if (well_formed_utf16(name)) {
        std::u16string back;
        require(utf16_from_utf8(utf8_from_utf16(name), &back) && back == name);
    }
    std::u16string key = name_case_key(name);
    require(name_case_key(key) == key);

    std::string reason;
    bool accepted = check_archive_name(name, &reason);
    // Windows treats names that differ in ASCII case as one file, so they
    // are accepted or refused together.
    std::u16string upper = name;
    for (char16_t& u : upper) u = ascii_upper(u);
    std::string upper_reason;
    require(check_archive_name(upper, &upper_reason) == accepted);
    if (!accepted) {
        require(!reason.empty());
        return 0;
    }
    require(!name.empty() && name.size() <= NAME_UNITS_LIMIT);
    require(name[0] != u'\\' && name.back() != u'\\');
    size_t start = 0;
    for (;;) {
        size_t end = name.find(u'\\', start);
        std::u16string c = name.substr(start, end == std::u16string::npos ? end : end - start);
        require(!c.empty() && c != u"." && c != u"..");
        require(c.back() != u'.' && c.back() != u' ');
        for (char16_t u : c) require(u >= 0x20 && u != u':' && u != u'/');
        for (char16_t u : c)
            require(u != u'<' && u != u'>' && u != u'"' && u != u'|' && u != u'?' && u != u'*');
        require(!names_a_device(c));
        if (end == std::u16string::npos) break;
        start = end + 1;
    }
    require(name_case_key(name).size() == name.size());
    return 0;
}
