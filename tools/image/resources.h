// What a launcher build's resources are made of: the names and versions of
// the version block and the icon. Strings are UTF-8 here and written as
// UTF-16 resources.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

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
    std::vector<uint8_t> icon;      // the bytes of an .ico; empty: no icon group
    std::string icon_name;          // where the icon came from, for messages
    std::vector<uint8_t> splash;    // the splash bitmap (tools/image/splash.h); empty: none
};
