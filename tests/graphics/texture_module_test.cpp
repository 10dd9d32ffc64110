/*
 * Exercises textures and framebuffers on a live device and judges them by screen pixels, record
 * fields and direct OpenGL queries. An id leads to a GLTexture record. For image data such as PNG,
 * the record keeps pointing at the caller's bytes, and its OpenGL texture is made at first use,
 * with glName at -1 until then. Binding a texture to a stage is also where its mip chain is built
 * or dropped, following the sampler state. Quads are batched, so several tests check what happens
 * to a batch when its texture or the device goes away.
 */
#include "graphics/texture_test_fixture.h"
#include "graphics/image/bitmap32.h"

TEST_F(TextureDeviceTest, PointSampledQuadShowsEveryTexelExactly)
{
    int id = PatternTexture(16, 16);
    ASSERT_TRUE(TextureValid(id));
    EXPECT_FLOAT_EQ(TextureGetWidthFraction(id), 1.0f);
    EXPECT_FLOAT_EQ(TextureGetHeightFraction(id), 1.0f);
    DrawClear(kBlack);
    ASSERT_TRUE(DrawTexturedQuad(id, 8, 8));
    auto s = Screen();
    // Drawn at 8,8 without scaling, texel x,y must land on pixel 8 + x, 8 + y exactly. The
    // coverage below confirms it: 16 x 16 = 256 pixels, the last row being 8 + 15 = 23.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(At(s, 8 + x, 8 + y), Texel(x, y)) << x << "," << y;
    auto c = Cover(s, kBlack);
    EXPECT_EQ(c.count, 256);
    EXPECT_EQ(c.left, 8);
    EXPECT_EQ(c.bottom, 23);
}

TEST_F(TextureDeviceTest, LinearFilteringBlendsNeighbouringTexels)
{
    const uint32_t px[2] = {0xFF000000u, 0xFFFFFFFFu};
    int id;
    {
        DeviceConsoleCapture quiet;
        id = TextureCreate(2, 1, px, 8);
    }
    SetTextureInterpolation(true);
    // Without repeat, the pixels left of the first texel centre keep its black. With repeat they
    // would blend with the white texel at the other end.
    SetTextureRepeat(false);
    DrawClear(0xFF0000FFu);
    ASSERT_TRUE(DrawTexturedQuadStretched(id, 0xFFFFFF, 0, 0, 64, 8, 1.0f));
    auto s = Screen();
    // Texel centres sit at 16 and 48; between them the value climbs evenly.
    EXPECT_TRUE(Near(At(s, 4, 4), 0xFF000000u, 2));
    EXPECT_TRUE(Near(At(s, 60, 4), 0xFFFFFFFFu, 2));
    // Pixel 32 has its centre at 32.5, so the value is (32.5 - 16) / 32 * 255, about 131. Pixel 24
    // gives about 68, which is 0x44. The tolerance of 6 leaves room for the sampler's precision.
    EXPECT_TRUE(Near(At(s, 32, 4), 0xFF828282u, 6)) << std::hex << At(s, 32, 4);
    EXPECT_TRUE(Near(At(s, 24, 4), 0xFF444444u, 6)) << std::hex << At(s, 24, 4);
}

TEST_F(TextureDeviceTest, PngTextureIsMadeOnFirstUseAndAgainAfterAFlush)
{
    std::vector<uint32_t> pixels = Pattern(8, 4);
    std::vector<uint8_t> png = EncodePng(pixels, 8, 4);
    ASSERT_FALSE(png.empty());
    DeviceConsoleCapture log;
    // The size is known straight away from the image header, while decoding and upload wait for
    // the first use. The png vector has to outlive the texture.
    int id = TextureCreateFromFileImage(png.data(), static_cast<int32_t>(png.size()), true);
    GLTexture* t = TextureGetGL(id);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 8);
    EXPECT_EQ(t->height, 4);
    EXPECT_EQ(t->glName, -1) << "no OpenGL texture before first use";
    EXPECT_EQ(TextureGetPage(id)->width, 8);

    GR_Texture_Prefetch(t);
    EXPECT_GT(t->glName, 0);
    EXPECT_NE(t->flags & GLTEX_MIP_CAPABLE, 0u);
    // Only the OpenGL texture goes. The record and its link to the image data stay, so the draw
    // below can make the texture afresh.
    GR_Texture_FreeGL(t);
    EXPECT_EQ(t->glName, -1);

    DrawClear(kBlack);
    ASSERT_TRUE(DrawTexturedQuad(id, 2, 3));
    auto s = Screen();
    EXPECT_GT(t->glName, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(At(s, 2 + x, 3 + y), Texel(x, y));
    EXPECT_NE(log.Text().find("Texture #3 8,4"), std::string::npos);
}

