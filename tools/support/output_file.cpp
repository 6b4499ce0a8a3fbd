#include "tools/support/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

// One output at a time per process; the signal handler removes it.
static char pending_temp[4096];

static void remove_pending_and_exit(int sig) {
    if (pending_temp[0]) unlink(pending_temp);
    signal(sig, SIG_DFL);
    raise(sig);
}

static void set_pending(const std::string& path) {
    snprintf(pending_temp, sizeof pending_temp, "%s", path.c_str());
    static bool installed = false;
    if (!installed) {
        installed = true;
        signal(SIGINT, remove_pending_and_exit);
        signal(SIGTERM, remove_pending_and_exit);
        signal(SIGHUP, remove_pending_and_exit);
    }
}

std::string temp_path_for(const std::string& path) {
    return path + ".tmp" + std::to_string((long)getpid());
}

bool open_output_file(const std::string& path, OutputFile* out, std::string* error) {
    out->final_path = path;
    out->temp_path = temp_path_for(path);
    set_pending(out->temp_path);
    out->fd = open(out->temp_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out->fd < 0) {
        *error = path + ": cannot create: " + strerror(errno);
        pending_temp[0] = 0;
        return false;
    }
    return true;
}

void reserve_output_file(const std::string& path, OutputFile* out) {
    out->final_path = path;
    out->temp_path = temp_path_for(path);
    out->fd = -1;
    set_pending(out->temp_path);
}

bool write_all(int fd, const void* data, size_t size, std::string* error) {
    const char* p = (const char*)data;
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = std::string("write failed: ") + (n < 0 ? strerror(errno) : "no progress");
            return false;
        }
        p += n;
        size -= (size_t)n;
    }
    return true;
}

bool write_all_at(int fd, const void* data, size_t size, long long offset, std::string* error) {
    const char* p = (const char*)data;
    while (size > 0) {
        ssize_t n = pwrite(fd, p, size, (off_t)offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = std::string("write failed: ") + (n < 0 ? strerror(errno) : "no progress");
            return false;
        }
        p += n;
        size -= (size_t)n;
        offset += n;
    }
    return true;
}

bool commit_output_file(OutputFile* out, std::string* error) {
    if (out->fd >= 0) {
        int fd = out->fd;
        out->fd = -1;
        if (close(fd) != 0) {
            *error = out->temp_path + ": " + strerror(errno);
            discard_output_file(out);
            return false;
        }
    }
    if (rename(out->temp_path.c_str(), out->final_path.c_str()) != 0) {
        *error = out->final_path + ": cannot move into place: " + strerror(errno);
        discard_output_file(out);
        return false;
    }
    pending_temp[0] = 0;
    return true;
}

void discard_output_file(OutputFile* out) {
    if (out->fd >= 0) close(out->fd);
    out->fd = -1;
    unlink(out->temp_path.c_str());
    pending_temp[0] = 0;
}
