// The option table against the README's option list, and the parser that
// reads command lines against it.
#include <fstream>

#include <gtest/gtest.h>

#include "format/template_names.h"
#include "tools/cli/option_table.h"
#include "tools/cli/usage.h"
#include "tools/support/options.h"

namespace {

// "| `-o`, `--output FILE` | the file to write ... |", as the README writes a row.
std::string markdown_row(const OptionEntry& s) {
    // A flag has a null value_name, which must be tested before it is appended, because a null
    // pointer cannot be added to a std::string.
    std::string label = "`" + std::string(s.name) + (s.value_name ? std::string(" ") + s.value_name : "") + "`";
    if (s.alias) label = "`" + std::string(s.alias) + "`, " + label;
    return "| " + label + " | " + option_meaning(s) + " |";
}

// The rows of the first "| option | meaning |" table after the heading.
std::vector<std::string> readme_option_rows(const std::string& heading) {
    std::ifstream in(ORVANE_SOURCE_DIR "/README.md");
    std::string line;
    // Both searches match whole lines, so a heading with even a trailing blank added is not found.
    // The loops then run to the end of the file and the result is empty, as it is when the README
    // cannot be opened.
    while (std::getline(in, line) && line != heading) {}
    while (std::getline(in, line) && line != "| option | meaning |") {}
    // The separator also begins with a bar and would be taken for the first row if it were not
    // read away here.
    std::getline(in, line);   // | --- | --- |
    std::vector<std::string> rows;
    while (std::getline(in, line) && line.compare(0, 1, "|") == 0) rows.push_back(line);
    return rows;
}

// The rows are compared as one text in the order of PACKER_OPTIONS, so moving an entry or
// rewording its meaning needs the same change in the README.
TEST(OptionTable, IsTheReadmesListOfBuildOptions) {
    std::string expected, found;
    for (const OptionEntry& s : PACKER_OPTIONS)
        if (s.commands & COMMAND_BUILD) expected += markdown_row(s) + "\n";
    for (const std::string& row : readme_option_rows("## Packing an application")) found += row + "\n";
    EXPECT_EQ(found, expected) << "README.md's table under \"Packing an application\" should read:\n" << expected;
}

// An option of archive alone would be missing from the README while the test above still passed.
TEST(OptionTable, EveryOptionOfArchiveIsOneOfBuild) {
    // The README lists build's options only; archive's are among them.
    for (const OptionEntry& s : PACKER_OPTIONS)
        if (s.commands & COMMAND_ARCHIVE) {
            EXPECT_TRUE(s.commands & COMMAND_BUILD) << s.name;
        }
}

// build --help names every variable of the launcher's own table with what it
// gives, and so does the README's table of them; --help of a command
// without --cache-spec names none.
TEST(OptionTable, BuildHelpListsEveryVariableOfTheCacheSpec) {
    const std::string help = command_help("build"), archive = command_help("archive");
    std::ifstream in(ORVANE_SOURCE_DIR "/README.md");
    const std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const TemplateVariableName& v : TEMPLATE_VARIABLES) {
        const std::string name = "{" + std::string(v.name) + "}";
        const std::string meaning = template_variable_meaning(v.variable);
        EXPECT_FALSE(meaning.empty()) << name;
        // The meanings start after 23 characters: {HOME} takes 2 + 6 and gets 15 blanks. A
        // variable name can have at most 19 characters here, since a longer one would make the
        // unsigned subtraction wrap.
        std::string head = "  " + name;
        head += std::string(23 - head.size(), ' ');
        // Only the start of the meaning is looked for, up to the first blank at or after index 20,
        // so a line break further on does not matter. Without such a blank, substr takes the whole
        // meaning.
        EXPECT_NE(help.find("\n" + head + meaning.substr(0, meaning.find(' ', 20))), std::string::npos)
            << name << " in\n" << help;
        EXPECT_EQ(archive.find(name), std::string::npos) << name;
        EXPECT_NE(readme.find("`" + name + "`"), std::string::npos) << name << " is not in the README's table";
    }
}

