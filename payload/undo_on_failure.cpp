#include "payload/undo_on_failure.h"

#include <windows.h>

#include "paths/remove_tree.h"
#include "report/fail.h"

static const wchar_t* staging_folder;
static void* open_file;
static const wchar_t* temporary_file;

// The failure floor learns of the undoing once there is something to undo.
static void register_undo()
{
    set_failure_undo(undo_on_failure);
}

void undo_on_failure_remove_folder(const wchar_t* folder)
{
    register_undo();
    staging_folder = folder;
}

void undo_on_failure_forget_folder()
{
    staging_folder = nullptr;
}

void undo_on_failure_close_file(void* file, const wchar_t* path)
{
    register_undo();
    open_file = file;
    temporary_file = path;
}

void undo_on_failure_forget_file()
{
    open_file = nullptr;
    temporary_file = nullptr;
}

void undo_on_failure()
{
    void* const file = open_file;
    const wchar_t* const temporary = temporary_file;
    const wchar_t* const folder = staging_folder;
    undo_on_failure_forget_file();
    undo_on_failure_forget_folder();
    // Windows removes no file that is still open without delete sharing, nor
    // a folder that still holds one.
    if (file != nullptr) CloseHandle(file);
    if (temporary != nullptr) DeleteFileW(temporary);
    if (folder != nullptr) remove_tree(folder, REMOVE_WHAT_CAN_GO);
}
