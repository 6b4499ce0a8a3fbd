#include "tools/support/whole_file.h"

#include <errno.h>
#include <string.h>

#include "tools/support/file_system.h"

// Sized from the file's length and read straight into place: an archive of
// many megabytes costs one pass and no regrowth. One byte more than the
// length, so the end shows in the same pass.
bool read_whole_file(const std::string& path, std::vector<uint8_t>* bytes, std::string* reason) {
    bytes->clear();
    InputFile f;
    if (!open_input_file(path, true, &f, reason)) return false;
    FileFacts facts;
    bool sized = input_file_facts(&f, &facts) && facts.kind == FILE_KIND_REGULAR;
    bytes->resize(sized ? (size_t)facts.size + 1 : 65536);
    size_t have = 0;
    for (;;) {
        if (have == bytes->size()) bytes->resize(2 * have);
        size_t n = 0;
        if (!read_input_file(&f, bytes->data() + have, bytes->size() - have, &n, reason)) {
            close_input_file(&f);
            bytes->clear();
            return false;
        }
        if (n == 0) break;
        have += n;
    }
    close_input_file(&f);
    bytes->resize(have);
    return true;
}

bool write_whole_file(const std::string& path, const void* data, size_t size, std::string* error) {
    FILE* f = open_file_stream(path, "wb");
    if (!f) {
        *error = path + ": " + strerror(errno);
        return false;
    }
    bool ok = fwrite(data, 1, size, f) == size;
    ok = fclose(f) == 0 && ok;
    if (!ok) *error = path + ": write failed";
    return ok;
}
