// Names that can be another name's short (8.3) name in its folder: Wine's
// hash form (the short names below are what Wine 8 gave those long names
// under the test prefix) and NTFS's ~N form.
#include "tools/archive/short_names.h"

#include <gtest/gtest.h>

namespace {

struct AliasCase {
    const char16_t* alias;
    const char16_t* long_name;
    bool can_be;
};

const AliasCase CASES[] = {
    // Wine's hash form, as Wine made it, in any case, with any hash.
    {u"ALON~LDI.TXT", u"Alongname.txt", true},
    {u"alon~ldi.txt", u"Alongname.txt", true},
    {u"ALON~AAA.TXT", u"Alongname.txt", true},
    {u"A_B_~JNI.TXT", u"a.b.c.d.txt", true},
    {u"AB~~~0HR.VER", u"ab.verylongextension", true},
    {u"ABC_~O4R", u"abc def", true},
    {u"X_Y_~XGK.DAT", u"x+y=z long.data", true},
    {u"_N_C~PK5.TXT", u"\u00dcn\u00efcode name.txt", true},
    {u"ALON~LD6.TXT", u"Alongname.txt", false},   // 6 is no hash unit
    {u"ALON~LDI.TX", u"Alongname.txt", false},
    {u"ALOX~LDI.TXT", u"Alongname.txt", false},
    // NTFS's ~N form and its hash form after the first few.
    {u"ALONGN~1.TXT", u"Alongname.txt", true},
    {u"alongn~4.txt", u"Alongname.txt", true},
    {u"ALONG~12.TXT", u"Alongname.txt", true},
    {u"AL1A2B~1.TXT", u"Alongname.txt", true},
    {u"ABCD~1.TXT", u"ab cd.txt", true},
    {u"X_Y_ZL~1.DAT", u"x+y=z long.data", true},
    {u"PROGRA~1", u"Program Files", true},
    {u"ALONGN~0.TXT", u"Alongname.txt", false},
    {u"ALONGN~1.TX", u"Alongname.txt", false},
    {u"ALONGX~1.TXT", u"Alongname.txt", false},
    // A legal 8.3 name has no short name of its own, and only an 8.3 name
    // can be one.
    {u"README~1.TXT", u"readme.txt", false},
    {u"Alongname.txt", u"Alongname.txt", false},
    {u"ALONG~1NAME.TXT", u"Alongname.txt", false},
};

}  // namespace

TEST(ShortNames, AliasesOfLongNames)
{
    for (size_t i = 0; i < sizeof CASES / sizeof CASES[0]; ++i)
        EXPECT_EQ(can_be_short_name_of(CASES[i].alias, CASES[i].long_name), CASES[i].can_be) << "case " << i;
}

TEST(ShortNames, ClashesAreFoundPerFolderAmongFilesAndFolders)
{
    ShortNameClash c;
    EXPECT_TRUE(find_short_name_clash({u"main.exe", u"Alongname.txt", u"alon~ldi.txt"}, &c));
    EXPECT_EQ(c.alias_name, 2u);
    EXPECT_EQ(c.alias_units, 12u);
    EXPECT_EQ(c.long_name, 1u);
    // A folder on the way to a file counts as a name of its folder.
    EXPECT_TRUE(find_short_name_clash({u"main.exe", u"Libraries\\x.dll", u"LIBRAR~1"}, &c));
    EXPECT_EQ(c.alias_name, 2u);
    EXPECT_EQ(c.long_name, 1u);
    EXPECT_EQ(c.long_units, 9u);
    EXPECT_TRUE(find_short_name_clash({u"main.exe", u"a\\Alongname.txt", u"A\\ALONGN~1.TXT"}, &c));
    // In different folders the names do not meet.
    EXPECT_FALSE(find_short_name_clash({u"main.exe", u"a\\Alongname.txt", u"b\\ALONGN~1.TXT"}, &c));
    EXPECT_FALSE(find_short_name_clash({u"main.exe", u"Alongname.txt", u"notes~1.txt"}, &c));
}
