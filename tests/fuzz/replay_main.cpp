// A fuzz target as a plain program: runs the target once over every file of
// the folders (or the files) named on its command line, each input in a heap
// buffer of exactly its size, as libFuzzer hands it over, so that the
// sanitizers catch a read past its end. A target's checks abort on a fault;
// an input that crashed a long fuzzing run, added to the corpus, stays a
// regression test this way.
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static bool read_whole(const std::string& path, std::vector<uint8_t>* bytes)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes->insert(bytes->end(), chunk, chunk + n);
    bool ok = ferror(f) == 0;
    fclose(f);
    return ok;
}

// The files of a folder in name order, so that every run replays the same
// sequence; a path that is no folder stands for itself.
static bool inputs_of(const std::string& path, std::vector<std::string>* inputs)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        inputs->push_back(path);
        return true;
    }
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return false;
    std::vector<std::string> names;
    while (const dirent* e = readdir(dir)) {
        std::string child = path + "/" + e->d_name;
        if (e->d_name[0] != '.' && stat(child.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            names.push_back(child);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    inputs->insert(inputs->end(), names.begin(), names.end());
    return true;
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s CORPUS-FOLDER-OR-FILE...\n", argv[0]);
        return 2;
    }
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        if (!inputs_of(argv[i], &inputs)) {
            fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i]);
            return 1;
        }
    }
    // A replay of nothing would pass without testing anything.
    if (inputs.empty()) {
        fprintf(stderr, "%s: no inputs\n", argv[0]);
        return 1;
    }
    for (const std::string& path : inputs) {
        std::vector<uint8_t> bytes;
        if (!read_whole(path, &bytes)) {
            fprintf(stderr, "%s: cannot read %s\n", argv[0], path.c_str());
            return 1;
        }
        // Its own allocation of exactly the input's size, even when empty.
        uint8_t* copy = static_cast<uint8_t*>(malloc(bytes.size() ? bytes.size() : 1));
        if (!bytes.empty()) memcpy(copy, bytes.data(), bytes.size());
        printf("replay %s (%zu bytes)\n", path.c_str(), bytes.size());
        fflush(stdout);
        LLVMFuzzerTestOneInput(copy, bytes.size());
        free(copy);
    }
    printf("%zu inputs replayed\n", inputs.size());
    return 0;
}
