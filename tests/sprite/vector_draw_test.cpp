// Vector sprites drawn on the offscreen device and read back: solid, gradient
// and bitmap fills, colour transforms, anti-aliasing fringes, clip layers in
// the stencil, the group limits, the sprite draw paths and draw_shape.
#include <cstring>
#include <vector>

#include "builtins/builtin_call_support.h"
#include "datafile/vector_data.h"
#include "graphics/gl/gl_api.h"
#include "graphics/gl/gpu_state.h"
#include "graphics/gl/shader_manager.h"
#include "graphics/shader_test_file.h"
#include "graphics/surfaces.h"
#include "sprite/builtins/graphics_functions.h"
#include "sprite/sprite_test_fixture.h"
#include "sprite/vector/vector_data.h"
#include "sprite/vector/vector_render.h"
#include "value/abi/runtime_error.h"

namespace {

// Colours as records hold them and the screen reads them: 0xAABBGGRR.
constexpr uint32_t kYellow = 0xFF00FFFFu;

template <typename T>
T* Alloc(size_t n) {
    return n == 0 ? nullptr : static_cast<T*>(MM_ALLOC_CLEAR(n * sizeof(T)));
}

void Identity(float m[16]) {
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// A 2D matrix (a, b, c, d, e, f) in the records' 4x4 form.
void Six(float m[16], float a, float b, float c, float d, float e, float f) {
    Identity(m);
    m[0] = a, m[4] = b, m[12] = c, m[1] = d, m[5] = e, m[13] = f;
}

// Pixel rectangles become parts in twips; the fringe offsets point out of
// the corners, `fringe` units each way (1 unit is about 1 pixel on screen).
struct Rect {
    float x0, y0, x1, y1;
};

void RectPart(SWF_TrianglePart* p, Rect r, float fringe) {
    p->vertexCount = 4;
    p->vertices = Alloc<float>(8);
    const float v[8] = {r.x0 * 20, r.y0 * 20, r.x1 * 20, r.y0 * 20, r.x1 * 20, r.y1 * 20, r.x0 * 20, r.y1 * 20};
    std::memcpy(p->vertices, v, sizeof v);
    p->triangleCount = 2;
    p->triangles = Alloc<uint16_t>(6);
    const uint16_t t[6] = {0, 1, 2, 2, 3, 0};
    std::memcpy(p->triangles, t, sizeof t);
    if (fringe > 0.0f) {
        p->fringeEdgeCount = 4;
        p->fringeEdges = Alloc<uint16_t>(8);
        const uint16_t e[8] = {0, 1, 1, 2, 2, 3, 3, 0};
        std::memcpy(p->fringeEdges, e, sizeof e);
        p->fringeOffsetCount = 4;
        p->fringeOffsets = Alloc<float>(8);
        const float o[8] = {-fringe, -fringe, fringe, -fringe, fringe, fringe, -fringe, fringe};
        std::memcpy(p->fringeOffsets, o, sizeof o);
    }
}

SWF_FillStyle* Solid(uint32_t colour) {
    auto* s = Alloc<SWF_FillStyleSolid>(1);
    s->type = SWF_FILL_SOLID;
    s->colour = colour;
    return s;
}

// One group of a rectangle filled with style 0 (and optionally a line part
// with line colour 0).
struct GroupSpec {
    Rect fill;
    float fringe = 0.0f;
    int fillStyle = 0;
    int lineStyle = -1;
    Rect line{0, 0, 0, 0};
};

SWF_ShapeItem* Shape(int id, std::vector<SWF_FillStyle*> styles, std::vector<GroupSpec> groups,
                     uint32_t lineColour = 0) {
    auto* shape = Alloc<SWF_ShapeItem>(1);
    shape->type = SWF_ITEM_SHAPE;
    shape->id = id;
    shape->subshapeCount = 1;
    shape->subshapes = Alloc<SWF_SubShape>(1);
    SWF_SubShape& sub = shape->subshapes[0];
    sub.fillStyleCount = static_cast<uint32_t>(styles.size());
    sub.fillStyles = Alloc<SWF_FillStyle*>(styles.size());
    for (size_t i = 0; i < styles.size(); ++i) sub.fillStyles[i] = styles[i];
    sub.lineColourCount = 1;
    sub.lineColours = Alloc<uint32_t>(1);
    sub.lineColours[0] = lineColour;
    sub.groupCount = static_cast<uint32_t>(groups.size());
    sub.groups = Alloc<SWF_TriangleGroup>(groups.size());
    for (size_t i = 0; i < groups.size(); ++i) {
        SWF_TriangleGroup& g = sub.groups[i];
        g.fillStyle = groups[i].fillStyle;
        g.lineStyle = groups[i].lineStyle;
        RectPart(&g.fill, groups[i].fill, groups[i].fringe);
        if (g.lineStyle >= 0) RectPart(&g.line, groups[i].line, groups[i].fringe);
    }
    return shape;
}

SWF_ShapeItem* SolidRect(int id, Rect r, uint32_t colour, float fringe = 0.0f) {
    GroupSpec g;
    g.fill = r;
    g.fringe = fringe;
    return Shape(id, {Solid(colour)}, {g});
}

struct Placed {
    int item;
    int depth;
    int clipDepth = 0;
    float dx = 0, dy = 0;  // translation in pixels
    int mul[4] = {256, 256, 256, 256};
    int add[4] = {0, 0, 0, 0};
};

SWF_Timeline* Timeline(std::vector<std::vector<Placed>> frames) {
    auto* t = Alloc<SWF_Timeline>(1);
    t->frameCount = static_cast<int32_t>(frames.size());
    t->frames = Alloc<SWF_Frame>(frames.size());
    t->maxX = 64;
    t->maxY = 48;
    for (size_t f = 0; f < frames.size(); ++f) {
        SWF_Frame& fr = t->frames[f];
        fr.objectCount = static_cast<int32_t>(frames[f].size());
        fr.objects = Alloc<SWF_FrameObject>(frames[f].size());
        for (size_t i = 0; i < frames[f].size(); ++i) {
            const Placed& p = frames[f][i];
            SWF_FrameObject& o = fr.objects[i];
            o.present = 1;
            o.itemIndex = p.item;
            o.depth = p.depth;
            o.clipDepth = p.clipDepth;
            o.colourMultiply = {p.mul[0], p.mul[1], p.mul[2], p.mul[3]};
            o.colourAdd = {p.add[0], p.add[1], p.add[2], p.add[3]};
            o.fringeAdd = {0, p.add[1], p.add[2], p.add[3]};
            Six(o.matrix, 1, 0, p.dx * 20, 0, 1, p.dy * 20);
        }
    }
    return t;
}

class VectorDrawTest : public SpriteDeviceTest {
protected:
    void SetUp() override {
        SpriteDeviceTest::SetUp();
        DrawClear(kBlack);
        SetTextureInterpolation(false);
    }
    void TearDown() override {
        VectorShapeClips_Reset();
        // The anti-aliasing settings are global: later tests start with fringes off.
        int id;
        if (Function_Find("draw_enable_swf_aa", &id)) {
            CallVoid("draw_enable_swf_aa", {MakeReal(0)});
            CallVoid("draw_set_swf_aa_level", {MakeReal(1)});
        }
        SpriteDeviceTest::TearDown();
    }

    // A vector sprite in the sprite table owning the items and the timeline.
    CSprite* Make(std::vector<SWF_DictionaryItem*> items, SWF_Timeline* timeline) {
        auto* s = new CSprite();
        s->m_kind = SPRITE_VECTOR;
        s->m_vectorItemCount = static_cast<int32_t>(items.size());
        s->m_vectorItems = Alloc<SWF_DictionaryItem*>(items.size());
        for (size_t i = 0; i < items.size(); ++i) s->m_vectorItems[i] = items[i];
        s->m_pTimeline = timeline;
        s->m_numb = timeline->frameCount;
        s->m_width = 64;
        s->m_height = 48;
        s->m_bbox = {0, 0, 64, 48};
        s->m_cullRadius = 80;
        spriteIndex = Sprite_AppendNew(s);
        return s;
    }

    // A 2 x 2 texture: red, green / blue, white.
    static int Checker() {
        const uint32_t px[4] = {kRed, kGreen, kBlue, kWhite};
        DeviceConsoleCapture quiet;
        return TextureCreate(2, 2, px, 16);
    }

    static void Draw(CSprite* s, int frame = 0) { s->DrawVector(frame, 0xFFFFFF, 0, 0, 0, 0, 1, 1, 0, 1); }

    // The stencil buffer, bottom row first.
    static std::vector<uint8_t> Stencil() {
        GR_FlushBatch();
        std::vector<uint8_t> s(static_cast<size_t>(kWidth) * kHeight);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kWidth, kHeight, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, s.data());
        return s;
    }
    static bool StencilClear() {
        for (uint8_t v : Stencil())
            if (v != 0) return false;
        return true;
    }

    int spriteIndex = -1;
};

TEST_F(VectorDrawTest, SolidFillUnderTheSpriteTransformAndColourTransform) {
    CSprite* s = Make({SolidRect(7, {0, 0, 10, 6}, kRed)}, Timeline({{{0, 1}}}));
    s->DrawVector(0, 0xFFFFFF, 0, 0, 5, 4, 1, 1, 0, 1);
    auto px = Screen();
    auto c = Cover(px, kBlack);
    EXPECT_EQ(c.left, 5);
    EXPECT_EQ(c.top, 4);
    EXPECT_EQ(c.right, 14);
    EXPECT_EQ(c.bottom, 9);
    EXPECT_TRUE(Near(At(px, 8, 6), kRed, 2)) << std::hex << At(px, 8, 6);

    // Origin (2, 1), scale 2 and 3, placed at (30, 20).
    DrawClear(kBlack);
    s->DrawVector(0, 0xFFFFFF, 2, 1, 30, 20, 2, 3, 0, 1);
    c = Cover(Screen(), kBlack);
    EXPECT_EQ(c.left, 26);
    EXPECT_EQ(c.top, 17);
    EXPECT_EQ(c.right, 45);
    EXPECT_EQ(c.bottom, 34);

    // The draw colour and the object's multiply and add: red x half red,
    // plus 100 green; alpha 0.5 over black halves it all.
    SWF_FrameObject& o = s->m_pTimeline->frames[0].objects[0];
    o.colourMultiply = {128, 256, 256, 256};
    o.colourAdd = {0, 100, 0, 0};
    DrawClear(kBlack);
    s->DrawVector(0, 0x0000FF, 0, 0, 0, 0, 1, 1, 0, 1);
    EXPECT_TRUE(Near(At(Screen(), 3, 3), 0xFF00647Fu, 2)) << std::hex << At(Screen(), 3, 3);
    DrawClear(kBlack);
    s->DrawVector(0, 0x0000FF, 0, 0, 0, 0, 1, 1, 0, 0.5f);
    EXPECT_TRUE(Near(At(Screen(), 3, 3) & 0xFFFFFFu, 0x00323Fu, 3)) << std::hex << At(Screen(), 3, 3);
}

TEST_F(VectorDrawTest, RotationIsInDegreesCounterClockwise) {
    CSprite* s = Make({SolidRect(1, {0, 0, 12, 2}, kRed)}, Timeline({{{0, 1}}}));
    s->DrawVector(0, 0xFFFFFF, 0, 0, 30, 30, 1, 1, 90, 1);
    auto c = Cover(Screen(), kBlack);
    EXPECT_EQ(c.left, 30);
    EXPECT_EQ(c.right, 31);
    EXPECT_EQ(c.top, 18);
    EXPECT_EQ(c.bottom, 29);
}

TEST_F(VectorDrawTest, FrameIndicesWrapAndObjectsDrawInOrder) {
    // Frame 1 draws a green square over a red one at the same place.
    CSprite* s = Make({SolidRect(1, {0, 0, 8, 8}, kRed), SolidRect(2, {0, 0, 8, 8}, kGreen)},
                      Timeline({{{0, 1}}, {{0, 1}, {1, 2, 0, 4, 0}}}));
    for (int frame : {1, -1, 3}) {
        DrawClear(kBlack);
        Draw(s, frame);
        auto px = Screen();
        EXPECT_TRUE(Near(At(px, 2, 2), kRed, 2)) << frame;
        EXPECT_TRUE(Near(At(px, 10, 2), kGreen, 2)) << frame;
    }
    DrawClear(kBlack);
    Draw(s, -2);
    EXPECT_EQ(At(Screen(), 10, 2), kBlack);

    // An object that is not present, or names no item, draws nothing; the
    // objects after it still draw.
    SWF_FrameObject* objects = s->m_pTimeline->frames[1].objects;
    objects[0].present = 0;
    objects[1].itemIndex = 99;
    DrawClear(kBlack);
    Draw(s, 1);
    EXPECT_EQ(Cover(Screen(), kBlack).count, 0);
    objects[0].present = 1;
    objects[0].itemIndex = -1;
    objects[1].itemIndex = 1;
    DrawClear(kBlack);
    Draw(s, 1);
    EXPECT_EQ(At(Screen(), 2, 2), kBlack);
    EXPECT_TRUE(Near(At(Screen(), 10, 2), kGreen, 2));
}

TEST_F(VectorDrawTest, LinearAndRadialGradients) {
    auto gradient = [](int kind, std::vector<std::pair<uint32_t, uint32_t>> records, const float m[16]) {
        auto* g = Alloc<SWF_FillStyleGradient>(1);
        g->type = SWF_FILL_GRADIENT;
        g->gradientKind = kind;
        g->pageEntry = -1;
        std::memcpy(g->matrix, m, sizeof g->matrix);
        g->recordCount = static_cast<uint32_t>(records.size());
        g->records = Alloc<SWF_GradientRecord>(records.size());
        for (size_t i = 0; i < records.size(); ++i) g->records[i] = {records[i].first, records[i].second};
        std::vector<uint32_t> texels(kSWFRadialGradientSize * kSWFRadialGradientSize);
        int w = 0, h = 0;
        SWF_GradientTexels(g, texels.data(), &w, &h);
        DeviceConsoleCapture quiet;
        g->textureId = TextureCreate(w, h, texels.data(), w * h * 4);
        g->texture = TextureGetGL(g->textureId);
        return g;
    };
    // Local x over 0 .. 40 pixels (800 twips) spans the gradient square.
    float lin[16];
    Six(lin, 32768.0f / 800.0f, 0, -16384, 0, 32768.0f / 800.0f, -16384);
    GroupSpec g;
    g.fill = {0, 0, 40, 8};
    SWF_ShapeItem* linear = Shape(1, {gradient(0, {{0, kRed}, {255, kBlue}}, lin)}, {g});
    // A 32-pixel square whose centre is the radial gradient's.
    float rad[16];
    Six(rad, 32768.0f / 640.0f, 0, -16384, 0, 32768.0f / 640.0f, -16384);
    g.fill = {0, 0, 32, 32};
    SWF_ShapeItem* radial = Shape(2, {gradient(1, {{0, kWhite}, {255, kBlack}}, rad)}, {g});
    CSprite* s = Make({linear, radial}, Timeline({{{0, 1}}, {{1, 1}}}));

    const uint32_t addressU = GPUGetSamplerState(&g_GPUState, 0, 2), addressV = GPUGetSamplerState(&g_GPUState, 0, 3);
    Draw(s, 0);
    auto px = Screen();
    const uint32_t left = At(px, 1, 4), mid = At(px, 20, 4), right = At(px, 38, 4);
    EXPECT_GT(left & 0xFF, 230u) << std::hex << left;
    EXPECT_LT(left >> 16 & 0xFF, 25u) << std::hex << left;
    EXPECT_GT(right >> 16 & 0xFF, 230u) << std::hex << right;
    EXPECT_LT(right & 0xFF, 25u) << std::hex << right;
    EXPECT_NEAR(static_cast<int>(mid & 0xFF), 128, 12) << std::hex << mid;
    EXPECT_NEAR(static_cast<int>(mid >> 16 & 0xFF), 128, 12) << std::hex << mid;
    // The address modes of stage 0 are as they were.
    EXPECT_EQ(GPUGetSamplerState(&g_GPUState, 0, 2), addressU);
    EXPECT_EQ(GPUGetSamplerState(&g_GPUState, 0, 3), addressV);

    DrawClear(kBlack);
    Draw(s, 1);
    px = Screen();
    EXPECT_GT(At(px, 16, 16) & 0xFF, 230u) << std::hex << At(px, 16, 16);
    EXPECT_LT(At(px, 1, 1) & 0xFF, 40u) << std::hex << At(px, 1, 1);
    EXPECT_LT(At(px, 8, 16) & 0xFF, At(px, 14, 16) & 0xFF);
}

// A 2 x 2 bitmap stretched so that one texel covers 4 x 4 pixels, over a
// 16-pixel square: repeat shows it twice across, clamp stretches its edge.
TEST_F(VectorDrawTest, BitmapFillsClampOrRepeatAndComeFromTexturePages) {
    auto bitmapItem = [](int id, int textureId, int pageEntry) {
        auto* b = Alloc<SWF_BitmapItem>(1);
        b->type = SWF_ITEM_BITMAP;
        b->id = id;
        b->textureId = textureId;
        b->texture = textureId >= 0 ? TextureGetGL(textureId) : nullptr;
        b->pageEntry = pageEntry;
        b->width = b->height = 2;
        return b;
    };
    auto fill = [](uint32_t mode, int item) {
        auto* f = Alloc<SWF_FillStyleBitmap>(1);
        f->type = SWF_FILL_BITMAP;
        f->mode = mode;
        f->itemIndex = item;
        Six(f->matrix, 1.0f / 80, 0, 0, 0, 1.0f / 80, 0);
        return f;
    };
    // An 8 x 8 page holding the checker at (4, 2); the page entry names it.
    std::vector<uint32_t> page(64, kYellow);
    page[2 * 8 + 4] = kRed, page[2 * 8 + 5] = kGreen, page[3 * 8 + 4] = kBlue, page[3 * 8 + 5] = kWhite;
    int pageId;
    {
        DeviceConsoleCapture quiet;
        pageId = TextureCreate(8, 8, page.data(), 256);
    }
    static ZRTPageEntry entry{};
    entry = ZRTPageEntry{4, 2, 2, 2, 0, 0, 2, 2, 2, 2, static_cast<int16_t>(pageId)};

    GroupSpec sq;
    sq.fill = {0, 0, 16, 16};
    GroupSpec after = sq;
    after.fill = {40, 0, 48, 8};
    after.fillStyle = 1;
    SWF_ShapeItem* repeat = Shape(10, {fill(0, 0)}, {sq});
    SWF_ShapeItem* clamp = Shape(11, {fill(1, 0)}, {sq});
    SWF_ShapeItem* paged = Shape(12, {fill(0, 1), Solid(kGreen)}, {sq, after});
    SWF_ShapeItem* lostPage = Shape(13, {fill(0, 2), Solid(kGreen)}, {sq, after});
    SWF_ShapeItem* noBitmap = Shape(14, {fill(0, -1), Solid(kGreen)}, {sq, after});
    CSprite* s = Make({bitmapItem(1, Checker(), -1), bitmapItem(2, -1, 0), bitmapItem(3, -1, 1), repeat, clamp,
                       paged, lostPage, noBitmap},
                      Timeline({{{3, 1}}, {{4, 1}}, {{5, 1}}, {{6, 1}}, {{7, 1}}}));
    s->m_vectorPageEntries = Alloc<ZRTPageEntry*>(2);
    s->m_vectorPageEntries[0] = &entry;  // entry 1 stays null: a page that is not there
    s->m_vectorPageEntryCount = 2;

    // The bitmap's own texels at (1, 1), (5, 1) and (1, 5); then (9, 1), a
    // second round across; (13, 13); and the later group at (44, 4).
    struct Case {
        int frame;
        uint32_t want[6];
    } cases[] = {
        {0, {kRed, kGreen, kBlue, kRed, kWhite, kBlack}},
        {1, {kRed, kGreen, kBlue, kGreen, kWhite, kBlack}},
        // On a page the texels beside the bitmap's own come next.
        {2, {kRed, kGreen, kBlue, kYellow, kYellow, kGreen}},
        // The missing page stops the subshape: the later group is not drawn.
        {3, {kBlack, kBlack, kBlack, kBlack, kBlack, kBlack}},
        // A fill without its bitmap draws nothing; the rest goes on.
        {4, {kBlack, kBlack, kBlack, kBlack, kBlack, kGreen}},
    };
    const int at[6][2] = {{1, 1}, {5, 1}, {1, 5}, {9, 1}, {13, 13}, {44, 4}};
    const uint32_t addressU = GPUGetSamplerState(&g_GPUState, 0, 2);
    for (const Case& c : cases) {
        DrawClear(kBlack);
        Draw(s, c.frame);
        auto px = Screen();
        for (int k = 0; k < 6; ++k)
            EXPECT_TRUE(Near(At(px, at[k][0], at[k][1]), c.want[k], 2))
                << "frame " << c.frame << " at " << at[k][0] << "," << at[k][1] << ": " << std::hex
                << At(px, at[k][0], at[k][1]);
        EXPECT_EQ(GPUGetSamplerState(&g_GPUState, 0, 2), addressU) << c.frame;
    }
}

// Under a game's shader solid colours are textured too: they sample the
// sprite's first page entry at its corner, so the shader's sampler reads the
// sprite's own page.
TEST_F(VectorDrawTest, SolidsAreTexturedUnderAUserShader) {
    ShaderFile f;
    const uint32_t vs = f.Text(kVertex);
    const uint32_t fs = f.Text("#version 120\nvarying vec2 v_uv;\nuniform sampler2D qn_BaseTexture;\n"
                               "void main() { gl_FragColor = texture2D(qn_BaseTexture, v_uv); }\n");
    f.Chunk({f.Entry("sh_texture", vs, fs, {"in_Position", "in_Colour", "in_TextureCoord"})});
    {
        DeviceConsoleCapture quiet;
        f.Load();
    }
    SShader* shader = Shader_Get(Shader_Find("sh_texture"));
    ASSERT_NE(shader, nullptr);
    ASSERT_EQ(shader->errorText, nullptr);
    // An 8 x 8 yellow page, green around the entry's corner (4, 2).
    std::vector<uint32_t> page(64, kYellow);
    for (int y : {1, 2})
        for (int x : {3, 4}) page[static_cast<size_t>(y) * 8 + x] = kGreen;
    int pageId;
    {
        DeviceConsoleCapture quiet;
        pageId = TextureCreate(8, 8, page.data(), 256);
    }
    static ZRTPageEntry entry{};
    entry = ZRTPageEntry{4, 2, 2, 2, 0, 0, 2, 2, 2, 2, static_cast<int16_t>(pageId)};
    CSprite* s = Make({SolidRect(1, {0, 0, 8, 8}, kRed)}, Timeline({{{0, 1}}}));
    s->m_vectorPageEntries = Alloc<ZRTPageEntry*>(1);
    s->m_vectorPageEntries[0] = &entry;
    s->m_vectorPageEntryCount = 1;

    Draw(s);
    EXPECT_TRUE(Near(At(Screen(), 4, 4), kRed, 2)) << std::hex << At(Screen(), 4, 4);
    Shader_Request(shader);
    Shader_Apply();
    DrawClear(kBlack);
    Draw(s);
    GR_FlushBatch();
    EXPECT_TRUE(Near(At(Screen(), 4, 4), kGreen, 2)) << std::hex << At(Screen(), 4, 4);
    Shader_Request(nullptr);
    Shader_Apply();
    Shader_FreeAll();
}

// A clip layer at depth 2 with clip depth 5 masks the objects at depths 3 to
// 5 and is released before the object at depth 6; the stencil and the
// states are left as they were.
TEST_F(VectorDrawTest, AClipLayerMasksTheDepthsUpToItsClipDepth) {
    std::vector<SWF_DictionaryItem*> items = {
        SolidRect(1, {0, 0, 32, 48}, kWhite),  // the clip: the left half
        SolidRect(2, {0, 0, 64, 8}, kRed),     SolidRect(3, {0, 10, 64, 18}, kGreen),
        SolidRect(4, {0, 20, 64, 28}, kBlue),  SolidRect(5, {0, 30, 64, 38}, kYellow),
        SolidRect(6, {16, 0, 48, 48}, kWhite),  // a second clip: the middle
    };
    Placed clip{0, 2, 5};
    Placed inner{5, 3, 4};
    CSprite* s = Make(items, Timeline({{clip, {1, 3}, {2, 4}, {3, 5}, {4, 6}},
                                       // A nested clip: depth 4 shows only where both cover.
                                       {clip, inner, {2, 4}, {3, 5}}}));
    GPUSetState(&g_GPUState, 24, 15);
    const uint32_t before[6] = {GPUGetState(&g_GPUState, 30), GPUGetState(&g_GPUState, 25),
                                GPUGetState(&g_GPUState, 29), GPUGetState(&g_GPUState, 28),
                                GPUGetState(&g_GPUState, 24), GPUGetState(&g_GPUState, 4)};
    ASSERT_TRUE(StencilClear());
    Draw(s, 0);
    auto px = Screen();
    EXPECT_TRUE(Near(At(px, 10, 4), kRed, 2));
    EXPECT_EQ(At(px, 50, 4), kBlack);
    EXPECT_TRUE(Near(At(px, 10, 14), kGreen, 2));
    EXPECT_EQ(At(px, 50, 14), kBlack);
    EXPECT_TRUE(Near(At(px, 10, 24), kBlue, 2));
    EXPECT_EQ(At(px, 50, 24), kBlack);
    EXPECT_TRUE(Near(At(px, 10, 34), kYellow, 2));
    EXPECT_TRUE(Near(At(px, 50, 34), kYellow, 2));
    // The clip shape itself never shows.
    EXPECT_EQ(At(px, 10, 44), kBlack);
    EXPECT_TRUE(StencilClear());
    const uint32_t after[6] = {GPUGetState(&g_GPUState, 30), GPUGetState(&g_GPUState, 25),
                               GPUGetState(&g_GPUState, 29), GPUGetState(&g_GPUState, 28),
                               GPUGetState(&g_GPUState, 24), GPUGetState(&g_GPUState, 4)};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(after[i], before[i]) << i;

    DrawClear(kBlack);
    Draw(s, 1);
    px = Screen();
    EXPECT_EQ(At(px, 10, 14), kBlack);  // only the outer clip covers
    EXPECT_TRUE(Near(At(px, 20, 14), kGreen, 2));
    EXPECT_EQ(At(px, 40, 14), kBlack);  // only the inner clip covers
    // Depth 5 is past the inner clip (4): the outer one alone masks it.
    EXPECT_TRUE(Near(At(px, 10, 24), kBlue, 2));
    EXPECT_EQ(At(px, 40, 24), kBlack);
    EXPECT_TRUE(StencilClear());
}

// Surfaces carry a stencil of their own: a clip layer drawn into one masks
// there as on the screen.
TEST_F(VectorDrawTest, ClipLayersWorkInSurfaces) {
    Surfaces_ResetForTests();
    Surfaces_Install();
    CSprite* s = Make({SolidRect(1, {0, 0, 8, 16}, kWhite), SolidRect(2, {0, 0, 16, 8}, kRed)},
                      Timeline({{{0, 1, 2}, {1, 2}}}));
    const int id = SurfaceCreate(16, 16, -1);
    ASSERT_GE(id, 0);
    ASSERT_TRUE(SurfaceSetTarget(0, id));
    DrawClear(kBlack);
    Draw(s);
    GR_FlushBatch();
    ASSERT_TRUE(SurfaceResetTarget());
    uint8_t* p;
    {
        DeviceConsoleCapture quiet;
        p = SurfaceReadPixelsClipped(id, 0, 0, 16, 16);
    }
    ASSERT_NE(p, nullptr);
    std::vector<uint32_t> px(256);
    std::memcpy(px.data(), p, 1024);
    MM_FREE(p);
    EXPECT_TRUE(Near(px[2 * 16 + 2], kRed, 2)) << std::hex << px[2 * 16 + 2];
    EXPECT_EQ(px[2 * 16 + 12], kBlack) << std::hex << px[2 * 16 + 12];
    SurfaceFreeAll();
    Surfaces_ResetForTests();
}

TEST_F(VectorDrawTest, FringesOnlyWithAntialiasingOn) {
    int id;
    if (!Function_Find("draw_enable_swf_aa", &id)) InitGraphicsFunctions();
    // Fringe offsets of 3 units: about 3 pixels outside the square.
    CSprite* s = Make({SolidRect(1, {20, 20, 30, 30}, kWhite, 3.0f)}, Timeline({{{0, 1}}}));
    Draw(s);
    EXPECT_EQ(GR_BatchCount(), 6);  // the two triangles only
    auto px = Screen();
    EXPECT_EQ(Cover(px, kBlack).left, 20);
    EXPECT_EQ(At(px, 18, 25), kBlack);

    CallVoid("draw_enable_swf_aa", {MakeReal(1)});
    DrawClear(kBlack);
    Draw(s);
    EXPECT_EQ(GR_BatchCount(), 6 + 4 * 6);
    px = Screen();
    const uint32_t edge = At(px, 18, 25);
    EXPECT_GT(edge & 0xFF, 20u) << std::hex << edge;   // partly covered
    EXPECT_LT(edge & 0xFF, 230u) << std::hex << edge;  // fading out
    EXPECT_EQ(At(px, 14, 25), kBlack);
    EXPECT_TRUE(Near(At(px, 25, 25), 0xFFFEFEFEu, 2));

    // Level 0 leaves the fringe points on the outline: nothing outside.
    CallVoid("draw_set_swf_aa_level", {MakeReal(0)});
    DrawClear(kBlack);
    Draw(s);
    EXPECT_EQ(At(Screen(), 18, 25), kBlack);
}

TEST_F(VectorDrawTest, FringeScaleKeepsFringesAPixelWide) {
    float t[16];
    VectorSpriteTransform(t, 0, 0, 10, 10, 1, 1, 0);
    EXPECT_NEAR(VectorFringeScale(t, 1.0f), 20.0f, 0.01f);
    VectorSpriteTransform(t, 0, 0, 10, 10, 4, 2, 30);
    EXPECT_NEAR(VectorFringeScale(t, 0.5f), 2.5f, 0.01f);
    float flat[16] = {};
    EXPECT_EQ(VectorFringeScale(flat, 0.75f), 0.75f);
}

// A group over the 65536-point limit is skipped whole, with its message;
// the next group is drawn.
TEST_F(VectorDrawTest, TooManyPointsSkipTheGroup) {
    int id;
    if (!Function_Find("draw_enable_swf_aa", &id)) InitGraphicsFunctions();
    GroupSpec big;
    big.fill = {0, 0, 8, 8};
    big.lineStyle = 0;
    big.line = {0, 10, 8, 18};
    big.fringe = 1.0f;
    GroupSpec next;
    next.fill = {20, 0, 28, 8};
    SWF_ShapeItem* verts = Shape(1, {Solid(kRed)}, {big, next}, kBlue);
    SWF_ShapeItem* aa = Shape(2, {Solid(kRed)}, {big, next}, kBlue);
    // 65537 fill points (the first four the square's).
    auto grow = [](SWF_TrianglePart& p, bool offsets) {
        float* more = Alloc<float>(65537 * 2);
        float* from = offsets ? p.fringeOffsets : p.vertices;
        std::memcpy(more, from, 8 * sizeof(float));
        MM_FREE(from);
        if (offsets) {
            p.fringeOffsets = more;
            p.fringeOffsetCount = 65537;
        } else {
            p.vertices = more;
            p.vertexCount = 65537;
        }
    };
    grow(verts->subshapes[0].groups[0].fill, false);
    grow(aa->subshapes[0].groups[0].fill, true);
    CSprite* s = Make({verts, aa}, Timeline({{{0, 1}}, {{1, 1}}}));

    {
        ConsoleCapture console;
        Draw(s, 0);
        EXPECT_EQ(console.Text(), "SWF subshape has too many verts!!");
    }
    auto px = Screen();
    EXPECT_EQ(At(px, 4, 4), kBlack);
    EXPECT_EQ(At(px, 4, 14), kBlack);  // its line part too
    EXPECT_TRUE(Near(At(px, 24, 4), kRed, 2));

    // Too many fringe points matter only with fringes on.
    DrawClear(kBlack);
    {
        ConsoleCapture console;
        Draw(s, 1);
        EXPECT_EQ(console.Text(), "");
    }
    EXPECT_TRUE(Near(At(Screen(), 4, 4), kRed, 2));
    EXPECT_TRUE(Near(At(Screen(), 4, 14), kBlue, 2));
    CallVoid("draw_enable_swf_aa", {MakeReal(1)});
    DrawClear(kBlack);
    {
        ConsoleCapture console;
        Draw(s, 1);
        EXPECT_EQ(console.Text(), "SWF subshape has too many aa verts!!");
    }
    px = Screen();
    EXPECT_EQ(At(px, 4, 4), kBlack);
    EXPECT_EQ(At(px, 4, 14), kBlack);
    EXPECT_TRUE(Near(At(px, 24, 4), kRed, 2));
}

// Requests are cut at the batch: a shape of more triangles than one request
// may hold is drawn whole, in two draws.
TEST_F(VectorDrawTest, LargeShapesAreSplitIntoBatchSizedRequests) {
    // 6000 triangles: all but the last in the top left pixel, the last alone
    // at (50, 40).
    auto* shape = SolidRect(1, {0, 0, 1, 1}, kGreen);
    SWF_TrianglePart& p = shape->subshapes[0].groups[0].fill;
    MM_FREE(p.vertices);
    MM_FREE(p.triangles);
    const uint32_t n = 6000;
    p.vertexCount = 3 * n;
    p.vertices = Alloc<float>(6 * n);
    p.triangleCount = n;
    p.triangles = Alloc<uint16_t>(3 * n);
    for (uint32_t i = 0; i < n; ++i) {
        const float x = i + 1 < n ? 0.0f : 1000.0f, y = i + 1 < n ? 0.0f : 800.0f;
        const float v[6] = {x, y, x + 80, y, x, y + 80};
        std::memcpy(p.vertices + 6 * i, v, sizeof v);
        for (int k = 0; k < 3; ++k) p.triangles[3 * i + k] = static_cast<uint16_t>(3 * i + k);
    }
    CSprite* s = Make({shape}, Timeline({{{0, 1}}}));
    GR_FlushBatch();
    const uint64_t calls = GR_DrawCallCount();
    Draw(s);
    GR_FlushBatch();
    EXPECT_EQ(GR_DrawCallCount() - calls, 2u);  // 5461 triangles, then 539
    EXPECT_TRUE(Near(At(Screen(), 51, 41), kGreen, 2));
}

TEST_F(VectorDrawTest, SpriteDrawsDispatchVectorSprites) {
    // A 32 x 16 sprite whose shape is a 4-pixel square at its left edge.
    CSprite* s = Make({SolidRect(1, {0, 0, 4, 4}, kRed)}, Timeline({{{0, 1}}}));
    s->m_width = 32;
    s->m_height = 16;
    s->m_cullRadius = 40;
    s->Draw(0, 0xFFFFFF, 10, 10, 1, 1, 0, 1);
    EXPECT_TRUE(Near(At(Screen(), 11, 11), kRed, 2));
    DrawClear(kBlack);
    s->DrawSimple(0, 20, 5);
    EXPECT_TRUE(Near(At(Screen(), 21, 6), kRed, 2));
    DrawClear(kBlack);
    s->DrawStretched(0, 0xFFFFFF, 8, 8, 64, 32, 1);  // scale 2 each way
    auto c = Cover(Screen(), kBlack);
    EXPECT_EQ(c.left, 8);
    EXPECT_EQ(c.right, 15);
    // Tiles of 32 from x = 10 over an area starting at 0 start at -22.
    DrawClear(kBlack);
    s->DrawTiled(0, true, false, 0xFFFFFF, 10, 0, 1, 1, 0, 0, 64, 48, 1);
    auto px = Screen();
    EXPECT_TRUE(Near(At(px, 11, 1), kRed, 2));
    EXPECT_TRUE(Near(At(px, 43, 1), kRed, 2));
    EXPECT_EQ(At(px, 5, 1), kBlack);
    EXPECT_EQ(At(px, 11, 8), kBlack);
    // Culled by its radius outside the view.
    DrawClear(kBlack);
    s->m_cullRadius = 4;
    s->Draw(0, 0xFFFFFF, -20, 10, 4, 4, 0, 1);
    EXPECT_EQ(Cover(Screen(), kBlack).count, 0);
}

// A version 8 sprite from the data file writer, loaded through the SPRT
// chunk: a bitmap on a texture page named by the block's page entries and a
// linear gradient, drawn by the instance draw path.
TEST_F(VectorDrawTest, ASpriteFromTheDataFileDrawsItsPageBitmapAndGradient) {
    using namespace datafile;
    VectorData v;
    v.version = 8;
    // The bitmap item comes first: fills find their bitmap among the items before them.
    v.addBitmap(2, 0, 2, 2).pageEntry = 0;
    VectorItem& shape = v.addShape(1);
    VectorSubShape& sub = shape.subshapes.emplace_back();
    sub.fillStyles.push_back(VectorFill::bitmap(2, 0, {1.0f / 80, 0, 0, 0, 1.0f / 80, 0}));
    const float a = 32768.0f / 800.0f;
    sub.fillStyles.push_back(
        VectorFill::gradient(0, {{0, kRed}, {255, kBlue}}, {a, 0, -16384 - 400 * a, 0, a, -16384}));
    sub.groups.push_back(VectorGroup::rectangle(0, 0, 0, 160, 160));
    sub.groups.push_back(VectorGroup::rectangle(1, 400, 0, 1200, 160));
    v.addFrame({VectorObject::place(1)});
    v.setBounds(0, 64, 0, 48);
    GameSprite spr;
    spr.name = "spr_vector";
    spr.extendedKind = 1;
    spr.width = 64;
    spr.height = 48;
    spr.bboxRight = 63;
    spr.bboxBottom = 47;
    spr.vectorBlockVersion = 8;
    spr.vectorData = buildVectorData(v);
    GameDataWriter w;
    spr.vectorPageEntries = {w.addImage(2, 2, {kRed, kGreen, kBlue, kWhite})};
    w.addSprite(spr);
    ASSERT_TRUE(Load(w)) << log;
    CSprite* s = Sprite_Data(0);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->m_kind, SPRITE_VECTOR);

