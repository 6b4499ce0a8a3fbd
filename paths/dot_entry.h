// The "." and ".." entries a folder listing gives before its own.
#pragma once

inline bool is_dot_name(const wchar_t* name)
{
    return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}
