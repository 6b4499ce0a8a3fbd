#include "tools/support/whole_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// Sized from the file's length and read straight into place: an archive of
// many megabytes costs one pass and no regrowth.
bool read_whole_file(const std::string& path, std::vector<uint8_t>* bytes, std::string* reason) {
    bytes->clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *reason = strerror(errno);
        return false;
    }
    // One unit more than the length, so the end shows in the same pass.
    struct stat st;
    bool sized = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    bytes->resize(sized ? (size_t)st.st_size + 1 : 65536);
    size_t have = 0;
    for (;;) {
        if (have == bytes->size()) bytes->resize(2 * have);
        ssize_t n = read(fd, bytes->data() + have, bytes->size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *reason = strerror(errno);
            close(fd);
            bytes->clear();
            return false;
        }
        if (n == 0) break;
        have += (size_t)n;
    }
    close(fd);
    bytes->resize(have);
    return true;
}

bool write_whole_file(const std::string& path, const void* data, size_t size, std::string* error) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        *error = path + ": " + strerror(errno);
        return false;
    }
    bool ok = fwrite(data, 1, size, f) == size;
    ok = fclose(f) == 0 && ok;
    if (!ok) *error = path + ": write failed";
    return ok;
}
