// Scratch folders and runs of the orvane-pack executable for the tests.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

struct PackRun {
    int code;             // exit status, or -1 when it did not exit normally
    std::string out;      // standard output
    std::string err;      // standard error
};

PackRun run_pack(const std::vector<std::string>& args);

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
void make_dirs(const std::string& path);
// Names in a directory, sorted; for "nothing else was left behind".
std::vector<std::string> list_dir(const std::string& dir);

// A fresh directory per test with an application folder "app" holding
// App.exe, and an empty folder "out" for outputs.
class PackTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string root, app, out;
};
