#include "tools/support/whole_file.h"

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
