/*
 * Runs the packer as a child process and gives each test its own directory tree to run it on.
 * SetUp builds the tree with the same file helpers the tests use, and TearDown deletes it whatever
 * the test left in it. The child's two output streams go to temporary files, which are read back
 * once it has ended. The helpers for reading and listing report no errors: what cannot be opened
 * comes back empty.
 */
#include "pack_fixture.h"

#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>

extern char** environ;

PackRun run_pack(const std::vector<std::string>& args) {
    char out_name[] = "/tmp/orvane-pack-out-XXXXXX";
    char err_name[] = "/tmp/orvane-pack-err-XXXXXX";
    // With files instead of pipes the parent can simply wait: a child that prints a lot never
    // blocks on a full pipe.
    int out_fd = mkstemp(out_name), err_fd = mkstemp(err_name);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    posix_spawn_file_actions_adddup2(&fa, err_fd, 2);
    std::vector<char*> argv;
    std::string pack = ORVANE_PACK_PATH;
    argv.push_back(&pack[0]);
    // argv needs writable strings, and its pointers refer into this copy, which must stay
    // unchanged until the spawn.
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid;
    PackRun r{-1, "", ""};
    if (posix_spawn(&pid, pack.c_str(), &fa, nullptr, argv.data(), environ) == 0) {
        int status;
        waitpid(pid, &status, 0);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    close(out_fd);
    close(err_fd);
    r.out = read_file(out_name);
    r.err = read_file(err_name);
    unlink(out_name);
    unlink(err_name);
    return r;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
    ASSERT_TRUE(f.good()) << path;
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void make_dirs(const std::string& path) {
    // For /a/b/c this makes /a, /a/b and then the whole path. Results of mkdir are ignored, so
    // existing directories do no harm.
    for (size_t at = path.find('/', 1); ; at = path.find('/', at + 1)) {
        mkdir(path.substr(0, at).c_str(), 0755);
        if (at == std::string::npos) break;
    }
}

std::vector<std::string> list_dir(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// With FTW_CHDIR each entry is removed by its short name, in its directory.
static int remove_entry(const char* path, const struct stat*, int, struct FTW* f) {
    const char* leaf = path + f->base;
    chmod(leaf, 0700);
    if (remove(leaf) != 0) remove(path);
    return 0;
}

void PackTest::SetUp() {
    char pattern[] = "/tmp/orvane-packer-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    app = root + "/app";
    out = root + "/out";
    make_dirs(app);
    make_dirs(out);
    write_file(app + "/App.exe", "MZ main executable");
}

void PackTest::TearDown() {
    // The walk below changes the working directory, so the current one is noted first and restored
    // afterwards.
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
    // FTW_DEPTH delivers a directory after its contents, when it can be removed; FTW_PHYS keeps
    // the walk from following symbolic links out of the tree.
    nftw(root.c_str(), remove_entry, 32, FTW_DEPTH | FTW_PHYS | FTW_CHDIR);
    if (cwd[0] && chdir(cwd) != 0) perror(cwd);
}
