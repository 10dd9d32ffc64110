/*
 * Checks the built-ins that hand out texture handles and UV coordinates, and those that query
 * textures or change sampling. The fixture creates one 64 x 32 texture, describes three regions of
 * it with page entries, and points the built-in link table at lambdas that serve them from a
 * shared asset record. A handle is either the address of a page entry or a texture id, and the
 * tests follow both kinds through the lookup, UV and size calls. Failing lookups are judged by the
 * result kind together with the last error text.
 */
#include "graphics/gl/gpu_state.h"
#include "world/instance/instance.h"
#include "shape_test_fixture.h"
#include "value/rvalue_array.h"

namespace {

// Anything but a one-row array gives an empty vector, so a wrong result fails the comparison
// instead of being read through a bad pointer. The numbers are copied out, and the caller still
// has to free the array.
std::vector<double> Reals(const RValue& v)
{
    std::vector<double> out;
    if (RValue_Kind(v) != KIND_ARRAY || v.pArray == nullptr || v.pArray->rowCount != 1) return out;
    const RValueArrayRow& row = v.pArray->rows[0];
    for (int i = 0; i < row.length; ++i) out.push_back(row.values[i].val);
    return out;
}

// Stand-in asset tables: sprite 0 bitmap (page entries), 1 vector,
// 2 skeleton, 3 a bitmap sprite that owns its textures; background 0 and
// font 0 on page entries, background 1 on a texture id.
struct Assets {
    ZRTPageEntry entries[3];
    int texture = -1;
    // No test passes frame -99, so a lookup that never ran cannot be mistaken for one with a real
    // frame number.
    int lastFrame = -99;
};
Assets g_assets;

void InstallAssets()
{
    DrawBuiltinLinks& l = g_DrawBuiltinLinks;
    // Sprite 3 reports kind 0 just as sprite 0 does; the two differ only in the handle they
    // return. Numbers outside 0 to 3 give -1, which the built-ins treat as a sprite that does not
    // exist.
    l.spriteKind = [](int s) { return s >= 0 && s <= 3 ? (s == 3 ? 0 : s) : -1; };
    l.spriteGetTexture = [](int s, int frame) -> int64_t {
        // Recording the frame lets a test see the number the built-in worked out. The remainder
        // below then picks entry 0 or 1, so frame 2 lands on entry 0.
        g_assets.lastFrame = frame;
        if (s == 3) return g_assets.texture;
        return reinterpret_cast<intptr_t>(&g_assets.entries[frame % 2]);
    };
    l.backgroundGetTexture = [](int b, int64_t* h) {
        if (b == 0) *h = reinterpret_cast<intptr_t>(&g_assets.entries[2]);
        else if (b == 1) *h = g_assets.texture;
        return b == 0 || b == 1;
    };
    // The handle is written even for a font that does not exist, so the built-in must go by the
    // return value and not by the handle.
    l.fontGetTexture = [](int f, int64_t* h) {
        *h = reinterpret_cast<intptr_t>(&g_assets.entries[2]);
        return f == 0;
    };
}

}  // namespace

class ShapeTextureTest : public ShapeBuiltinsTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first: it saves g_DrawBuiltinLinks before InstallAssets
        // overwrites the links, and it prepares the device on which the texture is made.
        ShapeBuiltinsTest::SetUp();
        g_assets = Assets{};
        g_assets.texture = PatternTexture(64, 32);
        ASSERT_GE(g_assets.texture, 0);
        const int16_t t = static_cast<int16_t>(g_assets.texture);
        // x, y, w, h, x offset, y offset, crop w, crop h, original w, original h, page
        g_assets.entries[0] = {8, 4, 16, 8, 1, 2, 16, 8, 32, 16, t};
        g_assets.entries[1] = {24, 4, 10, 6, 0, 0, 10, 6, 10, 6, t};
        g_assets.entries[2] = {0, 16, 32, 16, 3, 4, 30, 14, 64, 32, t};
        // Registration is what makes an entry's address count as a page entry handle; an
        // unregistered address is treated as a whole texture.
        TexturePageEntries_Register(g_assets.entries, 3);
        InstallAssets();
    }
    void TearDown() override
    {
        // The table is removed by the pointer it was registered with, before the base class takes
        // the device down and restores the links.
        TexturePageEntries_Unregister(g_assets.entries);
        ShapeBuiltinsTest::TearDown();
    }
};