TEST_F(TextureDeviceTest, TextureScaleHalvesScalablePngTexturesOnly)
{
    std::vector<uint8_t> png = EncodePng(Pattern(8, 8), 8, 8);
    DeviceConsoleCapture quiet;
    // The scale has to be set before the textures are made. Only the one created with true as its
    // last argument is reduced, from 8 to 8 / 2 = 4 pixels.
    g_TextureScale = 2;
    GLTexture* scalable = TextureGetGL(TextureCreateFromFileImage(png.data(), static_cast<int32_t>(png.size()), true));
    GLTexture* fixed = TextureGetGL(TextureCreateFromFileImage(png.data(), static_cast<int32_t>(png.size()), false));
    GR_Texture_Prefetch(scalable);
    GR_Texture_Prefetch(fixed);
    // A global that later tests share, so it goes back to 1 as soon as both textures exist.
    g_TextureScale = 1;
    EXPECT_EQ(scalable->width, 4);
    EXPECT_EQ(fixed->width, 8);
}

TEST_F(TextureDeviceTest, NoTextureBindsTheWhiteDefault)
{
    GLTexture* def = GR_Texture_GetDefault();
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->width, 16);
    EXPECT_GT(def->glName, 0);
    // A null texture stands for the white default, so that untextured drawing can go through the
    // same sampling path.
    GR_Texture_Set(0, nullptr);
    GLint bound = 0;
    // OpenGL reports the binding of the active unit, so unit 0 is selected before asking.
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, def->glName);

    // A quad batched without a texture record samples opaque white.
    DrawClear(kBlack);
    DrawSetAlpha(1.0f);
    // The vertex colour is multiplied by the sampled texel, so pure green on the screen means that
    // the texel was opaque white.
    DrawTexturedQuadCorners(nullptr, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 4, 4, 12, 4, 12, 12, 4, 12,
                            0, 0, 1, 1);
    auto s = Screen();
    EXPECT_EQ(At(s, 8, 8), 0xFF00FF00u);
}

TEST_F(TextureDeviceTest, BindingTheSameTextureTwiceCountsOneSwap)
{
    GLTexture* t = TextureGetGL(PatternTexture(4, 4));
    GLTexture* other = TextureGetGL(PatternTexture(2, 2));
    GR_Texture_Set(1, t);
    // Only differences of the counter matter, so it is read after the first bind has settled stage
    // 1.
    uint32_t swaps = GR_Texture_SwapCount();
    GR_Texture_Set(1, t);
    EXPECT_EQ(GR_Texture_SwapCount(), swaps);
    GR_Texture_Set(1, other);
    EXPECT_EQ(GR_Texture_SwapCount(), swaps + 1);
    EXPECT_EQ(GR_Texture_GetStage(1), other);
    GR_Texture_Set(8, t);  // stages above 7 are ignored
    EXPECT_EQ(GR_Texture_GetStage(1), other);
}

TEST_F(TextureDeviceTest, MipEnableBuildsAndDropsTheChain)
{
    std::vector<uint8_t> png = EncodePng(Pattern(8, 2), 8, 2);
    DeviceConsoleCapture quiet;
    GLTexture* t = TextureGetGL(TextureCreateFromFileImage(png.data(), static_cast<int32_t>(png.size()), false));
    GLTexture* other = TextureGetGL(PatternTexture(2, 2));
    // State 9 of the stage steers the mip chain: 1 builds one at the next bind, 0 drops it, and 2
    // builds it only for textures carrying GLTEX_WANTS_MIPS.
    GPUSetSamplerState(&g_GPUState, 0, 9, 1);
    GR_Texture_Set(0, t);
    EXPECT_NE(t->flags & GLTEX_HAS_MIPS, 0u);
    // The levels of an 8 x 2 image are 8 x 2, 4 x 1, 2 x 1 and 1 x 1: a side that has reached 1
    // stays there while the other goes on halving.
    EXPECT_TRUE(HasLevel(t, 1, 4, 1));
    EXPECT_TRUE(HasLevel(t, 3, 1, 1));

    // Another texture goes on the stage in between, so that binding t again is a real change and
    // not a repeat of what is already there.
    GR_Texture_Set(0, other);
    GPUSetSamplerState(&g_GPUState, 0, 9, 0);
    GR_Texture_Set(0, t);
    EXPECT_EQ(t->flags & GLTEX_HAS_MIPS, 0u);
    EXPECT_FALSE(HasLevel(t, 1, 4, 1));

    // Marked-only: a chain only for textures flagged as wanting one.
    GR_Texture_Set(0, other);
    GPUSetSamplerState(&g_GPUState, 0, 9, 2);
    GR_Texture_Set(0, t);
    EXPECT_EQ(t->flags & GLTEX_HAS_MIPS, 0u);
    GR_Texture_Set(0, other);
    // The flag is looked at during the bind, so setting it takes effect at the next real change of
    // texture.
    t->flags |= GLTEX_WANTS_MIPS;
    GR_Texture_Set(0, t);
    EXPECT_NE(t->flags & GLTEX_HAS_MIPS, 0u);
}

