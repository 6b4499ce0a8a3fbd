// The child's start: created suspended, put into the launcher's own job,
// then resumed. A job the system refuses changes nothing else about the
// start; a resume that fails ends the suspended child and the run.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "launcher/child_process.h"
#include "tests/win/launch/probe_child.h"
#include "tests/win/support/child_run.h"
#include "tests/win/support/import_hook.h"
#include "tests/win/support/utf8.h"
#include "tests/win/support/wine_start.h"

namespace {

// What the launcher code asked of the system, as the hooks below saw it.
ImportHook* create_job_hook;
ImportHook* set_job_hook;
ImportHook* close_hook;
std::vector<HANDLE> jobs_made, handles_closed;
const wchar_t* job_name_asked = L"not asked";
LPSECURITY_ATTRIBUTES job_security_asked;
DWORD limits_asked;

HANDLE WINAPI recording_create_job(LPSECURITY_ATTRIBUTES security, LPCWSTR name) {
    job_security_asked = security;
    job_name_asked = name;
    HANDLE job = original_of<HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LPCWSTR)>(*create_job_hook)(security, name);
    jobs_made.push_back(job);
    return job;
}

BOOL WINAPI recording_set_job(HANDLE job, JOBOBJECTINFOCLASS kind, LPVOID info, DWORD size) {
    if (kind == JobObjectExtendedLimitInformation && size >= sizeof(JOBOBJECT_EXTENDED_LIMIT_INFORMATION))
        limits_asked = static_cast<JOBOBJECT_EXTENDED_LIMIT_INFORMATION*>(info)->BasicLimitInformation.LimitFlags;
    return original_of<BOOL(WINAPI*)(HANDLE, JOBOBJECTINFOCLASS, LPVOID, DWORD)>(*set_job_hook)(job, kind, info,
                                                                                                size);
}

BOOL WINAPI recording_close(HANDLE handle) {
    handles_closed.push_back(handle);
    return original_of<BOOL(WINAPI*)(HANDLE)>(*close_hook)(handle);
}

HANDLE WINAPI refused_create_job(LPSECURITY_ATTRIBUTES, LPCWSTR) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
}

BOOL WINAPI refused_set_job(HANDLE, JOBOBJECTINFOCLASS, LPVOID, DWORD) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

BOOL WINAPI refused_assignment(HANDLE, HANDLE) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

std::string text_of(const std::wstring& path) {
    std::wstring text;
    if (!read_utf8_file(path.c_str(), &text)) return "";
    return narrow(text);
}

TEST(ChildStart, TheChildRunsFromItsFirstInstructionInTheLaunchersOwnJob) {
    ImportHook create("CreateJobObjectW", reinterpret_cast<void*>(recording_create_job));
    create_job_hook = &create;
    ImportHook set("SetInformationJobObject", reinterpret_cast<void*>(recording_set_job));
    set_job_hook = &set;
    const std::wstring report = fresh_folder(L"job") + L"\\report.json";
    std::wstring cmdline = prepare_probe(5, 0, L"", report.c_str());
    STARTUPINFOW startup = child_startup_info();
    const PROCESS_INFORMATION child = create_child(probe_image(), &cmdline[0], &startup);
    EXPECT_TRUE(is_in_a_job(child.hProcess));
    EXPECT_EQ(wait_for_child(child), 5u);
    // The probe's own look at itself, its first thing after the start.
    EXPECT_NE(text_of(report).find("\"in_job\": true"), std::string::npos) << text_of(report);

    ASSERT_EQ(jobs_made.size(), 1u);
    EXPECT_EQ(job_name_asked, nullptr);
    EXPECT_EQ(job_security_asked, nullptr);
    DWORD flags = 0xFF;
    ASSERT_TRUE(GetHandleInformation(jobs_made[0], &flags)) << "the job's handle was closed";
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
    // Wine's QueryInformationJobObject answers zero limits whatever was set,
    // so they are read where they are asked for.
    EXPECT_EQ(limits_asked, DWORD(JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK));
}