    s->Draw(0, 0xFFFFFF, 0, 0, 1, 1, 0, 1);
    auto px = Screen();
    EXPECT_TRUE(Near(At(px, 1, 1), kRed, 2)) << std::hex << At(px, 1, 1);
    EXPECT_TRUE(Near(At(px, 5, 1), kGreen, 2)) << std::hex << At(px, 5, 1);
    EXPECT_TRUE(Near(At(px, 1, 5), kBlue, 2)) << std::hex << At(px, 1, 5);
    EXPECT_TRUE(Near(At(px, 5, 5), kWhite, 2)) << std::hex << At(px, 5, 5);
    const uint32_t left = At(px, 21, 4), right = At(px, 58, 4);
    EXPECT_GT(left & 0xFF, 230u) << std::hex << left;
    EXPECT_GT(right >> 16 & 0xFF, 230u) << std::hex << right;
    EXPECT_EQ(At(px, 30, 20), kBlack);
}

// White under draw_shape's multiply of 255 (just below 1.0) at alpha 253.
constexpr uint32_t kShapeWhite = 0xFFFBFBFBu;

class DrawShapeTest : public VectorDrawTest {
protected:
    void SetUp() override {
        VectorDrawTest::SetUp();
        int id;
        if (!Function_Find("draw_shape", &id)) InitGraphicsFunctions();
    }
    void Shape(int shapeId, int depth, int clipDepth, float x, float y, uint32_t colour = 0xFFFFFF,
               uint32_t colour2 = 0, double alpha = 1) {
        CallVoid("draw_shape", {MakeReal(spriteIndex), MakeReal(shapeId), MakeReal(depth), MakeReal(clipDepth),
                                MakeReal(x), MakeReal(y), MakeReal(1), MakeReal(1), MakeReal(0), MakeReal(colour),
                                MakeReal(colour2), MakeReal(alpha)});
    }
    void States(uint32_t out[6]) {
        const int ids[6] = {30, 25, 29, 28, 24, 4};
        for (int i = 0; i < 6; ++i) out[i] = GPUGetState(&g_GPUState, ids[i]);
    }
};

