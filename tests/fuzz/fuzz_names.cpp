// The packer's name rules and its UTF-8/UTF-16 conversion over arbitrary
// input: well-formed UTF-8 survives the round trip unchanged, and a name
// that passes the rules has none of the shapes the launcher cannot place.
// fuzz-sources: tools/names.cpp tools/text.cpp
#include <stdlib.h>

#include <string>

#include "tools/names.h"
#include "tools/text.h"

static void require(bool ok) {
    if (!ok) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes((const char*)data, size);
    std::u16string units;
    if (utf16_from_utf8(bytes, &units)) require(utf8_from_utf16(units) == bytes);

    std::u16string name;
    for (size_t i = 0; i + 1 < size; i += 2) name.push_back((char16_t)(data[i] | data[i + 1] << 8));
    std::string reason;
    if (!check_archive_name(name, &reason)) {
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
        if (end == std::u16string::npos) break;
        start = end + 1;
    }
    require(name_case_key(name).size() == name.size());
    return 0;
}
