// The cold start's floor beyond decoding: every file of the manifest made on
// disk with the calls the extraction makes, its bytes taken from memory.
//
//   floor_write.exe [--stamp-reopen | --query-first | --staging] TARGET_DIR MANIFEST CONTENT
//
// CONTENT holds the files' bytes back to back in manifest order (the
// decoded payload stream). Per file: CreateDirectoryW for each directory at
// its first use, CreateFileW of "<target>.tmp<pid>" (GENERIC_WRITE,
// FILE_SHARE_WRITE, CREATE_ALWAYS), WriteFile in pieces of 32 KiB, the stamp
// (GetSystemTimeAsFileTime, SetFileTime of the last-write time) through the
// write handle, CloseHandle, MoveFileExW with MOVEFILE_REPLACE_EXISTING: the
// extraction's order. With --stamp-reopen the stamp comes after the move
// instead, through a second CreateFileW with FILE_WRITE_ATTRIBUTES and its
// CloseHandle. With --query-first each file starts with a GetFileAttributesExW
// of its (missing) target, the extraction's test whether the file in place is
// already right. With --staging every file is written under its final name
// into a fresh sibling folder "<TARGET_DIR>.tmp<pid>" (stamped through the
// write handle, no per-file temporary name or move), and one MoveFileExW of
// that folder to TARGET_DIR ends the run: the floor of a first start that
// unpacks into a folder of its own. TARGET_DIR should not exist yet.
//
// Prints "write files=N bytes=B dirs=D total_us=T" and the time spent in
// each kind of call; exit code 2 on any failed call.
#include "bench/floor_common.h"

#include <set>

static const DWORD PIECE_BYTES = 32768;

// The checksum stamp: the current time cut to the second plus the checksum's
// part below it.
static void stamp(HANDLE file, uint32_t crc) {
    const uint32_t checksum = crc != 0 ? crc : 1;   // as the archive stores it
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    uint64_t when = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    when = when - when % 10000000 + checksum % 10000000;
    FILETIME last_write = {static_cast<DWORD>(when), static_cast<DWORD>(when >> 32)};
    SetFileTime(file, nullptr, nullptr, &last_write);
}

struct CallTimes {
    double query, mkdir, create, write, close, move, stamp;
};

// Directories that must be made, parents first, in the order of first use:
// the missing part of the target directory, then each subdirectory.
static std::vector<std::vector<std::wstring>> directories_per_file(const std::wstring& dir,
                                                                   const std::vector<ManifestEntry>& entries) {
    std::vector<std::wstring> missing_roots;
    std::wstring d = dir;
    while (GetFileAttributesW(d.c_str()) == INVALID_FILE_ATTRIBUTES) {
        missing_roots.insert(missing_roots.begin(), d);
        size_t cut = d.find_last_of(L'\\');
        if (cut == std::wstring::npos || cut < 3) break;
        d.resize(cut);
    }
    std::set<std::wstring> made;
    std::vector<std::vector<std::wstring>> per_file(entries.size());
    per_file[0] = missing_roots;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::wstring& name = entries[i].name;
        for (size_t cut = name.find(L'\\'); cut != std::wstring::npos; cut = name.find(L'\\', cut + 1)) {
            std::wstring sub = join_target(dir, name.substr(0, cut));
            if (made.insert(sub).second) per_file[i].push_back(sub);
        }
    }
    return per_file;
}

