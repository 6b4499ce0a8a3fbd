#include "paths/template.h"

#include "paths/env.h"
#include "paths/random_text.h"
#include "tests/win/support/child_run.h"
#include "tests/win/support/import_hook.h"
#include "tests/win/support/wide_report.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <memory>
#include <string>

namespace {

// What the faked system lookups answer; null makes the lookup fail.
struct FakeSystem {
    const wchar_t* temp;
    const wchar_t* program;
    const wchar_t* profile;
    const wchar_t* local;
};

const FakeSystem DEFAULT_SYSTEM = {L"C:\\T\\", L"C:\\Apps\\Tool.EXE", L"C:\\Users\\u",
                                   L"C:\\Users\\u\\AppData\\Local"};
FakeSystem fake = DEFAULT_SYSTEM;

DWORD WINAPI fake_temp_path(DWORD size, LPWSTR out)
{
    if (fake.temp == nullptr) return 0;
    const DWORD length = static_cast<DWORD>(wcslen(fake.temp));
    if (length + 1 > size) return length + 1;
    wcscpy(out, fake.temp);
    return length;
}

// Cuts as the system does: the buffer filled and terminated, its size answered.
DWORD WINAPI fake_module_path(HMODULE, LPWSTR out, DWORD size)
{
    if (fake.program == nullptr) return 0;
    const DWORD length = static_cast<DWORD>(wcslen(fake.program));
    const DWORD kept = length < size ? length : size - 1;
    wmemcpy(out, fake.program, kept);
    out[kept] = 0;
    return length < size ? length : size;
}

HRESULT WINAPI fake_folder_path(HWND, int csidl, HANDLE, DWORD flags, LPWSTR out)
{
    const wchar_t* folder = csidl == 0x28 ? fake.profile : csidl == 0x1C ? fake.local : nullptr;
    if (folder == nullptr || flags != SHGFP_TYPE_CURRENT) return E_FAIL;
    wcscpy(out, folder);
    return S_OK;
}

const char* const MEMO_VARIABLES[] = {"ORVANE_ONEFILE_RANDOM", "ORVANE_ONEFILE_TIME_US",
                                      "ORVANE_ONEFILE_START"};

enum Outcome { TRUE_RESULT, FALSE_RESULT, STOPS };

struct TemplateCase {
    const wchar_t* tmpl;
    uint32_t capacity;
    Outcome outcome;
    const wchar_t* out;
};

class Templates : public testing::Test {
protected:
    void SetUp() override
    {
        fake = DEFAULT_SYSTEM;
        hooks[0].reset(new ImportHook("GetTempPathW", reinterpret_cast<void*>(fake_temp_path)));
        hooks[1].reset(new ImportHook("GetModuleFileNameW", reinterpret_cast<void*>(fake_module_path)));
        hooks[2].reset(new ImportHook("SHGetFolderPathW", reinterpret_cast<void*>(fake_folder_path)));
        for (const char* memo : MEMO_VARIABLES) env_unset(memo);
        env_unset("ORVANE_ONEFILE_PARENT");
    }
    void TearDown() override
    {
        for (auto& hook : hooks) hook.reset();
    }
    std::unique_ptr<ImportHook> hooks[3];
};

void check_case(const TemplateCase& c)
{
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.tmpl)) + " capacity " +
                 std::to_string(c.capacity));
    if (c.outcome == STOPS) {
        EXPECT_EXIT(
            {
                static wchar_t out[8192];
                expand_path_template(out, c.tmpl, c.capacity);
            },
            testing::ExitedWithCode(3), "");
        return;
    }
    // The output is written only within the capacity.
    std::wstring storage(c.capacity + 8, L'#');
    const bool result = expand_path_template(&storage[0], c.tmpl, c.capacity);
    EXPECT_EQ(result, c.outcome == TRUE_RESULT);
    EXPECT_STREQ(storage.c_str(), c.out);
    EXPECT_EQ(storage.substr(c.capacity), std::wstring(8, L'#'));
}

