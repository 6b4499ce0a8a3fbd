// The fuzz builds' stand-in for the launcher's fatal stop: back to the
// target's entry instead of ending the process, so that a capacity stop is
// one more outcome to check.
#pragma once

#include <setjmp.h>

extern jmp_buf fuzz_stop_point;
extern bool fuzz_stopped;
