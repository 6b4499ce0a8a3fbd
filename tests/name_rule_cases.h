// Names and the fault the shared name rules (paths/name_rules.h) find in
// them: one table for the native test of the rules, the Windows test of the
// launcher's target paths and the packer's tests.
#pragma once

#include "format/name_rules.h"

struct NameRuleCase {
    const char16_t* name;
    NameFault fault;
};

inline const NameRuleCase NAME_RULE_CASES[] = {
    {u"probe.exe", NAME_FITS},
    {u"lib\\python3.dll", NAME_FITS},
    {u"..a\\b..c\\a..b", NAME_FITS},
    {u"a\\.hidden", NAME_FITS},
    {u" leading blank", NAME_FITS},
    {u"CONSOLE.txt", NAME_FITS},
    {u"COM10", NAME_FITS},
    {u"LPT\u00b4", NAME_FITS},            // an acute accent, not a superscript digit
    {u"com\uff11", NAME_FITS},            // a full-width digit is no port number
    {u"NULL", NAME_FITS},
    {u"\u00b5\\\u039c", NAME_FITS},
    {u"", NAME_EMPTY},
    {u"\\abs.txt", NAME_ROOTED},
    {u"\\\\server\\share\\x", NAME_ROOTED},
    {u"/abs.txt", NAME_ROOTED},
    {u"C:x.txt", NAME_DRIVE},
    {u"C:\\x.txt", NAME_DRIVE},
    {u"a\\\\b", NAME_EMPTY_COMPONENT},
    {u"a\\", NAME_EMPTY_COMPONENT},
    {u"..", NAME_DOT_COMPONENT},
    {u"..\\up.txt", NAME_DOT_COMPONENT},
    {u"a\\..\\..\\evil.dll", NAME_DOT_COMPONENT},
    {u".\\a", NAME_DOT_COMPONENT},
    {u"a\\.", NAME_DOT_COMPONENT},
    {u"probe.exe:evil", NAME_STREAM},
    {u"data:$DATA", NAME_STREAM},
    {u"a/../../evil.dll", NAME_FORBIDDEN_UNIT},
    {u"a\u0001b", NAME_FORBIDDEN_UNIT},
    {u"a?b", NAME_FORBIDDEN_UNIT},
    {u"a*b", NAME_FORBIDDEN_UNIT},
    {u"a<b>c", NAME_FORBIDDEN_UNIT},
    {u"a|b", NAME_FORBIDDEN_UNIT},
    {u"a\"b", NAME_FORBIDDEN_UNIT},
    {u"trailing.", NAME_STRIPPED_END},
    {u"trailing ", NAME_STRIPPED_END},
    {u"a\\.. \\x", NAME_STRIPPED_END},    // Windows makes it ".."
    {u"a\\...\\x", NAME_STRIPPED_END},
    {u"dir.\\x", NAME_STRIPPED_END},
    {u"COM7", NAME_DEVICE},
    {u"com7.log", NAME_DEVICE},
    {u"NUL.txt", NAME_DEVICE},
    {u"d\\CON", NAME_DEVICE},
    {u"CON\\x", NAME_DEVICE},
    {u"con .log", NAME_DEVICE},
    {u"aux.tar.gz", NAME_DEVICE},
    {u"PRN", NAME_DEVICE},
    {u"LPT0", NAME_DEVICE},
    {u"COM\u00b9", NAME_DEVICE},
    {u"lpt\u00b2.txt", NAME_DEVICE},
    {u"COM\u00b3", NAME_DEVICE},
    {u"CONIN$", NAME_DEVICE},
    {u"conout$.x", NAME_DEVICE},
};
