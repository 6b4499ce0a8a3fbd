/*
 * Builds two chained hash indexes over the file table inside one block of caller memory. Each
 * added file is first assigned to a folder, found by the units before its leaf or newly numbered,
 * then linked into that folder's list and into the chain for its folder number and leaf. Look-ups
 * repeat the same leaf hash from a folder number and a listed name. Sizing, starting and adding
 * must agree on the same file limit.
 */
#include "payload/table_folders.h"

static uint16_t unit_at(const uint8_t* name, uint32_t i)
{
    return static_cast<uint16_t>(name[2 * i] | (name[2 * i + 1] << 8));
}

// FNV-1a over UTF-16 units.
constexpr uint32_t HASH_START = 2166136261u;
constexpr uint32_t HASH_PRIME = 16777619u;

static uint32_t hash_unit(uint32_t h, uint32_t unit)
{
    // Low byte first, then high byte, so each unit takes two FNV rounds.
    h = (h ^ (unit & 0xFF)) * HASH_PRIME;
    return (h ^ (unit >> 8)) * HASH_PRIME;
}

static uint32_t folder_hash(const uint8_t* name, uint32_t units)
{
    uint32_t h = HASH_START;
    for (uint32_t i = 0; i < units; ++i) h = hash_unit(h, unit_at(name, i));
    return h;
}

static uint32_t leaf_hash_start(uint32_t folder)
{
    // Seeding with the folder number spreads equal leaf names in different folders over different
    // chains.
    return hash_unit(hash_unit(HASH_START, folder & 0xFFFF), folder >> 16);
}

// Slots: a power of two at least twice the files, so chains stay short.
static uint32_t slot_count_for(uint32_t files)
{
    uint32_t slots = 16;
    while (slots < files && slots < 0x40000000u) slots <<= 1;
    // 100 files stop the loop at 128 and get 256 slots; 16 or fewer get 32.
    return slots << 1;
}

size_t table_folders_bytes(uint32_t files)
{
    const uint64_t slots = slot_count_for(files);
    // Summed in 64 bits so that the comparison with SIZE_MAX sees the true total even where size_t
    // is 32 bits.
    const uint64_t bytes = uint64_t(files) * (sizeof(TableFile) + sizeof(TableFolder)) + 2 * slots * sizeof(uint32_t);
    if (bytes > SIZE_MAX) return 0;
    return static_cast<size_t>(bytes);
}

void start_table_folders(TableFolders* t, void* memory, uint32_t files)
{
    const uint32_t slots = slot_count_for(files);
    uint8_t* at = static_cast<uint8_t*>(memory);
    // The arrays follow one another with the strictest alignment first, so memory aligned for
    // TableFile suits them all.
    t->files = reinterpret_cast<TableFile*>(at);
    at += size_t(files) * sizeof(TableFile);
    t->folders = reinterpret_cast<TableFolder*>(at);
    at += size_t(files) * sizeof(TableFolder);
    t->file_slots = reinterpret_cast<uint32_t*>(at);
    at += size_t(slots) * sizeof(uint32_t);
    t->folder_slots = reinterpret_cast<uint32_t*>(at);
    for (uint32_t i = 0; i < slots; ++i) t->file_slots[i] = t->folder_slots[i] = NO_FILE;
    t->slot_mask = slots - 1;
    t->file_count = 0;
    t->folder_count = 0;
}

static bool same_folder_name(const TableFile* a, const TableFile* b)
{
    // Equal prefix lengths are needed before the units are compared; files without a separator
    // share length 0 and so one folder.
    if (a->leaf_start != b->leaf_start) return false;
    for (uint32_t i = 0; i < a->leaf_start; ++i)
        if (unit_at(a->name, i) != unit_at(b->name, i)) return false;
    return true;
}

// Folders are told apart by the exact units of their path (the separator
// before the leaf included): two spellings of
// one folder ("Lib", "lib") are two groups and so two listings of the same
// folder, which costs a listing and changes no decision.
static uint32_t folder_of(TableFolders* t, uint32_t file)
{
    const TableFile* f = &t->files[file];
    const uint32_t slot = folder_hash(f->name, f->leaf_start) & t->slot_mask;
    for (uint32_t d = t->folder_slots[slot]; d != NO_FILE; d = t->folders[d].next_with_hash)
        if (same_folder_name(&t->files[t->folders[d].first_file], f)) return d;
    const uint32_t d = t->folder_count++;
    // The new folder starts with no last file and a count of 0; add_table_file fills these in for
    // its first file too.
    t->folders[d] = {file, NO_FILE, 0, t->folder_slots[slot]};
    t->folder_slots[slot] = d;
    return d;
}

static uint32_t leaf_hash(const TableFile* f)
{
    uint32_t h = leaf_hash_start(f->folder);
    for (uint32_t i = f->leaf_start; i < f->name_units; ++i) h = hash_unit(h, unit_at(f->name, i));
    return h;
}

void add_table_file(TableFolders* t, const FileEntry* entry)
{
    const uint32_t i = t->file_count++;
    TableFile* f = &t->files[i];
    uint32_t leaf_start = 0;
    // The last backslash wins: "bin\x.dll" gives leaf_start 4, and a name without one keeps 0.
    for (uint32_t u = 0; u < entry->name_units; ++u)
        if (unit_at(entry->name, u) == L'\\') leaf_start = u + 1;
    *f = {entry->name, entry->name_units, leaf_start, entry->checksum, entry->size, 0, NO_FILE, NO_FILE, false};
    // The record must be filled before this call, which reads its name and leaf_start, and the
    // folder must be set before leaf_hash uses it.
    f->folder = folder_of(t, i);

    TableFolder* d = &t->folders[f->folder];
    if (d->last_file != NO_FILE) t->files[d->last_file].next_in_folder = i;
    d->last_file = i;
    ++d->file_count;

    const uint32_t slot = leaf_hash(f) & t->slot_mask;
    // New files go to the head of the chain, so of two identical names find_table_file returns the
    // one added later.
    f->next_with_hash = t->file_slots[slot];
    t->file_slots[slot] = i;
}

uint32_t find_table_file(const TableFolders* t, uint32_t folder, const wchar_t* leaf, size_t units)
{
    uint32_t h = leaf_hash_start(folder);
    for (size_t i = 0; i < units; ++i) h = hash_unit(h, static_cast<uint16_t>(leaf[i]));
    for (uint32_t i = t->file_slots[h & t->slot_mask]; i != NO_FILE; i = t->files[i].next_with_hash) {
        const TableFile* f = &t->files[i];
        // Different names can share a slot, so folder, length and then every unit are compared.
        if (f->folder != folder || f->name_units - f->leaf_start != units) continue;
        size_t u = 0;
        while (u < units && unit_at(f->name, f->leaf_start + uint32_t(u)) == static_cast<uint16_t>(leaf[u])) ++u;
        if (u == units) return i;
    }
    return NO_FILE;
}
