#include "tools/cli/usage.h"

// No default: a variable added to the launcher's table without a meaning
// here is a compile-time warning (an error where warnings are).
const char* template_variable_meaning(TemplateVariable v) {
    switch (v) {
    case VAR_UNKNOWN: return "";
    case VAR_TEMP: return "the temporary folder (GetTempPath), without its trailing backslash";
    case VAR_PROGRAM: return "the launcher's full path";
    case VAR_PROGRAM_BASE: return "the launcher's full path without .exe";
    case VAR_PROGRAM_DIR: return "the launcher's folder";
    case VAR_PID: return "the launcher's process id";
    case VAR_HOME: return "the user's profile folder";
    case VAR_CACHE_DIR: return "the user's local application-data folder, %LOCALAPPDATA%";
    case VAR_COMPANY: return "--company as Windows makes it a folder name (trailing dots and blanks dropped)";
    case VAR_PRODUCT: return "--product as Windows makes it a folder name";
    case VAR_VERSION: return "--version as four numbers (4.0.2.0)";
    case VAR_FILE_VERSION: return "--file-version as four numbers";
    case VAR_PRODUCT_VERSION: return "--product-version as given, as Windows makes it a folder name";
    case VAR_BUILD:
        return "12 characters (a-z, 2-7) of a digest of the archive the launcher carries, fixed when packing: "
               "any change of a file's content or name gives another";
    case VAR_RANDOM: return "11 random characters of A-Z a-z 0-9 - _, new for each run";
    case VAR_TIME_US: return "the start time's microsecond within its second (6 digits)";
    case VAR_TIME: return "the start time in 100-ns units since 1601";
    }
    return "";
}
