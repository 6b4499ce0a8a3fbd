// An argument in the launcher's own written form (launcher/quote.h), for the
// command lines the tests start programs with: the one quoting of the tests.
#pragma once

#include <string>
#include <vector>

#include "launcher/quote.h"

inline std::wstring quoted_argument(const std::wstring& argument) {
    // At most two units for each of the argument's, two quotes and the terminator.
    std::vector<wchar_t> storage(2 * argument.size() + 3);
    WideBuffer b = wide_buffer(storage.data(), storage.size());
    append_quoted_argument(&b, argument.c_str());
    return std::wstring(storage.data(), b.length);
}