const TemplateCase GRAMMAR_CASES[] = {
    {L"", 1, TRUE_RESULT, L""},
    {L"abc", 4, TRUE_RESULT, L"abc"},
    {L"abc", 3, FALSE_RESULT, L"ab"},
    {L"{VERSION}", 8, TRUE_RESULT, L"0.1.1.0"},
    {L"{VERSION}", 7, STOPS, nullptr},
    {L"x{VERSION}", 8, STOPS, nullptr},
    {L"{NOPE}", 64, FALSE_RESULT, L""},
    {L"x{NOPE}", 64, FALSE_RESULT, L"x"},
    {L"{}", 64, FALSE_RESULT, L""},
    {L"x{}y", 64, FALSE_RESULT, L"x"},
    {L"{A{TEMP}", 64, TRUE_RESULT, L"C:\\T"},
    {L"x{TEMP", 64, TRUE_RESULT, L"x"},
    {L"a}b", 64, TRUE_RESULT, L"a}b"},
    {L"a/b/{TEMP}/c", 64, TRUE_RESULT, L"a/b/C:\\T/c"},
    {L"{TEMP}", 64, TRUE_RESULT, L"C:\\T"},
    {L"{TEMP}\\x", 64, TRUE_RESULT, L"C:\\T\\x"},
    {L"{TEMP}", 6, TRUE_RESULT, L"C:\\T"},
    // A temporary path that does not fit stops, as every other value does.
    {L"{TEMP}", 5, STOPS, nullptr},
    {L"x{TEMP}", 6, STOPS, nullptr},
    {L"{HOME}", 64, TRUE_RESULT, L"C:\\Users\\u"},
    {L"{home}", 64, TRUE_RESULT, L"C:\\Users\\u"},
    {L"{Home}", 64, TRUE_RESULT, L"C:\\Users\\u"},
    {L"{HOME}", 11, TRUE_RESULT, L"C:\\Users\\u"},
    {L"{HOME}", 10, STOPS, nullptr},
    {L"{HOME}\\\\", 64, TRUE_RESULT, L"C:\\Users\\u\\\\"},
    // Only ASCII letters fold: a dotless i is not an I.
    {L"{P\u0131D}", 64, FALSE_RESULT, L""},
    {L"{HOMEX}", 64, FALSE_RESULT, L""},
    {L"{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}", 4096, TRUE_RESULT,
     L"C:\\Users\\u\\AppData\\Local\\Brindlewick\\Quillfen\\0.1.1.0"},
    {L"{company}|{Product}|{file_version}|{PRODUCT_VERSION}", 64, TRUE_RESULT,
     L"Brindlewick|Quillfen|0.1.1.0|0.1.1.0"},
    {L"{VERSION}-{build}", 64, TRUE_RESULT, L"0.1.1.0-b7kq2mxa4rtd"},
    {L"{BUILD}", 13, TRUE_RESULT, L"b7kq2mxa4rtd"},
    {L"{BUILD}", 12, STOPS, nullptr},
    {L"{PROGRAM}", 64, TRUE_RESULT, L"C:\\Apps\\Tool.EXE"},
    {L"{PROGRAM_BASE}", 64, TRUE_RESULT, L"C:\\Apps\\Tool"},
    {L"{PROGRAM_DIR}", 64, TRUE_RESULT, L"C:\\Apps"},
    {L"{PROGRAM}", 17, TRUE_RESULT, L"C:\\Apps\\Tool.EXE"},
    {L"{PROGRAM_BASE}", 17, TRUE_RESULT, L"C:\\Apps\\Tool"},
    // A path the system had to cut is no path.
    {L"{PROGRAM}", 16, FALSE_RESULT, L""},
    {L"x{PROGRAM_DIR}", 17, FALSE_RESULT, L"x"},
};

}  // namespace

TEST_F(Templates, GrammarBoundsAndValues)
{
    for (const TemplateCase& c : GRAMMAR_CASES) check_case(c);
}

