/*
 * Checks the environment services against three independent views of the same variable: the Win32
 * lookup, the raw environment block, and the copy that a C runtime keeps for itself. Values go in
 * through env_set or straight through Win32, and come back through env_get_copy or one of those
 * views. The environment is shared by the whole process, so each test uses variable names of its
 * own. Cases that must stop the program, or that load a further runtime library, run inside
 * EXPECT_EXIT, where the exit code carries the result back.
 */
#include "paths/env.h"
#include "format/path_chars.h"
#include "paths/template.h"
#include "tests/win/support/wine_start.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <stdlib.h>

#include <string>
#include <vector>

namespace {

// Tells a missing variable from an empty one, which env_get_copy does not: both give an empty text
// here, but only the missing one clears *present.
std::wstring process_value(const wchar_t* name, bool* present)
{
    std::vector<wchar_t> buffer(70000);
    // An empty value also returns 0, so an ERROR_ENVVAR_NOT_FOUND left over from an earlier call
    // would make it look missing.
    SetLastError(0);
    DWORD n = GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
    *present = !(n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND);
    // On success n is the length without the terminator. For a buffer that is too small it is the
    // size needed, which must not be used as a length, so the text is then empty.
    return std::wstring(buffer.data(), n < buffer.size() ? n : 0);
}

// The value as the process environment block holds it, read without the
// lookup under test.
std::wstring block_value(const wchar_t* name)
{
    // The equals sign makes the match cover the whole name; without it a longer name that starts
    // the same way would match too.
    const std::wstring prefix = std::wstring(name) + L"=";
    std::wstring found;
    wchar_t* block = GetEnvironmentStringsW();
    // The block is a run of terminated NAME=value texts closed by an empty one, so each step
    // passes the text and its terminator.
    for (const wchar_t* p = block; *p != 0; p += wcslen(p) + 1)
        if (wcsncmp(p, prefix.c_str(), prefix.size()) == 0) found = p + prefix.size();
    FreeEnvironmentStringsW(block);
    return found;
}

const wchar_t* const RUNTIME_MODULES[] = {
    L"ucrtbase.dll", L"msvcrt.dll",   L"msvcr80.dll",  L"msvcr90.dll",
    L"msvcr100.dll", L"msvcr110.dll", L"msvcr120.dll",
};

// The calling convention has to match the runtime's export, since the function is called through a
// bare address from GetProcAddress.
typedef wchar_t*(__cdecl* wgetenv_function)(const wchar_t*);

// Long texts are described by their lengths and first difference, not printed.
testing::AssertionResult same_long_text(const wchar_t* got, const std::wstring& want)
{
    if (got == nullptr) return testing::AssertionFailure() << "none";
    std::wstring g(got);
    if (g == want) return testing::AssertionSuccess();
    // When one text is merely a cut form of the other, this stops at the shorter length, which is
    // then the unit reported.
    size_t i = 0;
    while (i < g.size() && i < want.size() && g[i] == want[i]) ++i;
    return testing::AssertionFailure() << "length " << g.size() << " instead of " << want.size()
                                       << ", first difference at unit " << i;
}

}  // namespace

TEST(EnvGetCopy, MissingAndEmptyBothReadAsNone)
{
    SetEnvironmentVariableW(L"ORVANE_TEST_MISSING", nullptr);
    EXPECT_EQ(env_get_copy("ORVANE_TEST_MISSING"), nullptr);

    ASSERT_TRUE(SetEnvironmentVariableW(L"ORVANE_TEST_EMPTY", L""));
    bool present = false;
    process_value(L"ORVANE_TEST_EMPTY", &present);
    ASSERT_TRUE(present) << "the variable exists with an empty value";
    EXPECT_EQ(env_get_copy("ORVANE_TEST_EMPTY"), nullptr);
}

TEST(EnvGetCopy, ValuesUpToTheLongestTheSystemKeepsRoundTrip)
{
    // Non-ASCII units, a surrogate pair and an equals sign are kept as they are.
    const std::wstring sample = std::wstring(L"a=b \u00e9\u20ac\xd83d\xde00") + L"\\";
    // 32,767 is the longest value that the lookup must return whole; the next test covers longer
    // ones.
    for (size_t length : {size_t(1), size_t(260), size_t(32766), size_t(32767)}) {
        std::wstring value;
        while (value.size() < length) value += sample;
        value.resize(length);
        // The sample is 9 units long with its high surrogate at index 6. Cutting at 32,767 leaves
        // index 32,766 last, and 32,766 mod 9 is 6, so the pair would be split there; the lone
        // half is replaced.
        if (IS_HIGH_SURROGATE(value.back())) value.back() = L'z';
        env_set("ORVANE_TEST_LONG", value.c_str());
        // Reading the block first shows what the system really kept, so a shortened value is not
        // blamed on the lookup.
        const std::wstring stored = block_value(L"ORVANE_TEST_LONG");
        if (stored.size() != value.size() && under_wine()) {
            // Wine 8 keeps at most 32,766 units of a value and reports success;
            // the lookup must still give back whole what the system holds.
            EXPECT_EQ(stored.size(), 32766u);
            EXPECT_TRUE(same_long_text(env_get_copy("ORVANE_TEST_LONG"), stored)) << length;
            continue;
        }
        EXPECT_TRUE(same_long_text(env_get_copy("ORVANE_TEST_LONG"), value)) << length;
    }
    env_unset("ORVANE_TEST_LONG");
}

