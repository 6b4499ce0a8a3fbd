// The packer's exit codes. A usage error is whatever the command line asks
// that cannot be done, found before any work; a failure is what goes wrong
// during the work. Either ends with one line on standard error.
#pragma once

enum ExitCode {
    EXIT_OK = 0,
    EXIT_FAILED = 1,
    EXIT_USAGE = 2,
};