TEST_F(TextureDeviceTest, MipLevelsAverageTheirSourceBlocks)
{
    // A 4 x 1 row and a 1 x 4 column: the second level averages pairs.
    const uint32_t row[4] = {0xFF000000u, 0xFF0A0A0Au, 0xFF646464u, 0xFFC8C8C8u};
    DeviceConsoleCapture quiet;
    GLTexture* wide = TextureGetGL(TextureCreate(4, 1, row, 16));
    GLTexture* tall = TextureGetGL(TextureCreate(1, 4, row, 16));
    GPUSetSamplerState(&g_GPUState, 0, 9, 1);
    for (GLTexture* t : {wide, tall}) {
        GR_Texture_Set(0, t);
        ASSERT_NE(t->flags & GLTEX_HAS_MIPS, 0u);
        // Level 1 holds two RGBA pixels and level 2 one, hence 8 and 4 bytes. The bind above left
        // t on the active unit, which is the texture glGetTexImage reads.
        uint8_t level1[8] = {}, level2[4] = {};
        glGetTexImage(GL_TEXTURE_2D, 1, GL_RGBA, GL_UNSIGNED_BYTE, level1);
        glGetTexImage(GL_TEXTURE_2D, 2, GL_RGBA, GL_UNSIGNED_BYTE, level2);
        // The pairs give (0 + 10) / 2 = 5 and (100 + 200) / 2 = 150; byte 4 is the red of the
        // second pixel. The last level is (5 + 150) / 2 = 77.5, rounded down to 77. Row and column
        // must agree.
        EXPECT_EQ(level1[0], 5);
        EXPECT_EQ(level1[4], 150);
        EXPECT_EQ(level2[0], 77);
        EXPECT_EQ(level2[3], 255);
    }
}

TEST_F(TextureDeviceTest, RawFourBitTextureIsNeverMipmapped)
{
    // 4-4-4-4 pixels (R in the top nibble, A in the bottom) of an odd-width
    // image, so that rows are not 4-byte aligned: opaque red, opaque cyan,
    // clear; then opaque blue, clear, clear.
    std::vector<uint8_t> px = {0x0F, 0xF0, 0xFF, 0x0F, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
    // Pixels are 16-bit words with the low byte first: 0x0F, 0xF0 is 0xF00F, red F and alpha F. A
    // row of three takes 6 bytes.
    std::vector<uint8_t> raw = RawData(3, 2, 1, px);
    DeviceConsoleCapture quiet;
    int id = TextureCreateFromFileImage(raw.data(), static_cast<int32_t>(raw.size()), false);
    GLTexture* t = TextureGetGL(id);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, GLTEX_KIND_RGBA4);
    EXPECT_EQ(t->width, 3);
    // There are no 8-bit pixels to hand out for this kind, so the caller gets null and has to cope
    // with it.
    EXPECT_EQ(GR_Texture_GetPixels(t, nullptr), nullptr);
    // A chain is asked for, and the flags are checked only after the draw has bound the texture,
    // so the refusal is really put to the test.
    GPUSetSamplerState(&g_GPUState, 0, 9, 1);
    DrawClear(kBlack);
    ASSERT_TRUE(DrawTexturedQuad(id, 0, 0));
    auto s = Screen();
    EXPECT_EQ(t->flags & (GLTEX_HAS_MIPS | GLTEX_MIP_CAPABLE), 0u);
    // A nibble of F widens to FF, so the colours come out at full strength. The clear texel at 2,0
    // lets the black background through.
    EXPECT_EQ(At(s, 0, 0), 0xFF0000FFu) << std::hex << At(s, 0, 0);
    EXPECT_EQ(At(s, 1, 0), 0xFFFFFF00u) << std::hex << At(s, 1, 0);
    EXPECT_EQ(At(s, 2, 0), kBlack);
    EXPECT_EQ(At(s, 0, 1), 0xFFFF0000u) << std::hex << At(s, 0, 1);
}

