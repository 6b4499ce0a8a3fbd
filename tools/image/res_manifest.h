// The application manifest that every launcher carries: runs as invoker,
// long-path aware, common controls 6, supported systems Vista to 10.
#pragma once

#include <stddef.h>

extern const char APPLICATION_MANIFEST[];
extern const size_t APPLICATION_MANIFEST_BYTES;  // without the terminating zero
