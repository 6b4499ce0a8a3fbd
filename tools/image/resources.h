// Resources of a launcher build: the icon group from the application's .ico,
// the version block and the application manifest, as a resource script that
// windres compiles. Strings are UTF-8 here and written as UTF-16 resources.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/image/res_icon.h"

struct ResourceInputs {
    std::string company;            // CompanyName
    std::string product;            // ProductName
    std::string description;        // FileDescription
    std::string copyright;          // LegalCopyright
    std::string file_version;       // "a.b.c.d", already validated
    std::string product_version;    // the ProductVersion string: free text
    std::string product_version_fixed;   // "a.b.c.d" for the fixed part, already validated
    std::string original_filename;  // the main executable's name, "X.exe"
    std::string internal_name;      // that name without ".exe"
    std::string icon_path;          // empty: no icon group
};

// Checks that path is an .ico file the launcher can carry (PNG or bitmap
// images); false with a one-line reason that does not repeat the path.
bool validate_icon_file(const std::string& path, std::string* error);

// Reads the icon file and checks it; the reason does not name the file.
bool load_icon(const std::string& path, std::vector<uint8_t>* bytes, std::vector<IconImage>* images,
               std::string* reason);
