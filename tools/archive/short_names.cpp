#include "tools/archive/short_names.h"

#include <map>

#include "tools/archive/names.h"

namespace {

const char16_t ANY = 0xFFFF;   // a unit whose short form is not known here

char16_t ascii_upper(char16_t u) { return u >= u'a' && u <= u'z' ? char16_t(u - u'a' + u'A') : u; }

// Units that no 8.3 name holds (Wine's list, which holds Windows' too).
bool invalid_in_short_name(char16_t u) {
    for (char16_t c : u"*?<>|\"+=,;[] ~.:/\\")
        if (c != 0 && u == c) return true;
    return u > 0x7f || u < 0x20;
}

// Windows' and Wine's test: at most 8 units, a dot and at most 3, ASCII,
// none of the invalid units.
bool is_legal_short_name(const std::u16string& name) {
    if (name.empty() || name.size() > 12 || name[0] == u'.') return false;
    size_t dot = std::u16string::npos;
    for (size_t i = 0; i < name.size(); i++) {
        if (name[i] == u'.') {
            if (dot != std::u16string::npos) return false;
            dot = i;
        } else if (name[i] == u'~') {
            continue;   // allowed in a short name, though never in a made one's base
        } else if (invalid_in_short_name(name[i])) {
            return false;
        }
    }
    if (dot == std::u16string::npos) return name.size() <= 8;
    return dot <= 8 && name.size() - dot >= 2 && name.size() - dot <= 4;
}

bool unit_matches(char16_t pattern, char16_t unit) { return pattern == ANY || pattern == unit; }

bool text_matches(const std::u16string& pattern, const std::u16string& text) {
    if (pattern.size() != text.size()) return false;
    for (size_t i = 0; i < text.size(); i++)
        if (!unit_matches(pattern[i], text[i])) return false;
    return true;
}

bool all_of(const std::u16string& text, bool (*test)(char16_t)) {
    for (char16_t u : text)
        if (!test(u)) return false;
    return !text.empty();
}
bool is_digit(char16_t u) { return u >= u'0' && u <= u'9'; }
bool is_hex(char16_t u) { return is_digit(u) || (u >= u'A' && u <= u'F'); }
bool is_wine_hash_unit(char16_t u) { return (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'5'); }

// NTFS's short name: the long name without blanks and without the dots
// before the last, upper case, + , ; = [ ] as '_', other units beyond ASCII
// as some OEM character; base up to 6 units, "~N", the extension's first 3.
void windows_parts(const std::u16string& name, std::u16string* base, std::u16string* ext) {
    size_t start = 0;
    while (start < name.size() && name[start] == u'.') start++;
    size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos || dot < start) dot = name.size();
    auto keep = [](std::u16string* out, const std::u16string& from) {
        for (char16_t u : from) {
            if (u == u' ' || u == u'.') continue;
            if (u > 0x7f) out->push_back(ANY);
            else if (std::u16string(u"+,;=[]").find(u) != std::u16string::npos) out->push_back(u'_');
            else out->push_back(ascii_upper(u));
        }
    };
    keep(base, name.substr(start, dot - start));
    if (dot < name.size()) keep(ext, name.substr(dot + 1));
    if (ext->size() > 3) ext->resize(3);
}

bool windows_alias(const std::u16string& alias_base, const std::u16string& alias_ext,
                   const std::u16string& long_name) {
    std::u16string base, ext;
    windows_parts(long_name, &base, &ext);
    if (!text_matches(ext, alias_ext)) return false;
    const size_t tilde = alias_base.rfind(u'~');
    if (tilde == std::u16string::npos || tilde == 0) return false;
    const std::u16string prefix = alias_base.substr(0, tilde), number = alias_base.substr(tilde + 1);
    if (!all_of(number, is_digit) || number[0] == u'0') return false;
    // "ALONGN~1": the base's first units, as many as leave room for ~N.
    const size_t room = 8 - 1 - number.size();
    if (text_matches(base.substr(0, room), prefix)) return true;
    // "AL1A2B~1", Windows' form after the first few: 2 units and a hash.
    const size_t kept = base.size() < 2 ? base.size() : 2;
    return prefix.size() == kept + 4 && text_matches(base.substr(0, kept), prefix.substr(0, kept)) &&
           all_of(prefix.substr(kept), is_hex);
}

