// `orvane-pack build --config FILE`: a project file gives the same launcher
// as the command line it stands for, the command line wins over it, and a
// bad file is refused with its name, the line and the key.
#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "pack_fixture.h"

namespace {

// Keys every case's file needs, each left out where the case gives its own.
const std::vector<std::pair<std::string, std::string>> REQUIRED = {
    {"app-dir", "'../app'"},     {"main", "'App.exe'"},  {"output", "'../out/file/App.exe'"},
    {"company", "'Acme Inc.'"}, {"product", "'My App'"}, {"version", "'1.2'"},
};

class ProjectFileTest : public PackTest {
protected:
    void SetUp() override {
        PackTest::SetUp();
        // A program the packer accepts as the main executable.
        write_file(app + "/App.exe", read_file(ORVANE_KIT_DIR "/launcher-gui.exe"));
        make_dirs(app + "/data");
        write_file(app + "/data/notes.txt", "notes");
        project = root + "/proj";
        file = project + "/orvane.toml";
        make_dirs(project);
        make_dirs(out + "/file");
        make_dirs(out + "/line");
    }
    // text, then every required key that text does not give.
    void write_project(const std::string& text) {
        std::string all = text;
        for (const auto& [key, value] : REQUIRED)
            if (("\n" + text).find("\n" + key + " =") == std::string::npos) all += "\n" + key + " = " + value;
        write_file(file, all + "\n");
    }
    std::string project, file;
};

TEST_F(ProjectFileTest, GivesTheBytesOfTheSameCommandLine) {
    struct {
        const char* name;
        std::string file;                        // besides the required keys
        std::vector<std::string> with_file;      // the command line beside --config
        std::vector<std::string> alone;          // the same build without a file
    } cases[] = {
        {"every kind of value",
         "# values of each type, paths relative to this file's folder\n"
         "file-version = '3.4.5.6'\nproduct-version = '1.2.3-beta'\n"
         "cache-spec = '{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}-{BUILD}'\nremove-older-versions = true\n"
         "description = 'Über App'\ncopyright = '(c) Acme'\nconsole = true\nno-kill-with-launcher = true\n"
         "remove-after-run = false\nlevel = 5\nthreads = 2",
         {},
         {"--file-version", "3.4.5.6", "--product-version", "1.2.3-beta", "--cache-spec",
          "{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}-{BUILD}", "--remove-older-versions", "--description",
          "Über App", "--copyright", "(c) Acme", "--console", "--no-kill-with-launcher", "--level", "5",
          "--threads", "2"}},
        {"the command line over the file",
         "version = '9.9'\ncompany = 'File Co'\nconsole = false\nlevel = 99\ndescription = 'from the file'",
         {"--version", "2.0", "--company=Line Co", "--console", "--level", "4"},
         {"--version", "2.0", "--company", "Line Co", "--console", "--level", "4", "--description",
          "from the file"}},
    };
    for (auto& c : cases) {
        write_project(c.file);
        std::vector<std::string> with_file = {"build", "--config", file};
        with_file.insert(with_file.end(), c.with_file.begin(), c.with_file.end());
        PackRun from_file = run_pack(with_file);
        ASSERT_EQ(from_file.code, 0) << c.name << ": " << from_file.err;

        // Every required value as the file has it, unless the case's
        // command line gives its own.
        std::vector<std::string> alone = {"build", "--app-dir", app, "--main", "App.exe", "-o", out + "/line/App.exe",
                                          "--product", "My App"};
        auto given = [&](const char* name) {
            for (const std::string& a : c.alone)
                if (a == name) return true;
            return false;
        };
        if (!given("--company")) alone.insert(alone.end(), {"--company", "Acme Inc."});
        if (!given("--version")) alone.insert(alone.end(), {"--version", "1.2"});
        alone.insert(alone.end(), c.alone.begin(), c.alone.end());
        PackRun from_line = run_pack(alone);
        ASSERT_EQ(from_line.code, 0) << c.name << ": " << from_line.err;

        const std::string a = read_file(out + "/file/App.exe"), b = read_file(out + "/line/App.exe");
        EXPECT_GT(a.size(), 0u) << c.name;
        EXPECT_TRUE(a == b) << c.name << ": the launchers differ (" << a.size() << " and " << b.size() << " bytes)";
    }
}

TEST_F(ProjectFileTest, RefusesABadFileWithItsLineAndKey) {
    struct {
        std::string text;       // the file's first lines; the required keys follow
        const char* line_key;   // what follows "<file>:" in the refusal
        std::string reason;     // the start of what follows that
    } cases[] = {
        {"# a comment\ncolour = 'red'", "2: colour: ",
         "not an option of orvane-pack build (the keys are its long option names without --; "},
        {"[build]\nlevel = 3", "1: build: ", "not an option of orvane-pack build"},
        {"level = '3'", "1: level: ", "expected an integer, found a string"},
        {"console = 'yes'", "1: console: ", "expected a boolean (true or false), found a string"},
        {"version = 1.2", "1: version: ", "expected a string, found a floating-point number"},
        {"app-dir = ['../app']", "1: app-dir: ", "expected a string, found an array"},
        {"config = 'other.toml'", "1: config: ", "a project file cannot name another one"},
        {"product = \"My\\u0000App\"", "1: product: ", "holds a NUL character (\\u0000), which no option's value can"},
        {"\n\nversion = '1.x'", "3: version: ", "'1.x' is not a version of one to four numbers"},
        {"level = 99", "1: level: ", "99: not a zstd level ("},
        {"company = 'Acme.'\ncache-spec = 'relative\\{COMPANY}'", "2: cache-spec: ",
         "cache specification 'relative\\{COMPANY}': does not start with an absolute part"},
        {"product = '...'", "1: product: ", "'...': leaves no folder name"},
        {"remove-after-run = true", "1: remove-after-run: ", "needs a cache specification of its run's own"},
        {"app-dir = 'missing'", "1: app-dir: ", "/proj/missing: application folder not found"},
        {"output = 'gone/App.exe'", "1: output: ", "/proj/gone/App.exe: the folder for the output does not exist"},
        {"level = ", "1: ", "not a TOML file: "},
        {"level = 3\nlevel = 4", "2: ", "not a TOML file: "},
    };
    for (auto& c : cases) {
        write_project(c.text);
        PackRun r = run_pack({"build", "--config", file});
        EXPECT_EQ(r.code, 2) << c.text;
        const std::string start = "orvane-pack: " + file + ":" + c.line_key;
        EXPECT_EQ(r.err.compare(0, start.size(), start), 0) << c.text << "\n" << r.err;
        // A path in the refusal is the one the file's folder gives.
        const std::string reason = c.reason[0] == '/' ? root + c.reason : c.reason;
        EXPECT_EQ(r.err.compare(start.size(), reason.size(), reason), 0) << c.text << "\n" << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(list_dir(out + "/file"), std::vector<std::string>{}) << c.text;
    }
}

// The README's complete file, as a project beside it would keep it.
TEST_F(ProjectFileTest, TheReadmesFileBuilds) {
    std::ifstream readme(ORVANE_SOURCE_DIR "/README.md");
    std::string line, text;
    while (std::getline(readme, line) && line != "### The project-file way") {}
    while (std::getline(readme, line) && line != "```toml") {}
    while (std::getline(readme, line) && line != "```") text += line + "\n";
    ASSERT_NE(text, "") << "README.md has no ```toml block under \"### The project-file way\"";
    write_file(file, text);
    make_dirs(project + "/build/dist");
    make_dirs(project + "/assets");
    write_file(project + "/build/dist/MyApp.exe", read_file(app + "/App.exe"));
    write_file(project + "/assets/MyApp.ico", read_file(ORVANE_DEMO_ICON));
    PackRun r = run_pack({"build", "--config", file});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(list_dir(project + "/build"), (std::vector<std::string>{"MyApp-onefile.exe", "dist"}));
}

TEST_F(ProjectFileTest, RefusesAFileItCannotRead) {
    PackRun r = run_pack({"build", "--config", project + "/none.toml"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "orvane-pack: " + project + "/none.toml: No such file or directory\n");
}

}  // namespace
