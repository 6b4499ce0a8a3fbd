/*
 * Produces the packer's usage and help texts and does the first checks on the arguments of
 * commands that inspect a file. The texts are put together on each call from two tables, the
 * command synopses here and PACKER_OPTIONS, joined by the command bits, so a new option row shows
 * up without a change here. synopsis_pieces decides what a command lists; synopsis wraps it for
 * help, and command_usage joins it into one line for errors. read_file_command runs the argument
 * checks in order and stops at the first failure, having printed one line.
 */
#include "tools/cli/usage.h"

#include <stdio.h>
#include <string.h>

#include "tools/cli/exit_codes.h"
#include "tools/cli/option_table.h"
#include "tools/support/file_system.h"

// ORVANE_VERSION must expand to a string literal, since it initialises a char array.
const char PACKER_VERSION[] = ORVANE_VERSION;   // project() in CMakeLists.txt

// One row per command. `options` selects rows of PACKER_OPTIONS by bit, and `required` is kept in
// pieces because wrapping breaks lines only between pieces, never inside one. A null `about`
// prints nothing.
struct CommandSynopsis {
    const char* command;
    unsigned options;                    // its bit in the option table; 0: it takes none
    std::vector<const char*> required;   // the synopsis before the optional options, piece by piece
    const char* about;                   // what COMMAND --help says when it lists no options
};

// The synopsis wraps within SYNOPSIS_WIDTH columns after "usage: orvane-pack
// COMMAND ", its further lines indented; an option's help wraps within
// HELP_WIDTH, after its name in the first HELP_COLUMN columns.
static const size_t SYNOPSIS_WIDTH = 88;
static const char CONTINUATION[] = "\n      ";
static const size_t HELP_WIDTH = 100;
// Wrapped help lines thus have 100 - 23 = 77 columns of text.
static const size_t HELP_COLUMN = 23;

// Usage lists the commands in this order. Options inside the required pieces must be spelled as in
// PACKER_OPTIONS, by name or alias, for in_required_part to find them. The remark for `verify`
// sits in the same piece as FILE so that a line break cannot part them.
static const CommandSynopsis COMMANDS[] = {
    {"archive", COMMAND_ARCHIVE, {"--app-dir DIR", "--main REL", "-o FILE"}, nullptr},
    {"build", COMMAND_BUILD,
     {"(--app-dir DIR --main REL | --archive FILE)", "-o OUT.exe", "--company S", "--product S", "--version V"},
     nullptr},
    {"list", COMMAND_LIST, {"FILE"},
     "prints the file table of FILE, an archive or a launcher exe (whose archive it finds), one line an entry: "
     "flags (4: the last entry of the table; 2: the entry carries a second string, which the launcher never "
     "unpacks; the packer sets no other), checksum (the CRC-32 of the content, 0x00000001 for a CRC of 0, "
     "0x00000000 for none), size (bytes when unpacked) and name (the path below the cache folder, with "
     "backslashes); then the entries, their bytes, and the sizes of the archive's table, stream and tail "
     "(bytes after the stream, never read). With --json: one object with \"embedded\" (the archive's file "
     "offset and size in a launcher, or null), \"entries\" (each with \"flags\", \"checksum\", \"size\", "
     "\"name\" and, for flag 2, \"second_string\") and \"table_bytes\", \"stream_bytes\", \"tail_bytes\", "
     "\"archive_bytes\", \"total_bytes\", \"complete\""},
    {"verify", 0, {"FILE    (an archive or a launcher exe)"}, "decodes every file and checks its size and checksum"},
    {"info", COMMAND_INFO, {"LAUNCHER"},
     "prints what a launcher built by orvane-pack holds: its kind and subsystem, the identity values and the "
     "version block's strings, the cache specification and the folder it gives a typical user, the build "
     "options, {BUILD}, the archive's files, sizes and ratio, its icon, and whether it carries a signature "
     "(with the signer's subject)"},
};

static const CommandSynopsis* find_command(const char* command) {
    // The result points into the static table, so it stays valid for the whole run.
    for (const CommandSynopsis& c : COMMANDS)
        if (strcmp(c.command, command) == 0) return &c;
    return nullptr;
}

bool is_command(const std::string& command) { return find_command(command.c_str()) != nullptr; }