TEST_F(Templates, ProgramPathForms)
{
    struct ProgramCase {
        const wchar_t* program;
        TemplateCase expansion;
    };
    const ProgramCase cases[] = {
        {L"C:\\Apps\\Tool.bin", {L"{PROGRAM_BASE}", 64, TRUE_RESULT, L"C:\\Apps\\Tool.bin"}},
        {L"C:\\Apps\\tool.eXe", {L"{PROGRAM_BASE}", 64, TRUE_RESULT, L"C:\\Apps\\tool"}},
        {L"C:\\Apps\\tool.exe.bak", {L"{PROGRAM_BASE}", 64, TRUE_RESULT, L"C:\\Apps\\tool.exe.bak"}},
        {L"Tool.exe", {L"{PROGRAM_DIR}", 64, TRUE_RESULT, L"Tool.exe"}},
        {L"Tool.exe", {L"{PROGRAM_BASE}", 64, TRUE_RESULT, L"Tool"}},
        {L".exe", {L"{PROGRAM_BASE}", 64, TRUE_RESULT, L""}},
        {L"exe", {L"{PROGRAM_BASE}", 64, TRUE_RESULT, L"exe"}},
        {L"C:\\A.exe\\B", {L"x{PROGRAM_DIR}y", 64, TRUE_RESULT, L"xC:\\A.exey"}},
        {nullptr, {L"{PROGRAM}", 64, FALSE_RESULT, L""}},
        {nullptr, {L"x{PROGRAM_BASE}", 64, FALSE_RESULT, L"x"}},
        {nullptr, {L"x{PROGRAM_DIR}", 64, FALSE_RESULT, L"x"}},
    };
    for (const ProgramCase& c : cases) {
        fake.program = c.program;
        check_case(c.expansion);
    }
}

TEST_F(Templates, FolderLookupsAndTrailingBackslashes)
{
    struct FolderCase {
        FakeSystem system;
        TemplateCase expansion;
    };
    const FakeSystem no_temp = {nullptr, L"P", L"C:\\Users\\u", L"L"};
    const FakeSystem no_folders = {L"C:\\T\\", L"P", nullptr, nullptr};
    const FakeSystem odd_folders = {L"C:\\T\\", L"P", L"C:\\{TEMP}\\", L"D:\\\\"};
    const FakeSystem odd_temp = {L"\\\\", L"P", L"C:\\Users\\u", L"L"};
    const FolderCase cases[] = {
        {no_folders, {L"{HOME}", 64, FALSE_RESULT, L""}},
        {no_folders, {L"x{HOME}", 64, FALSE_RESULT, L"x"}},
        {no_folders, {L"x{CACHE_DIR}", 64, FALSE_RESULT, L"x"}},
        // A temporary folder the system cannot give is a failure, which
        // leaves the text before it as it was.
        {no_temp, {L"{TEMP}\\RTC", 64, FALSE_RESULT, L""}},
        {no_temp, {L"x\\\\{TEMP}", 64, FALSE_RESULT, L"x\\\\"}},
        // The removal looks at the whole output, never before its start.
        {odd_temp, {L"x\\\\{TEMP}", 64, TRUE_RESULT, L"x"}},
        {odd_temp, {L"\\\\{TEMP}", 64, TRUE_RESULT, L""}},
        // Values are text: braces in them are not variables.
        {odd_folders, {L"{HOME}", 64, TRUE_RESULT, L"C:\\{TEMP}"}},
        {odd_folders, {L"{CACHE_DIR}\\x", 64, TRUE_RESULT, L"D:\\x"}},
    };
    for (const FolderCase& c : cases) {
        fake = c.system;
        check_case(c.expansion);
    }
}

