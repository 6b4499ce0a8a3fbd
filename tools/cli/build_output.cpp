/*
 * Rejects an output path that would overwrite or swallow something the run needs. One check covers
 * the place (no existing folder, a writable parent, outside the application folder), the other
 * compares the output with each input. Containment and clashes are decided by file identity,
 * through path_facts and same_file, not by path text, so the answer holds for the disk as it is at
 * the moment of the call.
 */
#include "tools/cli/build_output.h"

#include "tools/support/file_system.h"
#include "tools/support/system.h"

bool lies_inside(const std::string& folder, const std::string& top) {
    FileFacts top_facts, here;
    std::string reason, path = folder;
    if (!path_facts(top, &top_facts, &reason) || !path_facts(path, &here, &reason)) return false;
    // Climbs by appending '..' and comparing identities: for app/bin under app, the first pass
    // compares app/bin, the second app/bin/.., which is app. The bound ends the loop if no root is
    // ever recognised.
    for (int depth = 0; depth < 4096; depth++) {
        if (same_file(here, top_facts)) return true;
        FileFacts parent;
        path += PATH_SEPARATOR;
        path += "..";
        // At the root '..' leads back to the same folder, so parent equals here.
        if (!path_facts(path, &parent, &reason) || same_file(parent, here)) return false;   // the root
        here = parent;
    }
    return false;
}

// The input the existing output is, if any; the packer itself last, since a
// packer inside its own application folder is first of all that folder's.
static bool clashing_input(const FileFacts& out, const std::vector<AppFile>& files,
                           const std::vector<RunInput>& inputs, RunInput* clash) {
    for (const AppFile& f : files)
        if (same_file(out, f.facts)) {
            *clash = {"a file of the application folder", f.disk_path};
            return true;
        }
    std::vector<RunInput> all = inputs;
    all.push_back({"this packer's own program", own_program_path()});
    for (const RunInput& input : all) {
        FileFacts facts;
        std::string reason;
        // An input with no path, or one whose facts cannot be read, is passed over as no clash.
        if (!input.path.empty() && path_facts(input.path, &facts, &reason) && same_file(out, facts)) {
            *clash = input;
            return true;
        }
    }
    return false;
}

bool check_output_place(const std::string& output, const std::string& app_dir, const char* product,
                        std::string* error) {
    FileFacts out;
    std::string reason;
    if (path_facts(output, &out, &reason) && out.kind == FILE_KIND_DIRECTORY) {
        *error = output + ": is a folder; -o names the file to write";
        return false;
    }
    if (!is_writable_directory(folder_of(output))) {
        *error = output + ": the folder for the output does not exist or is not writable";
        return false;
    }
    if (!app_dir.empty() && lies_inside(folder_of(output), app_dir)) {
        *error = output + ": the output lies inside the application folder " + app_dir +
                 " (the next build would pack this " + product + " into itself)";
        return false;
    }
    return true;
}

bool check_output_not_input(const std::string& output, const std::vector<AppFile>& files,
                            const std::vector<RunInput>& inputs, std::string* error) {
    FileFacts out;
    std::string reason;
    RunInput clash;
    // An output that does not exist yet has no facts and so can overwrite nothing.
    if (!path_facts(output, &out, &reason) || !clashing_input(out, files, inputs, &clash)) return true;
    *error = output + ": the output is " + clash.what + " " + clash.path + ", which this run reads";
    return false;
}
