#include "tools/support/process.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

bool run_program(const std::vector<std::string>& argv, const std::string& dir,
                 const std::string& log_name, std::string* error) {
    // A relative path with a directory would be taken from dir after the
    // change of directory; anchor it where the caller meant it.
    std::string program = argv[0];
    if (program.find('/') != std::string::npos && program[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) == nullptr) {
            *error = std::string("cannot read the current directory: ") + strerror(errno);
            return false;
        }
        program = std::string(cwd) + "/" + program;
    }
    std::vector<char*> args;
    args.push_back(const_cast<char*>(program.c_str()));
    for (size_t i = 1; i < argv.size(); i++) args.push_back(const_cast<char*>(argv[i].c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    if (!log_name.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, log_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    pid_t pid;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        *error = "cannot start " + argv[0] + ": " + strerror(rc);
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) {
            *error = "lost " + argv[0] + ": " + strerror(errno);
            return false;
        }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    *error = argv[0] + (WIFEXITED(status) ? " failed with exit status " + std::to_string(WEXITSTATUS(status))
                                          : std::string(" was ended by a signal"));
    return false;
}
