// The rules for an archive entry's name, shared by the packer (which refuses
// to store such a name) and the launcher (which refuses to place one from a
// damaged or hand-made archive). A name is joined to the target directory
// unchanged, so anything that Windows would read as something other than a
// plain relative file path is refused: a device (COM7, NUL.txt, d\CON), a
// stream (probe.exe:evil), a drive-relative or rooted path (C:x.txt,
// \abs.txt), a "." or ".." component, and a component whose trailing dots or
// blanks Windows would strip. Pure: no system calls, any 16-bit unit type.
#pragma once

#include <stddef.h>

enum NameFault {
    NAME_FITS = 0,
    NAME_EMPTY,
    NAME_ROOTED,             // starts with a separator: \abs.txt, \\server\share
    NAME_DRIVE,              // C:x.txt, C:\x.txt
    NAME_EMPTY_COMPONENT,    // a\\b, a trailing separator
    NAME_DOT_COMPONENT,      // . or ..
    NAME_STREAM,             // a colon anywhere: probe.exe:evil
    NAME_FORBIDDEN_UNIT,     // control units, < > " | ? * and /
    NAME_STRIPPED_END,       // a component ending in a dot or a blank
    NAME_DEVICE,             // CON, PRN, AUX, NUL, COM0-9, LPT0-9, COM¹²³, LPT¹²³, CONIN$, CONOUT$
};

// What the packer says about each fault.
inline const char* name_fault_text(NameFault fault)
{
    switch (fault) {
    case NAME_FITS: return "a name the launcher can place";
    case NAME_EMPTY: return "empty name";
    case NAME_ROOTED: return "absolute path";
    case NAME_DRIVE: return "path with a drive";
    case NAME_EMPTY_COMPONENT: return "empty path component";
    case NAME_DOT_COMPONENT: return "'.' or '..' path component";
    case NAME_STREAM: return "':' in a name (drive or alternate data stream)";
    case NAME_FORBIDDEN_UNIT: return "a character that Windows file names cannot hold";
    case NAME_STRIPPED_END: return "a name component ends with a dot or a blank";
    case NAME_DEVICE: return "a Windows device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9)";
    }
    return "a name the launcher cannot place";
}

template <typename Unit>
inline unsigned name_ascii_upper(Unit unit)
{
    const unsigned u = static_cast<unsigned>(unit) & 0xFFFF;
    return u >= 'a' && u <= 'z' ? u - 'a' + 'A' : u;
}

template <typename Unit>
inline bool name_matches(const Unit* units, size_t count, const char* word)
{
    size_t i = 0;
    for (; word[i] != 0; ++i)
        if (i >= count || name_ascii_upper(units[i]) != static_cast<unsigned char>(word[i])) return false;
    return i == count;
}

// Windows reads a component as a device by the part before its first dot,
// with the blanks before that dot dropped ("nul.txt", "CON .log"), in any
// ASCII case; the superscript digits count as port numbers. Windows 11 no
// longer reads "NUL.txt" as a device; earlier versions do, so it stays out.
template <typename Unit>
inline bool names_a_device(const Unit* component, size_t count)
{
    size_t base = 0;
    while (base < count && component[base] != Unit('.')) ++base;
    while (base > 0 && component[base - 1] == Unit(' ')) --base;
    static const char* const PLAIN[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* word : PLAIN)
        if (name_matches(component, base, word)) return true;
    if (base != 4 || (!name_matches(component, 3, "COM") && !name_matches(component, 3, "LPT"))) return false;
    const unsigned digit = static_cast<unsigned>(component[3]) & 0xFFFF;
    return (digit >= '0' && digit <= '9') || digit == 0x00B9 || digit == 0x00B2 || digit == 0x00B3;
}

template <typename Unit>
inline NameFault component_fault(const Unit* component, size_t count)
{
    if (count == 0) return NAME_EMPTY_COMPONENT;
    if ((count == 1 && component[0] == Unit('.')) ||
        (count == 2 && component[0] == Unit('.') && component[1] == Unit('.')))
        return NAME_DOT_COMPONENT;
    for (size_t i = 0; i < count; ++i) {
        const unsigned u = static_cast<unsigned>(component[i]) & 0xFFFF;
        if (u == ':') return NAME_STREAM;
        if (u < 0x20 || u == '<' || u == '>' || u == '"' || u == '|' || u == '?' || u == '*' || u == '/')
            return NAME_FORBIDDEN_UNIT;
    }
    const unsigned last = static_cast<unsigned>(component[count - 1]) & 0xFFFF;
    if (last == '.' || last == ' ') return NAME_STRIPPED_END;
    if (names_a_device(component, count)) return NAME_DEVICE;
    return NAME_FITS;
}

// The first fault of a name whose components are separated by backslashes
// (count units, no terminator needed), or NAME_FITS.
template <typename Unit>
inline NameFault archive_name_fault(const Unit* name, size_t count)
{
    if (count == 0) return NAME_EMPTY;
    if (name[0] == Unit('\\') || name[0] == Unit('/')) return NAME_ROOTED;
    if (count >= 2 && name[1] == Unit(':')) return NAME_DRIVE;
    size_t start = 0;
    for (size_t i = 0; i <= count; ++i) {
        if (i < count && name[i] != Unit('\\')) continue;
        const NameFault fault = component_fault(name + start, i - start);
        if (fault != NAME_FITS) return fault;
        start = i + 1;
    }
    return NAME_FITS;
}

// The launcher keeps files of its own at the root of a cache folder it made
// (its marker .orvane-cache, .orvane-pending), so every root-level name that
// begins with this, in any ASCII case, is its own: an application file or
// folder of such a name would be taken for one of them or overwrite it.
inline constexpr char RESERVED_ROOT_PREFIX[] = ".orvane-";

// Whether a name's first component begins with RESERVED_ROOT_PREFIX.
template <typename Unit>
inline bool names_launcher_file(const Unit* name, size_t count)
{
    size_t i = 0;
    for (; RESERVED_ROOT_PREFIX[i] != 0; ++i) {
        if (i >= count) return false;
        unsigned u = static_cast<unsigned>(name[i]) & 0xFFFF;
        if (u >= 'A' && u <= 'Z') u = u - 'A' + 'a';
        if (u != static_cast<unsigned char>(RESERVED_ROOT_PREFIX[i])) return false;
    }
    return true;
}