// Whether the required part of the synopsis names the option already.
static bool in_required_part(const CommandSynopsis& c, const OptionEntry& s) {
    for (const char* piece : c.required) {
        // Blanks around the piece and in place of parentheses make the search match whole words
        // only: `(--app-dir DIR` is found as ` --app-dir `, and `--product` would not match inside
        // `--product-version`. The alias is searched as well because the synopses write `-o` for
        // `--output`.
        std::string words = std::string(" ") + piece + " ";
        for (char& ch : words)
            if (ch == '(' || ch == ')') ch = ' ';
        if (words.find(std::string(" ") + s.name + " ") != std::string::npos ||
            (s.alias && words.find(std::string(" ") + s.alias + " ") != std::string::npos))
            return true;
    }
    return false;
}

// The synopsis after the command's name, piece by piece: the required part,
// then every other option of the command in brackets.
static std::vector<std::string> synopsis_pieces(const CommandSynopsis& c) {
    std::vector<std::string> pieces(c.required.begin(), c.required.end());
    // For `archive` the required pieces already name `--app-dir`, `--main` and `-o`, which leaves
    // `[--level N]` and `[--threads N]`. `verify` has no bits, so nothing is added. A flag has no
    // value name and stands alone in its brackets.
    for (const OptionEntry& s : PACKER_OPTIONS)
        if ((s.commands & c.options) && !in_required_part(c, s))
            pieces.push_back("[" + std::string(s.name) + (s.value_name ? std::string(" ") + s.value_name : "") + "]");
    return pieces;
}

static std::string joined(const std::vector<std::string>& pieces, const char* between) {
    std::string text;
    for (size_t i = 0; i < pieces.size(); i++) text += (i ? between : "") + pieces[i];
    return text;
}

// The synopsis wrapped as --help shows it.
static std::string synopsis(const CommandSynopsis& c) {
    std::string text, line;
    // The literal's two blanks are those before and after the command's name. It is 20 characters,
    // so `build` leaves 88 - 20 - 5 = 63 columns on the first line.
    size_t room = SYNOPSIS_WIDTH - strlen("usage: orvane-pack  ") - strlen(c.command);
    for (const std::string& piece : synopsis_pieces(c)) {
        // An empty line takes its piece whatever the length, so a piece wider than the room still
        // gets printed and no blank line appears before it.
        if (!line.empty() && line.size() + 1 + piece.size() > room) {
            text += line + CONTINUATION;
            line.clear();
            // sizeof counts the newline and the closing NUL, neither of which takes a column: 8 -
            // 2 = 6 blanks of indent, leaving 82.
            room = SYNOPSIS_WIDTH - (sizeof CONTINUATION - 2);
        }
        line += (line.empty() ? "" : " ") + piece;
    }
    return text + line;
}

// text in lines of at most width columns, broken at blanks; the first line
// has first_room columns.
static std::vector<std::string> wrapped(const std::string& text, size_t first_room, size_t width) {
    // Starting with one line means that even an empty text returns one, which the callers rely on
    // when they read lines[0].
    std::vector<std::string> lines(1);
    size_t room = first_room;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(at, end - at);
        // A word longer than the room is not split; it gets a line to itself and sticks out.
        if (!lines.back().empty() && lines.back().size() + 1 + word.size() > room) {
            lines.emplace_back();
            room = width;
        }
        lines.back() += (lines.back().empty() ? "" : " ") + word;
        at = end + 1;
    }
    return lines;
}

// "  --level N            the zstd level, default `19`", wrapped.
static std::string option_help(const OptionEntry& s) {
    std::string head = "  " + option_label(s);
    // A head of up to 21 characters is padded to column 23; `  --level N` has 11 and gets 12
    // blanks. A longer one gets just two blanks, so its text starts further right and its first
    // line has less room, while later lines return to column 23. The padded head must stay shorter
    // than HELP_WIDTH, because the subtraction below is unsigned.
    head += head.size() + 2 > HELP_COLUMN ? "  " : std::string(HELP_COLUMN - head.size(), ' ');
    std::vector<std::string> lines = wrapped(option_meaning(s), HELP_WIDTH - head.size(), HELP_WIDTH - HELP_COLUMN);
    std::string text = head + lines[0] + "\n";
    for (size_t i = 1; i < lines.size(); i++) text += std::string(HELP_COLUMN, ' ') + lines[i] + "\n";
    return text;
}

