// Lines of UTF-16 texts exchanged between test programs over a pipe: a key,
// then each text as four hex digits per unit ("-" for an empty text).
#pragma once

#include <string>
#include <vector>

inline std::string hex_text(const wchar_t* text)
{
    static const char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (const wchar_t* p = text; *p != 0; ++p) {
        unsigned u = static_cast<unsigned short>(*p);
        for (int shift = 12; shift >= 0; shift -= 4) out += DIGITS[(u >> shift) & 15];
    }
    return out.empty() ? "-" : out;
}

inline std::wstring unhex_text(const std::string& hex)
{
    std::wstring out;
    if (hex == "-") return out;
    for (size_t i = 0; i + 4 <= hex.size(); i += 4)
        out += static_cast<wchar_t>(std::stoul(hex.substr(i, 4), nullptr, 16));
    return out;
}

inline std::string report_line(const char* key, const std::vector<const wchar_t*>& texts)
{
    std::string line = key;
    for (const wchar_t* t : texts) line += " " + hex_text(t);
    return line + "\n";
}

// The texts of the first line that starts with key; found tells whether any did.
inline std::vector<std::wstring> report_texts(const std::string& output, const std::string& key,
                                              bool* found = nullptr)
{
    std::vector<std::wstring> texts;
    if (found != nullptr) *found = false;
    size_t pos = 0;
    while (pos < output.size()) {
        size_t end = output.find('\n', pos);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(pos, end - pos);
        pos = end + 1;
        if (line.compare(0, key.size() + 1, key + " ") != 0 && line != key) continue;
        if (found != nullptr) *found = true;
        size_t p = key.size();
        while (p < line.size()) {
            size_t q = line.find(' ', p + 1);
            if (q == std::string::npos) q = line.size();
            texts.push_back(unhex_text(line.substr(p + 1, q - p - 1)));
            p = q;
        }
        return texts;
    }
    return texts;
}
