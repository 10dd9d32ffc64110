// The texture and shader built-ins of the graphics group: the global texture
// scale, texture coordinates of texture handles and the corner-id switch.
#include <gtest/gtest.h>

#include <vector>

#include "value/abi/builtin.h"
#include "value/abi/runtime_error.h"
#include "graphics/texture_test_fixture.h"
#include "sprite/builtins/texture_global_builtins.h"
#include "value/rvalue.h"
#include "support/values.h"

namespace {

using test_support::Ptr;
using test_support::Real;



// Calls the routine with one argument on an undefined result.
RValue Call(BuiltinRoutine routine, RValue arg)
{
    RValue result{};
    result.kind = KIND_UNDEFINED;
    routine(result, nullptr, nullptr, 1, &arg);
    return result;
}

std::vector<double> Reals(RValue v)
{
    std::vector<double> out;
    if (RValue_Kind(v) == KIND_ARRAY && v.pArray != nullptr && v.pArray->rowCount == 1)
        for (int i = 0; i < v.pArray->rows[0].length; ++i) out.push_back(v.pArray->rows[0].values[i].val);
    if (RValue_NeedsFree(v)) RValue_Free(&v);
    return out;
}

}  // namespace

// A scale that is not a positive power of two is refused with the run-time
// error and leaves the scale in force (errors caught, so the game goes on).
TEST(GraphicsGroupTextureScale, OnlyPositivePowersOfTwoAreStored)
{
    const bool caught = Error_SetCaughtMode(true);
    const struct {
        double value;
        bool accepted;
    } cases[] = {{4, true}, {1, true}, {8, true}, {2, true}, {3, false}, {0, false}, {-2, false}, {6, false}};
    g_TextureScale = 1;
    for (const auto& c : cases) {
        const int before = g_TextureScale;
        g_CodeErrorFlag = false;
        RValue r = Call(F_TextureGlobalScale, Real(c.value));
        EXPECT_EQ(r.kind, KIND_UNDEFINED);
        EXPECT_EQ(g_CodeErrorFlag, !c.accepted) << c.value;
        EXPECT_EQ(g_TextureScale, c.accepted ? static_cast<int>(c.value) : before) << c.value;
    }
    g_CodeErrorFlag = false;
    g_TextureScale = 1;
    Error_SetCaughtMode(caught);
}

TEST(GraphicsGroupCornerIds, TheSwitchFollowsItsArgument)
{
    for (bool on : {true, false, true}) {
        RValue r = Call(F_ShaderEnableCornerId, Real(on ? 1.0 : 0.0));
        EXPECT_EQ(r.kind, KIND_UNDEFINED);
        EXPECT_EQ(GR_GetCornerIdsEnabled(), on);
    }
    GR_SetCornerIdsEnabled(false);
}

class GraphicsGroupTextureUVsTest : public TextureDeviceTest {};

TEST_F(GraphicsGroupTextureUVsTest, PageEntriesGiveTheirPlaceOthersTheWholeTexture)
{
    const int tex = PatternTexture(64, 32);
    ASSERT_GE(tex, 0);
    ZRTPageEntry entry{};
    entry.x = 8;
    entry.y = 4;
    entry.width = 16;
    entry.height = 16;
    entry.xOffset = 2;
    entry.yOffset = 3;
    entry.cropWidth = 12;
    entry.cropHeight = 10;
    entry.originalWidth = 32;
    entry.originalHeight = 20;
    entry.texture = static_cast<int16_t>(tex);
    TexturePageEntries_Register(&entry, 1);

    const std::vector<double> whole = {0, 0, 1, 1, 0, 0, 1, 1};
    EXPECT_EQ(Reals(Call(F_TextureGetUVs, Real(-1))), whole);
    EXPECT_EQ(Reals(Call(F_TextureGetUVs, Real(tex))), whole) << "a texture id";
    EXPECT_EQ(Reals(Call(F_TextureGetUVs, Real(TextureTableCount()))), whole);
    EXPECT_EQ(Reals(Call(F_TextureGetUVs, Ptr(reinterpret_cast<intptr_t>(&entry)))),
              (std::vector<double>{8.0 / 64, 4.0 / 32, 20.0 / 64, 14.0 / 32, 2, 3, 16.0 / 32, 16.0 / 20}));
    // A value that names no known entry is never read as one.
    ZRTPageEntry unknown = entry;
    EXPECT_EQ(Reals(Call(F_TextureGetUVs, Ptr(reinterpret_cast<intptr_t>(&unknown)))), whole);
    TexturePageEntries_Unregister(&entry);
}
