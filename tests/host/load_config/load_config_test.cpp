// The step that names a linked image's load configuration in its data
// directories: over a small image of a code and a read-only data section,
// what it finds and what it refuses (leaving the image as it was); as a
// program, what a failure leaves on disk; and the kit's images, which the
// build ran it on.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "format/load_config.h"
#include "format/pe_format.h"
#include "tools/image/image_checksum.h"
#include "tools/load_config/point_load_config.h"

namespace {

// Builds a three-page PE32+ image in memory, plants the launcher's load configuration at chosen
// offsets and calls point_load_config on the bytes. The helpers patch the vector in place at fixed
// offsets, so a refusal case is a fresh small_image() plus its change, compared with a copy taken
// just before the call. Another test runs the step as a separate process and judges it by exit
// status, stderr and the files left, taking the expected bytes from the in-process call. The last
// test reads the kit's images from disk and works out their checksums again with the stored field
// zeroed.
const uint32_t PAGE = 0x1000;
const uint32_t PE_AT = 0x80;
// 0x80 + 4 signature bytes + 20 COFF header bytes = 0x98.
const uint32_t OPTIONAL_AT = PE_AT + PE_SIGNATURE_BYTES + COFF_HEADER_BYTES;
const uint32_t OPTIONAL_BYTES = 240;   // PE32+ with 16 directories
const uint32_t TEXT_AT = PAGE;         // file offset and RVA alike
const uint32_t RDATA_AT = 2 * PAGE;
// The load configuration is directory 10, so its entry lies at 0x98 + 112 + 8 * 10 = 0x158: four
// bytes of RVA, then four of size.
const uint32_t ENTRY_AT = OPTIONAL_AT + OPT_DIRECTORIES + DATA_DIRECTORY_BYTES * DIRECTORY_LOAD_CONFIG;
const uint32_t CHECKSUM_AT = OPTIONAL_AT + OPT_CHECKSUM;

// The section table follows the optional header, at 0x98 + 240 = 0x188; index counts from 0, so
// .rdata's header is index 1. The pointer goes straight into the vector and holds only while b is
// not resized.
uint8_t* section_header(std::vector<uint8_t>& b, int index) {
    return &b[OPTIONAL_AT + OPTIONAL_BYTES + SECTION_HEADER_BYTES * index];
}

// Headers in the first page, then .text (code) and .rdata (read-only data)
// of one page each; no load configuration yet, an empty entry for it.
std::vector<uint8_t> small_image() {
    std::vector<uint8_t> b(3 * PAGE, 0);
    b[0] = 'M';
    b[1] = 'Z';
    put_u32le(&b[DOS_PE_OFFSET_FIELD], PE_AT);
    memcpy(&b[PE_AT], "PE\0\0", 4);
    uint8_t* coff = &b[PE_AT + PE_SIGNATURE_BYTES];
    put_u16le(coff, MACHINE_AMD64);
    put_u16le(coff + COFF_NUMBER_OF_SECTIONS, 2);
    // A reader finds the section table through this size, so it must agree with where
    // section_header() writes.
    put_u16le(coff + COFF_OPTIONAL_HEADER_SIZE, OPTIONAL_BYTES);
    uint8_t* opt = &b[OPTIONAL_AT];
    put_u16le(opt, OPTIONAL_MAGIC_PE32_PLUS);
    put_u32le(opt + OPT_SECTION_ALIGNMENT, PAGE);
    put_u32le(opt + OPT_FILE_ALIGNMENT, PAGE);
    put_u32le(opt + OPT_SIZE_OF_IMAGE, 3 * PAGE);
    put_u32le(opt + OPT_SIZE_OF_HEADERS, PAGE);
    put_u32le(opt + OPT_CHECKSUM, 0x1234);   // stale, as a linker's is once the entry changes
    put_u32le(opt + OPT_NUMBER_OF_DIRECTORIES, 16);
    const char* names[] = {".text", ".rdata"};
    const uint32_t kinds[] = {SCN_MEM_EXECUTE | SCN_MEM_READ, SCN_CNT_INITIALIZED_DATA | SCN_MEM_READ};
    for (int i = 0; i < 2; i++) {
        uint8_t* s = section_header(b, i);
        // The name field is 8 bytes, padded with the zeros already there; no terminator is copied.
        memcpy(s, names[i], strlen(names[i]));
        put_u32le(s + SECTION_VIRTUAL_SIZE, PAGE);
        put_u32le(s + SECTION_VIRTUAL_ADDRESS, (i + 1) * PAGE);
        put_u32le(s + SECTION_RAW_SIZE, PAGE);
        // The raw pointer equals the virtual address, which lets the tests use one number both as
        // an index into the vector and as an RVA.
        put_u32le(s + SECTION_RAW_POINTER, (i + 1) * PAGE);
        put_u32le(s + SECTION_CHARACTERISTICS, kinds[i]);
    }
    return b;
}

// Writes the structure's bytes over what is there and does not grow the vector, so at + 320 must
// stay within the image. memcpy also allows the misaligned offset that one case needs.
void put_load_config(std::vector<uint8_t>& b, uint32_t at) {
    LoadConfigDirectory64 config = launcher_load_config();
    memcpy(&b[at], &config, sizeof config);
}

void put_entry(std::vector<uint8_t>& b, uint32_t rva, uint32_t size) {
    put_u32le(&b[ENTRY_AT], rva);
    put_u32le(&b[ENTRY_AT + 4], size);
}

// Takes the image by value: the checksum is defined with its own field counted as zero, and the
// zeroing must not reach the caller's bytes.
uint32_t checksum_of(std::vector<uint8_t> b) {
    put_u32le(&b[CHECKSUM_AT], 0);
    ImageChecksum sum;
    checksum_feed(&sum, b.data(), b.size());
    return checksum_result(sum);
}

// A file that cannot be opened gives an empty vector, so callers check the size or the content.
std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, closed at the end of the statement, so the bytes are written out
// before a program is started on the file.
void write_file(const std::string& path, const std::vector<uint8_t>& b) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

TEST(PointLoadConfig, NamesTheStructureAndBringsTheChecksumUpToDate) {
    std::vector<uint8_t> image = small_image();
    put_load_config(image, RDATA_AT + 0x48);
    std::vector<uint8_t> before = image;
    uint32_t rva = 0;
    ASSERT_EQ(point_load_config(image.data(), image.size(), &rva), LOAD_CONFIG_POINTED);
    EXPECT_EQ(rva, RDATA_AT + 0x48);
    EXPECT_EQ(read_u32le(&image[ENTRY_AT]), RDATA_AT + 0x48);
    // The literal pins the structure's size, which the refusal cases also count on.
    EXPECT_EQ(read_u32le(&image[ENTRY_AT + 4]), 320u);
    EXPECT_EQ(read_u32le(&image[CHECKSUM_AT]), checksum_of(image));
    // Nothing but the entry and the checksum changed.
    memcpy(&before[ENTRY_AT], &image[ENTRY_AT], DATA_DIRECTORY_BYTES);
    // Copying the two fields that may change into the old image lets one comparison cover the
    // remaining bytes.
    memcpy(&before[CHECKSUM_AT], &image[CHECKSUM_AT], 4);
    EXPECT_EQ(image, before);

    // A second run finds the entry already right, reports that as its own result and writes
    // nothing.
    std::vector<uint8_t> pointed = image;
    EXPECT_EQ(point_load_config(image.data(), image.size(), &rva), LOAD_CONFIG_ALREADY_POINTED);
    EXPECT_EQ(image, pointed);
}

// Each case starts from a fresh image, so no change carries over to the next, and names the exact
// result: a refusal for the wrong reason fails too.
TEST(PointLoadConfig, RefusesAndLeavesTheImageAsItIs) {
    using Change = std::function<void(std::vector<uint8_t>&)>;
    // 0x2048 is a multiple of 8, so alignment refuses nothing here, while AT + 4 = 0x204C is off
    // it.
    const uint32_t AT = RDATA_AT + 0x48;
    struct Case {
        const char* what;
        Change change;
        LoadConfigPointing result;
    } cases[] = {
        {"no load configuration", [](std::vector<uint8_t>&) {}, LOAD_CONFIG_NOT_FOUND},
        {"another program's: one field differs",
         [&](std::vector<uint8_t>& b) {
             put_load_config(b, AT);
             // The case relies on launcher_load_config() giving a nonzero value here; with 0 there
             // the bytes would still match and the structure would be found.
             put_u16le(&b[AT + offsetof(LoadConfigDirectory64, DependentLoadFlags)], 0);
         },
         LOAD_CONFIG_NOT_FOUND},
        {"off the structure's alignment", [&](std::vector<uint8_t>& b) { put_load_config(b, AT + 4); },
         LOAD_CONFIG_NOT_FOUND},
        {"in file bytes past the section's virtual size",
         [&](std::vector<uint8_t>& b) {
             // The section now covers 0x2000 to 0x2100 in memory, while the structure at 0x2200
             // still lies within its 0x1000 raw bytes: present in the file, never mapped.
             put_u32le(section_header(b, 1) + SECTION_VIRTUAL_SIZE, 0x100);
             put_load_config(b, RDATA_AT + 0x200);
         },
         LOAD_CONFIG_NOT_FOUND},
        {"across the end of one section and the start of the next",
         [](std::vector<uint8_t>& b) { put_load_config(b, RDATA_AT - 160); }, LOAD_CONFIG_NOT_FOUND},
        {"twice, once in each section",
         [&](std::vector<uint8_t>& b) {
             put_load_config(b, AT);
             put_load_config(b, TEXT_AT + 0x100);
         },
         LOAD_CONFIG_FOUND_TWICE},
        {"an entry naming another place",
         [&](std::vector<uint8_t>& b) {
             put_load_config(b, AT);
             // The size is right and only the address is 8 bytes off, so an existing entry is not
             // overwritten even when the structure is found.
             put_entry(b, AT + 8, 320);
         },
         LOAD_CONFIG_POINTS_ELSEWHERE},
        {"an entry naming it with another size",
         [&](std::vector<uint8_t>& b) {
             put_load_config(b, AT);
             put_entry(b, AT, 0x70);
         },
         LOAD_CONFIG_POINTS_ELSEWHERE},
        {"no MZ", [](std::vector<uint8_t>& b) { b[0] = 'X'; }, LOAD_CONFIG_NOT_AN_IMAGE},
        {"the PE header past the file's end",
         [](std::vector<uint8_t>& b) { put_u32le(&b[DOS_PE_OFFSET_FIELD], uint32_t(b.size()) - 8); },
         LOAD_CONFIG_NOT_AN_IMAGE},
        {"a 32-bit optional header", [](std::vector<uint8_t>& b) { put_u16le(&b[OPTIONAL_AT], 0x10B); },
         LOAD_CONFIG_NOT_AN_IMAGE},
        {"ten data directories, none for the load configuration",
         [](std::vector<uint8_t>& b) { put_u32le(&b[OPTIONAL_AT + OPT_NUMBER_OF_DIRECTORIES], 10); },
         LOAD_CONFIG_NOT_AN_IMAGE},
        {"a section's bytes past the file's end",
         [&](std::vector<uint8_t>& b) {
             put_load_config(b, AT);
             // Both sizes grow, so whichever is used the section runs from 0x2000 to 0x4000 in a
             // file of 0x3000 bytes.
             put_u32le(section_header(b, 1) + SECTION_RAW_SIZE, 2 * PAGE);
             put_u32le(section_header(b, 1) + SECTION_VIRTUAL_SIZE, 2 * PAGE);
         },
         LOAD_CONFIG_NOT_AN_IMAGE},
        {"a section table past the file's end",
         [](std::vector<uint8_t>& b) { put_u16le(&b[PE_AT + PE_SIGNATURE_BYTES + COFF_NUMBER_OF_SECTIONS], 400); },
         LOAD_CONFIG_NOT_AN_IMAGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> image = small_image();
        c.change(image);
        std::vector<uint8_t> before = image;
        uint32_t rva = 0;
        EXPECT_EQ(point_load_config(image.data(), image.size(), &rva), c.result);
        EXPECT_EQ(image, before);
        EXPECT_STRNE(load_config_pointing_reason(c.result), "");
    }
    // Shorter than the DOS header's PE offset field.
    std::vector<uint8_t> stub = {'M', 'Z', 0, 0};
    uint32_t rva = 0;
    EXPECT_EQ(point_load_config(stub.data(), stub.size(), &rva), LOAD_CONFIG_NOT_AN_IMAGE);
}

// The build runs the step on each image it links: a success leaves the image
// pointed, a failure says why in one line and leaves no image (and no
// temporary file) that the next build could take for a finished one.
TEST(PointLoadConfig, TheProgramPointsTheImageOrRemovesIt) {
    const std::string dir = ORVANE_SCRATCH;
    // Starts from an empty folder, so a file left by an earlier run cannot decide the checks
    // below.
    ASSERT_EQ(system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);
    const std::string image_path = dir + "/image.exe", said = dir + "/said";
    auto run = [&]() {
        int status = system(("'" ORVANE_POINT_LOAD_CONFIG "' '" + image_path + "' 2>'" + said + "'").c_str());
        // A program ended by a signal gives -1, which matches neither expected exit code.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };

    std::vector<uint8_t> image = small_image();
    put_load_config(image, RDATA_AT + 0x48);
    write_file(image_path, image);
    EXPECT_EQ(run(), 0);
    uint32_t rva = 0;
    // Points the test's own copy only after the unpointed bytes were written and the program ran;
    // the copy is then what the file must equal.
    ASSERT_EQ(point_load_config(image.data(), image.size(), &rva), LOAD_CONFIG_POINTED);
    EXPECT_EQ(file_bytes(image_path), image);
    EXPECT_EQ(file_bytes(said).size(), 0u);

    // Puts an image without the structure in place of the pointed one; the shell's redirection
    // likewise empties said, so only this run's message is read.
    write_file(image_path, small_image());
    EXPECT_EQ(run(), 1);
    std::vector<uint8_t> line = file_bytes(said);
    EXPECT_EQ(std::string(line.begin(), line.end()),
              "point_load_config: " + image_path + ": " + load_config_pointing_reason(LOAD_CONFIG_NOT_FOUND) + "\n");
    EXPECT_NE(access(image_path.c_str(), F_OK), 0) << "the unpointed image was left";
    EXPECT_NE(access((image_path + ".pointing").c_str(), F_OK), 0);
}

// Both prebuilt images of the kit name their load configuration, found once
// by its bytes, with a checksum that counts the entry.
TEST(KitImages, NameTheirLoadConfigurationWithAnUpToDateChecksum) {
    for (const char* name : {"launcher-gui.exe", "launcher-console.exe"}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> image = file_bytes(std::string(ORVANE_KIT_DIR) + "/" + name);
        // Stops here if the file is missing or too short to hold the PE offset at 0x3C to 0x3F,
        // which is read below.
        ASSERT_GT(image.size(), 0x40u) << "the kit is built by the Windows tree";
        std::vector<uint8_t> kit = image;
        uint32_t rva = 0;
        EXPECT_EQ(point_load_config(image.data(), image.size(), &rva), LOAD_CONFIG_ALREADY_POINTED);
        EXPECT_EQ(image, kit);
        uint32_t pe = read_u32le(&image[DOS_PE_OFFSET_FIELD]);
        uint32_t checksum_at = pe + PE_SIGNATURE_BYTES + COFF_HEADER_BYTES + OPT_CHECKSUM;
        // Read before the field is zeroed: the sum has to be taken with zero there.
        uint32_t stored = read_u32le(&image[checksum_at]);
        put_u32le(&image[checksum_at], 0);
        ImageChecksum sum;
        checksum_feed(&sum, image.data(), image.size());
        EXPECT_EQ(stored, checksum_result(sum));
    }
}

}  // namespace