TEST_F(TextureDeviceTest, RawEightBitTextureUploadsItsPixels)
{
    std::vector<uint32_t> p = Pattern(3, 2);
    std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(p.data()), reinterpret_cast<uint8_t*>(p.data() + 6));
    std::vector<uint8_t> raw = RawData(3, 2, 0, bytes);
    DeviceConsoleCapture quiet;
    int id = TextureCreateFromFileImage(raw.data(), static_cast<int32_t>(raw.size()), false);
    ASSERT_EQ(TextureGetGL(id)->kind, GLTEX_KIND_RGBA8);
    bool decoded = true;
    // The pointer leads straight into the caller's data, just past a 16-byte header, without a
    // copy. The decoded flag is false to tell this from pixels that came out of a decoder.
    EXPECT_EQ(GR_Texture_GetPixels(TextureGetGL(id), &decoded), raw.data() + 16);
    EXPECT_FALSE(decoded);
    DrawClear(kBlack);
    DrawTexturedQuad(id, 5, 5);
    auto s = Screen();
    EXPECT_EQ(At(s, 5, 5), Texel(0, 0));
    EXPECT_EQ(At(s, 7, 6), Texel(2, 1));
}

TEST_F(TextureDeviceTest, ImageDataThatDoesNotHoldItsPixelsIsNeverRead)
{
    // Headers whose sizes reach past the data: recognised as nothing, so no
    // texture is made and nothing past the data is read.
    std::vector<uint8_t> shortRaw = RawData(64, 64, 0, std::vector<uint8_t>(100, 0xAB));
    // The size 0x7FFFFFFF x 2 x 4 bytes is 2^34 - 8, which in 32 bits would wrap to -8 and slip
    // past a plain size comparison. The 64 x 64 case above needs 16384 bytes and has 100.
    std::vector<uint8_t> hugeRaw = RawData(0x7FFFFFFF, 2, 0, std::vector<uint8_t>(8, 0));
    // Two bytes are too few even for a header, so the length has to be checked before any field is
    // read.
    std::vector<uint8_t> tiny = {0x52, 0x41};
    std::vector<uint8_t> pvr(52, 0);
    pvr[0] = 0xFF;  // header size beyond the data
    pvr[4] = 8;
    pvr[8] = 8;
    pvr[44] = 'P';
    pvr[45] = 'V';
    pvr[46] = 'R';
    pvr[47] = '!';
    struct Case {
        const char* name;
        const std::vector<uint8_t>* data;
    } cases[] = {{"short raw", &shortRaw}, {"huge raw", &hugeRaw}, {"tiny", &tiny}, {"pvr", &pvr}};
    for (const Case& c : cases) {
        DeviceConsoleCapture log;
        GRTextureInfo info{};
        // Unrecognised data still yields a record, with a width of 0. The failure shows only when
        // the bind tries to make the texture, and glName then stays at -1.
        GLTexture* t = GR_Texture_CreateFromData(c.data->data(), static_cast<int32_t>(c.data->size()), &info, 6, false);
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(info.width, 0) << c.name;
        GR_Texture_Set(0, t);
        EXPECT_EQ(t->glName, -1) << c.name;
        EXPECT_NE(log.Text().find("FAILED"), std::string::npos) << c.name;
        GR_Texture_Free(t);
    }
    // A page without image data has no size and makes nothing.
    GLTexture* none = GR_Texture_CreateFromData(nullptr, 0, nullptr, 6, false);
    DeviceConsoleCapture quiet;
    GR_Texture_Prefetch(none);
    EXPECT_EQ(none->glName, -1);
    GR_Texture_Free(none);
}

// A damaged page is tried again at each use, so data fixed in place makes
// its texture; the failure is said once (on the consoles and by libpng on
// standard error), not at every use.
TEST_F(TextureDeviceTest, BrokenPngReportsOnceAndTriesAgainOnEachUse)
{
    const std::vector<uint8_t> whole = EncodePng(Pattern(4, 4), 4, 4);
    // The texture refers to this buffer, so the repair further down has to overwrite it in place.
    // Assigning a new vector could move the bytes elsewhere.
    std::vector<uint8_t> png = whole;
    // A PNG opens with an 8-byte signature and a 25-byte IHDR chunk, 33 bytes together, and closes
    // with a 12-byte IEND chunk. Everything between is zeroed, so the file is still recognised as
    // PNG.
    for (size_t i = 33; i < png.size() - 12; ++i) png[i] = 0;  // the image data damaged
    DeviceConsoleCapture log;
    GLTexture* t = TextureGetGL(TextureCreateFromFileImage(png.data(), static_cast<int32_t>(png.size()), false));
    // libpng writes its message to standard error, which the console capture does not see, so it
    // is caught separately.
    testing::internal::CaptureStderr();
    GR_Texture_Set(0, t);
    const std::string firstError = testing::internal::GetCapturedStderr();
    EXPECT_EQ(t->glName, -1);
    // The header read when the page was made fails too, and has its size as 0.
    EXPECT_EQ(log.Text(),
              "getTextureInfo :: a PNG error occured\nTexture #3 0,0\nReadPNG :: a PNG error occured\n"
              "LoadTextureFromPNG :: a PNG error occured\n");
    EXPECT_NE(firstError.find("libpng error: "), std::string::npos) << firstError;
    // After a failed make the stage holds no texture, so nothing can sample a half-made one.
    EXPECT_EQ(GR_Texture_GetStage(0), nullptr);
    // The length of the log after the first failure. The 60 further uses must not add a character
    // to it.
    const size_t first = log.Text().size();
    testing::internal::CaptureStderr();
    for (int use = 0; use < 60; ++use) GR_Texture_Set(0, t);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(log.Text().size(), first) << log.Text().substr(first);
    EXPECT_EQ(t->glName, -1);
    // The data mended: the next use makes the texture.
    std::copy(whole.begin(), whole.end(), png.begin());
    GR_Texture_Set(0, t);
    EXPECT_NE(t->glName, -1);
    EXPECT_EQ(GR_Texture_GetStage(0), t);
}

