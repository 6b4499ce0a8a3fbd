// Per-call costs of what one environment update of the launcher does: the
// variable itself, a lookup of each runtime library that may hold its own
// copy of the environment, and that library's _wputenv where it is loaded.
//
//   probe_env.exe [ROUNDS]
//
// Also times the other way of learning which of them are loaded: one
// snapshot of the process's module list (CreateToolhelp32Snapshot) walked
// with Module32FirstW/Module32NextW.
//
// Prints one line per call kind with the median over ROUNDS (default 20) in
// microseconds, and which runtime libraries are loaded in this process.
#include <windows.h>
#include <tlhelp32.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

static const wchar_t* const RUNTIME_MODULES[] = {
    L"ucrtbase.dll", L"msvcrt.dll", L"msvcr80.dll", L"msvcr90.dll", L"msvcr100.dll", L"msvcr110.dll", L"msvcr120.dll",
};

typedef int(__cdecl* wputenv_function)(const wchar_t*);

static double now_us() {
    static LARGE_INTEGER f;
    if (f.QuadPart == 0) QueryPerformanceFrequency(&f);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1e6 / static_cast<double>(f.QuadPart);
}

static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int wmain(int argc, wchar_t** argv) {
    const int rounds = argc > 1 ? _wtoi(argv[1]) : 20;
    std::vector<double> set_var, first_lookup[7], lookup[7], putenv_call[7];
    bool loaded[7] = {};
    for (int r = 0; r < rounds; ++r) {
        double t0 = now_us();
        SetEnvironmentVariableW(L"ORVANE_PROBE", L"value");
        set_var.push_back(now_us() - t0);
        for (int i = 0; i < 7; ++i) {
            t0 = now_us();
            HMODULE m = GetModuleHandleW(RUNTIME_MODULES[i]);
            double t1 = now_us();
            (r == 0 ? first_lookup[i] : lookup[i]).push_back(t1 - t0);
            loaded[i] = m != nullptr;
            if (m == nullptr) continue;
            wputenv_function put = reinterpret_cast<wputenv_function>(
                reinterpret_cast<void (*)()>(GetProcAddress(m, "_wputenv")));
            if (put == nullptr) continue;
            t0 = now_us();
            put(L"ORVANE_PROBE=value");
            putenv_call[i].push_back(now_us() - t0);
        }
    }
    std::vector<double> snapshot;
    unsigned found = 0;
    for (int r = 0; r < rounds; ++r) {
        double t0 = now_us();
        HANDLE list = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
        MODULEENTRY32W m;
        m.dwSize = sizeof m;
        found = 0;
        for (BOOL ok = Module32FirstW(list, &m); ok; ok = Module32NextW(list, &m))
            for (const wchar_t* name : RUNTIME_MODULES)
                if (lstrcmpiW(m.szModule, name) == 0) ++found;
        CloseHandle(list);
        snapshot.push_back(now_us() - t0);
    }
    printf("SetEnvironmentVariableW: %.1f us\n", median(set_var));
    printf("module list snapshot: %.1f us, %u runtime(s) found\n", median(snapshot), found);
    double all = 0;
    for (int i = 0; i < 7; ++i) {
        printf("%-13ls %-10s first GetModuleHandleW %.1f us, later %.1f us", RUNTIME_MODULES[i],
               loaded[i] ? "loaded" : "not loaded", median(first_lookup[i]), median(lookup[i]));
        if (!putenv_call[i].empty()) printf(", _wputenv %.1f us", median(putenv_call[i]));
        printf("\n");
        all += median(lookup[i]) + median(putenv_call[i]);
    }
    printf("one update of every runtime: %.1f us\n", all + median(set_var));
    return 0;
}
