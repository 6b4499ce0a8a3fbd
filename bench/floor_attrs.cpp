// The warm start's floor beyond one extra process: one GetFileAttributesExW
// per file of the manifest, as the cache check makes them, and nothing else.
//
//   floor_attrs.exe TARGET_DIR MANIFEST [PASSES]
//
// Prints "attrs files=N first_us=T repeat_us=R missing=M": the first pass is
// what a fresh launcher process pays; R is the median of the later passes
// (the same calls with the process's own caches warm). Exit code 1 when a
// file is missing or has another size than the manifest says.
#include "bench/floor_common.h"

#include <algorithm>

static unsigned query_all(const std::vector<std::wstring>& paths, const std::vector<ManifestEntry>& entries) {
    unsigned missing = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW(paths[i].c_str(), GetFileExInfoStandard, &data)) {
            ++missing;
            continue;
        }
        uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        if ((data.dwFileAttributes & 0x410) != 0 || size != entries[i].size) ++missing;
    }
    return missing;
}

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: floor_attrs TARGET_DIR MANIFEST [PASSES]\n");
        return 2;
    }
    const std::vector<ManifestEntry> entries = read_manifest(argv[2]);
    const int passes = argc > 3 ? _wtoi(argv[3]) : 1;
    std::vector<std::wstring> paths;
    for (const ManifestEntry& e : entries) paths.push_back(join_target(argv[1], e.name));

    double t0 = now_us();
    unsigned missing = query_all(paths, entries);
    double first = now_us() - t0;

    std::vector<double> repeats;
    for (int p = 1; p < passes; ++p) {
        t0 = now_us();
        query_all(paths, entries);
        repeats.push_back(now_us() - t0);
    }
    std::sort(repeats.begin(), repeats.end());
    double repeat = repeats.empty() ? 0 : repeats[repeats.size() / 2];
    printf("attrs files=%u first_us=%.1f repeat_us=%.1f missing=%u\n", static_cast<unsigned>(entries.size()),
           first, repeat, missing);
    return missing == 0 ? 0 : 1;
}
