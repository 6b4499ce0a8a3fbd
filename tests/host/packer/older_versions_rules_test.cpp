// Which cache specifications --remove-older-versions accepts: each refused
// one names the rule it breaks, with the shared folder it would empty.
#include <gtest/gtest.h>

#include "tools/cli/older_versions_rules.h"

namespace {

// Runs check_remove_older_versions over a table of cache specifications, each with a company and a
// product name, and compares the verdict and the refusal text. The constants are the middle part
// of the message, one for each rule; the loop adds the fixed opening and the quoted specification
// around them. A case expects one rule even where its specification breaks several, so the table
// also fixes which rule is reported first.
const char DOTS[] = "without '.' or '..' components";
const char LAST[] = "whose last component holds {VERSION} or {BUILD}";
const char ONLY[] = "whose last component holds no variables but {COMPANY}, {PRODUCT}, {VERSION}, "
                    "{FILE_VERSION} and {BUILD}";
// {PRODUCT} may stand anywhere in the parent's path: {CACHE_DIR}\{PRODUCT}\cache\{VERSION} passes.
// In the last component alone it does not count. {CACHE_DIR}\{VERSION} is also too near its root
// but expects this text, so this rule comes before DEPTH.
const char PRODUCT[] = "whose parent folder holds {PRODUCT}, so that no other product's folders lie beside";
// The root is the whole first component, a drive, or a server with its share.
// D:\{PRODUCT}\{VERSION} has its parent one folder down and is refused;
// D:\apps\{PRODUCT}\{VERSION} has it two down and passes. {CACHE_DIR}{PRODUCT}\x\{VERSION} is
// refused because its first component counts as root, leaving only x below it.
const char DEPTH[] = "whose parent folder lies at least two folders below its root";
// Ends in a space because the shared folder's path follows it in the message.
const char SHARED[] = "whose parent folder is not one that other programs share, as ";

// One row of the table; the names matter because the shared-folder rule judges the path with them
// filled in.
struct Case {
    const char* cache_spec;
    const char* company;
    const char* product;
    const char* rule;     // nullptr: accepted
    // The path as the message prints it: names keep the case given, the leading variable is in
    // capitals, and trailing dots and blanks are gone, so {home}.\AppData\Local. \{PRODUCT} with
    // TEMP gives {HOME}\AppData\Local\TEMP.
    const char* shared;   // for SHARED: the folder named
};

TEST(RemoveOlderVersions, EachRuleOnTheWholeShapeOfTheSpecification) {
    // Rows are grouped by the rule they expect. Specifications mix slash directions and the case
    // of variable names, which must not change the verdict. The shared-folder rows match the
    // parent itself, not what lies below it: with product Windows under {CACHE_DIR}\Microsoft the
    // parent is shared, with Windows2 it is not. Names are joined before the comparison, so
    // Micro{PRODUCT} with soft is Microsoft, while Micro and soft as two components are not.
    const Case cases[] = {
        // Accepted: the parent can hold nothing but this product's folders.
        {"{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}", "Brindlewick", "Quillfen", nullptr, nullptr},
        {"{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}-{BUILD}", "Brindlewick", "Quillfen", nullptr, nullptr},
        {"{cache_dir}/{Company}/{product}/v{file_version}.{BUILD}\\", "Brindlewick", "Quillfen", nullptr, nullptr},
        {"{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{PRODUCT}-{COMPANY}-{VERSION}", "B", "Q", nullptr, nullptr},
        {"{CACHE_DIR}\\{PRODUCT}\\cache\\{VERSION}", "B", "Quillfen", nullptr, nullptr},
        {"{TEMP}\\{COMPANY}\\{PRODUCT}\\{VERSION}", "B", "Q", nullptr, nullptr},
        {"{PROGRAM_DIR}\\cache\\{PRODUCT}\\{BUILD}", "B", "Q", nullptr, nullptr},
        {"{PROGRAM_BASE}.cache\\{COMPANY}\\{PRODUCT}\\{BUILD}", "B", "Q", nullptr, nullptr},
        {"D:\\apps\\{PRODUCT}\\{VERSION}", "B", "Q", nullptr, nullptr},
        {"d:/apps/{PRODUCT}/{VERSION}", "B", "Q", nullptr, nullptr},
        {"\\\\server\\share\\{COMPANY}\\{PRODUCT}\\{VERSION}", "B", "Q", nullptr, nullptr},
        {"{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}\\", "B", "Q", nullptr, nullptr},
        // Below a shared folder, and names near the shared ones.
        {"{HOME}\\AppData\\Local\\Microsoft\\{PRODUCT}\\{VERSION}", "B", "Quillfen", nullptr, nullptr},
        {"{HOME}\\AppData\\{PRODUCT}\\{VERSION}", "B", "Quillfen", nullptr, nullptr},
        {"{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}", "Microsoft", "Teams", nullptr, nullptr},
        {"{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}", "Microsoft", "Windows2", nullptr, nullptr},
        {"{CACHE_DIR}\\Microsoft\\{PRODUCT}{FILE_VERSION}\\{VERSION}", "B", "Windows", nullptr, nullptr},
        {"{CACHE_DIR}/{COMPANY}/{PRODUCT}/{VERSION}", "Micro", "soft", nullptr, nullptr},

        // Dots and blanks only: the target would move up.
        {"{CACHE_DIR}\\a\\b\\..\\{PRODUCT}\\{VERSION}", "B", "Q", DOTS, nullptr},
        {"{CACHE_DIR}\\{COMPANY}\\. .\\{PRODUCT}\\{VERSION}", "B", "Q", DOTS, nullptr},
        // The last component names no version or build.
        {"{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\app", "B", "Q", LAST, nullptr},
        {"{CACHE_DIR}\\{COMPANY}\\{VERSION}\\{PRODUCT}", "B", "Q", LAST, nullptr},
        // A variable the launcher cannot match in a sibling's name.
        {"{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}-{PID}", "B", "Q", ONLY, nullptr},
        {"{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{PRODUCT_VERSION}-{BUILD}", "B", "Q", ONLY, nullptr},
        {"{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{BUILD}{random}", "B", "Q", ONLY, nullptr},
        {"{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}-{TIME}", "B", "Q", ONLY, nullptr},
        {"{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{TIME_US}{VERSION}", "B", "Q", ONLY, nullptr},
        {"{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}{TEMP}", "B", "Q", ONLY, nullptr},
        {"{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}{PROGRAM_BASE}", "B", "Q", ONLY, nullptr},
        // {PRODUCT} only in the last component, or nowhere: other products'
        // folders would lie beside.
        {"{HOME}\\AppData\\Local\\{VERSION}", "B", "Q", PRODUCT, nullptr},
        {"{CACHE_DIR}\\{COMPANY}\\apps\\{PRODUCT}-{VERSION}", "B", "Q", PRODUCT, nullptr},
        {"{CACHE_DIR}\\{COMPANY}\\x\\{VERSION}", "B", "Q", PRODUCT, nullptr},
        {"{CACHE_DIR}\\{VERSION}", "B", "Q", PRODUCT, nullptr},
        {"D:\\a\\b\\c\\{VERSION}", "B", "Q", PRODUCT, nullptr},
        // Too near the root.
        {"{CACHE_DIR}\\{PRODUCT}\\{VERSION}", "B", "Q", DEPTH, nullptr},
        {"{home}\\{PRODUCT}\\{VERSION}", "B", "Q", DEPTH, nullptr},
        {"{TEMP}\\{PRODUCT}\\{BUILD}", "B", "Q", DEPTH, nullptr},
        {"{PROGRAM_DIR}\\{PRODUCT}\\{VERSION}", "B", "Q", DEPTH, nullptr},
        {"D:\\{PRODUCT}\\{VERSION}", "B", "Q", DEPTH, nullptr},
        {"\\\\server\\share\\{PRODUCT}\\{VERSION}", "B", "Q", DEPTH, nullptr},
        {"{CACHE_DIR}{PRODUCT}\\x\\{VERSION}", "B", "Q", DEPTH, nullptr},
        // A shared folder once this build's names are in, in any case, with
        // what Windows drops from a folder's name dropped, under either root.
        {"{HOME}\\AppData\\{PRODUCT}\\{VERSION}", "B", "Local", SHARED, "{HOME}\\AppData\\Local"},
        {"{HOME}\\{COMPANY}\\{PRODUCT}\\{VERSION}", "AppData", "Roaming", SHARED, "{HOME}\\AppData\\Roaming"},
        {"{HOME}\\AppData\\{PRODUCT}\\{VERSION}", "B", "locallow", SHARED, "{HOME}\\AppData\\locallow"},
        {"{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}", "Microsoft", "WindowsApps", SHARED,
         "{CACHE_DIR}\\Microsoft\\WindowsApps"},
        {"{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}-{BUILD}", "MICROSOFT", "windows", SHARED,
         "{CACHE_DIR}\\MICROSOFT\\windows"},
        {"{HOME}\\AppData\\Local\\Microsoft\\{PRODUCT}\\{VERSION}", "B", "Windows", SHARED,
         "{HOME}\\AppData\\Local\\Microsoft\\Windows"},
        {"{HOME}\\AppData\\Local\\{PRODUCT}\\{VERSION}", "B", "Programs", SHARED,
         "{HOME}\\AppData\\Local\\Programs"},
        {"{HOME}\\AppData\\Roaming\\{PRODUCT}\\{VERSION}", "B", "Microsoft", SHARED,
         "{HOME}\\AppData\\Roaming\\Microsoft"},
        {"{home}.\\AppData\\Local. \\{PRODUCT}\\{VERSION}", "B", "TEMP", SHARED, "{HOME}\\AppData\\Local\\TEMP"},
        {"{CACHE_DIR}\\Microsoft.\\{PRODUCT}.\\{VERSION}", "B", "Windows", SHARED, "{CACHE_DIR}\\Microsoft\\Windows"},
        {"{CACHE_DIR}\\Micro{PRODUCT}\\Windows\\{VERSION}", "B", "soft", SHARED, "{CACHE_DIR}\\Microsoft\\Windows"},
    };
    for (const Case& c : cases) {
        // The same specification appears with different names, so the trace needs the three
        // together to tell the cases apart.
        SCOPED_TRACE(std::string(c.cache_spec) + " with " + c.company + ", " + c.product);
        std::string reason;
        const bool ok = check_remove_older_versions(c.cache_spec, {c.company, c.product}, &reason);
        // The reason is printed on a mismatch, which shows the rule that refused a specification
        // meant to pass.
        EXPECT_EQ(ok, c.rule == nullptr) << reason;
        // An accepted specification has no refusal text to compare.
        if (c.rule == nullptr) continue;
        const std::string prefix = "--remove-older-versions needs a cache specification ";
        // rfind from position 0 can match only at the start, so this tests for a prefix; what
        // follows the rule's text is left open here.
        EXPECT_EQ(reason.rfind(prefix + c.rule, 0), 0u) << reason;
        const std::string given = std::string(" (given '") + c.cache_spec + "')";
        // The message ends with the specification as it was typed, before variables or separators
        // are changed.
        EXPECT_EQ(reason.substr(reason.size() - given.size()), given) << reason;
        if (c.shared != nullptr) {
            // Only this rule's message is compared whole: prefix, rule, folder, " is", then the
            // given specification, so nothing else may stand between them.
            EXPECT_EQ(reason, prefix + SHARED + c.shared + " is" + given);
        }
    }
}

}  // namespace
