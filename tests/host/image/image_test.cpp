// The image writer over a small prebuilt image of one read-only section that
// holds the configuration block: what it completes, what it refuses, and
// the checksum fed in pieces.
#include <gtest/gtest.h>

#include <string.h>

#include "format/config_block.h"
#include "tools/image/image_checksum.h"
#include "tools/image/launcher_image.h"
#include "format/pe_format.h"
#include "small_image.h"

namespace {

// These values fit their fields; a test that needs a refusal lengthens one of them. The three-unit
// build text lets a test look at its last unit and at the zero after it.
LauncherValues some_values() {
    LauncherValues v;
    v.cache_spec = u"{CACHE_DIR}\\{COMPANY}";
    v.company = u"Brindlewick";
    v.product = u"Quillfen";
    v.version = v.file_version = v.product_version = u"0.1.1.0";
    v.build = u"abc";
    v.flags = CONFIG_FLAG_REMOVE_AFTER_RUN | CONFIG_FLAG_NO_KILL_WITH_LAUNCHER;
    return v;
}

// make_launcher_image gives only what goes before and after the archive, so the file is whole only
// once the archive stands between head and tail.
std::vector<uint8_t> joined(const LauncherImage& image, const std::vector<uint8_t>& archive) {
    std::vector<uint8_t> out = image.head;
    out.insert(out.end(), archive.begin(), archive.end());
    out.insert(out.end(), image.tail.begin(), image.tail.end());
    return out;
}

// A plain second calculation of the PE checksum to hold the writer's against. d is a copy, so
// zeroing the four bytes at field leaves the caller's image alone; field + 4 must not exceed its
// size.
uint32_t naive_checksum(std::vector<uint8_t> d, size_t field) {
    memset(&d[field], 0, 4);
    // Taken before the padding byte, because the true file length is what gets added at the end:
    // 70001 bytes are summed as 70002 but add 70001.
    size_t length = d.size();
    if (d.size() % 2) d.push_back(0);
    uint32_t sum = 0;
    for (size_t i = 0; i < d.size(); i += 2) {
        sum += uint32_t(d[i] | d[i + 1] << 8);
        // The carry goes back into the low 16 bits at each step: 0xFFFF + 0x0002 = 0x10001 becomes
        // 0x0002.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return uint32_t(sum + length);
}

// The 5001-byte archive needs two pages, so the headers are at page 0, .rdata at 1, the payload at
// 3 and .rsrc at 5, six pages in all; the addresses expected below follow from this.
TEST(ImageWriter, CompletesThePrebuiltImage) {
    std::vector<uint8_t> pre = prebuilt_image(), archive(5001, 0xA5);
    std::vector<ResourceItem> resources = {{24, 1, 0, {'<', 'x', '/', '>'}}, {16, 1, 0, {1, 2, 3}}};
    LauncherImage image;
    std::string reason;
    ASSERT_TRUE(make_launcher_image(pre, some_values(), archive.data(), archive.size(), resources, &image, &reason))
        << reason;
    std::vector<uint8_t> out = joined(image, archive);
    const uint8_t* opt = &out[PE_AT + 4 + COFF_HEADER_BYTES];
    EXPECT_EQ(read_u16le(&out[PE_AT + 4 + COFF_NUMBER_OF_SECTIONS]), 3u);
    EXPECT_EQ(out.size() % PAGE, 0u);
    // Headers, .rdata (2 pages), the payload (2 pages), .rsrc.
    EXPECT_EQ(read_u32le(opt + OPT_SIZE_OF_IMAGE), 6 * PAGE);
    EXPECT_EQ(read_u32le(opt + OPT_SIZE_OF_INITIALIZED_DATA), 2 * PAGE + 2 * PAGE + PAGE);
    EXPECT_EQ(read_u32le(opt + OPT_DIRECTORIES + 8 * DIRECTORY_RESOURCE), 5 * PAGE);
    // Directory 10 was set in the prebuilt image and has to come through unchanged.
    EXPECT_EQ(read_u32le(opt + OPT_DIRECTORIES + 8 * 10), PAGE + 0x800);
    EXPECT_EQ(read_u32le(opt + OPT_CHECKSUM), naive_checksum(out, PE_AT + 4 + COFF_HEADER_BYTES + OPT_CHECKSUM));

    // BLOCK_AT serves as a file offset because .rdata has the same raw pointer and virtual
    // address, one page.
    const uint8_t* block = &out[BLOCK_AT];
    EXPECT_EQ(read_u64le(block + CONFIG_OFFSET_PAYLOAD_RVA), 3 * PAGE);
    EXPECT_EQ(read_u64le(block + CONFIG_OFFSET_PAYLOAD_SIZE), archive.size());
    EXPECT_EQ(read_u32le(block + CONFIG_OFFSET_FLAGS), 0x6u);   // bits 1 and 2, as the launcher reads them
    EXPECT_EQ(read_u16le(block + CONFIG_OFFSET_COMPANY), u'B');
    // Units are two bytes wide, so + 4 is the third unit of "abc" and + 6 the terminator.
    EXPECT_EQ(read_u16le(block + CONFIG_OFFSET_BUILD + 4), u'c');
    EXPECT_EQ(read_u16le(block + CONFIG_OFFSET_BUILD + 6), 0u);

    uint64_t offset = 0, size = 0;
    ASSERT_TRUE(locate_image_archive(out, &offset, &size, &reason)) << reason;
    EXPECT_EQ(offset, 3 * PAGE);
    EXPECT_EQ(size, archive.size());
    // A signature after the last section changes nothing for the search.
    out.insert(out.end(), 3000, 0x30);
    ASSERT_TRUE(locate_image_archive(out, &offset, &size, &reason)) << reason;
    EXPECT_EQ(offset, 3 * PAGE);

    // A damaged image: the block's address outside every section, or a
    // payload section mapped shorter than the archive.
    std::vector<uint8_t> nowhere = out, short_section = out;
    put_u64le(&nowhere[BLOCK_AT + CONFIG_OFFSET_PAYLOAD_RVA], 0x7FFFFFF0);
    EXPECT_FALSE(locate_image_archive(nowhere, &offset, &size, &reason));
    EXPECT_EQ(reason, "the archive's address lies in no section of this image");
    put_u32le(&short_section[PE_AT + 4 + COFF_HEADER_BYTES + OPTIONAL_BYTES + SECTION_HEADER_BYTES +
                             SECTION_VIRTUAL_SIZE], 10);
    // The address is past the 10 mapped bytes but inside the section's two pages of file data,
    // where 100 + 5001 bytes would fit; the refusal therefore has to come from the virtual size.
    put_u64le(&short_section[BLOCK_AT + CONFIG_OFFSET_PAYLOAD_RVA], 3 * PAGE + 100);
    EXPECT_FALSE(locate_image_archive(short_section, &offset, &size, &reason));
    EXPECT_EQ(reason, "the archive of 5001 bytes runs past the end of its section");
}

TEST(ImageWriter, RefusesWhatItCannotComplete) {
    std::vector<uint8_t> good = prebuilt_image();
    std::vector<uint8_t> twice = good;
    memcpy(&twice[BLOCK_AT + CONFIG_BLOCK_BYTES], CONFIG_MAGIC, CONFIG_MAGIC_BYTES);
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    std::vector<uint8_t> old_layout = good;
    put_u32le(&old_layout[BLOCK_AT + CONFIG_OFFSET_LAYOUT_VERSION], 0);
    std::vector<uint8_t> symbols = good;
    put_u32le(&symbols[PE_AT + 4 + COFF_SYMBOL_TABLE], 0x100);
    LauncherValues long_company = some_values();
    // Filling the whole field leaves no unit for the terminating zero: 256 units against a limit
    // of 255, and likewise 32 against 31 for the build text.
    long_company.company.assign(CONFIG_TEXT_UNITS, u'x');
    LauncherValues long_build = some_values();
    long_build.build.assign(CONFIG_BUILD_UNITS, u'0');
    struct Case {
        const char* label;
        std::vector<uint8_t> image;
        LauncherValues values;
        const char* reason;
    } cases[] = {
        {"not an image", std::vector<uint8_t>(100, 'x'), some_values(), "not a Windows executable image"},
        {"block found twice", twice, some_values(), "configuration block is missing or found more than once"},
        {"block in a writable section", prebuilt_image(SCN_CNT_INITIALIZED_DATA | SCN_MEM_READ | SCN_MEM_WRITE),
         some_values(), "outside a read-only section"},
        {"bytes after the last section", trailing, some_values(), "bytes follow its last section"},
        {"another layout", old_layout, some_values(), "configuration block has layout 0, this packer writes 1"},
        {"symbol table", symbols, some_values(), "symbol table"},
        {"company too long", good, long_company, "the company name of 256 UTF-16 units does not fit the 255"},
        {"build text too long", good, long_build, "the build text of 32 UTF-16 units does not fit the 31"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        uint8_t archive[16] = {};
        LauncherImage image;
        std::string reason;
        EXPECT_FALSE(make_launcher_image(c.image, c.values, archive, sizeof archive, {}, &image, &reason));
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

TEST(ImageChecksum, PiecesOfAnyLengthGiveTheSystemsSum) {
    std::vector<uint8_t> data(70001);
    uint32_t x = 12345;
    for (uint8_t& b : data) b = uint8_t((x = x * 1103515245 + 12345) >> 16);
    memset(&data[0x100], 0, 4);   // the CheckSum field, counted as zero
    uint32_t expected = naive_checksum(data, 0x100);
    // Odd splits such as 1 and 3333 cut a 16-bit word between two feeds, so the odd byte has to be
    // carried over; 0 and 70001 make one of the pieces empty.
    for (size_t split : {size_t(0), size_t(1), size_t(2), size_t(3333), size_t(70000), size_t(70001)}) {
        ImageChecksum c;
        checksum_feed(&c, data.data(), split);
        checksum_feed(&c, data.data() + split, data.size() - split);
        EXPECT_EQ(checksum_result(c), expected) << "split at " << split;
    }
    std::vector<uint8_t> ones(0x20000, 0xFF);   // sums that fold to 0xFFFF
    memset(ones.data(), 0, 4);
    ImageChecksum c;
    checksum_feed(&c, ones.data(), ones.size());
    // Adding 0xFFFF to 0xFFFF gives 0x1FFFE, which folds to 0xFFFF again, so the result is 0xFFFF
    // + 0x20000 = 0x2FFFF. Reducing modulo 0xFFFF would put 0 in place of the folded sum.
    EXPECT_EQ(checksum_result(c), naive_checksum(ones, 0));
}

}  // namespace