TEST_F(Templates, ProcessIdFromTheParentVariable)
{
    struct PidCase {
        const wchar_t* parent;
        Outcome outcome;
        const wchar_t* out;
    };
    const std::wstring own = std::to_wstring(GetCurrentProcessId());
    const PidCase cases[] = {
        {L"1234", TRUE_RESULT, L"1234"},
        {L"12a4", STOPS, nullptr},
        {L"12 4", STOPS, nullptr},
        {L"-1", STOPS, nullptr},
        // Digits as the platform classifies them pass unchanged.
        {L"\u00b9\u00b2\u00b3", TRUE_RESULT, L"\u00b9\u00b2\u00b3"},
        {L"\u0661\u0662", TRUE_RESULT, L"\u0661\u0662"},
        {nullptr, TRUE_RESULT, own.c_str()},
        {L"", TRUE_RESULT, own.c_str()},
    };
    for (const PidCase& c : cases) {
        if (c.parent == nullptr) {
            env_unset("ORVANE_ONEFILE_PARENT");
        } else {
            SetEnvironmentVariableW(L"ORVANE_ONEFILE_PARENT", c.parent);
        }
        check_case({L"<{PID}>", 64, c.outcome, c.outcome == TRUE_RESULT ? (L"<" + std::wstring(c.out) + L">").c_str() : nullptr});
    }
    env_unset("ORVANE_ONEFILE_PARENT");
}

TEST_F(Templates, OverlongNamesAreUnknown)
{
    for (size_t length : {size_t(1023), size_t(1024), size_t(5000)}) {
        const std::wstring tmpl = L"x{" + std::wstring(length, L'A') + L"}";
        wchar_t out[64];
        EXPECT_FALSE(expand_path_template(out, tmpl.c_str(), 64)) << length;
        EXPECT_STREQ(out, L"x");
    }
    // An overlong name dropped by a later brace leaves no trace.
    const std::wstring tmpl = L"{" + std::wstring(2000, L'A') + L"{VERSION}";
    wchar_t out[64];
    EXPECT_TRUE(expand_path_template(out, tmpl.c_str(), 64));
    EXPECT_STREQ(out, L"0.1.1.0");
}

namespace {

std::wstring expand(const wchar_t* tmpl)
{
    wchar_t out[4096];
    EXPECT_TRUE(expand_path_template(out, tmpl, 4096)) << testing::PrintToString(std::wstring(tmpl));
    return out;
}

std::wstring memo(const char* name)
{
    const wchar_t* value = env_get_copy(name);
    return value == nullptr ? L"<none>" : value;
}

bool all_digits(const std::wstring& text)
{
    if (text.empty()) return false;
    for (wchar_t u : text)
        if (u < L'0' || u > L'9') return false;
    return true;
}

}  // namespace

TEST_F(Templates, RandomIsMemorisedWithinTheRun)
{
    static const std::wstring ALPHABET =
        L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    const std::wstring twice = expand(L"{RANDOM}/{random}");
    ASSERT_EQ(twice.size(), 23u);
    const std::wstring value = twice.substr(0, 11);
    EXPECT_EQ(twice.substr(12), value);
    for (wchar_t u : value) EXPECT_NE(ALPHABET.find(u), std::wstring::npos) << twice;
    EXPECT_EQ(ALPHABET.find(value[10]) % 4, 0u) << "the last unit carries two zero bits";
    EXPECT_EQ(memo("ORVANE_ONEFILE_RANDOM"), value);
    EXPECT_EQ(expand(L"{RANDOM}"), value);
}

TEST_F(Templates, TimesAreMemorisedAndFormatted)
{
    for (int round = 0; round < 50; ++round) {
        env_unset("ORVANE_ONEFILE_TIME_US");
        const std::wstring us = expand(L"{TIME_US}");
        ASSERT_EQ(us.size(), 6u) << us;
        ASSERT_TRUE(all_digits(us)) << us;
    }
    const std::wstring us = expand(L"{TIME_US}");
    EXPECT_EQ(memo("ORVANE_ONEFILE_TIME_US"), us);
    EXPECT_EQ(expand(L"{TIME_US}"), us);

    FILETIME before;
    GetSystemTimeAsFileTime(&before);
    const std::wstring time = expand(L"{TIME}");
    ASSERT_TRUE(all_digits(time)) << time;
    EXPECT_EQ(time.size(), 18u);
    const long long now = (static_cast<long long>(before.dwHighDateTime) << 32) | before.dwLowDateTime;
    const long long got = std::stoll(time);
    EXPECT_GE(got, now);
    EXPECT_LT(got - now, 50000000LL) << "within five seconds";
    EXPECT_EQ(memo("ORVANE_ONEFILE_START"), time);
    EXPECT_EQ(expand(L"{TIME}"), time);
}

