// What the packer refuses to put into an archive: each case is one line on
// standard error naming the file, a failed exit, and no output file.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "pack_fixture.h"
#include "tools/archive/names.h"
#include "tools/cli/build_inputs.h"

namespace {

// One refused input: setup adds the offending entries to a folder that already holds App.exe, and
// main is passed as --main exactly as written. A line that begins with "orvane-pack: " is the
// complete expected message; anything else is a fragment that has to occur in it.
struct Rejection {
    const char* what;
    std::function<void(const std::string& app)> setup;
    const char* main;
    const char* line;     // "{APP}" stands for the application folder
};

std::string expand(const std::string& line, const std::string& app) {
    std::string s = line;
    size_t at = s.find("{APP}");
    while (at != std::string::npos) {
        s.replace(at, 5, app);
        // The search goes on behind the inserted path, so a folder name that itself contained the
        // placeholder could not make the loop run forever.
        at = s.find("{APP}", at + app.size());
    }
    return s;
}

// Parent directories are made first, so "sub/prn/x.txt" creates sub/prn and then the file, while a
// name without a slash goes straight into the folder.
void file(const std::string& app, const std::string& rel) {
    size_t slash = rel.rfind('/');
    if (slash != std::string::npos) make_dirs(app + "/" + rel.substr(0, slash));
    write_file(app + "/" + rel, "x");
}

// Without the program name in front this is compared as a fragment, so it leaves open how the
// message names the argument.
const char DEVICE[] = ": a Windows device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9)\n";

// Each case runs archive on a folder of its own and expects exit status 2, one line on standard
// error and an empty output folder. Cases with an empty setup test --main alone, against a folder
// that holds nothing but App.exe.
TEST_F(PackTest, RejectsWhatTheLauncherCouldNotPlace) {
    std::string deep;   // one name just over the packer's length limit
    // This gives 15 * 240 + 1 = 3601 characters. The limit is 4095 - 512 less the temporary
    // suffix, so at most 3583. Each component has 239 characters because Linux file systems
    // commonly allow no more than 255, and the whole path must stay below PATH_MAX for the file to
    // be created at all.
    for (int i = 0; i < 15; i++) deep += std::string(239, 'd') + "/";
    deep += "f";
    // Where two names clash, the expected line also fixes which one is reported first, so the
    // result must not hang on the order in which a directory returns its entries. Errors in the
    // form of --main quote it as typed, but a missing main is shown as a path in the folder:
    // bin\Other.exe becomes {APP}/bin/Other.exe. The main is matched by exact case, so app.exe
    // does not find App.exe.
    const Rejection cases[] = {
        {"device name", [](auto a) { file(a, "CON"); }, "App.exe",
         "orvane-pack: {APP}/CON: a Windows device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9)\n"},
        {"device name with extension", [](auto a) { file(a, "nul.txt"); }, "App.exe", "{APP}/nul.txt"},
        {"device name in mixed case", [](auto a) { file(a, "Com1.dll"); }, "App.exe", "{APP}/Com1.dll"},
        {"printer port", [](auto a) { file(a, "lpt9"); }, "App.exe", "{APP}/lpt9"},
        {"device name before a blank", [](auto a) { file(a, "AUX .txt"); }, "App.exe", "{APP}/AUX .txt"},
        {"device name with superscript digit", [](auto a) { file(a, "COM\u00b9"); }, "App.exe",
         "{APP}/COM\u00b9"},
        {"device name as a directory", [](auto a) { file(a, "sub/prn/x.txt"); }, "App.exe",
         "{APP}/sub/prn/x.txt"},
        {"alternate data stream", [](auto a) { file(a, "data:stream"); }, "App.exe",
         "orvane-pack: {APP}/data:stream: ':' in a name (drive or alternate data stream)\n"},
        {"trailing dot", [](auto a) { file(a, "name."); }, "App.exe",
         "orvane-pack: {APP}/name.: a name component ends with a dot or a blank\n"},
        {"trailing blank", [](auto a) { file(a, "name "); }, "App.exe",
         "orvane-pack: {APP}/name : a name component ends with a dot or a blank\n"},
        {"trailing dot on a directory", [](auto a) { file(a, "dir./x"); }, "App.exe",
         "orvane-pack: {APP}/dir./x: a name component ends with a dot or a blank\n"},
        {"backslash in a name", [](auto a) { file(a, "a\\b"); }, "App.exe",
         "orvane-pack: {APP}/a\\b: a backslash inside a file or directory name\n"},
        {"wildcard", [](auto a) { file(a, "what?.txt"); }, "App.exe",
         "orvane-pack: {APP}/what?.txt: a character that Windows file names cannot hold\n"},
        {"not UTF-8", [](auto a) { file(a, "\xff.bin"); }, "App.exe",
         "orvane-pack: {APP}/\xff.bin: file name is not valid UTF-8\n"},
        {"names differing in case", [](auto a) { file(a, "Readme.txt"); file(a, "README.TXT"); },
         "App.exe", "orvane-pack: {APP}/Readme.txt: name differs only in case from {APP}/README.TXT\n"},
        {"non-ASCII names differing in case", [](auto a) { file(a, "\u00e9t\u00e9"); file(a, "\u00c9T\u00c9"); },
         "App.exe", "orvane-pack: {APP}/\u00e9t\u00e9: name differs only in case from {APP}/\u00c9T\u00c9\n"},
        {"file and directory of one name", [](auto a) { file(a, "lib"); file(a, "LIB/x.dll"); }, "App.exe",
         "orvane-pack: {APP}/LIB/x.dll: a directory on its path has the name of the file {APP}/lib on Windows\n"},
        {"a twin of the main in another case", [](auto a) { file(a, "APP.EXE"); }, "App.exe",
         "orvane-pack: {APP}/APP.EXE: name differs only in case from {APP}/App.exe\n"},
        {"symbolic link to a file", [](auto a) { symlink("App.exe", (a + "/link.dll").c_str()); }, "App.exe",
         "orvane-pack: {APP}/link.dll: symbolic links cannot be packed\n"},
        {"symbolic link to a directory",
         [](auto a) { file(a, "real/x.txt"); symlink("real", (a + "/alias").c_str()); }, "App.exe",
         "orvane-pack: {APP}/alias: symbolic links cannot be packed\n"},
        {"dangling symbolic link", [](auto a) { symlink("/nowhere", (a + "/gone").c_str()); }, "App.exe",
         "orvane-pack: {APP}/gone: symbolic links cannot be packed\n"},
        {"named pipe", [](auto a) { mkfifo((a + "/pipe").c_str(), 0644); }, "App.exe",
         "orvane-pack: {APP}/pipe: not a regular file\n"},
        {"name too long", [deep](auto a) { file(a, deep); }, "App.exe",
         "too long for the launcher's path bound\n"},
        {"reserved name", [](auto a) { file(a, ".orvane-cache"); }, "App.exe",
         "orvane-pack: {APP}/.orvane-cache: a top-level name beginning '.orvane-' is reserved for the "
         "launcher's own files\n"},
        {"reserved name in mixed case", [](auto a) { file(a, ".Orvane-Pending"); }, "App.exe",
         "orvane-pack: {APP}/.Orvane-Pending: a top-level name beginning '.orvane-' is reserved for the "
         "launcher's own files\n"},
        {"reserved name as a folder", [](auto a) { file(a, ".ORVANE-data/x.dll"); }, "App.exe",
         "orvane-pack: {APP}/.ORVANE-data: a top-level name beginning '.orvane-' is reserved for the "
         "launcher's own files\n"},
        {"reserved name as an empty folder", [](auto a) { make_dirs(a + "/.orvane-"); }, "App.exe",
         "orvane-pack: {APP}/.orvane-: a top-level name beginning '.orvane-' is reserved for the "
         "launcher's own files\n"},
        {"main missing", [](auto) {}, "Other.exe", "orvane-pack: {APP}/Other.exe: main executable not found\n"},
        {"main missing in a sub-directory", [](auto) {}, "bin\\Other.exe",
         "orvane-pack: {APP}/bin/Other.exe: main executable not found\n"},
        {"main in another case", [](auto) {}, "app.exe", "orvane-pack: {APP}/app.exe: main executable not found\n"},
        {"main absolute", [](auto) {}, "/App.exe", "orvane-pack: --main /App.exe: absolute path\n"},
        {"main absolute with backslash", [](auto) {}, "\\App.exe", "orvane-pack: --main \\App.exe: absolute path\n"},
        {"main with drive", [](auto) {}, "C:App.exe", "orvane-pack: --main C:App.exe: path with a drive\n"},
        {"main with parent component", [](auto) {}, "..\\app\\App.exe",
         "orvane-pack: --main ..\\app\\App.exe: '.' or '..' path component\n"},
        {"main with inner parent component", [](auto) {}, "sub/../App.exe",
         "orvane-pack: --main sub/../App.exe: '.' or '..' path component\n"},
        {"main with an inner dot component", [](auto) {}, "sub/./App.exe",
         "orvane-pack: --main sub/./App.exe: '.' or '..' path component\n"},
        {"main with empty component", [](auto) {}, "sub//App.exe",
         "orvane-pack: --main sub//App.exe: empty path component\n"},
        {"main with stream", [](auto) {}, "App.exe:x",
         "orvane-pack: --main App.exe:x: ':' in a name (drive or alternate data stream)\n"},
        {"main a device", [](auto) {}, "NUL", DEVICE},
        {"main of a reserved name", [](auto) {}, ".Orvane-App.exe",
         "orvane-pack: --main .Orvane-App.exe: a top-level name beginning '.orvane-' is reserved for the "
         "launcher's own files\n"},
        {"main in a reserved folder", [](auto) {}, ".orvane-bin/App.exe",
         "orvane-pack: --main .orvane-bin/App.exe: a top-level name beginning '.orvane-' is reserved for the "
         "launcher's own files\n"},
    };
    int n = 0;
    for (const Rejection& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets a new pair of folders, app0 with out0 and so on, so that entries made by
        // one case cannot cause the refusal expected in the next. The number is advanced only on
        // its second use, which keeps the pair together.
        std::string case_app = root + "/app" + std::to_string(n);
        std::string case_out = root + "/out" + std::to_string(n++);
        make_dirs(case_app);
        make_dirs(case_out);
        // This comes before setup because some cases need App.exe to be there already, as the
        // target of a link or as the twin of APP.EXE.
        write_file(case_app + "/App.exe", "MZ");
        c.setup(case_app);
        std::string output = case_out + "/payload.bin";
        PackRun r = run_pack({"archive", "--app-dir", case_app, "--main", c.main, "-o", output});
        // A --main that names no file it could pack and whatever the folder
        // holds that cannot be packed are usage errors, found before any work.
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        std::string line = expand(c.line, case_app);
        // rfind with position 0 tests only the start of the string. A complete message is compared
        // exactly, path and newline included; a fragment such as "{APP}/nul.txt" expands to a path
        // and takes the other branch.
        if (line.rfind("orvane-pack: ", 0) == 0) {
            EXPECT_EQ(r.err, line);
        } else {   // the message names the file; its start or end is checked
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
        }
        // This covers temporary files as well as the archive itself.
        EXPECT_TRUE(list_dir(case_out).empty()) << "left behind in the output folder";
    }
}

// Only the top level is the launcher's: the same names further down, and
// names that only look like them, are packed as they are.
TEST_F(PackTest, NamesNearTheReservedOnesArePacked) {
    // Each name misses the reserved form in one respect: "orvane-x" lacks the dot,
    // "x.orvane-cache" has something before it, ".orvane" and ".orvane_cache" lack the hyphen, and
    // the last two lie below the top level.
    const char* const near[] = {"orvane-x", "x.orvane-cache", ".orvane", ".orvane_cache", ".orvanex",
                                "_.orvane-cache", "sub/.orvane-cache", "sub/.ORVANE-pending/x.txt"};
    for (const char* rel : near) file(app, rel);
    PackRun r = run_pack({"archive", "--app-dir", app, "--main", "App.exe", "-o", out + "/a.bin"});
    ASSERT_EQ(r.code, 0) << r.err;
    PackRun l = run_pack({"list", out + "/a.bin"});
    EXPECT_EQ(l.code, 0) << l.err;
    for (const char* rel : near) {
        std::string name = rel;
        // The archive lists its names with backslashes, so sub/.orvane-cache has to be looked up
        // as sub\.orvane-cache.
        std::replace(name.begin(), name.end(), '/', '\\');
        // The blanks in front and the newline behind tie the match to a whole name; otherwise
        // ".orvanex" would satisfy the search for ".orvane".
        EXPECT_NE(l.out.find("  " + name + "\n"), std::string::npos) << name << " missing from\n" << l.out;
    }
    EXPECT_EQ(run_pack({"verify", out + "/a.bin"}).code, 0);
}

TEST_F(PackTest, UnreadableFileIsNamed) {
    // Mode 0 does not stop root from reading, so the run would succeed and the checks below would
    // fail.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    write_file(app + "/secret.dat", "x");
    chmod((app + "/secret.dat").c_str(), 0);
    PackRun r = run_pack({"archive", "--app-dir", app, "--main", "App.exe", "-o", out + "/a.bin"});
    // A file that cannot be read is a failure while working, status 1, unlike the names refused
    // above, which end with 2.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "orvane-pack: " + app + "/secret.dat: cannot read: Permission denied\n");
    EXPECT_TRUE(list_dir(out).empty());
}

// The file named CON makes the run fail. The old archive must survive with its contents intact and
// with nothing beside it, so the output name may not be opened for writing or removed before the
// new archive is complete.
TEST_F(PackTest, FailedRunKeepsTheFileAlreadyUnderTheOutputName) {
    write_file(out + "/a.bin", "earlier archive");
    write_file(app + "/CON", "x");
    PackRun r = run_pack({"archive", "--app-dir", app, "--main", "App.exe", "-o", out + "/a.bin"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(read_file(out + "/a.bin"), "earlier archive");
    EXPECT_EQ(list_dir(out), std::vector<std::string>{"a.bin"});
}

// Names that no Linux folder can produce, checked where the packer checks them.
TEST(ArchiveNames, LengthLimitAndShapes) {
    // Tested on both sides of the boundary: exactly NAME_UNITS_LIMIT units pass and one more is
    // refused. The limit counts UTF-16 units, not bytes.
    std::u16string at_limit(NAME_UNITS_LIMIT, u'n');
    std::u16string over = at_limit + u"n";
    std::string reason;
    EXPECT_TRUE(check_archive_name(at_limit, &reason));
    EXPECT_FALSE(check_archive_name(over, &reason));
    // Blanks inside or at the start of a component are allowed, and only the end is restricted.
    // Device names must match the whole part before the extension: "console" merely begins with
    // one, and COM10 has a digit too many, while "LPT³.txt" is refused despite its extension. A
    // trailing backslash or a leading pair of them leaves an empty component.
    struct { std::u16string name; bool ok; } cases[] = {
        {u"", false}, {u"a", true}, {u"a\\b\\c.txt", true}, {u"a\\", false}, {u"\\\\server\\x", false},
        {u"a\\.\\b", false}, {u"..", false}, {u"...", false}, {u"a b", true}, {u" a", true},
        {u"con.", false}, {u"CONIN$", false}, {u"console", true}, {u"COM0", false}, {u"COM10", true},
        {u"LPT\u00b3.txt", false}, {u"x\u0001", false}, {u"x|y", false}, {u"caf\u00e9", true},
    };
    for (auto& c : cases)
        EXPECT_EQ(check_archive_name(c.name, &reason), c.ok) << (int)c.name.size() << " units";
    // The limit leaves the launcher room for a target directory of 512 units
    // and the temporary suffix that names its writer.
    EXPECT_EQ(NAME_UNITS_LIMIT + 512 + TEMP_SUFFIX_CHARS, 4095u);
}

// Two names clash exactly when their keys are equal. A key that folds too little lets through
// files that overwrite each other on Windows, and one that folds too much refuses folders that
// could be packed.
TEST(ArchiveNames, CaseKeysMatchWindowsCaseInsensitivity) {
    EXPECT_EQ(name_case_key(u"Readme.TXT"), name_case_key(u"README.txt"));
    EXPECT_EQ(name_case_key(u"\u00e9t\u00e9"), name_case_key(u"\u00c9T\u00c9"));
    EXPECT_EQ(name_case_key(u"\u0444"), name_case_key(u"\u0424"));
    EXPECT_NE(name_case_key(u"a\\b"), name_case_key(u"a\\c"));
    EXPECT_NE(name_case_key(u"ss"), name_case_key(u"\u00df"));   // no folding beyond one unit
    // The small and the capital form share a key, while the title-case form between them, U+01C5,
    // is kept apart from the small one below.
    EXPECT_EQ(name_case_key(u"\u01c6"), name_case_key(u"\u01c4"));
    // The capital of U+00FF lies outside Latin-1, so adding or subtracting a fixed distance, which
    // works for é and É, would miss this pair.
    EXPECT_EQ(name_case_key(u"\u00ff"), name_case_key(u"\u0178"));
    // Pairs that a C library's Unicode upper case folds together and the
    // file system keeps apart: micro sign and capital mu, dotless i and i,
    // long s and s, final and plain sigma, title-case and small dz with caron.
    const char16_t* const APART[][2] = {{u"\u00b5", u"\u039c"}, {u"\u0131", u"i"}, {u"\u017f", u"s"},
                                        {u"\u03c2", u"\u03c3"}, {u"\u01c5", u"\u01c6"}};
    for (const auto& pair : APART)
        EXPECT_NE(name_case_key(pair[0]), name_case_key(pair[1])) << (unsigned)pair[0][0];
}

}  // namespace

// A cache specification must start where no current directory matters.
TEST(CacheSpec, StartsWithAnAbsolutePart) {
    // A leading variable counts as absolute only if it stands for a location: {HOME} does, while
    // {PRODUCT} and {PID} do not. {temp} shows that the case of a variable name does not matter.
    // "C:x" depends on the current directory of the drive and "\RTC" on the current drive, so both
    // are refused. A network path needs both a server and a share, which is why "\\server\" is not
    // enough.
    struct { const char* cache_spec; bool ok; } cases[] = {
        {"{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}", true}, {"{temp}\\RTC\\{PRODUCT}", true},
        {"{HOME}", true}, {"{PROGRAM_DIR}\\cache", true}, {"{PROGRAM_BASE}.cache", true}, {"{PROGRAM}.d", true},
        {"D:\\cache\\{PRODUCT}", true}, {"d:/cache", true}, {"\\\\server\\share\\{PRODUCT}", true},
        {"RTC\\{PRODUCT}", false}, {"{PRODUCT}\\x", false}, {"{COMPANY}", false}, {"{PID}\\x", false},
        {"{RANDOM}", false}, {"C:x", false}, {"C:", false}, {"\\RTC\\{PRODUCT}", false},
        {"\\\\server", false}, {"\\\\server\\", false}, {"\\\\\\share", false}, {".\\cache", false},
    };
    for (auto& c : cases) {
        std::string reason;
        EXPECT_EQ(check_cache_spec(c.cache_spec, &reason), c.ok) << c.cache_spec << ": " << reason;
        // The reason is checked too, so that a specification refused on other grounds does not
        // count as a pass.
        if (!c.ok) {
            EXPECT_NE(reason.find("does not start with an absolute part"), std::string::npos) << c.cache_spec;
        }
    }
}
