// The launcher's own run (launcher/main.cpp's wWinMain over real archive
// bytes) inside a test program, with every file-system call counted and the
// Nth made to fail (file_call_countdown.h): one run of the countdown sweep
// of tests/reliability/test_sweep.py. What the packer puts into an image
// comes from the environment when the program starts:
//
//   ORVANE_SWEEP_ARCHIVE   the archive file, read into the image
//   ORVANE_SWEEP_SPEC      the cache specification
//   ORVANE_SWEEP_VERSION   {VERSION}, the file and the product version
//   ORVANE_SWEEP_BUILD     {BUILD}
//   ORVANE_SWEEP_FLAGS     the cache options, decimal (1: remove older versions)
//   ORVANE_SWEEP_FAIL      "<N> <error>": the Nth file-system call fails with
//                          that error (decimal); without it none does
//   ORVANE_SWEEP_LOG       where the log of the calls goes
//
// The company and the product are the test identity's. A setting missing or
// wrong ends the program with SETUP_FAILED and one line before the launcher
// runs. The process ends as the launcher's does: with the child's exit code
// or a failure of the launcher's own.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "identity/identity.h"
#include "runtime/rt.h"
#include "runtime/system_library.h"
#include "tests/win/support/file_call_countdown.h"
#include "tests/win/support/wine_start.h"

namespace {

constexpr int SETUP_FAILED = 99;
constexpr DWORD ARCHIVE_ROOM_BYTES = 1 << 20;
constexpr DWORD SETTING_UNITS = 4096;

// The archive lies inside the image, where a packed launcher's lies too:
// the configuration block finds it by its offset from the image base.
uint8_t archive_room[ARCHIVE_ROOM_BYTES];
const char* setup_problem;

bool setting(const wchar_t* name, wchar_t* value, DWORD units)
{
    const DWORD n = GetEnvironmentVariableW(name, value, units);
    return n > 0 && n < units;
}

// A text into a block field of `units` units, terminator included.
bool fill(config_unit* field, unsigned units, const wchar_t* text)
{
    const size_t n = wcslen(text);
    if (n >= units) return false;
    memcpy(field, text, (n + 1) * sizeof(wchar_t));
    return true;
}

bool read_archive(const wchar_t* path, uint64_t* size)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD got = 0;
    const BOOL read = ReadFile(file, archive_room, ARCHIVE_ROOM_BYTES, &got, nullptr);
    CloseHandle(file);
    *size = got;
    return read && got > 0 && got < ARCHIVE_ROOM_BYTES;
}

LauncherConfig configuration_from_environment()
{
    LauncherConfig config = {};
    memcpy(config.magic, CONFIG_MAGIC, CONFIG_MAGIC_BYTES);
    config.layout_version = CONFIG_LAYOUT_VERSION;
    wchar_t value[SETTING_UNITS];
    if (!setting(L"ORVANE_SWEEP_ARCHIVE", value, SETTING_UNITS) || !read_archive(value, &config.payload_size)) {
        setup_problem = "ORVANE_SWEEP_ARCHIVE names no archive file that fits";
        return config;
    }
    config.payload_rva = uint64_t(uintptr_t(archive_room) - uintptr_t(__ImageBase));
    if (!setting(L"ORVANE_SWEEP_SPEC", value, SETTING_UNITS) ||
        !fill(config.cache_spec, CONFIG_SPEC_UNITS, value)) {
        setup_problem = "ORVANE_SWEEP_SPEC missing or too long";
        return config;
    }
    if (!setting(L"ORVANE_SWEEP_VERSION", value, SETTING_UNITS) || !fill(config.version, CONFIG_TEXT_UNITS, value) ||
        !fill(config.file_version, CONFIG_TEXT_UNITS, value) ||
        !fill(config.product_version, CONFIG_TEXT_UNITS, value)) {
        setup_problem = "ORVANE_SWEEP_VERSION missing or too long";
        return config;
    }
    if (!setting(L"ORVANE_SWEEP_BUILD", value, SETTING_UNITS) || !fill(config.build, CONFIG_BUILD_UNITS, value)) {
        setup_problem = "ORVANE_SWEEP_BUILD missing or too long";
        return config;
    }
    fill(config.company, CONFIG_TEXT_UNITS, L"Brindlewick");
    fill(config.product, CONFIG_TEXT_UNITS, L"Quillfen");
    if (setting(L"ORVANE_SWEEP_FLAGS", value, SETTING_UNITS)) config.flags = uint32_t(wcstoul(value, nullptr, 10));
    return config;
}

}  // namespace

// Filled when the program starts, before any of the launcher's code reads it.
extern "C" const LauncherConfig LAUNCHER_CONFIG = configuration_from_environment();

namespace {

HANDLE open_log()
{
    wchar_t path[SETTING_UNITS];
    if (!setting(L"ORVANE_SWEEP_LOG", path, SETTING_UNITS)) return INVALID_HANDLE_VALUE;
    return CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
}

// "<N> <error>"; 0 and 0 without the setting.
bool countdown_setting(unsigned long* at, unsigned long* error)
{
    *at = 0;
    *error = 0;
    wchar_t value[SETTING_UNITS];
    if (!setting(L"ORVANE_SWEEP_FAIL", value, SETTING_UNITS)) return true;
    wchar_t* end = nullptr;
    *at = wcstoul(value, &end, 10);
    if (end == value || *end != L' ') return false;
    *error = wcstoul(end + 1, &end, 10);
    return *end == 0 && *error != 0;
}

// The child's start, with Wine's own start failure tried once more
// (wine_start.h); the retry's log line is the test's own file work, not the
// launcher's. The log shows which calls came after the start.
BOOL WINAPI start_child(LPCWSTR application, LPWSTR command_line, LPSECURITY_ATTRIBUTES process,
                        LPSECURITY_ATTRIBUTES thread, BOOL inherit, DWORD flags, LPVOID environment,
                        LPCWSTR directory, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION info)
{
    BOOL started;
    {
        UncountedFileCalls uncounted;
        started = create_process_once_more(application, command_line, process, thread, inherit, flags,
                                           environment, directory, startup, info);
    }
    if (started) note_file_call_log("child started");
    return started;
}

int setup_failed(const char* problem)
{
    fprintf(stderr, "sweep_launcher: %s\n", problem);
    return SETUP_FAILED;
}

}  // namespace

// The image entry of the toolchain's runtime (no -municode): wWinMain is the
// launcher's. The steps around it are rt_start's.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show)
{
    if (setup_problem != nullptr) return setup_failed(setup_problem);
    unsigned long fail_at = 0, error = 0;
    if (!countdown_setting(&fail_at, &error)) return setup_failed("ORVANE_SWEEP_FAIL is not \"<N> <error>\"");
    HANDLE log = open_log();
    if (log == INVALID_HANDLE_VALUE) return setup_failed("ORVANE_SWEEP_LOG names no file it can write");

    new ImportHook("CreateProcessW", reinterpret_cast<void*>(start_child));
    restrict_library_search();
    start_file_call_countdown(fail_at, error, log);
    const int status = wWinMain(instance, nullptr, GetCommandLineW(), show);
    end_file_call_countdown();
    rt_exit(unsigned(status));
}