// Wine's short name (dlls/ntdll/unix/file.c, hash_short_file_name): the
// first 4 units before the extension, units no 8.3 name holds as '_', '~'
// up to 5 units, 3 units of a hash of the whole name, the extension's first
// 3; upper case. Wine 8 keeps dots of the first 4 units as '_'; later
// versions skip them; both count.
bool wine_alias(const std::u16string& alias, const std::u16string& long_name) {
    size_t ext = std::u16string::npos;
    for (size_t i = 1; i + 1 < long_name.size(); i++)
        if (long_name[i] == u'.') ext = i;
    const size_t stem_end = ext == std::u16string::npos ? long_name.size() : ext;
    std::u16string suffix;
    if (ext != std::u16string::npos) {
        suffix = u".";
        for (size_t i = ext + 1; i < long_name.size() && i < ext + 4; i++)
            suffix.push_back(invalid_in_short_name(long_name[i]) ? u'_' : ascii_upper(long_name[i]));
    }
    for (bool skip_dots : {false, true}) {
        std::u16string start;
        for (size_t i = 0; i < stem_end && start.size() < 4; i++) {
            if (skip_dots && long_name[i] == u'.') continue;
            start.push_back(invalid_in_short_name(long_name[i]) ? u'_' : ascii_upper(long_name[i]));
        }
        start.append(5 - start.size(), u'~');
        if (alias.size() != start.size() + 3 + suffix.size()) continue;
        if (alias.compare(0, start.size(), start) != 0) continue;
        if (!all_of(alias.substr(start.size(), 3), is_wine_hash_unit)) continue;
        if (alias.compare(start.size() + 3, std::u16string::npos, suffix) == 0) return true;
    }
    return false;
}

}  // namespace

bool can_be_short_name_of(const std::u16string& alias_given, const std::u16string& long_name) {
    if (is_legal_short_name(long_name) || !is_legal_short_name(alias_given)) return false;
    std::u16string alias;
    for (char16_t u : alias_given) alias.push_back(ascii_upper(u));
    const size_t dot = alias.find(u'.');
    const std::u16string alias_base = alias.substr(0, dot);
    const std::u16string alias_ext = dot == std::u16string::npos ? u"" : alias.substr(dot + 1);
    return windows_alias(alias_base, alias_ext, long_name) || wine_alias(alias, long_name);
}

bool find_short_name_clash(const std::vector<std::u16string>& names, ShortNameClash* clash) {
    // Each folder's entries (files and folders on the way to them), once:
    // folder key -> entry name -> (name index, units naming the entry).
    std::map<std::u16string, std::map<std::u16string, std::pair<size_t, size_t>>> folders;
    for (size_t i = 0; i < names.size(); i++) {
        size_t start = 0;
        for (;;) {
            const size_t end = names[i].find(u'\\', start);
            const size_t stop = end == std::u16string::npos ? names[i].size() : end;
            const std::u16string folder = name_case_key(names[i].substr(0, start));
            folders[folder].emplace(names[i].substr(start, stop - start), std::make_pair(i, stop));
            if (end == std::u16string::npos) break;
            start = end + 1;
        }
    }
    // Only a name with a '~' can be a short name of another: few are.
    for (const auto& folder : folders)
        for (const auto& alias : folder.second) {
            if (alias.first.find(u'~') == std::u16string::npos) continue;
            for (const auto& other : folder.second) {
                if (&other == &alias || !can_be_short_name_of(alias.first, other.first)) continue;
                *clash = {alias.second.first, alias.second.second, other.second.first, other.second.second};
                return true;
            }
        }
    return false;
}
