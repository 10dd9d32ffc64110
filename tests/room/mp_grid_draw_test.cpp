// mp_grid_draw on the offscreen device, read back pixel by pixel: forbidden
// cells red, free cells green, drawn column by column.
#include "graphics/gl_test_fixture.h"
#include "room/motion/mp_grid.h"
#include "value/abi/runtime_error.h"

namespace {

constexpr uint32_t kRedPixel = 0xFF0000FFu;    // 0xAABBGGRR of colour 255
constexpr uint32_t kGreenPixel = 0xFF008000u;  // of colour 0x8000

class MpGridDrawTest : public GLDeviceTest {
protected:
    void TearDown() override {
        MpGridDestroyAll();
        GLDeviceTest::TearDown();
    }
};

TEST_F(MpGridDrawTest, ForbiddenCellsAreRedAndFreeCellsGreen) {
    DrawClear(0xFF000000);
    const int32_t g = MpGridCreate(0, 0, 4, 3, 16, 16);  // the whole 64 x 48 buffer
    MpGridAddCell(g, 1, 1);
    MpGridAddCell(g, 3, 0);
    MpGridDraw(g);
    const auto s = Screen();
    for (int h = 0; h < 4; ++h) {
        for (int v = 0; v < 3; ++v) {
            const bool forbidden = (h == 1 && v == 1) || (h == 3 && v == 0);
            EXPECT_EQ(At(s, h * 16 + 8, v * 16 + 8), forbidden ? kRedPixel : kGreenPixel) << h << "," << v;
        }
    }
    // Each cell's rectangle reaches the next cell's first column; the later
    // column is drawn over it.
    EXPECT_EQ(At(s, 16, 24), kRedPixel);
    EXPECT_EQ(At(s, 32, 24), kGreenPixel);
    EXPECT_EQ(Cover(s, 0xFF000000).count, 64 * 48);
}

TEST_F(MpGridDrawTest, AGridOffTheOriginDrawsWhereItLies) {
    DrawClear(0xFF000000);
    const int32_t g = MpGridCreate(10, 20, 2, 1, 8, 8);
    MpGridAddCell(g, 0, 0);
    MpGridDraw(g);
    MpGridDraw(g + 7);  // no such grid: nothing
    const auto s = Screen();
    const auto c = Cover(s, 0xFF000000);
    EXPECT_EQ(c.left, 10);
    EXPECT_EQ(c.top, 20);
    EXPECT_EQ(c.right, 26);
    EXPECT_EQ(c.bottom, 28);
    EXPECT_EQ(At(s, 12, 22), kRedPixel);
    EXPECT_EQ(At(s, 22, 22), kGreenPixel);
}

}  // namespace
