#include "placed_archive.h"

#include <algorithm>

void place_archive(const Bytes& archive, PlacedArchive* placed) {
    // One byte in front makes every field odd-aligned; the allocation ends
    // where the archive ends, so ASan sees any read past it.
    placed->storage.reset(new uint8_t[archive.size() + 1]);
    std::copy(archive.begin(), archive.end(), placed->storage.get() + 1);
    placed->data = placed->storage.get() + 1;
    placed->size = archive.size();
}

// Out-of-bounds reads are what these tests are after; leak checking needs
// ptrace, which some CI containers refuse.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
