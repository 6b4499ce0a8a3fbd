// Test programs are linked with -municode, whose start-up calls wmain; the
// GoogleTest main library only has main.
#include <gtest/gtest.h>

int wmain(int argc, wchar_t** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