TEST_F(TextureDeviceTest, FreedIdIsReusedWithoutGrowingTheTable)
{
    int a = PatternTexture(2, 2);
    int b = PatternTexture(2, 2);
    int count = TextureTableCount();
    // The slot becomes free but the table keeps its length. Lookups on the dead id answer with
    // harmless values, null and a fraction of 1, and the next texture takes the same id again.
    TextureFree(a);
    EXPECT_FALSE(TextureValid(a));
    EXPECT_EQ(TextureGetGL(a), nullptr);
    EXPECT_FLOAT_EQ(TextureGetWidthFraction(a), 1.0f);
    EXPECT_EQ(PatternTexture(2, 2), a);
    EXPECT_EQ(TextureTableCount(), count);
    EXPECT_TRUE(TextureValid(b));
    // Ids on either side of the table are accepted and ignored. It is enough here that both calls
    // return.
    TextureFree(-1);
    TextureFree(count + 5);
}

TEST_F(TextureDeviceTest, SetPixelsAndRegionUpdatesStayInsideTheTexture)
{
    // With false as its third argument this is an ordinary texture that keeps a pixel store in
    // memory, which the calls below write to and upload from.
    int id = TextureCreateBlank(4, 4, false, 0);
    GLTexture* t = TextureGetGL(id);
    ASSERT_NE(t->pixels, nullptr);
    // A source larger than the texture is clipped to it.
    std::vector<uint32_t> big(8 * 8, 0xFF00FF00u);
    {
        DeviceConsoleCapture quiet;
        EXPECT_TRUE(GR_Texture_SetPixels(t, 8, 8, big.data()));
    }
    EXPECT_GT(t->glName, 0);
    // A smaller one zeroes the rest.
    std::vector<uint32_t> small(2 * 2, 0xFFFF0000u);
    {
        DeviceConsoleCapture quiet;
        GR_Texture_SetPixels(t, 2, 2, small.data());
    }
    const auto* words = reinterpret_cast<const uint32_t*>(t->pixels);
    // The 2 x 2 source fills columns 0 and 1 of the first two rows, so word 3, at 3,0, must have
    // been cleared of the earlier green.
    EXPECT_EQ(words[0], 0xFFFF0000u);
    EXPECT_EQ(words[3], 0u);

    // Regions wholly outside the texture, past the far corner or before the origin, count as
    // success with nothing to upload.
    EXPECT_TRUE(GR_Texture_UpdateRegion(t, 100, 100, 5, 5));
    EXPECT_TRUE(GR_Texture_UpdateRegion(t, -3, -3, 2, 2));
    // Word 15 is pixel 3,3, as 3 * 4 + 3 = 15. Writing the store does not change the OpenGL
    // texture by itself; the next call uploads the region, cut down to 2..3 on both axes.
    reinterpret_cast<uint32_t*>(t->pixels)[15] = 0xFF0000FFu;
    EXPECT_TRUE(GR_Texture_UpdateRegion(t, 2, 2, 10, 10));
    DrawClear(kBlack);
    DrawTexturedQuad(id, 0, 0);
    auto s = Screen();
    EXPECT_EQ(At(s, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(At(s, 3, 3), 0xFF0000FFu);
    EXPECT_FALSE(GR_Texture_UpdateRegion(nullptr, 0, 0, 1, 1));
}

TEST_F(TextureDeviceTest, AlphaTextureIsWhiteWithTheGivenAlpha)
{
    const uint8_t alpha[6] = {0, 255, 128, 7, 9, 200};
    int id;
    {
        DeviceConsoleCapture quiet;
        id = TextureCreateFromAlpha(3, 2, alpha);
    }
    const auto* words = reinterpret_cast<const uint32_t*>(TextureGetGL(id)->pixels);
    // The colour bytes are FF throughout and the given value goes into the top byte: the last one,
    // 200, is 0xC8.
    EXPECT_EQ(words[0], 0x00FFFFFFu);
    EXPECT_EQ(words[1], 0xFFFFFFFFu);
    EXPECT_EQ(words[5], 0xC8FFFFFFu);
    EXPECT_EQ(TextureGetGL(id)->kind, GLTEX_KIND_RGBA8);
}

TEST_F(TextureDeviceTest, FreeingABatchedTextureDrawsItsVerticesFirst)
{
    int id = PatternTexture(4, 4);
    DrawClear(kBlack);
    // The quad is only batched at this point, and the batch refers to the texture. Freeing has to
    // draw it first, or its pixels would be missing from the screen.
    DrawTexturedQuad(id, 0, 0);
    TextureFree(id);
    auto s = Screen();
    EXPECT_EQ(At(s, 1, 1), Texel(1, 1));
}

TEST_F(TextureDeviceTest, ATextureFreedWithTheDeviceClosedLeavesTheNextDeviceNothingOfIt)
{
    int id = PatternTexture(4, 4);
    DrawClear(kBlack);
    DrawTexturedQuad(id, 0, 0);
    const GLTexture* batched = TextureGetGL(id);
    // Confirms that the batch really holds the record, since the check after the free would
    // otherwise prove nothing.
    ASSERT_EQ(GR_BatchTexture(), batched);
    {
        DeviceConsoleCapture quiet;
        // With the device closed, the free below cannot draw the pending vertices. It has to make
        // the batch let go of the record instead.
        GR_OpenGL_Shutdown();
        GR_D3D_End();
    }
    TextureFree(id);
    // Only the address is compared; the record itself is gone and must not be looked into.
    EXPECT_NE(GR_BatchTexture(), batched);
    // Opening a device flushes what is batched: the freed texture must not be read.
    DeviceConsoleCapture quiet;
    ASSERT_TRUE(OffscreenGL_MakeCurrent(Context()));
    ASSERT_TRUE(GR_D3D_Init(nullptr, kWidth, kHeight, 0));
    ASSERT_TRUE(Start_Frame());
}

TEST_F(TextureDeviceTest, FramebufferStackRefusesTheHundredthLevel)
{
    // Popping an empty stack is refused and leaves the depth at 0.
    EXPECT_FALSE(GR_RenderTarget_Pop());
    for (int i = 0; i < 99; ++i) ASSERT_TRUE(GR_RenderTarget_Push()) << i;
    EXPECT_EQ(GR_RenderTarget_Depth(), 99);
    EXPECT_FALSE(GR_RenderTarget_Push());
    EXPECT_EQ(GR_RenderTarget_Depth(), 99);
    // EndFrame takes one level off per call, so 99 calls empty the stack. Unlike Pop it may also
    // be called on an empty one, which the extra call checks.
    for (int i = 0; i < 99; ++i) GR_RenderTarget_EndFrame();
    EXPECT_EQ(GR_RenderTarget_Depth(), 0);
    GR_RenderTarget_EndFrame();
    EXPECT_EQ(GR_RenderTarget_Depth(), 0);
}

TEST_F(TextureDeviceTest, RenderTargetTakesDrawingAndFlipsUntilPopped)
{
    int id;
    {
        DeviceConsoleCapture quiet;
        id = TextureCreateBlank(16, 8, true, 0);
    }
    GLTexture* rt = TextureGetGL(id);
    ASSERT_GT(rt->framebuffer, 0);
    // BeginFrame puts the first level on the stack and Push the second. That is why the depth is 1
    // after the Pop further down, and EndFrame then removes the last level.
    ASSERT_TRUE(GR_RenderTarget_BeginFrame());
    ASSERT_TRUE(GR_RenderTarget_Push());
    ASSERT_TRUE(GR_RenderTarget_SetSlot(0, rt));
    // Drawing into a texture is turned upside down compared with the window, as OpenGL puts row 0
    // at the bottom. The factor returns to 1 once the window is the target again.
    EXPECT_EQ(GR_GetRenderTargetFlip(), -1.0f);
    int w = 0, h = 0;
    GR_RenderTarget_GetSize(&w, &h);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
    EXPECT_EQ(GR_RenderTarget_BoundFramebuffer(), rt->framebuffer);

    // Slot 1 on a framebuffer attaches; the texture cannot be sampled while
    // it is a target.
    int second;
    {
        DeviceConsoleCapture quiet;
        second = TextureCreateBlank(16, 8, true, 0);
    }
    EXPECT_TRUE(GR_RenderTarget_SetSlot(1, TextureGetGL(second)));
    // Slots run from 0 to 3, so 4 is refused even with a usable texture.
    EXPECT_FALSE(GR_RenderTarget_SetSlot(4, TextureGetGL(second)));
    {
        DeviceConsoleCapture log;
        GR_Texture_Set(0, rt);
        EXPECT_NE(log.Text().find("Trying to set texture that is also bound as surface - bailing...\n"),
                  std::string::npos);
        EXPECT_NE(GR_Texture_GetStage(0), rt);
    }

    glViewport(0, 0, 16, 8);
    // glClear obeys the scissor box, which could leave pixel 0,0 untouched. The test is switched
    // off for the clear and on again afterwards.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    uint8_t* px = GR_ReadFramebufferPixels(static_cast<uint32_t>(rt->framebuffer), 0, 0, 1, 1);
    ASSERT_NE(px, nullptr);
    // Byte 1 of an RGBA pixel is green, the only colour channel that the clear set.
    EXPECT_EQ(px[1], 255);
    MM_FREE(px);

    ASSERT_TRUE(GR_RenderTarget_Pop());
    EXPECT_EQ(GR_GetRenderTargetFlip(), 1.0f);
    EXPECT_EQ(GR_RenderTarget_BoundFramebuffer(), 0);
    EXPECT_EQ(GR_RenderTarget_Depth(), 1);
    GR_RenderTarget_EndFrame();

    // A render target survives a texture flush except at shutdown.
    GR_Texture_FreeGL(rt);
    EXPECT_GT(rt->framebuffer, 0);
    GR_Texture_FlushAllForShutdown();
    EXPECT_EQ(rt->framebuffer, -1);
    EXPECT_EQ(rt->glName, -1);
}

TEST_F(TextureDeviceTest, SecondSlotOnTheWindowAttachesNothing)
{
    int id;
    {
        DeviceConsoleCapture quiet;
        id = TextureCreateBlank(8, 8, true, 1);
    }
    EXPECT_EQ(TextureGetGL(id)->kind, 12);
    // The call succeeds although no framebuffer of our own is bound: the window's framebuffer,
    // number 0, has no slot to attach to, and it stays bound.
    EXPECT_TRUE(GR_RenderTarget_SetSlot(1, TextureGetGL(id)));
    EXPECT_EQ(GR_RenderTarget_BoundFramebuffer(), 0);
    DeviceConsoleCapture log;
    GR_BindFramebufferTraced(0);
    // The location is stored ahead of time, and the failing bind of -1 prints it, so the message
    // names the place that was set just before.
    GR_SetTraceLocation("surface.cpp", 42);
    GR_RenderTarget_Bind(-1, -1, -1);
    EXPECT_NE(log.Text().find("File: surface.cpp\n, Line: 42\n\n"), std::string::npos);
    // Goes back to the window's framebuffer, so that the test does not end on the failed bind.
    GR_RenderTarget_Bind(0, 64, 48);
}

TEST_F(TextureDeviceTest, SamplerStatesReachTheBoundTexture)
{
    GLTexture* t = TextureGetGL(PatternTexture(4, 4));
    GR_Texture_Set(2, t);
    SetTextureRepeatStage(2, false);
    SetTextureInterpolationStage(2, true);
    // Sampler changes are held back until drawing needs them. The flush pushes them out before
    // OpenGL is asked for the values.
    GR_FlushBatch();
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(t->glName));
    GLint wrap = 0, mag = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(mag, GL_LINEAR);
    // The direct calls above moved the active unit without the texture module knowing. Unit 0 is
    // selected again and the module is told so, or later binds could go to the wrong unit.
    glActiveTexture(GL_TEXTURE0);
    GR_Seams().textureNoteActiveStage(0);
}

TEST_F(TextureDeviceTest, OversizedTexturesGetNoPixelStore)
{
    DeviceConsoleCapture log;
    // At 4 bytes a pixel this would take 40 billion bytes. The caller gets a record with no pixels
    // and a width of 0, not a null, so it has to check the pixels.
    GLTexture* t = GR_Texture_Create(100000, 100000, 1, false, GLTEX_KIND_RGBA8);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->pixels, nullptr);
    EXPECT_EQ(t->width, 0);
    GR_Texture_Free(t);
    // A negative size behaves alike: the id is valid, but there is no pixel store behind it.
    int id = TextureCreateBlank(-4, 8, false, 0);
    EXPECT_TRUE(TextureValid(id));
    EXPECT_EQ(TextureGetGL(id)->pixels, nullptr);
}

