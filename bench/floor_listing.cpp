// What a folder listing costs beside one attribute query per file, over the
// folders that the manifest's files lie in, each listed once:
//
//   attrs    one GetFileAttributesExW per file (the per-file check's floor)
//   find     FindFirstFileExW(FindExInfoBasic, FIND_FIRST_EX_LARGE_FETCH) and
//            FindNextFileW, one listing per folder
//   full     one CreateFileW of the folder, GetFileInformationByHandleEx with
//            FileFullDirectoryInfo into a 64 KiB buffer until it is done
//   idboth   the same with FileIdBothDirectoryInfo (short names and file ids)
//   mixedK   what the cache check does with a threshold of K files: the
//            folders of at least K of the manifest's files listed as in
//            find, one query for each file of the others (K = 2, 16, 64)
//
//   floor_listing.exe TARGET_DIR MANIFEST [PASSES]
//
// Prints one line, "listing files=N folders=F entries=E attrs_us=..
// find_us=.. full_us=.. idboth_us=.. mixed2_us=.. mixed16_us=..
// mixed64_us=..": each method's first pass (the order
// rotates between passes so that no method always goes first; the figure is
// the median over passes). E is what the listings returned, dot entries
// included. Exit code 1 when a listing or a query fails.
#include "bench/floor_common.h"

#include <algorithm>
#include <set>

namespace {

constexpr DWORD BUFFER_BYTES = 64 * 1024;
alignas(8) unsigned char buffer[BUFFER_BYTES];

unsigned query_all(const std::vector<std::wstring>& paths) {
    unsigned failed = 0;
    for (const std::wstring& p : paths) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &data)) ++failed;
    }
    return failed;
}

unsigned long long find_all(const std::vector<std::wstring>& folders, unsigned* failed) {
    unsigned long long entries = 0;
    for (const std::wstring& f : folders) {
        WIN32_FIND_DATAW found;
        HANDLE h = FindFirstFileExW((f + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                    FIND_FIRST_EX_LARGE_FETCH);
        if (h == INVALID_HANDLE_VALUE) {
            ++*failed;
            continue;
        }
        do ++entries;
        while (FindNextFileW(h, &found));
        FindClose(h);
    }
    return entries;
}

template <typename Info>
unsigned long long handle_all(const std::vector<std::wstring>& folders, FILE_INFO_BY_HANDLE_CLASS first,
                              FILE_INFO_BY_HANDLE_CLASS next, unsigned* failed) {
    unsigned long long entries = 0;
    for (const std::wstring& f : folders) {
        HANDLE h = CreateFileW(f.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            ++*failed;
            continue;
        }
        FILE_INFO_BY_HANDLE_CLASS cls = first;
        while (GetFileInformationByHandleEx(h, cls, buffer, BUFFER_BYTES)) {
            cls = next;
            const unsigned char* at = buffer;
            for (;;) {
                const Info* info = reinterpret_cast<const Info*>(at);
                ++entries;
                if (info->NextEntryOffset == 0) break;
                at += info->NextEntryOffset;
            }
        }
        if (GetLastError() != ERROR_NO_MORE_FILES) ++*failed;
        CloseHandle(h);
    }
    return entries;
}

struct Folder {
    std::wstring path;
    std::vector<std::wstring> files;
};

unsigned long long mixed_all(const std::vector<Folder>& folders, size_t threshold, unsigned* failed) {
    unsigned long long done = 0;
    for (const Folder& f : folders) {
        if (f.files.size() >= threshold) {
            done += find_all({f.path}, failed);
        } else {
            *failed += query_all(f.files);
            done += f.files.size();
        }
    }
    return done;
}

double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: floor_listing TARGET_DIR MANIFEST [PASSES]\n");
        return 2;
    }
    const std::vector<ManifestEntry> entries = read_manifest(argv[2]);
    const int passes = argc > 3 ? std::max(1, _wtoi(argv[3])) : 1;
    std::vector<std::wstring> paths;
    std::set<std::wstring> folder_set;
    for (const ManifestEntry& e : entries) {
        paths.push_back(join_target(argv[1], e.name));
        size_t cut = paths.back().rfind(L'\\');
        folder_set.insert(paths.back().substr(0, cut));
    }
    const std::vector<std::wstring> folders(folder_set.begin(), folder_set.end());
    std::vector<Folder> grouped;
    for (const std::wstring& f : folders) grouped.push_back({f, {}});
    for (const std::wstring& p : paths) {
        const std::wstring folder = p.substr(0, p.rfind(L'\\'));
        for (Folder& g : grouped)
            if (g.path == folder) g.files.push_back(p);
    }
    const size_t THRESHOLDS[] = {2, 16, 64};
    constexpr int METHODS = 7;

    std::vector<double> times[METHODS];
    unsigned failed = 0;
    unsigned long long listed = 0;
    for (int p = 0; p < passes; ++p) {
        for (int k = 0; k < METHODS; ++k) {
            const int method = (p + k) % METHODS;
            double t0 = now_us();
            unsigned long long n = 0;
            if (method == 0) failed += query_all(paths);
            if (method == 1) n = find_all(folders, &failed);
            if (method == 2)
                n = handle_all<FILE_FULL_DIR_INFO>(folders, FileFullDirectoryRestartInfo, FileFullDirectoryInfo,
                                                   &failed);
            if (method == 3)
                n = handle_all<FILE_ID_BOTH_DIR_INFO>(folders, FileIdBothDirectoryRestartInfo,
                                                      FileIdBothDirectoryInfo, &failed);
            if (method >= 4) mixed_all(grouped, THRESHOLDS[method - 4], &failed);
            times[method].push_back(now_us() - t0);
            if (method == 1) listed = n;
        }
    }
    printf("listing files=%u folders=%u entries=%llu attrs_us=%.1f find_us=%.1f full_us=%.1f idboth_us=%.1f "
           "mixed2_us=%.1f mixed16_us=%.1f mixed64_us=%.1f\n",
           static_cast<unsigned>(entries.size()), static_cast<unsigned>(folders.size()), listed,
           median_of(times[0]), median_of(times[1]), median_of(times[2]), median_of(times[3]), median_of(times[4]),
           median_of(times[5]), median_of(times[6]));
    return failed == 0 ? 0 : 1;
}