TEST_F(DrawShapeTest, ShapesByIdWithColoursAndClipShapesReleasedByDepth) {
    Make({SolidRect(40, {0, 0, 32, 48}, kWhite), SolidRect(41, {0, 0, 64, 8}, kWhite)}, Timeline({{}}));
    uint32_t before[6];
    States(before);
    Shape(-1, 0, 0, 0, 0);
    // Blue times the white shape, plus 100 red; an unknown id draws nothing.
    Shape(41, 1, 0, 0, 0, 0xFF0000, 100);
    Shape(99, 1, 0, 0, 20);
    // Alpha 0.5 stays half transparent: the second colour adds no alpha.
    Shape(41, 1, 0, 0, 30, 0xFFFFFF, 0, 0.5);
    auto px = Screen();
    EXPECT_TRUE(Near(At(px, 40, 4), 0xFFFC0064u, 3)) << std::hex << At(px, 40, 4);
    EXPECT_EQ(At(px, 40, 24), kBlack);
    EXPECT_NEAR(static_cast<int>(At(px, 40, 34) & 0xFF), 124, 4) << std::hex << At(px, 40, 34);

    DrawClear(kBlack);
    Shape(40, 2, 5, 0, 0);    // clip the left half up to depth 5
    Shape(41, 3, 0, 0, 10);   // masked
    Shape(41, 6, 0, 0, 20);   // the clip is released first
    EXPECT_EQ(VectorShapeClips_Count(), 0);
    Shape(40, 7, 9, 0, 0);
    Shape(41, 8, 0, 0, 30);
    EXPECT_EQ(VectorShapeClips_Count(), 1);
    Shape(-2, 0, 0, 0, 0);
    EXPECT_EQ(VectorShapeClips_Count(), 0);
    px = Screen();
    EXPECT_TRUE(Near(At(px, 10, 14), kShapeWhite, 2));
    EXPECT_EQ(At(px, 50, 14), kBlack);
    EXPECT_TRUE(Near(At(px, 50, 24), kShapeWhite, 2));
    EXPECT_TRUE(Near(At(px, 10, 34), kShapeWhite, 2));
    EXPECT_EQ(At(px, 50, 34), kBlack);
    EXPECT_TRUE(StencilClear());
    uint32_t after[6];
    States(after);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(after[i], before[i]) << i;
}

