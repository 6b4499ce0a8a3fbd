// The resource object of one launcher build: data files for each resource,
// a resource script naming them as raw resources of numeric type (so windres
// copies them unchanged), and windres compiling that script to COFF.
#include "tools/image/resources.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <vector>

#include "tools/image/res_icon.h"
#include "tools/image/res_manifest.h"
#include "tools/image/res_version.h"
#include "tools/support/process.h"
#include "tools/support/whole_file.h"

namespace {

const int RT_ICON = 3;
const int RT_GROUP_ICON = 14;
const int RT_VERSION = 16;
const int RT_MANIFEST = 24;

const char SCRIPT_NAME[] = "resources.rc";
const char OBJECT_NAME[] = "resources.o";
const char WINDRES_LOG_NAME[] = "windres.log";

// Reads the icon file and checks it; the reason does not name the file.
bool load_icon(const std::string& path, std::vector<uint8_t>* bytes,
               std::vector<IconImage>* images, std::string* reason) {
    return read_whole_file(path, bytes, reason) && parse_icon_bytes(*bytes, images, reason);
}

void add_line(std::string* script, int id, int type, const std::string& file) {
    *script += std::to_string(id) + " " + std::to_string(type) + " \"" + file + "\"\n";
}

// Runs windres in work_dir so that the script names its files without a
// directory; its messages go to a log whose first line becomes the reason.
bool run_windres(const std::string& windres, const std::string& work_dir, std::string* error) {
    std::vector<std::string> argv = {windres, "-J", "rc", "-O", "coff", "-i", SCRIPT_NAME, "-o", OBJECT_NAME};
    std::string failure;
    if (run_program(argv, work_dir, WINDRES_LOG_NAME, &failure)) return true;
    std::vector<uint8_t> log;
    std::string ignored, first_line;
    if (read_whole_file(work_dir + "/" + WINDRES_LOG_NAME, &log, &ignored)) {
        for (uint8_t c : log) {
            if (c == '\n') break;
            first_line += char(c);
        }
    }
    *error = first_line.empty() ? failure : windres + " failed: " + first_line;
    return false;
}

}  // namespace

bool validate_icon_file(const std::string& path, std::string* error) {
    std::vector<uint8_t> bytes;
    std::vector<IconImage> images;
    return load_icon(path, &bytes, &images, error);
}

bool build_resource_object(const ResourceInputs& in, const std::string& work_dir,
                           const std::string& windres, std::string* object_path,
                           std::string* error) {
    object_path->clear();
    if (mkdir(work_dir.c_str(), 0755) != 0 && errno != EEXIST) {
        *error = work_dir + ": " + strerror(errno);
        return false;
    }
    std::string dir = work_dir + "/";
    std::string script = "LANGUAGE 0, 0\n";

    if (!in.icon_path.empty()) {
        std::vector<uint8_t> bytes;
        std::vector<IconImage> images;
        std::string reason;
        if (!load_icon(in.icon_path, &bytes, &images, &reason)) {
            *error = in.icon_path + ": " + reason;
            return false;
        }
        for (size_t i = 0; i < images.size(); i++) {
            std::string name = "icon_" + std::to_string(i + 1) + ".bin";
            if (!write_whole_file(dir + name, bytes.data() + images[i].offset, images[i].size, error))
                return false;
            add_line(&script, int(i + 1), RT_ICON, name);
        }
        std::vector<uint8_t> group = make_icon_group(images);
        if (!write_whole_file(dir + "icon_group.bin", group.data(), group.size(), error)) return false;
        add_line(&script, 1, RT_GROUP_ICON, "icon_group.bin");
    }

    std::vector<uint8_t> version;
    if (!build_version_block(in, &version, error)) return false;
    if (!write_whole_file(dir + "version.bin", version.data(), version.size(), error)) return false;
    add_line(&script, 1, RT_VERSION, "version.bin");

    if (!write_whole_file(dir + "manifest.xml", APPLICATION_MANIFEST, APPLICATION_MANIFEST_BYTES, error))
        return false;
    add_line(&script, 1, RT_MANIFEST, "manifest.xml");

    if (!write_whole_file(dir + SCRIPT_NAME, script.data(), script.size(), error)) return false;
    if (!run_windres(windres, work_dir, error)) return false;
    *object_path = dir + OBJECT_NAME;
    return true;
}