TEST_F(ShapeTextureTest, SpriteTextureByKindAndFrame)
{
    RValue r = Call("sprite_get_texture", {Real(0), Real(1)});
    EXPECT_EQ(RValue_Kind(r), static_cast<uint32_t>(KIND_PTR));
    EXPECT_EQ(r.v64, reinterpret_cast<intptr_t>(&g_assets.entries[1]));

    // A negative frame is the calling instance's image index, rounded down.
    CInstance self(100001, -1, false, 0, 0);
    self.i_imageindex = 2.7f;
    r = Call("sprite_get_texture", {Real(0), Real(-1)}, &self);
    EXPECT_EQ(g_assets.lastFrame, 2);
    EXPECT_EQ(r.v64, reinterpret_cast<intptr_t>(&g_assets.entries[0]));

    // A sprite that owns its textures hands out a texture id.
    r = Call("sprite_get_texture", {Real(3), Real(0)});
    EXPECT_EQ(RValue_Kind(r), static_cast<uint32_t>(KIND_PTR));
    EXPECT_EQ(r.v64, g_assets.texture);

    // A missing sprite leaves the result undefined, while an existing sprite of an unsupported
    // kind answers the real number -1.
    struct Case {
        double sprite;
        const char* message;
        bool minusOne;
    } errors[] = {
        {7, "Trying to get texture from non-existing sprite.", false},
        {1, "sprite_get_texture: not supported for vector sprites", true},
        {2, "sprite_get_texture: not supported for skeleton based sprites", true},
    };
    for (const Case& c : errors) {
        // Cleared for each case, so that a message left by the previous one cannot satisfy the
        // check.
        Error_SetLastTextRef(nullptr);
        r = Call("sprite_get_texture", {Real(c.sprite), Real(0)});
        EXPECT_NE(LastError().find(c.message), std::string::npos) << c.sprite;
        if (c.minusOne) {
            EXPECT_EQ(RValue_Kind(r), static_cast<uint32_t>(KIND_REAL));
            EXPECT_EQ(r.val, -1.0);
        } else {
            EXPECT_EQ(RValue_Kind(r), static_cast<uint32_t>(KIND_UNDEFINED));
        }
    }
}

TEST_F(ShapeTextureTest, BackgroundAndFontTextures)
{
    RValue r = Call("background_get_texture", {Real(0)});
    EXPECT_EQ(RValue_Kind(r), static_cast<uint32_t>(KIND_PTR));
    EXPECT_EQ(r.v64, reinterpret_cast<intptr_t>(&g_assets.entries[2]));
    r = Call("font_get_texture", {Real(0)});
    EXPECT_EQ(r.v64, reinterpret_cast<intptr_t>(&g_assets.entries[2]));

    r = Call("background_get_texture", {Real(5)});
    EXPECT_EQ(RValue_Kind(r), static_cast<uint32_t>(KIND_UNDEFINED));
    EXPECT_NE(LastError().find("Trying to get texture from non-existing background."), std::string::npos);
    r = Call("font_get_texture", {Real(5)});
    EXPECT_EQ(RValue_Kind(r), static_cast<uint32_t>(KIND_UNDEFINED));
    EXPECT_NE(LastError().find("trying to get texture from non-existing font"), std::string::npos);
    // font_get_texture has just left the same text, so without this the check below would pass
    // even if font_get_uvs reported nothing.
    Error_SetLastTextRef(nullptr);
    Call("font_get_uvs", {Real(5), Real(0)});
    EXPECT_NE(LastError().find("trying to get texture from non-existing font"), std::string::npos);
}

TEST_F(ShapeTextureTest, UVsOfPageEntriesAndOfWholeTextures)
{
    // Entry 0 on the 64 x 32 texture: x 8, y 4, crop 16 x 8, offsets 1, 2,
    // size 16 x 8 of an original 32 x 16.
    RValue r = Call("sprite_get_uvs", {Real(0), Real(0)});
    // The corners are 8 / 64, 4 / 32, (8 + 16) / 64 and (4 + 8) / 32; then come the offsets and
    // the size ratios 16 / 32 and 8 / 16. The corners are computed in float to match the result
    // exactly.
    EXPECT_EQ(Reals(r), (std::vector<double>{8.0f * (1.0f / 64), 4.0f * (1.0f / 32), 24.0f * (1.0f / 64),
                                             12.0f * (1.0f / 32), 1, 2, 0.5, 0.5}));
    RValue_Free(&r);

    const std::vector<double> whole = {0, 0, 1, 1, 0, 0, 1, 1};
    r = Call("sprite_get_uvs", {Real(3), Real(0)});  // owns its textures
    EXPECT_EQ(Reals(r), whole);
    RValue_Free(&r);
    r = Call("background_get_uvs", {Real(1), Real(0)});
    EXPECT_EQ(Reals(r), whole);
    RValue_Free(&r);

    r = Call("background_get_uvs", {Real(0), Real(0)});
    // Entry 2 tells crop from size: the right edge uses the crop width, (0 + 30) / 64, while the
    // last two values use the size, 32 / 64 and 16 / 32.
    EXPECT_EQ(Reals(r), (std::vector<double>{0, 0.5, 30.0 / 64, 30.0 / 32, 3, 4, 0.5, 0.5}));
    RValue_Free(&r);
    r = Call("font_get_uvs", {Real(0), Real(0)});
    // Fonts return just the four corners, without offsets or ratios.
    EXPECT_EQ(Reals(r), (std::vector<double>{0, 0.5, 30.0 / 64, 30.0 / 32}));
    RValue_Free(&r);

    // Vector and skeleton sprites have no coordinates.
    for (double sprite : {1.0, 2.0}) {
        Error_SetLastTextRef(nullptr);
        r = Call("sprite_get_uvs", {Real(sprite), Real(0)});
        EXPECT_EQ(RValue_Kind(r), static_cast<uint32_t>(KIND_UNDEFINED));
        // Skeleton sprites share the vector wording here, whereas sprite_get_texture has a message
        // for each kind.
        EXPECT_NE(LastError().find("sprite_get_uvs: not supported for vector sprites"), std::string::npos);
    }
    r = Call("sprite_get_uvs", {Real(9), Real(0)});
    EXPECT_EQ(RValue_Kind(r), static_cast<uint32_t>(KIND_UNDEFINED));
    EXPECT_NE(LastError().find("Trying to get texture from non-existing sprite."), std::string::npos);
}