TEST_F(DrawShapeTest, EndingAnEmptySequenceOnlyRestoresTheStates) {
    Make({SolidRect(40, {0, 0, 32, 48}, kWhite)}, Timeline({{}}));
    GPUSetState(&g_GPUState, 24, 7);
    uint32_t saved[6];
    States(saved);
    Shape(-1, 0, 0, 0, 0);
    GPUSetState(&g_GPUState, 24, 0);
    GPUSetState(&g_GPUState, 25, 1);
    GPUSetState(&g_GPUState, 30, 3);
    GPUSetState(&g_GPUState, 4, 0);
    const uint64_t calls = GR_DrawCallCount();
    Shape(-2, 0, 0, 0, 0);
    GR_FlushBatch();
    EXPECT_EQ(GR_DrawCallCount(), calls);
    uint32_t now[6];
    States(now);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(now[i], saved[i]) << i;
    // A second end has nothing saved to go back to and changes nothing.
    GPUSetState(&g_GPUState, 24, 3);
    Shape(-2, 0, 0, 0, 0);
    EXPECT_EQ(GPUGetState(&g_GPUState, 24), 3u);
}

// The list holds 256 clip shapes; the 257th is neither queued nor drawn into
// the stencil (it could not be taken out again), with one message.
TEST_F(DrawShapeTest, TheClipListStopsAt256) {
    Make({SolidRect(40, {0, 0, 1, 1}, kWhite), SolidRect(41, {0, 0, 64, 48}, kWhite)}, Timeline({{}}));
    Shape(-1, 0, 0, 0, 0);
    for (int i = 0; i < 256; ++i) Shape(40, 1, 100, static_cast<float>(i % 32), static_cast<float>(i / 32));
    EXPECT_EQ(VectorShapeClips_Count(), 256);
    {
        ConsoleCapture console;
        Shape(40, 1, 100, 40, 40);
        Shape(40, 1, 100, 41, 40);
        EXPECT_EQ(VectorShapeClips_Count(), 256);
        EXPECT_NE(console.Text().find("256"), std::string::npos) << console.Text();
        EXPECT_EQ(console.Text().find('\n'), console.Text().size() - 1) << "one message";
    }
    Shape(-2, 0, 0, 0, 0);
    EXPECT_EQ(VectorShapeClips_Count(), 0);
    EXPECT_TRUE(StencilClear());
    // After the sequence drawing is unmasked again.
    Shape(41, 1, 0, 0, 0);
    EXPECT_TRUE(Near(At(Screen(), 50, 40), kShapeWhite, 2));
}

