#include "gl_test_fixture.h"

TEST_F(GLDeviceTest, FilledRectangleCoversElevenByElevenPixels)
{
    DrawClear(0xFF000000);
    DrawSetColour(0x0000FF);
    DrawRectangle(10, 10, 20, 20, false);
    auto s = Screen();
    auto c = Cover(s, 0xFF000000);
    EXPECT_EQ(c.left, 10);
    EXPECT_EQ(c.top, 10);
    EXPECT_EQ(c.right, 20);
    EXPECT_EQ(c.bottom, 20);
    EXPECT_EQ(c.count, 121);
    EXPECT_EQ(At(s, 15, 15), 0xFF0000FFu);
}
