/*
 * Prints the embedded notices, flushing so a late write error still fails.
 */
#include "tools/cli/notices.h"

#include <stdio.h>

#include "tools/cli/exit_codes.h"

int print_notices() {
    if (fputs(NOTICES_TEXT, stdout) < 0 || fflush(stdout) != 0) return EXIT_FAILED;
    return EXIT_OK;
}