TEST_F(ShapeTextureTest, UnknownHandlesGiveTheWholeTexture)
{
    // A handle above the table's ids that is no registered entry is not read.
    static ZRTPageEntry stray = {1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 0};
    // The entry is static, so the lambda can name it without a capture. The base TearDown puts the
    // original link back.
    g_DrawBuiltinLinks.backgroundGetTexture = [](int, int64_t* h) {
        *h = reinterpret_cast<intptr_t>(&stray);
        return true;
    };
    RValue r = Call("background_get_uvs", {Real(0), Real(0)});
    EXPECT_EQ(Reals(r), (std::vector<double>{0, 0, 1, 1, 0, 0, 1, 1}));
    RValue_Free(&r);
}

TEST_F(ShapeTextureTest, TextureTableQueries)
{
    const int id = g_assets.texture;
    EXPECT_EQ(CallReal("texture_exists", {Real(id)}), 1.0);
    EXPECT_EQ(CallReal("texture_exists", {Ptr(id)}), 1.0);
    EXPECT_EQ(CallReal("texture_exists", {Real(id + 1)}), 0.0);
    EXPECT_EQ(CallReal("texture_exists", {Real(-1)}), 0.0);
    // The low 32 bits of the value are the id.
    EXPECT_EQ(CallReal("texture_exists", {Ptr((int64_t{1} << 32) + id)}), 1.0);

    // An id of -1 names no texture and answers the full fraction 1 instead of an error.
    EXPECT_EQ(CallReal("texture_get_width", {Real(-1)}), 1.0);
    EXPECT_EQ(CallReal("texture_get_height", {Real(-1)}), 1.0);
    EXPECT_EQ(CallReal("texture_get_width", {Real(id)}), TextureGetWidthFraction(id));
    EXPECT_EQ(CallReal("texture_get_height", {Real(id)}), TextureGetHeightFraction(id));
    // The handles sprite_get_texture and surface_get_texture answer name
    // their page (taken as plain numbers, they ended the game).
    for (const RValue& handle : {Ptr(reinterpret_cast<intptr_t>(&g_assets.entries[1])), Ptr(id)}) {
        Error_SetLastTextRef(nullptr);
        EXPECT_EQ(CallReal("texture_get_width", {handle}), TextureGetWidthFraction(id));
        EXPECT_EQ(CallReal("texture_get_height", {handle}), TextureGetHeightFraction(id));
        Call("texture_preload", {handle});
        Call("texture_set_priority", {handle, Real(0.5)});
        EXPECT_EQ(LastError(), "");
    }

    // No effect on this platform.
    Call("texture_preload", {Real(id)});
    Call("texture_set_priority", {Real(id), Real(0.5)});
    EXPECT_EQ(CallReal("texture_exists", {Real(id)}), 1.0);
}

TEST_F(ShapeTextureTest, SamplingSettings)
{
    Call("texture_set_interpolation", {Real(0)});
    for (int stage = 0; stage < 8; ++stage) EXPECT_FALSE(GetTextureInterpolationStage(stage)) << stage;
    Call("texture_set_interpolation_ext", {Real(3), Real(1)});
    EXPECT_TRUE(GetTextureInterpolationStage(3));
    EXPECT_FALSE(GetTextureInterpolationStage(2));
    // Stage 9 must be dropped, not clamped: clamping would turn on stage 7, the last one, which is
    // checked next.
    Call("texture_set_interpolation_ext", {Real(9), Real(1)});  // ignored
    EXPECT_FALSE(GetTextureInterpolationStage(7));

    Call("texture_set_repeat", {Real(1)});
    for (int stage = 0; stage < 8; ++stage) EXPECT_TRUE(GetTextureRepeatStage(stage)) << stage;
    Call("texture_set_repeat_ext", {Real(5), Real(0)});
    EXPECT_FALSE(GetTextureRepeatStage(5));
    EXPECT_TRUE(GetTextureRepeatStage(4));
    // Likewise, -1 must not be clamped to stage 0, which has to keep the repeat set above.
    Call("texture_set_repeat_ext", {Real(-1), Real(0)});
    EXPECT_TRUE(GetTextureRepeatStage(0));

    // Texture blending only flushes the batch.
    Call("draw_point", {Real(1), Real(1)});
    EXPECT_GT(GR_BatchCount(), 0);
    Call("texture_set_blending", {Real(0)});
    EXPECT_EQ(GR_BatchCount(), 0);
}