// "  {CACHE_DIR}          the user's ...", every variable of the launcher's
// table in its order, for the command that takes --cache-spec.
static std::string variables_help() {
    std::string text = "\nVariables of --cache-spec (names in any case):\n";
    for (const TemplateVariableName& v : TEMPLATE_VARIABLES) {
        std::string head = "  {" + std::string(v.name) + "}";
        head += head.size() + 2 > HELP_COLUMN ? "  " : std::string(HELP_COLUMN - head.size(), ' ');
        std::vector<std::string> lines =
            wrapped(template_variable_meaning(v.variable), HELP_WIDTH - head.size(), HELP_WIDTH - HELP_COLUMN);
        text += head + lines[0] + "\n";
        for (size_t i = 1; i < lines.size(); i++) text += std::string(HELP_COLUMN, ' ') + lines[i] + "\n";
    }
    return text;
}

std::string usage_text() {
    std::string text = "usage:\n";
    for (const CommandSynopsis& c : COMMANDS)
        text += std::string("  orvane-pack ") + c.command + " " + synopsis(c) + "\n";
    text += "  orvane-pack --version\n"
            "  orvane-pack --notices   (the licences a packed application carries)\n"
            "`orvane-pack COMMAND --help` describes the command's options.\n";
    return text;
}

std::string command_usage(const char* command) {
    const CommandSynopsis* c = find_command(command);
    // Kept to one unwrapped line, since read_file_command prints it as an error and each failure
    // is one line.
    if (c == nullptr) return "usage: orvane-pack " + std::string(command);
    return std::string("usage: orvane-pack ") + c->command + " " + joined(synopsis_pieces(*c), " ");
}

std::string command_help(const char* command) {
    const CommandSynopsis* c = find_command(command);
    // An unknown command gets the general usage, so the caller need not check the name first.
    if (c == nullptr) return usage_text();
    std::string text = std::string("usage: orvane-pack ") + c->command + " " + synopsis(*c) + "\n\n";
    if (c->about)
        for (const std::string& line : wrapped(c->about, HELP_WIDTH - 2, HELP_WIDTH - 2)) text += "  " + line + "\n";
    for (const OptionEntry& s : PACKER_OPTIONS)
        if (s.commands & c->options) text += option_help(s);
    // Only `build` has this bit, and only `build` takes `--cache-spec`.
    if (c->options & COMMAND_BUILD) text += variables_help();
    return text + "\nExit codes: " + std::to_string(EXIT_OK) + " done, " + std::to_string(EXIT_FAILED) +
           " failed, " + std::to_string(EXIT_USAGE) +
           " usage error (each failure is one line on standard error).\n";
}

// Needs no parsed options, so help can be given even for arguments that parse_options would
// refuse.
bool asks_for_help(const std::vector<std::string>& args) {
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") return true;
    return false;
}

void print_error(const std::string& text) { fprintf(stderr, "orvane-pack: %s\n", text.c_str()); }

bool read_command_options(const std::vector<std::string>& args, unsigned command, ParsedOptions* p) {
    std::string error;
    if (parse_options(args, PACKER_OPTIONS, command, p, &error)) return true;
    print_error(error);
    return false;
}

// A file to inspect that is not there is a usage error, found before any
// work; one that cannot be read or is damaged is a failure.
static bool is_file_to_inspect(const std::string& path) {
    FileFacts facts;
    std::string reason;
    if (!path_facts(path, &facts, &reason)) {
        print_error(path + ": file not found");
        return false;
    }
    if (facts.kind == FILE_KIND_DIRECTORY) {
        print_error(path + ": is a folder, not an archive or a launcher");
        return false;
    }
    return true;
}

bool read_file_command(const std::vector<std::string>& args, unsigned command, const char* name, ParsedOptions* p) {
    if (!read_command_options(args, command, p)) return false;
    // Checked after the options, so a bad option is reported by parse_options' own message, and
    // before positional[0] is read, which needs at least one entry. No file or two files both end
    // in the usage line.
    if (p->positional.size() != 1) {
        print_error(command_usage(name));
        return false;
    }
    return is_file_to_inspect(p->positional[0]);
}
