#include "payload/image_range.h"

#include <windows.h>

// The headers are the mapped image's own, which the loader has checked, so
// they are read in place; only the block's two values are untrusted.
bool range_lies_in_one_section(const uint8_t* image, uint64_t rva, uint64_t size)
{
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
    const uint64_t image_size = nt->OptionalHeader.SizeOfImage;
    if (rva > image_size || size > image_size - rva) return false;
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        const uint64_t start = section->VirtualAddress;
        const uint64_t length = section->Misc.VirtualSize;
        if (rva >= start && rva - start <= length && size <= length - (rva - start)) return true;
    }
    return false;
}
