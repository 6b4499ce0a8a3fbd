#include "tools/support/output_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "tools/support/wide_windows.h"

// One output at a time per process. The file is open with delete sharing,
// so on Ctrl+C or a closed console the handler can mark it for deletion and
// the system removes it when the process ends and its handle closes.
static wchar_t pending_temp[32768];

static BOOL WINAPI remove_pending(DWORD) {
    if (pending_temp[0]) DeleteFileW(pending_temp);
    return FALSE;
}

static void set_pending(const std::string& path) {
    std::wstring w = wide_path(path);
    size_t n = w.size() < 32767 ? w.size() : 32767;
    w.copy(pending_temp, n);
    pending_temp[n] = 0;
    static bool installed = false;
    if (!installed) {
        installed = true;
        SetConsoleCtrlHandler(remove_pending, TRUE);
    }
}

std::string temp_path_for(const std::string& path) {
    return path + ".tmp" + std::to_string((unsigned long)GetCurrentProcessId());
}

bool open_output_file(const std::string& path, OutputFile* out, std::string* error) {
    out->final_path = path;
    out->temp_path = temp_path_for(path);
    set_pending(out->temp_path);
    HANDLE h = CreateFileW(wide_path(out->temp_path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    out->fd = h == INVALID_HANDLE_VALUE ? -1 : _open_osfhandle((intptr_t)h, _O_BINARY);
    if (out->fd < 0) {
        *error = path + ": cannot create: " + system_error_text(GetLastError());
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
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

// At offset, or at the current position when offset is negative.
static bool write_handle(int fd, const void* data, size_t size, long long offset, std::string* error) {
    HANDLE h = (HANDLE)_get_osfhandle(fd);
    const char* p = (const char*)data;
    while (size > 0) {
        DWORD piece = size > 0x40000000 ? 0x40000000 : (DWORD)size;
        DWORD n = 0;
        OVERLAPPED at = {};
        if (offset >= 0) {
            at.Offset = (DWORD)offset;
            at.OffsetHigh = (DWORD)((unsigned long long)offset >> 32);
        }
        if (!WriteFile(h, p, piece, &n, offset >= 0 ? &at : nullptr) || n == 0) {
            *error = "write failed: " + (n == 0 && GetLastError() == 0 ? std::string("no progress")
                                                                      : system_error_text(GetLastError()));
            return false;
        }
        p += n;
        size -= n;
        if (offset >= 0) offset += n;
    }
    return true;
}

bool write_all(int fd, const void* data, size_t size, std::string* error) {
    return write_handle(fd, data, size, -1, error);
}

bool write_all_at(int fd, const void* data, size_t size, long long offset, std::string* error) {
    return write_handle(fd, data, size, offset, error);
}

bool commit_output_file(OutputFile* out, std::string* error) {
    if (out->fd >= 0) {
        int fd = out->fd;
        out->fd = -1;
        if (_close(fd) != 0) {
            *error = out->temp_path + ": cannot close";
            discard_output_file(out);
            return false;
        }
    }
    if (!MoveFileExW(wide_path(out->temp_path).c_str(), wide_path(out->final_path).c_str(),
                     MOVEFILE_REPLACE_EXISTING)) {
        *error = out->final_path + ": cannot move into place: " + system_error_text(GetLastError());
        discard_output_file(out);
        return false;
    }
    pending_temp[0] = 0;
    return true;
}

void discard_output_file(OutputFile* out) {
    if (out->fd >= 0) _close(out->fd);
    out->fd = -1;
    DeleteFileW(wide_path(out->temp_path).c_str());
    pending_temp[0] = 0;
}
