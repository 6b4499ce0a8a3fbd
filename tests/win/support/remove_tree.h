#pragma once

#include <string>

// Removes a folder and everything below it, read-only files included.
void remove_tree(const std::wstring& folder);
