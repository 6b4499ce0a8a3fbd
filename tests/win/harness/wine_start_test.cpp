// Only Wine's own start failure may be tried once more, and each such retry
// must reach the log that the test run counts; any other failed start is the
// test's to see.
#include "tests/win/support/child_run.h"
#include "tests/win/support/wine_start.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// ORVANE_WINE_RETRY_LOG pointed at a scratch file for one test, and put back.
struct ScratchLog {
    std::wstring path;
    std::wstring saved;
    bool had;

    ScratchLog() : path(fresh_folder(L"retry-log") + L"\\retries.txt"), had(false)
    {
        wchar_t value[32768];
        DWORD n = GetEnvironmentVariableW(L"ORVANE_WINE_RETRY_LOG", value, 32768);
        had = n > 0 && n < 32768;
        if (had) saved.assign(value, n);
        SetEnvironmentVariableW(L"ORVANE_WINE_RETRY_LOG", path.c_str());
    }
    ~ScratchLog() { SetEnvironmentVariableW(L"ORVANE_WINE_RETRY_LOG", had ? saved.c_str() : nullptr); }

    std::string text() const
    {
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return "(no log)";
        std::string data;
        char chunk[4096];
        DWORD got = 0;
        while (ReadFile(h, chunk, sizeof chunk, &got, nullptr) && got > 0) data.append(chunk, got);
        CloseHandle(h);
        return data;
    }
};

TEST(WineStartRetry, AnyOtherStartFailureIsNeitherRetriedNorCounted)
{
    ScratchLog log;
    const std::wstring missing = own_folder() + L"no-such-program.exe";
    ChildRun run = run_child(missing, L"\"" + missing + L"\"");
    EXPECT_FALSE(run.started);
    EXPECT_EQ(run.start_error, static_cast<unsigned long>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(log.text(), "(no log)");

    EXPECT_FALSE(is_wine_start_failure(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(is_wine_start_failure(ERROR_ACCESS_DENIED));
    EXPECT_EQ(is_wine_start_failure(ERROR_INTERNAL_ERROR), under_wine());
}

TEST(WineStartRetry, EachRetryIsOneLineWithTheTestsName)
{
    ScratchLog log;
    count_wine_retry("first start");
    count_wine_retry("second start");
    EXPECT_EQ(log.text(), "WineStartRetry.EachRetryIsOneLineWithTheTestsName\tfirst start\n"
                          "WineStartRetry.EachRetryIsOneLineWithTheTestsName\tsecond start\n");
}

}  // namespace
