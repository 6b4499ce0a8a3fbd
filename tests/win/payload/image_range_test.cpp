// Where a changed configuration block may say the archive lies: only a range
// inside one section of the mapped image passes.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "payload/image_range.h"

namespace {

struct SectionSpan {
    uint32_t address;
    uint32_t size;
};

// Headers of an image of SizeOfImage 0x6000 with the sections given.
std::vector<uint8_t> headers_with(const std::vector<SectionSpan>& sections) {
    std::vector<uint8_t> image(0x1000);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(image.data());
    dos->e_magic = IMAGE_DOS_SIGNATURE;
    dos->e_lfanew = 0x80;
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(image.data() + 0x80);
    nt->Signature = IMAGE_NT_SIGNATURE;
    nt->FileHeader.NumberOfSections = static_cast<WORD>(sections.size());
    nt->FileHeader.SizeOfOptionalHeader = sizeof(IMAGE_OPTIONAL_HEADER);
    nt->OptionalHeader.SizeOfImage = 0x6000;
    IMAGE_SECTION_HEADER* header = IMAGE_FIRST_SECTION(nt);
    for (const SectionSpan& s : sections) {
        header->VirtualAddress = s.address;
        header->Misc.VirtualSize = s.size;
        ++header;
    }
    return image;
}

TEST(ImageRange, OnlyARangeInsideOneSectionPasses) {
    // Two sections side by side, a gap, the archive's section, and one
    // whose size runs past SizeOfImage.
    const std::vector<uint8_t> image =
        headers_with({{0x1000, 0x1000}, {0x2000, 0x800}, {0x3000, 0x1234}, {0x5000, 0x2000}});
    const uint64_t TOP = ~uint64_t(0);
    const struct {
        const char* what;
        uint64_t rva;
        uint64_t size;
        bool inside;
    } CASES[] = {
        {"the archive's whole section", 0x3000, 0x1234, true},
        {"the end of a section", 0x4000, 0x234, true},
        {"nothing at a section's end", 0x4234, 0, true},
        {"a section's start", 0x1000, 16, true},
        {"one byte past a section's end", 0x3000, 0x1235, false},
        {"from one section into the next", 0x1F00, 0x200, false},
        {"in the gap after a section", 0x2900, 16, false},
        {"in the headers", 0, 16, false},
        {"RVA 0 and nothing", 0, 0, false},
        {"inside a section, past SizeOfImage", 0x5F00, 0x200, false},
        {"at SizeOfImage", 0x6000, 16, false},
        {"above 2^32", uint64_t(1) << 32 | 0x3000, 16, false},
        {"a size that wraps around", 0x3000, TOP - 0x2FFF, false},
        {"an RVA that wraps around", TOP - 15, 32, false},
        {"both at their largest", TOP, TOP, false},
    };
    for (const auto& c : CASES) EXPECT_EQ(range_lies_in_one_section(image.data(), c.rva, c.size), c.inside) << c.what;
}

// The test program's own mapped image, as the launcher reads its own.
TEST(ImageRange, TheSectionsOfTheLoadedImage) {
    const auto* base = reinterpret_cast<const uint8_t*>(GetModuleHandleW(nullptr));
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    ASSERT_GT(nt->FileHeader.NumberOfSections, 0);
    EXPECT_TRUE(range_lies_in_one_section(base, section->VirtualAddress, section->Misc.VirtualSize));
    EXPECT_FALSE(range_lies_in_one_section(base, section->VirtualAddress, uint64_t(section->Misc.VirtualSize) + 0x100000000));
    EXPECT_FALSE(range_lies_in_one_section(base, nt->OptionalHeader.SizeOfImage, 1));
}

}  // namespace
