// point_load_config IMAGE: the build's step after a launcher image's link.
// A failure removes the image, so that no image without its load
// configuration is taken for a finished one; the link runs again next time.
#include <stdio.h>
#include <string.h>

#include <vector>

#include "tools/cli/exit_codes.h"
#include "tools/load_config/point_load_config.h"

namespace {

bool read_whole(const char* path, std::vector<uint8_t>* bytes) {
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes->insert(bytes->end(), chunk, chunk + n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// Beside the image first, then over it in one rename.
bool replace_whole(const char* path, const std::vector<uint8_t>& bytes) {
    std::vector<char> temporary(path, path + strlen(path));
    const char SUFFIX[] = ".pointing";
    temporary.insert(temporary.end(), SUFFIX, SUFFIX + sizeof SUFFIX);
    FILE* f = fopen(temporary.data(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = fclose(f) == 0 && ok;
    if (ok && rename(temporary.data(), path) == 0) return true;
    remove(temporary.data());
    return false;
}

int fail(const char* path, const char* reason) {
    fprintf(stderr, "point_load_config: %s: %s\n", path, reason);
    remove(path);
    return EXIT_FAILED;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: point_load_config IMAGE\n");
        return EXIT_USAGE;
    }
    const char* path = argv[1];
    std::vector<uint8_t> image;
    if (!read_whole(path, &image)) return fail(path, "cannot be read");
    uint32_t rva = 0;
    LoadConfigPointing result = point_load_config(image.data(), image.size(), &rva);
    if (result == LOAD_CONFIG_ALREADY_POINTED) return EXIT_OK;
    if (result != LOAD_CONFIG_POINTED) return fail(path, load_config_pointing_reason(result));
    if (!replace_whole(path, image)) return fail(path, "cannot be written");
    return EXIT_OK;
}
