// The smallest main executable a launcher can start: it ends at once with
// CHILD_EXIT_CODE, which tells a run whose child started from every failure
// exit of the launcher. No C runtime, so a fixture that carries it stays a
// few KiB.
#include <windows.h>

constexpr UINT CHILD_EXIT_CODE = 77;

extern "C" void exit_code_entry()
{
    ExitProcess(CHILD_EXIT_CODE);
}