TEST_F(Templates, StoredMemoValuesAreUsedAsTheyStandAndEmptyOnesRecomputed)
{
    for (const char* name : MEMO_VARIABLES) env_set(name, L"a word");
    EXPECT_EQ(expand(L"{RANDOM}|{TIME_US}|{TIME}"), L"a word|a word|a word");

    for (const char* name : MEMO_VARIABLES) {
        std::wstring wide(name, name + strlen(name));
        SetEnvironmentVariableW(wide.c_str(), L"");
    }
    const std::wstring fresh = expand(L"{RANDOM}|{TIME_US}|{TIME}");
    EXPECT_EQ(fresh.substr(11, 8), L"|" + memo("ORVANE_ONEFILE_TIME_US") + L"|");
    EXPECT_EQ(fresh.substr(0, 11), memo("ORVANE_ONEFILE_RANDOM"));
    EXPECT_EQ(memo("ORVANE_ONEFILE_START").size(), 18u);
}

TEST_F(Templates, AChildInheritsTheMemorisedValues)
{
    const wchar_t* TEMPLATE = L"{RANDOM} {TIME_US} {TIME} {PID}";
    hooks[1].reset();   // the test needs its own real path to find the helper
    env_set("ORVANE_ONEFILE_PARENT", L"4321");
    const std::wstring here = expand(TEMPLATE);
    ChildRun run = run_child(own_folder() + L"template_echo.exe",
                             L"template_echo \"" + std::wstring(TEMPLATE) + L"\"");
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.exit_code, 0u);
    bool found = false;
    const std::vector<std::wstring> there = report_texts(run.output, "TRUE", &found);
    ASSERT_TRUE(found) << run.output;
    ASSERT_EQ(there.size(), 1u);
    EXPECT_EQ(there[0], here);
    EXPECT_EQ(here.substr(here.size() - 4), L"4321");
    env_unset("ORVANE_ONEFILE_PARENT");
}

TEST(TemplatesOnThisSystem, VariablesFromTheRealLookups)
{
    wchar_t folder[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder), S_OK);
    const std::wstring local = folder;
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, folder), S_OK);
    const std::wstring profile = folder;
    wchar_t temp[MAX_PATH];
    std::wstring temp_path(temp, GetTempPathW(MAX_PATH, temp));
    while (!temp_path.empty() && temp_path.back() == L'\\') temp_path.pop_back();
    wchar_t program[MAX_PATH];
    const std::wstring program_path(program, GetModuleFileNameW(nullptr, program, MAX_PATH));

    struct RealCase {
        const wchar_t* tmpl;
        std::wstring expected;
    };
    const RealCase cases[] = {
        {L"{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}", local + L"\\Brindlewick\\Quillfen\\0.1.1.0"},
        {L"{HOME}", profile},
        {L"{TEMP}", temp_path},
        {L"{PROGRAM}", program_path},
        {L"{PROGRAM_BASE}", program_path.substr(0, program_path.size() - 4)},
        {L"{PROGRAM_DIR}", program_path.substr(0, program_path.rfind(L'\\'))},
    };
    for (const RealCase& c : cases) {
        wchar_t out[4096];
        EXPECT_TRUE(expand_path_template(out, c.tmpl, 4096));
        EXPECT_EQ(std::wstring(out), c.expected) << testing::PrintToString(std::wstring(c.tmpl));
    }
}

TEST(RandomText, KnownSeedAndSeedMixing)
{
    wchar_t text[RANDOM_TEXT_UNITS + 1];
    random_text(1, text);
    EXPECT_STREQ(text, L"IQHFT9HQGrI");

    EXPECT_EQ(random_seed(0, 0, 0), 1u) << "xorshift never leaves 0";
    EXPECT_EQ(random_seed(5, 5, 0), 1u);
    EXPECT_EQ(random_seed(0x1, 0x0000000200000004ull, 0x0000001000000008ull), 0x1Fu);
    EXPECT_EQ(random_seed(0, 0xFFFFFFFF00000000ull, 0), 0xFFFFFFFFu);
}