TEST(EnvGetCopy, AValueTooLongForTheLookupReadsAsNone)
{
    // Where the system keeps a value longer than the lookup's buffer, the
    // answer is none, never a cut value.
    std::wstring value(40000, L'v');
    SetEnvironmentVariableW(L"ORVANE_TEST_HUGE", value.c_str());
    const size_t stored = block_value(L"ORVANE_TEST_HUGE").size();
    // A value the system refused or cut to 32,767 units or fewer fits the lookup, so there is
    // nothing to test; a refused one reads as length 0 here.
    if (stored <= 32767) {
        SetEnvironmentVariableW(L"ORVANE_TEST_HUGE", nullptr);
        GTEST_SKIP() << "the system kept " << stored << " units of a 40,000-unit value";
    }
    EXPECT_EQ(env_get_copy("ORVANE_TEST_HUGE"), nullptr);
    SetEnvironmentVariableW(L"ORVANE_TEST_HUGE", nullptr);
}

TEST(EnvSet, SetsAndUnsetsTheProcessEnvironment)
{
    bool present = false;
    env_set("ORVANE_TEST_VALUE", L"C:\\some where\\x");
    EXPECT_EQ(process_value(L"ORVANE_TEST_VALUE", &present), L"C:\\some where\\x");
    EXPECT_TRUE(present);
    env_set("ORVANE_TEST_VALUE", L"second");
    EXPECT_EQ(process_value(L"ORVANE_TEST_VALUE", &present), L"second");

    env_unset("ORVANE_TEST_VALUE");
    process_value(L"ORVANE_TEST_VALUE", &present);
    EXPECT_FALSE(present);
    // Removing what is not there changes nothing and reports nothing.
    env_unset("ORVANE_TEST_VALUE");
    process_value(L"ORVANE_TEST_VALUE", &present);
    EXPECT_FALSE(present);
}

TEST(EnvSet, AnEmptyValueRemovesTheVariable)
{
    bool present = false;
    env_set("ORVANE_TEST_CLEARED", L"there");
    env_set("ORVANE_TEST_CLEARED", L"");
    process_value(L"ORVANE_TEST_CLEARED", &present);
    EXPECT_FALSE(present) << "NAME= handed to our own runtime removes it from the process";
    // The runtime's own copy must lose the variable as well, not just the process environment.
    EXPECT_EQ(_wgetenv(L"ORVANE_TEST_CLEARED"), nullptr);
}

TEST(EnvNames, ThirtyNineCharactersWorkAndFortyStop)
{
    // 6 letters, an underscore, 26 letters, an underscore and 5 digits make 39; name40 adds one
    // digit.
    const char* name39 = "ORVANE_ABCDEFGHIJKLMNOPQRSTUVWXYZ_01234";
    ASSERT_EQ(strlen(name39), 39u);
    env_set(name39, L"39");
    const wchar_t* copy = env_get_copy(name39);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, L"39");
    env_unset(name39);
    EXPECT_EQ(env_get_copy(name39), nullptr);

    const char* name40 = "ORVANE_ABCDEFGHIJKLMNOPQRSTUVWXYZ_012345";
    ASSERT_EQ(strlen(name40), 40u);
    // Each of the three entry points must refuse the long name by itself. The stop happens in the
    // death test's process, so this one carries on.
    EXPECT_EXIT(env_get_copy(name40), testing::ExitedWithCode(3), "");
    EXPECT_EXIT(env_set(name40, L"x"), testing::ExitedWithCode(3), "");
    EXPECT_EXIT(env_unset(name40), testing::ExitedWithCode(3), "");
}

TEST(EnvRuntimes, TheProgramsOwnRuntimeSeesSetAndUnset)
{
    // This program's C runtime keeps an environment copy of its own, which
    // a change of the process environment alone does not reach.
    env_set("ORVANE_TEST_RUNTIME", L"seen \u00e9");
    const wchar_t* seen = _wgetenv(L"ORVANE_TEST_RUNTIME");
    ASSERT_NE(seen, nullptr);
    EXPECT_STREQ(seen, L"seen \u00e9");
    env_set("ORVANE_TEST_RUNTIME", L"changed");
    // The pointer is fetched again after the change, because one from _wgetenv may no longer be
    // valid once the environment is modified.
    seen = _wgetenv(L"ORVANE_TEST_RUNTIME");
    ASSERT_NE(seen, nullptr);
    EXPECT_STREQ(seen, L"changed");
    env_unset("ORVANE_TEST_RUNTIME");
    EXPECT_EQ(_wgetenv(L"ORVANE_TEST_RUNTIME"), nullptr);
}

