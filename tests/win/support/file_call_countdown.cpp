#include "tests/win/support/file_call_countdown.h"

#include "tests/win/support/import_hook.h"
#include "tests/win/support/utf8.h"

#include <windows.h>

#include <string>

namespace {

// Every file and folder function of the kernel that the launcher image
// imports (objdump -p out/lib/orvane/launcher-gui.exe): what it does on
// files and folders, its short-name look-up included. The suite checks the
// image's imports against this list on every run.
enum Function {
    CREATE_FILE,
    READ_FILE,
    WRITE_FILE,
    SET_END_OF_FILE,
    MOVE_FILE,
    DELETE_FILE,
    CREATE_DIRECTORY,
    REMOVE_DIRECTORY,
    SET_FILE_TIME,
    SET_FILE_INFORMATION,
    SET_FILE_ATTRIBUTES,
    GET_FILE_ATTRIBUTES_EX,
    GET_FILE_ATTRIBUTES,
    FIND_FIRST_FILE_EX,
    FIND_FIRST_FILE,
    FIND_NEXT_FILE,
    GET_FINAL_PATH,
    CREATE_FILE_MAPPING,
    MAP_VIEW,
    GET_FILE_SIZE,
    GET_SHORT_PATH,
    FUNCTION_COUNT
};

const char* const NAMES[FUNCTION_COUNT] = {
    "CreateFileW", "ReadFile", "WriteFile", "SetEndOfFile", "MoveFileExW", "DeleteFileW", "CreateDirectoryW",
    "RemoveDirectoryW", "SetFileTime", "SetFileInformationByHandle", "SetFileAttributesW",
    "GetFileAttributesExW", "GetFileAttributesW", "FindFirstFileExW", "FindFirstFileW", "FindNextFileW",
    "GetFinalPathNameByHandleW", "CreateFileMappingW", "MapViewOfFile", "GetFileSizeEx", "GetShortPathNameW",
};

ImportHook* hooks[FUNCTION_COUNT];
unsigned long fail_at;
unsigned long fail_error;
unsigned long calls;
int uncounted;
HANDLE log_file;
// The system's own WriteFile, taken before any stand-in is in place.
decltype(&WriteFile) write_log_bytes;

template <typename F>
F system_function(Function f)
{
    return original_of<F>(*hooks[f]);
}

// The paths that handles were opened with, so that a call on a handle can
// name its file. Handle values are used again once closed: the newest wins.
constexpr unsigned KNOWN_HANDLES = 64;
struct KnownHandle {
    HANDLE handle;
    std::wstring path;
};
KnownHandle known[KNOWN_HANDLES];
unsigned known_next;

void remember(HANDLE handle, const std::wstring& path)
{
    for (KnownHandle& k : known)
        if (k.handle == handle) {
            k.path = path;
            return;
        }
    known[known_next] = {handle, path};
    known_next = (known_next + 1) % KNOWN_HANDLES;
}

const std::wstring* path_of(HANDLE handle)
{
    for (const KnownHandle& k : known)
        if (k.handle == handle) return &k.path;
    return nullptr;
}

std::string path_text(const wchar_t* path)
{
    return path != nullptr ? narrow(path) : "-";
}

std::string handle_text(HANDLE handle)
{
    const std::wstring* path = path_of(handle);
    return path != nullptr ? "[" + narrow(*path) + "]" : "[?]";
}

void log_line(const std::string& line)
{
    DWORD written = 0;
    write_log_bytes(log_file, line.data(), DWORD(line.size()), &written, nullptr);
}

// Counts and logs one call; true when it is the one to fail, with the error
// set as the last error. A call that goes on to the system gets the last
// error it was called with.
bool counted_call_fails(Function f, const std::string& what)
{
    if (uncounted > 0) return false;
    const DWORD kept = GetLastError();
    ++calls;
    log_line(std::to_string(calls) + "\t" + NAMES[f] + "\t" + what + "\n");
    if (calls != fail_at) {
        SetLastError(kept);
        return false;
    }
    log_line("failed\t" + std::to_string(calls) + "\t" + std::to_string(fail_error) + "\n");
    SetLastError(fail_error);
    return true;
}

bool is_standard_handle(HANDLE handle)
{
    return handle == GetStdHandle(STD_OUTPUT_HANDLE) || handle == GetStdHandle(STD_ERROR_HANDLE) ||
           handle == GetStdHandle(STD_INPUT_HANDLE);
}

HANDLE WINAPI counted_create_file(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, HANDLE model)
{
    if (counted_call_fails(CREATE_FILE, path_text(path))) return INVALID_HANDLE_VALUE;
    HANDLE file = system_function<decltype(&CreateFileW)>(CREATE_FILE)(path, access, share, security,
                                                                       disposition, flags, model);
    if (file != INVALID_HANDLE_VALUE && path != nullptr) remember(file, path);
    return file;
}

BOOL WINAPI counted_write_file(HANDLE file, LPCVOID data, DWORD n, LPDWORD written, LPOVERLAPPED overlapped)
{
    if (!is_standard_handle(file) && counted_call_fails(WRITE_FILE, handle_text(file))) {
        if (written != nullptr) *written = 0;
        return FALSE;
    }
    return system_function<decltype(&WriteFile)>(WRITE_FILE)(file, data, n, written, overlapped);
}

BOOL WINAPI counted_read_file(HANDLE file, LPVOID data, DWORD n, LPDWORD read, LPOVERLAPPED overlapped)
{
    if (!is_standard_handle(file) && counted_call_fails(READ_FILE, handle_text(file))) {
        if (read != nullptr) *read = 0;
        return FALSE;
    }
    return system_function<decltype(&ReadFile)>(READ_FILE)(file, data, n, read, overlapped);
}

BOOL WINAPI counted_set_end_of_file(HANDLE file)
{
    if (counted_call_fails(SET_END_OF_FILE, handle_text(file))) return FALSE;
    return system_function<decltype(&SetEndOfFile)>(SET_END_OF_FILE)(file);
}

BOOL WINAPI counted_move_file(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    if (counted_call_fails(MOVE_FILE, path_text(from) + " -> " + path_text(to))) return FALSE;
    return system_function<decltype(&MoveFileExW)>(MOVE_FILE)(from, to, flags);
}

BOOL WINAPI counted_delete_file(LPCWSTR path)
{
    if (counted_call_fails(DELETE_FILE, path_text(path))) return FALSE;
    return system_function<decltype(&DeleteFileW)>(DELETE_FILE)(path);
}

BOOL WINAPI counted_create_directory(LPCWSTR path, LPSECURITY_ATTRIBUTES security)
{
    if (counted_call_fails(CREATE_DIRECTORY, path_text(path))) return FALSE;
    return system_function<decltype(&CreateDirectoryW)>(CREATE_DIRECTORY)(path, security);
}

BOOL WINAPI counted_remove_directory(LPCWSTR path)
{
    if (counted_call_fails(REMOVE_DIRECTORY, path_text(path))) return FALSE;
    return system_function<decltype(&RemoveDirectoryW)>(REMOVE_DIRECTORY)(path);
}

BOOL WINAPI counted_set_file_time(HANDLE file, const FILETIME* created, const FILETIME* accessed,
                                  const FILETIME* written)
{
    if (counted_call_fails(SET_FILE_TIME, handle_text(file))) return FALSE;
    return system_function<decltype(&SetFileTime)>(SET_FILE_TIME)(file, created, accessed, written);
}

BOOL WINAPI counted_set_file_information(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID data, DWORD size)
{
    if (counted_call_fails(SET_FILE_INFORMATION, handle_text(file) + " class " + std::to_string(int(kind))))
        return FALSE;
    return system_function<decltype(&SetFileInformationByHandle)>(SET_FILE_INFORMATION)(file, kind, data, size);
}

BOOL WINAPI counted_set_file_attributes(LPCWSTR path, DWORD attributes)
{
    if (counted_call_fails(SET_FILE_ATTRIBUTES, path_text(path))) return FALSE;
    return system_function<decltype(&SetFileAttributesW)>(SET_FILE_ATTRIBUTES)(path, attributes);
}

BOOL WINAPI counted_get_file_attributes_ex(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID data)
{
    if (counted_call_fails(GET_FILE_ATTRIBUTES_EX, path_text(path))) return FALSE;
    return system_function<decltype(&GetFileAttributesExW)>(GET_FILE_ATTRIBUTES_EX)(path, level, data);
}

DWORD WINAPI counted_get_file_attributes(LPCWSTR path)
{
    if (counted_call_fails(GET_FILE_ATTRIBUTES, path_text(path))) return INVALID_FILE_ATTRIBUTES;
    return system_function<decltype(&GetFileAttributesW)>(GET_FILE_ATTRIBUTES)(path);
}

HANDLE WINAPI counted_find_first_file_ex(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID found,
                                         FINDEX_SEARCH_OPS search, LPVOID filter, DWORD flags)
{
    if (counted_call_fails(FIND_FIRST_FILE_EX, path_text(pattern))) return INVALID_HANDLE_VALUE;
    HANDLE listing = system_function<decltype(&FindFirstFileExW)>(FIND_FIRST_FILE_EX)(pattern, level, found,
                                                                                      search, filter, flags);
    if (listing != INVALID_HANDLE_VALUE && pattern != nullptr) remember(listing, pattern);
    return listing;
}

HANDLE WINAPI counted_find_first_file(LPCWSTR pattern, LPWIN32_FIND_DATAW found)
{
    if (counted_call_fails(FIND_FIRST_FILE, path_text(pattern))) return INVALID_HANDLE_VALUE;
    HANDLE listing = system_function<decltype(&FindFirstFileW)>(FIND_FIRST_FILE)(pattern, found);
    if (listing != INVALID_HANDLE_VALUE && pattern != nullptr) remember(listing, pattern);
    return listing;
}

BOOL WINAPI counted_find_next_file(HANDLE listing, LPWIN32_FIND_DATAW found)
{
    if (counted_call_fails(FIND_NEXT_FILE, handle_text(listing))) return FALSE;
    return system_function<decltype(&FindNextFileW)>(FIND_NEXT_FILE)(listing, found);
}

DWORD WINAPI counted_get_final_path(HANDLE file, LPWSTR path, DWORD units, DWORD flags)
{
    if (counted_call_fails(GET_FINAL_PATH, handle_text(file))) return 0;
    return system_function<decltype(&GetFinalPathNameByHandleW)>(GET_FINAL_PATH)(file, path, units, flags);
}

HANDLE WINAPI counted_create_file_mapping(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protection,
                                          DWORD size_high, DWORD size_low, LPCWSTR name)
{
    if (counted_call_fails(CREATE_FILE_MAPPING, handle_text(file))) return nullptr;
    HANDLE mapping = system_function<decltype(&CreateFileMappingW)>(CREATE_FILE_MAPPING)(
        file, security, protection, size_high, size_low, name);
    const std::wstring* path = path_of(file);
    if (mapping != nullptr && path != nullptr) remember(mapping, *path);
    return mapping;
}

LPVOID WINAPI counted_map_view(HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low, SIZE_T bytes)
{
    if (counted_call_fails(MAP_VIEW, handle_text(mapping))) return nullptr;
    return system_function<decltype(&MapViewOfFile)>(MAP_VIEW)(mapping, access, offset_high, offset_low, bytes);
}

BOOL WINAPI counted_get_file_size(HANDLE file, PLARGE_INTEGER size)
{
    if (counted_call_fails(GET_FILE_SIZE, handle_text(file))) return FALSE;
    return system_function<decltype(&GetFileSizeEx)>(GET_FILE_SIZE)(file, size);
}

DWORD WINAPI counted_get_short_path(LPCWSTR path, LPWSTR out, DWORD units)
{
    if (counted_call_fails(GET_SHORT_PATH, path_text(path))) return 0;
    return system_function<decltype(&GetShortPathNameW)>(GET_SHORT_PATH)(path, out, units);
}

void* const STAND_INS[FUNCTION_COUNT] = {
    reinterpret_cast<void*>(counted_create_file),
    reinterpret_cast<void*>(counted_read_file),
    reinterpret_cast<void*>(counted_write_file),
    reinterpret_cast<void*>(counted_set_end_of_file),
    reinterpret_cast<void*>(counted_move_file),
    reinterpret_cast<void*>(counted_delete_file),
    reinterpret_cast<void*>(counted_create_directory),
    reinterpret_cast<void*>(counted_remove_directory),
    reinterpret_cast<void*>(counted_set_file_time),
    reinterpret_cast<void*>(counted_set_file_information),
    reinterpret_cast<void*>(counted_set_file_attributes),
    reinterpret_cast<void*>(counted_get_file_attributes_ex),
    reinterpret_cast<void*>(counted_get_file_attributes),
    reinterpret_cast<void*>(counted_find_first_file_ex),
    reinterpret_cast<void*>(counted_find_first_file),
    reinterpret_cast<void*>(counted_find_next_file),
    reinterpret_cast<void*>(counted_get_final_path),
    reinterpret_cast<void*>(counted_create_file_mapping),
    reinterpret_cast<void*>(counted_map_view),
    reinterpret_cast<void*>(counted_get_file_size),
    reinterpret_cast<void*>(counted_get_short_path),
};

}  // namespace

void start_file_call_countdown(unsigned long at, unsigned long error, void* log)
{
    fail_at = at;
    fail_error = error;
    log_file = log;
    write_log_bytes = reinterpret_cast<decltype(&WriteFile)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "WriteFile")));
    std::string line = "hooked";
    for (int f = 0; f < FUNCTION_COUNT; ++f) {
        hooks[f] = new ImportHook(NAMES[f], STAND_INS[f]);
        // A function this program does not import has no slot to take.
        if (hooks[f]->count > 0) line += std::string(line == "hooked" ? "\t" : " ") + NAMES[f];
    }
    log_line(line + "\n");
}

void note_file_call_log(const char* text)
{
    log_line("note\t" + std::to_string(calls) + "\t" + text + "\n");
}

void end_file_call_countdown()
{
    log_line("end\t" + std::to_string(calls) + "\n");
}

UncountedFileCalls::UncountedFileCalls()
{
    ++uncounted;
}

UncountedFileCalls::~UncountedFileCalls()
{
    --uncounted;
}
