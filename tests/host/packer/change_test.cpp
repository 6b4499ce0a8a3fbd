// Files that change between the folder walk and their reading, and a folder
// whose file table would be over the launcher's limit, staged in-process.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <tuple>

#include "pack_fixture.h"
#include "format/archive.h"
#include "tools/archive/collect.h"
#include "tools/archive/writer.h"
#include "tools/archive/names.h"

namespace {

// The packer's file reader reads through read(); this test program's own
// read() stands in for the C library's, and after the first piece of the
// armed file it rewrites that file in place as a careless writer would:
// the same size, other bytes, and the last-write time put back. Nothing
// waits on a clock but the rewrite itself, which runs once the coarse clock
// that stamps change times has moved past the file's change time, so its
// change time always differs, as it would on any later tick.
static ino_t armed_inode = 0;

static void rewrite_in_place(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_ino != armed_inode) return;
    armed_inode = 0;
    struct timespec now;
    do clock_gettime(CLOCK_REALTIME_COARSE, &now);
    while (now.tv_sec < st.st_ctim.tv_sec || (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec <= st.st_ctim.tv_nsec));
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    int w = open(path, O_WRONLY);
    std::string other((size_t)st.st_size, 'B');
    ASSERT_EQ(pwrite(w, other.data(), other.size(), 0), (ssize_t)other.size());
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(futimens(w, times), 0);
    close(w);
}

}  // namespace

extern "C" ssize_t read(int fd, void* data, size_t size) {
    ssize_t n = syscall(SYS_read, fd, data, size);
    if (armed_inode != 0 && n > 0) rewrite_in_place(fd);
    return n;
}

namespace {

TEST_F(PackTest, FileRewrittenInPlaceWhileReadIsRefused) {
    // Three of the reader's pieces: the first is read before the rewrite,
    // the others after it, which would be a torn file.
    std::string path = app + "/data.bin";
    write_file(path, std::string(3 << 20, 'A'));
    std::vector<AppFile> files;
    std::string error;
    ASSERT_TRUE(collect_app_files(app, u"App.exe", &files, &error)) << error;
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    armed_inode = before.st_ino;
    PackSettings s{3, 2, false};
    EXPECT_FALSE(write_archive(files, out + "/a.bin", s, &error));
    EXPECT_EQ(armed_inode, 0u) << "the file was never read";
    EXPECT_EQ(error, path + ": file changed while it was being packed");
    EXPECT_TRUE(list_dir(out).empty());
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(std::make_tuple(after.st_size, after.st_mtim.tv_sec, after.st_mtim.tv_nsec),
              std::make_tuple(before.st_size, before.st_mtim.tv_sec, before.st_mtim.tv_nsec));
    EXPECT_EQ(read_file(path), std::string(3 << 20, 'B'));
}

TEST_F(PackTest, FileChangedWhilePackingFailsWithoutOutput) {
    struct { const char* what; void (*change)(const std::string& path); } cases[] = {
        {"grown", [](const std::string& p) { write_file(p, "longer content than before"); }},
        {"same size, new time",
         [](const std::string& p) {
             write_file(p, "other12");
             struct timespec t[2] = {{0, UTIME_OMIT}, {12345, 0}};
             utimensat(AT_FDCWD, p.c_str(), t, 0);
         }},
        {"replaced by another file",
         [](const std::string& p) {
             struct stat st;
             stat(p.c_str(), &st);
             write_file(p + ".new", "content");
             struct timespec t[2] = {st.st_atim, st.st_mtim};
             utimensat(AT_FDCWD, (p + ".new").c_str(), t, 0);
             rename((p + ".new").c_str(), p.c_str());
         }},
        {"removed", [](const std::string& p) { unlink(p.c_str()); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = app + "/data.bin";
        write_file(path, "content");
        std::vector<AppFile> files;
        std::string error;
        ASSERT_TRUE(collect_app_files(app, u"App.exe", &files, &error)) << error;
        c.change(path);
        PackSettings s{3, 2, false};
        EXPECT_FALSE(write_archive(files, out + "/a.bin", s, &error));
        if (std::string(c.what) == "removed")
            EXPECT_EQ(error, path + ": cannot read: No such file or directory");
        else
            EXPECT_EQ(error, path + ": file changed while it was being packed");
        EXPECT_TRUE(list_dir(out).empty());
    }
}

// 37,513 names of 3,569 units each need 268,443,028 bytes of table, just
// over the limit; they are made as empty files at the end of a deep path.
TEST_F(PackTest, TableOverTheLimitIsRefused) {
    std::string deep = app;
    std::string rel;
    for (int i = 0; i < 14; i++) {
        std::string d(250, (char)('a' + i));
        deep += "/" + d;
        rel += d + "\\";
        mkdir(deep.c_str(), 0755);
    }
    const size_t prefix_units = rel.size();
    const size_t name_units = NAME_UNITS_LIMIT - prefix_units;
    int dir = open(deep.c_str(), O_DIRECTORY | O_RDONLY);
    ASSERT_GE(dir, 0);
    const uint64_t per_entry = 16 + 2 * (uint64_t)(NAME_UNITS_LIMIT + 1);
    const uint64_t count = ARCHIVE_TABLE_LIMIT / per_entry + 1;
    for (uint64_t i = 0; i < count; i++) {
        char head[32];
        snprintf(head, sizeof head, "%08llu", (unsigned long long)i);
        std::string n = std::string(head) + std::string(name_units - 8, 'f');
        int fd = openat(dir, n.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0) << n.size();
        close(fd);
    }
    close(dir);
    std::vector<AppFile> files;
    std::string error;
    EXPECT_FALSE(collect_app_files(app, u"App.exe", &files, &error));
    uint64_t table = count * per_entry + 16 + 2 * 8;   // App.exe too
    std::string line = app + ": file table of " + std::to_string(table) +
                       " bytes exceeds the limit of 268435456 bytes";
    EXPECT_EQ(error, line);
    PackRun r = run_pack({"archive", "--app-dir", app, "--main", "App.exe", "-o", out + "/a.bin"});
    EXPECT_EQ(r.code, 2);   // what the folder holds, refused before any work
    EXPECT_EQ(r.err, "orvane-pack: " + line + "\n");
    EXPECT_TRUE(list_dir(out).empty());
}

}  // namespace