int wmain(int argc, wchar_t** argv) {
    bool reopen = false, query_first = false, staging = false;
    for (; argc > 1 && wcsncmp(argv[1], L"--", 2) == 0; --argc, ++argv) {
        if (wcscmp(argv[1], L"--stamp-reopen") == 0) reopen = true;
        else if (wcscmp(argv[1], L"--query-first") == 0) query_first = true;
        else if (wcscmp(argv[1], L"--staging") == 0) staging = true;
        else argc = 0;
    }
    if (argc != 4) {
        fprintf(stderr, "usage: floor_write [--stamp-reopen | --query-first | --staging] TARGET_DIR MANIFEST CONTENT\n");
        return 2;
    }
    const std::wstring dir = argv[1];
    const std::vector<ManifestEntry> entries = read_manifest(argv[2]);
    const std::vector<char> content = read_whole_file(argv[3]);
    uint64_t total = 0;
    for (const ManifestEntry& e : entries) total += e.size;
    if (total != content.size()) {
        fprintf(stderr, "content has %zu bytes, the manifest %llu\n", content.size(),
                static_cast<unsigned long long>(total));
        return 2;
    }
    std::vector<std::wstring> targets, temporaries;
    const std::wstring suffix = L".tmp" + std::to_wstring(GetCurrentProcessId());
    const std::wstring write_dir = staging ? dir + suffix : dir;
    for (const ManifestEntry& e : entries) {
        targets.push_back(join_target(write_dir, e.name));
        temporaries.push_back(staging ? targets.back() : targets.back() + suffix);
    }
    const std::vector<std::vector<std::wstring>> directories = directories_per_file(write_dir, entries);

    CallTimes t = {};
    unsigned dirs = 0;
    const char* data = content.data();
    const double start = now_us();
    for (size_t i = 0; i < entries.size(); ++i) {
        double tq = now_us();
        if (query_first) {
            WIN32_FILE_ATTRIBUTE_DATA data;
            if (GetFileAttributesExW(targets[i].c_str(), GetFileExInfoStandard, &data)) die("present", targets[i].c_str());
        }
        double t0 = now_us();
        t.query += t0 - tq;
        for (const std::wstring& d : directories[i]) {
            if (!CreateDirectoryW(d.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
                die("CreateDirectoryW", d.c_str());
            ++dirs;
        }
        double t1 = now_us();
        HANDLE file = CreateFileW(temporaries[i].c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                  0, nullptr);
        if (file == INVALID_HANDLE_VALUE) die("CreateFileW", temporaries[i].c_str());
        double t2 = now_us();
        for (uint64_t left = entries[i].size; left > 0;) {
            DWORD n = left < PIECE_BYTES ? static_cast<DWORD>(left) : PIECE_BYTES;
            DWORD written = 0;
            if (!WriteFile(file, data, n, &written, nullptr)) die("WriteFile", temporaries[i].c_str());
            data += n;
            left -= n;
        }
        double t3 = now_us();
        if (!reopen) stamp(file, entries[i].crc);
        double t4 = now_us();
        CloseHandle(file);
        double t5 = now_us();
        if (!staging && !MoveFileExW(temporaries[i].c_str(), targets[i].c_str(), MOVEFILE_REPLACE_EXISTING))
            die("MoveFileExW", targets[i].c_str());
        double t6 = now_us();
        if (reopen) {
            HANDLE again = CreateFileW(targets[i].c_str(), FILE_WRITE_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
            if (again == INVALID_HANDLE_VALUE) die("CreateFileW for the stamp", targets[i].c_str());
            stamp(again, entries[i].crc);
            CloseHandle(again);
        }
        double t7 = now_us();
        t.mkdir += t1 - t0;
        t.create += t2 - t1;
        t.write += t3 - t2;
        t.stamp += (t4 - t3) + (t7 - t6);
        t.close += t5 - t4;
        t.move += t6 - t5;
    }
    if (staging) {
        const double t0 = now_us();
        if (!MoveFileExW(write_dir.c_str(), dir.c_str(), 0)) die("MoveFileExW of the folder", dir.c_str());
        t.move += now_us() - t0;
    }
    const double elapsed = now_us() - start;
    printf("write files=%u bytes=%llu dirs=%u total_us=%.1f query_us=%.1f mkdir_us=%.1f create_us=%.1f "
           "write_us=%.1f close_us=%.1f move_us=%.1f stamp_us=%.1f\n",
           static_cast<unsigned>(entries.size()), static_cast<unsigned long long>(total), dirs, elapsed, t.query, t.mkdir,
           t.create, t.write, t.close, t.move, t.stamp);
    return 0;
}