// Exit code 10 means the library could not be loaded, 11 that it has no _wgetenv, 12 that the set
// value was not seen and 13 that the removed one was still there.
TEST(EnvRuntimes, AnotherLoadedRuntimeSeesTheChangesToo)
{
    // In a process of its own, so that the library loaded here does not
    // change what the other tests find loaded.
    EXPECT_EXIT(
        {
            HMODULE runtime = LoadLibraryW(L"msvcr120.dll");
            if (runtime == nullptr) exit(10);
            auto wgetenv = reinterpret_cast<wgetenv_function>(
                reinterpret_cast<void (*)()>(GetProcAddress(runtime, "_wgetenv")));
            if (wgetenv == nullptr) exit(11);
            env_set("ORVANE_TEST_OTHER", L"other");
            const wchar_t* seen = wgetenv(L"ORVANE_TEST_OTHER");
            if (seen == nullptr || wcscmp(seen, L"other") != 0) exit(12);
            env_unset("ORVANE_TEST_OTHER");
            if (wgetenv(L"ORVANE_TEST_OTHER") != nullptr) exit(13);
            exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// The order matters: the first env_set runs before msvcr110.dll is loaded, and
// forget_loaded_runtimes comes between the load and the second env_set, so that this update
// searches again. Exit code 12 means the new library did not see "after".
TEST(EnvRuntimes, ARuntimeLoadedLaterIsFoundAfterTheLoadedOnesAreForgotten)
{
    EXPECT_EXIT(
        {
            env_set("ORVANE_TEST_LATER", L"before");   // finds the loaded runtimes
            HMODULE runtime = LoadLibraryW(L"msvcr110.dll");
            if (runtime == nullptr) exit(10);
            auto wgetenv = reinterpret_cast<wgetenv_function>(
                reinterpret_cast<void (*)()>(GetProcAddress(runtime, "_wgetenv")));
            if (wgetenv == nullptr) exit(11);
            forget_loaded_runtimes();
            env_set("ORVANE_TEST_LATER", L"after");
            const wchar_t* seen = wgetenv(L"ORVANE_TEST_LATER");
            if (seen == nullptr || wcscmp(seen, L"after") != 0) exit(12);
            exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// Same order as the test before, but nothing here calls forget_loaded_runtimes:
// append_shell_folder alone must bring about the new search. Exit code 12 means the folder lookup
// failed, 13 that msvcr100.dll missed the update.
TEST(EnvRuntimes, TheShellFolderLookupMakesTheNextUpdateLookAgain)
{
    EXPECT_EXIT(
        {
            env_set("ORVANE_TEST_SHELL", L"before");
            HMODULE runtime = LoadLibraryW(L"msvcr100.dll");
            if (runtime == nullptr) exit(10);
            auto wgetenv = reinterpret_cast<wgetenv_function>(
                reinterpret_cast<void (*)()>(GetProcAddress(runtime, "_wgetenv")));
            if (wgetenv == nullptr) exit(11);
            wchar_t folder[PATH_CHARS] = {0};
            if (!append_shell_folder(folder, 0x1C, PATH_CHARS)) exit(12);
            env_set("ORVANE_TEST_SHELL", L"after");
            const wchar_t* seen = wgetenv(L"ORVANE_TEST_SHELL");
            if (seen == nullptr || wcscmp(seen, L"after") != 0) exit(13);
            exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(EnvRuntimes, RuntimesThatAreNotLoadedStayUnloaded)
{
    std::vector<const wchar_t*> unloaded;
    // GetModuleHandleW only looks a module up and never loads it, so the check does not disturb
    // what it measures.
    for (const wchar_t* name : RUNTIME_MODULES)
        if (GetModuleHandleW(name) == nullptr) unloaded.push_back(name);
    // With every listed runtime already loaded, the loop at the end would check nothing and still
    // pass.
    ASSERT_FALSE(unloaded.empty());

    env_set("ORVANE_TEST_UNLOADED", L"x");
    env_get_copy("ORVANE_TEST_UNLOADED");
    env_unset("ORVANE_TEST_UNLOADED");
    for (const wchar_t* name : unloaded)
        EXPECT_EQ(GetModuleHandleW(name), nullptr) << "loaded by the environment services: "
                                                   << testing::PrintToString(std::wstring(name));
}