TEST_F(DrawShapeTest, MissingSpritesAreReportedAndShapeStringsDrawNothing) {
    Make({SolidRect(40, {0, 0, 64, 48}, kWhite)}, Timeline({{}}));
    const bool savedNoErrors = g_SwitchNoErrors;
    g_SwitchNoErrors = true;
    {
        ConsoleCapture console;
        CallVoid("draw_shape", {MakeReal(77), MakeReal(40), MakeReal(0), MakeReal(0), MakeReal(0), MakeReal(0),
                                MakeReal(1), MakeReal(1), MakeReal(0), MakeReal(0xFFFFFF), MakeReal(0), MakeReal(1)});
    }
    const std::string error = Error_GetLastText() != nullptr ? Error_GetLastText() : "";
    g_ErrorAborted = false;
    Error_SetLastTextRef(nullptr);
    g_SwitchNoErrors = savedNoErrors;
    EXPECT_NE(error.find("Trying to draw non-existing sprite."), std::string::npos) << error;
    CallVoid("draw_shape_string", {MakeReal(spriteIndex), MakeReal(40), MakeString("hi"), MakeReal(0), MakeReal(0),
                                   MakeReal(1), MakeReal(1), MakeReal(0), MakeReal(0xFFFFFF), MakeReal(0)});
    EXPECT_EQ(Cover(Screen(), kBlack).count, 0);
}

}  // namespace
