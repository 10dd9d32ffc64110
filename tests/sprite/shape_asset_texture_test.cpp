// The texture built-ins over sprites and backgrounds loaded from a real game
// data file.
#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "sprite/shapes/draw_builtins.h"
#include "sprite/sprite_test_fixture.h"
#include "value/rvalue_array.h"
#include "support/values.h"

namespace {

using test_support::Real;


// Looks the built-in up by name and calls its routine straight from the function table. The result
// starts out undefined, and the id check keeps an unknown name from indexing the table with -1:
// the expectation fails and undefined comes back.
RValue CallBuiltin(const char* name, std::vector<RValue> args)
{
    int id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    RValue result{};
    result.kind = KIND_UNDEFINED;
    if (id >= 0) the_functions[id].routine(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    return result;
}

// Flattens a one-row array into doubles and gives an empty vector for anything else. The value is
// freed here after its numbers are copied out, so callers hand over a temporary and must not free
// it again.
std::vector<double> Reals(RValue v)
{
    std::vector<double> out;
    if (RValue_Kind(v) == KIND_ARRAY && v.pArray != nullptr && v.pArray->rowCount == 1)
        for (int i = 0; i < v.pArray->rows[0].length; ++i) out.push_back(v.pArray->rows[0].values[i].val);
    if (RValue_NeedsFree(v)) RValue_Free(&v);
    return out;
}

}  // namespace

class ShapeAssetTextureTest : public SpriteDeviceTest {
protected:
    void SetUp() override
    {
        SpriteDeviceTest::SetUp();
        static bool registered = false;
        // The flag is static because gtest builds a new fixture object for each test, while
        // registration should happen once per process.
        if (!registered) InitDrawFunctions();
        registered = true;
        // Saved before the load, which changes these options itself; TearDown puts them back so
        // that later tests are not affected.
        savedNoErrors = g_SwitchNoErrors;
        savedAllAbort = g_ErrorsAllAbort;

        datafile::GameDataWriter w;
        datafile::GameSprite s;
        s.name = "spr_two";
        s.width = 4;
        s.height = 2;
        s.frames = {w.addImage(4, 2, Fill(4, 2, kRed)), w.addImage(4, 2, Fill(4, 2, kGreen))};
        w.addSprite(s);
        datafile::GameBackground b;
        b.name = "bg_one";
        b.pageEntry = w.addImage(6, 3, Fill(6, 3, kBlue));
        w.addBackground(b);
        ASSERT_TRUE(Load(w)) << log;
        // After the load, which puts the error options back to the game's.
        g_SwitchNoErrors = true;
        g_ErrorsAllAbort = false;
        g_ErrorAborted = false;
        Error_SetLastTextRef(nullptr);
        // A fatal failure in SetUp makes gtest skip the test body, so the body can use sprite 0
        // and background 0 without null checks.
        ASSERT_NE(Sprite_Data(0), nullptr);
        ASSERT_NE(Background_Data(0), nullptr);
    }
    void TearDown() override
    {
        g_SwitchNoErrors = savedNoErrors;
        g_ErrorsAllAbort = savedAllAbort;
        g_ErrorAborted = false;
        SpriteDeviceTest::TearDown();
    }

    // The uvs a page entry handle should give.
    static std::vector<double> EntryUVs(int64_t handle)
    {
        const ZRTPageEntry* e = TextureHandleToPageEntry(handle);
        const GLTexture* t = e != nullptr ? TextureGetGL(e->texture) : nullptr;
        if (t == nullptr) return {};
        // The reciprocals are rounded to float before the products because the results are
        // compared exactly. With x = 2 and a crop width of 4 on a texture 64 wide, the left edge
        // is 2/64 = 0.03125 and the right edge 6/64 = 0.09375.
        const float iw = 1.0f / static_cast<float>(t->width), ih = 1.0f / static_cast<float>(t->height);
        return {static_cast<float>(e->x) * iw, static_cast<float>(e->y) * ih,
                static_cast<float>(e->x + e->cropWidth) * iw, static_cast<float>(e->y + e->cropHeight) * ih,
                static_cast<double>(e->xOffset), static_cast<double>(e->yOffset),
                static_cast<double>(e->width) / e->originalWidth, static_cast<double>(e->height) / e->originalHeight};
    }

    bool savedNoErrors = false;
    bool savedAllAbort = false;
};

TEST_F(ShapeAssetTextureTest, SpriteFramesAndBackgroundsHandOutTheirPageEntries)
{
    // The sprite has two frames, so 3 is past the end and must still give a valid page entry.
    // Which one is left to GetTexture, which gets the same number.
    for (int frame : {0, 1, 3}) {
        RValue r = CallBuiltin("sprite_get_texture", {Real(0), Real(frame)});
        EXPECT_EQ(RValue_Kind(r), static_cast<uint32_t>(KIND_PTR));
        EXPECT_EQ(r.v64, Sprite_Data(0)->GetTexture(frame)) << frame;
        ASSERT_NE(TextureHandleToPageEntry(r.v64), nullptr) << frame;
        EXPECT_EQ(Reals(CallBuiltin("sprite_get_uvs", {Real(0), Real(frame)})), EntryUVs(r.v64)) << frame;
    }
    EXPECT_NE(Sprite_Data(0)->GetTexture(0), Sprite_Data(0)->GetTexture(1));

    RValue b = CallBuiltin("background_get_texture", {Real(0)});
    EXPECT_EQ(RValue_Kind(b), static_cast<uint32_t>(KIND_PTR));
    EXPECT_EQ(b.v64, Background_Data(0)->GetTexture());
    std::vector<double> uvs = Reals(CallBuiltin("background_get_uvs", {Real(0), Real(0)}));
    EXPECT_EQ(uvs, EntryUVs(b.v64));
    // Guards the index below, since Reals returns an empty vector for a result that is not a
    // one-row array.
    ASSERT_EQ(uvs.size(), 8u);
    EXPECT_EQ(uvs[6], 1.0);  // a whole image

    // Missing assets report through the error path.
    CallBuiltin("sprite_get_texture", {Real(5), Real(0)});
    EXPECT_NE(std::string(Error_GetLastText()).find("Trying to get texture from non-existing sprite."),
              std::string::npos);
    // Sprite 5 lies past the one loaded sprite and background -1 below zero, so the two calls
    // probe opposite ends of the id range.
    CallBuiltin("background_get_texture", {Real(-1)});
    EXPECT_NE(std::string(Error_GetLastText()).find("Trying to get texture from non-existing background."),
              std::string::npos);
}
