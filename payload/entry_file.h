// One entry's file: the test whether a file on disk already holds it, and
// the copy of its data from the stream into an open file.
#pragma once

#include "format/archive.h"
#include "payload/stream_reader.h"

// Whether the file at the path already holds the entry's content. A size and
// stamp that show the entry's checksum settle it at once, without opening the
// file (the evidence a warm start accepts); otherwise the content is checked
// and a right file gets a fresh stamp.
bool keep_if_current(const wchar_t* path, const FileEntry* entry);

// Copies the entry's data from the stream to the open file (a HANDLE) and
// checks it against the entry's checksum; fail_unpack_file on a failed write,
// fail_decode when the data is not what the entry says.
void copy_to_file(StreamReader* reader, void* file, const FileEntry* entry);