TEST_F(TextureDeviceTest, PixelsOfPngTexturesComeFromTheDecodeCache)
{
    std::vector<uint8_t> png = EncodePng(Pattern(3, 2), 3, 2);
    DeviceConsoleCapture quiet;
    GLTexture* t = TextureGetGL(TextureCreateFromFileImage(png.data(), static_cast<int32_t>(png.size()), true));
    bool decoded = false;
    uint8_t* px = GR_Texture_GetPixels(t, &decoded);
    ASSERT_NE(px, nullptr);
    EXPECT_TRUE(decoded);
    // Pixel 1,1 of a 3-wide image is number 1 * 3 + 1 = 4, so its bytes begin at 16. The top byte
    // is widened to uint32_t first, since shifting an int by 24 could reach the sign bit.
    uint32_t word = px[4 * 4] | px[4 * 4 + 1] << 8 | px[4 * 4 + 2] << 16 | uint32_t{px[4 * 4 + 3]} << 24;
    EXPECT_EQ(word, Texel(1, 1));
    // The decoded pixels belong to the cache, so they are released through it and px is not freed
    // here. Reading them made no OpenGL texture, as the next check shows.
    PngFreeCached();
    EXPECT_EQ(t->glName, -1);
}

// Filled and gradient bitmaps reach the screen in their engine colours: a
// red fill is red, and a red-to-blue gradient starts red and turns blue.
TEST_F(TextureDeviceTest, FilledAndGradientBitmapsKeepTheirColoursOnTheScreen)
{
    // Bitmap colours carry no alpha and have red in the low byte: 0x0000FF is red and 0xFF0000
    // blue. The textures come out opaque.
    CBitmap32 red(4, 3, 0x0000FF);
    CBitmap32 gradient(4, 1, 0x0000FF, 0xFF0000, 0);
    int redId = TextureCreateFromBitmap32(&red);
    int gradientId = TextureCreateFromBitmap32(&gradient);
    ASSERT_TRUE(TextureValid(redId));
    ASSERT_TRUE(TextureValid(gradientId));
    DrawClear(kBlack);
    ASSERT_TRUE(DrawTexturedQuad(redId, 0, 0));
    ASSERT_TRUE(DrawTexturedQuad(gradientId, 10, 0));
    auto s = Screen();
    EXPECT_EQ(At(s, 0, 0), 0xFF0000FFu) << std::hex << At(s, 0, 0);
    EXPECT_EQ(At(s, 3, 2), 0xFF0000FFu) << std::hex << At(s, 3, 2);
    // t = 0, 0.25, 0.5, 0.75 from red (0x0000FF) towards blue (0xFF0000).
    const uint32_t expected[4] = {0xFF0000FFu, 0xFF4000BFu, 0xFF800080u, 0xFFBF0040u};
    // Steps are x / 4, so the last pixel stops at 0.75 and never reaches full blue. At x = 1, red
    // is 255 * 0.75 = 191.25, or 0xBF, and blue 63.75, which rounds up to 0x40.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(At(s, 10 + x, 0), expected[x]) << x << ": " << std::hex << At(s, 10 + x, 0);
}