const unsigned ONE = 1, OTHER = 2;

// The cases below parse for ONE, so --other is in the table and must still be refused, with the
// same words as a name the table lacks.
const std::vector<OptionEntry> TABLE = {
    {"--output", "-o", OPTION_VALUE, "FILE", ONE | OTHER, "", nullptr, "x"},
    {"--level", nullptr, OPTION_VALUE, "N", ONE, "19", nullptr, "x"},
    {"--quiet", nullptr, OPTION_FLAG, nullptr, ONE, "", nullptr, "x"},
    {"--exclude", nullptr, OPTION_REPEATED, "PATTERN", ONE, "", nullptr, "x"},
    {"--other", nullptr, OPTION_VALUE, "S", OTHER, "", nullptr, "x"},
};

// The accepted cases fix the finer rules: a value is split off at the first '=', so --output=a=b
// gives a=b; --level= gives an empty value and not the default 19; an argument after an option
// that needs a value is taken even if it looks like an option; a lone "-" is positional. An alias
// has no '=' form, and errors use the long name even when the alias was typed.
TEST(ParseOptions, ReadsTheCommandsOptionsAndRefusesWithOneLine) {
    struct {
        std::vector<std::string> args;
        const char* error;     // nullptr: accepted
        const char* output;    // option_value(--output)
        const char* level;     // option_value(--level): the table's default when absent
        size_t excluded;       // values of --exclude
        size_t positional;
    } cases[] = {
        {{}, nullptr, "", "19", 0, 0},
        {{"-o", "a", "--level", "3"}, nullptr, "a", "3", 0, 0},
        {{"--output=a=b", "--level="}, nullptr, "a=b", "", 0, 0},
        {{"--exclude", "x", "--exclude=y", "file", "-"}, nullptr, "", "19", 2, 2},
        {{"--quiet", "--output", "--level"}, nullptr, "--level", "19", 0, 0},
        {{"--fast"}, "unknown option --fast", nullptr, nullptr, 0, 0},
        {{"--other", "x"}, "unknown option --other", nullptr, nullptr, 0, 0},
        {{"-o=a"}, "unknown option -o=a", nullptr, nullptr, 0, 0},
        {{"-o", "a", "--output", "b"}, "option --output given twice", nullptr, nullptr, 0, 0},
        {{"--quiet", "--quiet"}, "option --quiet given twice", nullptr, nullptr, 0, 0},
        {{"--quiet=yes"}, "option --quiet takes no value", nullptr, nullptr, 0, 0},
        {{"-o"}, "option --output needs a value", nullptr, nullptr, 0, 0},
        {{"--exclude"}, "option --exclude needs a value", nullptr, nullptr, 0, 0},
    };
    for (auto& c : cases) {
        ParsedOptions p;
        std::string error;
        bool ok = parse_options(c.args, TABLE, ONE, &p, &error);
        std::string label = c.args.empty() ? "(none)" : c.args[0];
        ASSERT_EQ(ok, c.error == nullptr) << label << ": " << error;
        // Refused cases stop here because their output and level are null and cannot be compared
        // with a string.
        if (!ok) {
            EXPECT_EQ(error, c.error) << label;
            continue;
        }
        EXPECT_EQ(option_value(p, "--output"), c.output) << label;
        EXPECT_EQ(option_value(p, "--level"), c.level) << label;
        EXPECT_EQ(option_values(p, "--exclude").size(), c.excluded) << label;
        EXPECT_EQ(p.positional.size(), c.positional) << label;
    }
}

// Both spellings feed one list, and the second "b" is kept, not merged with the first.
TEST(ParseOptions, KeepsARepeatedOptionsValuesInOrder) {
    ParsedOptions p;
    std::string error;
    ASSERT_TRUE(parse_options({"--exclude", "b", "--exclude=a", "--exclude", "b"}, TABLE, ONE, &p, &error));
    EXPECT_EQ(option_values(p, "--exclude"), (std::vector<std::string>{"b", "a", "b"}));
}

}  // namespace