TEST(ChildStart, AJobTheSystemRefusesLeavesTheChildStartingWithoutOne) {
    struct Refusal {
        const char* function;
        void* replacement;
    };
    const Refusal refusals[] = {
        {"CreateJobObjectW", reinterpret_cast<void*>(refused_create_job)},
        {"SetInformationJobObject", reinterpret_cast<void*>(refused_set_job)},
        {"AssignProcessToJobObject", reinterpret_cast<void*>(refused_assignment)},
    };
    DWORD code = 20;
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.function);
        jobs_made.clear();
        handles_closed.clear();
        Child child;
        {
            ImportHook create("CreateJobObjectW", reinterpret_cast<void*>(recording_create_job));
            create_job_hook = &create;
            ImportHook refusal(r.function, r.replacement);
            ImportHook close("CloseHandle", reinterpret_cast<void*>(recording_close));
            close_hook = &close;
            child = start_probe(++code, 300);
        }
        EXPECT_FALSE(is_in_a_job(child.own));
        EXPECT_EQ(wait_for_child(child.info), code);
        for (HANDLE job : jobs_made) {
            EXPECT_NE(std::find(handles_closed.begin(), handles_closed.end(), job), handles_closed.end())
                << "a job that took no child stays open";
        }
        CloseHandle(child.own);
    }
}

// A resume that fails: the suspended child, which never ran, is ended, and
// the run ends with the launch failure line. The job is refused too, so
// that nothing but the launcher's own termination ends the child (a job
// would end it with the run). The hook hands the test a
// handle of the child, made while it still exists, into the test's own
// process, so the test can see its end after the run's.
const wchar_t* const HANDLE_FILE_VARIABLE = L"ORVANE_TEST_CHILD_HANDLE_FILE";
const wchar_t* const PARENT_VARIABLE = L"ORVANE_TEST_PARENT_ID";

DWORD WINAPI failing_resume(HANDLE thread) {
    wchar_t parent_id[16] = L"", file[MAX_PATH] = L"";
    GetEnvironmentVariableW(PARENT_VARIABLE, parent_id, 16);
    GetEnvironmentVariableW(HANDLE_FILE_VARIABLE, file, MAX_PATH);
    HANDLE child = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, GetProcessIdOfThread(thread));
    HANDLE parent = OpenProcess(PROCESS_DUP_HANDLE, FALSE, wcstoul(parent_id, nullptr, 10));
    HANDLE theirs = nullptr;
    DuplicateHandle(GetCurrentProcess(), child, parent, &theirs, 0, FALSE, DUPLICATE_SAME_ACCESS);
    const std::string value = std::to_string(reinterpret_cast<uintptr_t>(theirs));
    HANDLE out = CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written;
    WriteFile(out, value.data(), DWORD(value.size()), &written, nullptr);
    CloseHandle(out);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return static_cast<DWORD>(-1);
}

// A death test runs the whole test again in a process of its own, which
// inherits the environment: there, the test's values are the inherited ones.
std::wstring inherited_or_set(const wchar_t* name, const std::wstring& value) {
    wchar_t inherited[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(name, inherited, MAX_PATH);
    if (n > 0 && n < MAX_PATH) return inherited;
    SetEnvironmentVariableW(name, value.c_str());
    return value;
}

TEST(ChildStart, AResumeThatFailsEndsTheChildAndTheRun) {
    const std::wstring folder = inherited_or_set(L"ORVANE_TEST_FOLDER", fresh_folder(L"resume"));
    const std::wstring handle_file = folder + L"\\handle", report = folder + L"\\report.json";
    inherited_or_set(HANDLE_FILE_VARIABLE, handle_file);
    inherited_or_set(PARENT_VARIABLE, std::to_wstring(GetCurrentProcessId()));
    EXPECT_EXIT(
        {
            ImportHook hook("ResumeThread", reinterpret_cast<void*>(failing_resume));
            ImportHook no_job("AssignProcessToJobObject", reinterpret_cast<void*>(refused_assignment));
            WineStartRetry retry;
            std::wstring cmdline = prepare_probe(0, 0, L"", report.c_str());
            STARTUPINFOW startup = child_startup_info();
            create_child(probe_image(), &cmdline[0], &startup);
        },
        testing::ExitedWithCode(2), "^Error, couldn't launch child \\(\\[Error 8\\] ");
    HANDLE child = reinterpret_cast<HANDLE>(std::stoull("0" + text_of(handle_file)));
    ASSERT_NE(child, nullptr) << "the hook handed over no handle";
    EXPECT_EQ(WaitForSingleObject(child, 10000), WAIT_OBJECT_0) << "the suspended child was left behind";
    CloseHandle(child);
    EXPECT_EQ(GetFileAttributesW(report.c_str()), INVALID_FILE_ATTRIBUTES) << "the child ran";
}

}  // namespace
