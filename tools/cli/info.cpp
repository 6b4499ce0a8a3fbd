/*
 * Reads a launcher image into one LauncherInfo and prints it as text or JSON. read_launcher does
 * the reading: it checks the file, locates the archive in the image, then fills the record from
 * the configuration block, the resources, the file table and the signature, in that order. The
 * typical cache folder comes last because it is worked out from fields read before. A damaged
 * archive does not stop the report: it is recorded, printed with the rest, and turned into a
 * failing exit code at the end.
 */
#include "tools/cli/info.h"

#include <stdio.h>

#include <utility>

#include "format/config_block.h"
#include "tools/archive/reader.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/json_text.h"
#include "tools/cli/option_table.h"
#include "tools/cli/typical_path.h"
#include "tools/cli/usage.h"
#include "tools/image/launcher_image.h"
#include "tools/image/main_icon.h"
#include "tools/image/resource_tree.h"
#include "tools/image/signature.h"
#include "tools/image/version_strings.h"
#include "tools/support/file_system.h"
#include "tools/support/utf.h"
#include "tools/support/whole_file.h"

namespace {

// Filled by read_launcher and only read by the two printers, so both formats draw on the same
// facts. The defaults stand for whatever the image lacks.
struct LauncherInfo {
    uint64_t file_bytes = 0;
    uint16_t subsystem = 0;
    uint32_t flags = 0;
    std::string cache_spec, company, product, version, file_version, product_version, build;
    std::vector<std::pair<std::string, std::string>> version_block;
    std::string typical_folder;
    size_t files = 0;
    uint64_t unpacked_bytes = 0, archive_bytes = 0;
    std::string archive_problem;      // empty: the table walks whole
    std::vector<unsigned> icon_sizes;   // pixels of each image of the icon group
    SignatureFacts signature;
};

// Takes both separators, so C:\out/app.exe gives app.exe; a path without one is returned whole.
std::string file_name_of(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A text field of the configuration block, up to its terminating zero.
std::string block_text(const uint8_t* block, unsigned offset, unsigned units) {
    std::u16string s;
    // Units are 16-bit little-endian, so unit i lies at offset + 2 * i. A field filled to its last
    // unit has no zero, and the count ends the loop instead.
    for (unsigned i = 0; i < units; i++) {
        char16_t unit = char16_t(read_u16le(block + offset + 2 * i));
        if (unit == 0) break;
        s.push_back(unit);
    }
    return utf8_from_utf16(s);
}

// Reads at fixed offsets without a size check, so block must point at a whole configuration block;
// read_launcher calls this only after locate_image_archive has succeeded.
void read_block(const uint8_t* block, LauncherInfo* info) {
    info->flags = read_u32le(block + CONFIG_OFFSET_FLAGS);
    info->cache_spec = block_text(block, CONFIG_OFFSET_CACHE_SPEC, CONFIG_SPEC_UNITS);
    info->company = block_text(block, CONFIG_OFFSET_COMPANY, CONFIG_TEXT_UNITS);
    info->product = block_text(block, CONFIG_OFFSET_PRODUCT, CONFIG_TEXT_UNITS);
    info->version = block_text(block, CONFIG_OFFSET_VERSION, CONFIG_TEXT_UNITS);
    info->file_version = block_text(block, CONFIG_OFFSET_FILE_VERSION, CONFIG_TEXT_UNITS);
    info->product_version = block_text(block, CONFIG_OFFSET_PRODUCT_VERSION, CONFIG_TEXT_UNITS);
    info->build = block_text(block, CONFIG_OFFSET_BUILD, CONFIG_BUILD_UNITS);
}

// Version strings and icon sizes are both optional: a resource that is missing or cannot be read
// leaves its list empty and is not an error, and reason is dropped.
void read_resources(const std::vector<uint8_t>& image, LauncherInfo* info) {
    ResourceTree tree;
    ResourceData version;
    if (open_resource_tree(image.data(), image.size(), &tree) && first_resource(tree, RT_VERSION, &version)) {
        std::vector<std::pair<std::u16string, std::u16string>> strings;
        version_strings(version.bytes, version.size, &strings);
        for (auto& s : strings) info->version_block.push_back({utf8_from_utf16(s.first), utf8_from_utf16(s.second)});
    }
    std::vector<uint8_t> ico;
    std::string reason;
    if (icon_file_of_image(image.data(), image.size(), &ico, &reason) && !ico.empty())
        for (size_t i = 0; i < read_u16le(&ico[4]); i++) {
            uint8_t width = ico[6 + 16 * i];
            // The width is one byte, so 256 pixels is stored as 0.
            info->icon_sizes.push_back(width ? width : 256);
        }
}

void read_archive(const std::vector<uint8_t>& image, uint64_t offset, uint64_t size, LauncherInfo* info) {
    info->archive_bytes = size;
    ArchiveView view;
    // The framing check fills view, which the walk below depends on; when it fails, files and
    // unpacked_bytes stay 0 and only archive_bytes is known.
    if (!check_archive_framing(image.data() + offset, size, &view)) {
        info->archive_problem = "the header's table or stream size does not fit in its " + std::to_string(size) +
                                " bytes";
        return;
    }
    std::vector<FileEntry> entries;
    // A walk that stops early leaves its reason in archive_problem; the counts below then cover
    // just the entries it delivered.
    walk_file_table(view, &entries, &info->archive_problem);
    info->files = entries.size();
    for (const FileEntry& e : entries) info->unpacked_bytes += e.size;
}

// Everything info shows; false with the line to print and the exit code.
bool read_launcher(const std::string& path, LauncherInfo* info, std::string* error, int* code) {
    FileFacts facts;
    std::string reason;
    std::vector<uint8_t> image;
    *code = EXIT_USAGE;
    // Wrong input, such as a missing file or an image that is no launcher, keeps the EXIT_USAGE
    // set above; failures while reading switch to EXIT_FAILED.
    if (!path_facts(path, &facts, &reason) || facts.kind != FILE_KIND_REGULAR) {
        *error = path + ": launcher file not found";
        return false;
    }
    if (!read_whole_file(path, &image, &reason)) {
        *error = path + ": " + reason;
        *code = EXIT_FAILED;
        return false;
    }
    uint64_t offset = 0, size = 0;
    PeHeaders headers;
    // The || keeps locate_image_archive from running on an image whose headers could not be read.
    if (!read_pe_headers(image.data(), image.size(), &headers) ||
        !locate_image_archive(image, &offset, &size, &reason)) {
        // read_pe_headers gives no reason, so an empty one gets its text here.
        if (reason.empty()) reason = "not a Windows executable image";
        *error = path + ": not a launcher built by orvane-pack: " + reason;
        return false;
    }
    info->file_bytes = image.size();
    info->subsystem = headers.subsystem;
    read_block(image_config_block(image), info);
    read_resources(image, info);
    read_archive(image, offset, size, info);
    if (!read_signature(image.data(), image.size(), &info->signature, &reason)) {
        *error = path + ": " + reason;
        *code = EXIT_FAILED;
        return false;
    }
    // The file name is taken from path, so the values reflect the launcher's present name, not the
    // one it was built under.
    TypicalValues values{info->company, info->product, info->version, info->file_version, info->product_version,
                         file_name_of(path), info->build};
    info->typical_folder = typical_cache_folder(info->cache_spec, values);
    return true;
}

const char* kind_of(uint16_t subsystem) {
    return subsystem == SUBSYSTEM_WINDOWS_CUI ? "console" : subsystem == SUBSYSTEM_WINDOWS_GUI ? "GUI" : "unknown";
}

std::string sizes_text(const std::vector<unsigned>& sizes) {
    std::string text;
    // Sizes 16, 32 and 256 become "16, 32, 256", which print_json can wrap in brackets as a ready
    // array.
    for (unsigned s : sizes) text += (text.empty() ? "" : ", ") + std::to_string(s);
    return text;
}

// Packed over unpacked: 250 bytes for 1000 gives 0.25, shown as 25.0% in text and 0.2500 in JSON.
// An archive with no unpacked bytes gives 0 in place of a division by zero.
double ratio_of(const LauncherInfo& info) {
    return info.unpacked_bytes ? double(info.archive_bytes) / double(info.unpacked_bytes) : 0.0;
}

void print_text(const std::string& path, const LauncherInfo& info) {
    const char* yes_no[] = {"no", "yes"};
    printf("launcher:          %s, %llu bytes\n", path.c_str(), (unsigned long long)info.file_bytes);
    printf("kind:              %s launcher (subsystem %u)\n", kind_of(info.subsystem), info.subsystem);
    printf("company:           %s\n", info.company.c_str());
    printf("product:           %s\n", info.product.c_str());
    printf("version:           %s\n", info.version.c_str());
    printf("file version:      %s\n", info.file_version.c_str());
    printf("product version:   %s\n", info.product_version.c_str());
    printf("version block:\n");
    for (auto& s : info.version_block) printf("  %-17s %s\n", (s.first + ":").c_str(), s.second.c_str());
    printf("cache spec:        %s\n", info.cache_spec.c_str());
    printf("typical folder:    %s\n", info.typical_folder.c_str());
    // The third flag is stored in the negative, so a clear bit prints as yes; the other two print
    // yes for a set bit.
    printf("options:           remove older versions: %s; remove after run: %s; kill with launcher: %s\n",
           yes_no[(info.flags & CONFIG_FLAG_REMOVE_OLDER_VERSIONS) != 0],
           yes_no[(info.flags & CONFIG_FLAG_REMOVE_AFTER_RUN) != 0],
           yes_no[(info.flags & CONFIG_FLAG_NO_KILL_WITH_LAUNCHER) == 0]);
    printf("build:             %s\n", info.build.c_str());
    printf("archive:           %zu files, %llu bytes unpacked, %llu bytes packed (%.1f%%)%s\n", info.files,
           (unsigned long long)info.unpacked_bytes, (unsigned long long)info.archive_bytes, 100.0 * ratio_of(info),
           info.archive_problem.empty() ? "" : (", damaged: " + info.archive_problem).c_str());
    if (info.icon_sizes.empty()) printf("icon:              none\n");
    else printf("icon:              %zu images (%s pixels)\n", info.icon_sizes.size(), sizes_text(info.icon_sizes).c_str());
    if (!info.signature.present) printf("signature:         none\n");
    else
        printf("signature:         a certificate table of %u bytes, signer %s\n", info.signature.bytes,
               info.signature.subject.empty() ? "unknown" : info.signature.subject.c_str());
}

// Nested objects are built first and closed into their parent at the end, because JsonObject only
// appends finished text. Members appear in the order of the add calls.
void print_json(const std::string& path, const LauncherInfo& info) {
    JsonObject o, block, options, archive, icon, signature;
    for (auto& s : info.version_block) block.add_string(s.first.c_str(), s.second);
    options.add_bool("remove_older_versions", (info.flags & CONFIG_FLAG_REMOVE_OLDER_VERSIONS) != 0);
    options.add_bool("remove_after_run", (info.flags & CONFIG_FLAG_REMOVE_AFTER_RUN) != 0);
    options.add_bool("kill_with_launcher", (info.flags & CONFIG_FLAG_NO_KILL_WITH_LAUNCHER) == 0);
    archive.add_number("files", info.files);
    archive.add_number("unpacked_bytes", info.unpacked_bytes);
    archive.add_number("archive_bytes", info.archive_bytes);
    // The ratio goes through add as a bare number, since add_number takes whole numbers only.
    char ratio[32];
    snprintf(ratio, sizeof ratio, "%.4f", ratio_of(info));
    archive.add("ratio", ratio);
    archive.add("problem", info.archive_problem.empty() ? "null" : json_string(info.archive_problem));
    icon.add("sizes", "[" + sizes_text(info.icon_sizes) + "]");
    signature.add_number("bytes", info.signature.bytes);
    signature.add("subject", info.signature.subject.empty() ? "null" : json_string(info.signature.subject));
    o.add_string("file", path);
    o.add_number("file_bytes", info.file_bytes);
    o.add_string("kind", info.subsystem == SUBSYSTEM_WINDOWS_CUI ? "console" : "gui");
    o.add_number("subsystem", info.subsystem);
    o.add_string("company", info.company);
    o.add_string("product", info.product);
    o.add_string("version", info.version);
    o.add_string("file_version", info.file_version);
    o.add_string("product_version", info.product_version);
    o.add("version_block", block.close());
    o.add_string("cache_spec", info.cache_spec);
    o.add_string("typical_cache_folder", info.typical_folder);
    o.add("options", options.close());
    o.add_string("build", info.build);
    o.add("archive", archive.close());
    o.add("icon", info.icon_sizes.empty() ? "null" : icon.close());
    o.add("signature", info.signature.present ? signature.close() : "null");
    printf("%s\n", o.close().c_str());
}

}  // namespace

int run_info_command(const std::vector<std::string>& args) {
    ParsedOptions p;
    if (!read_file_command(args, COMMAND_INFO, "info", &p)) return EXIT_USAGE;
    const std::string& path = p.positional[0];
    std::string error;
    LauncherInfo info;
    int code = EXIT_OK;
    if (!read_launcher(path, &info, &error, &code)) {
        print_error(error);
        return code;
    }
    if (has_option(p, "--json")) print_json(path, info);
    else print_text(path, info);
    // Comes after printing, so a damaged archive still gives its full report while the exit code
    // tells a script that something is wrong.
    if (!info.archive_problem.empty()) {
        print_error(path + ": damaged archive: " + info.archive_problem);
        return EXIT_FAILED;
    }
    return EXIT_OK;
}
