// The written form of one command-line argument: the text that the standard
// Windows parsing (CommandLineToArgvW, the C runtimes' start-up) turns back
// into exactly that argument. Pure: no system calls.
#pragma once

#include "paths/append.h"

// True for the units that make an argument need quotes: blank, tab, line
// feed, vertical tab and the double quote.
bool is_quoting_unit(wchar_t unit);

// Appends the written form of the zero-terminated argument to b.
void append_quoted_argument(WideBuffer* b, const wchar_t* argument);