// A texture drawn eight times smaller shows its 1 x 1 mip level: the
// average of all texels, where a single level would show one texel. The
// same holds for a texture one pixel wide, whose levels average pairs.
TEST_F(TextureDeviceTest, MinifiedTexturesShowTheirMipLevels)
{
    // All three shapes take three halvings to reach 1 x 1, whether both sides shrink or just one.
    const struct {
        int w, h;
    } sizes[] = {{8, 8}, {1, 8}, {8, 1}};
    GPUSetSamplerState(&g_GPUState, 0, 9, 1);
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.w) + " x " + std::to_string(size.h));
        // The first half (left, or top for a column) red 200, the rest black.
        std::vector<uint32_t> px(static_cast<size_t>(size.w) * size.h);
        for (int y = 0; y < size.h; ++y)
            for (int x = 0; x < size.w; ++x)
                px[static_cast<size_t>(y) * size.w + x] = (size.w > 1 ? x < size.w / 2 : y < size.h / 2)
                                                              ? 0xFF0000C8u
                                                              : 0xFF000000u;
        int id;
        {
            DeviceConsoleCapture quiet;
            // The last argument is the byte size of the whole image, not of one row: the 1 x 8
            // column passes 32.
            id = TextureCreate(size.w, size.h, px.data(), size.w * size.h * 4);
        }
        DrawClear(0xFF00FF00u);
        // The whole texture is squeezed into the single pixel 5,5. The green background shows
        // whether a neighbour was touched.
        ASSERT_TRUE(DrawTexturedQuadStretched(id, 0xFFFFFF, 5, 5, 1, 1, 1));
        // The texture is bound when the batch is drawn, and the chain is built by that bind, so
        // the flush has to come before the flag is checked.
        GR_FlushBatch();
        EXPECT_NE(TextureGetGL(id)->flags & GLTEX_HAS_MIPS, 0u);
        auto s = Screen();
        // Half the texels have red 200 and half 0, so the average is 100, or 0x64. A single texel
        // would give 0xC8 or 0.
        EXPECT_EQ(At(s, 5, 5), 0xFF000064u) << std::hex << At(s, 5, 5);
        EXPECT_EQ(At(s, 6, 5), 0xFF00FF00u);
        TextureFree(id);
    }
}
