// Vector sprite data read into a sprite: the header and group words of each
// format version, the timeline, masks and the sprite's box, the gradient
// ramps, the shape point test of collision_shape, and the refusal of data
// that breaks its counts, indices or image sizes. No GL device: textures are
// made the way tests and fuzzing make them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "datafile/vector_data.h"
#include "foundation/console.h"
#include "foundation/data_bytes.h"
#include "graphics/gl/texture_module.h"
#include "graphics/texture_table.h"
#include "sprite/sprite.h"
#include "sprite/sprite_test_fixture.h"
#include "sprite/vector/vector_builtins.h"
#include "sprite/vector/vector_data.h"
#include "sprite/vector/vector_reader.h"
#include "support/values.h"
#include "value/abi/runtime_error.h"

using namespace datafile;

namespace {

// One 10 x 10 pixel square shape (id 7) placed once; a bitmap item (id 3) after it.
VectorData Square(uint32_t version = 4) {
    VectorData v;
    v.version = version;
    VectorItem& shape = v.addShape(7);
    VectorSubShape& sub = shape.subshapes.emplace_back();
    sub.fillStyles.push_back(VectorFill::solid(kRed));
    sub.groups.push_back(VectorGroup::rectangle(0, 0, 0, 200, 200));
    v.addBitmap(3, 99, 0, 0);  // a format without an image
    v.addFrame({VectorObject::place(0)}, {0, 200, 0, 200});
    v.setBounds(0, 10, 0, 10);
    return v;
}

bool Read(CSprite& s, const std::vector<uint8_t>& bytes, int xorigin = 0, int yorigin = 0) {
    // An exact-size copy, so a read past the end shows under the sanitizers.
    std::vector<uint8_t> copy(bytes);
    return s.LoadVectorData(copy.data(), copy.size(), xorigin, yorigin);
}

const SWF_TriangleGroup& FirstGroup(const CSprite& s) {
    return SWF_AsShape(s.m_vectorItems[0])->subshapes[0].groups[0];
}

TEST(VectorData, HeaderWordTwelveIsVersionFourWithTwelveBytesOfTables) {
    VectorData v = Square();
    v.jpegTables.assign(12, 0xAB);
    const std::vector<uint8_t> bytes = buildVectorData(v);
    ASSERT_EQ(LoadU32(bytes.data()), 12u);
    EXPECT_EQ(LoadU32(bytes.data() + 16), 2u);  // the item count follows 4 + 12 bytes

    VectorReadResult r;
    const char* error = nullptr;
    uint64_t at = 0;
    ASSERT_TRUE(VectorData_Read(bytes.data(), bytes.size(), {false, false, 0}, &r, &error, &at)) << error;
    EXPECT_EQ(r.version, 4u);
    VectorData_FreeItems(r.items, r.itemCount);
    VectorData_FreeTimeline(r.timeline);

    // Tables of 13 bytes take 16 with their padding.
    v.jpegTables.assign(13, 0xAB);
    CSprite s;
    ASSERT_TRUE(Read(s, buildVectorData(v)));
    ASSERT_EQ(s.m_vectorItemCount, 2);
    EXPECT_EQ(s.m_vectorItems[0]->id, 7);
    EXPECT_EQ(FirstGroup(s).fill.vertices[2], 200.0f);
}

// Group headers carry fill fringe counts from version 5 and line fringe
// counts from version 6; a reader that takes the wrong number of words reads
// everything after them wrong.
TEST(VectorData, GroupHeaderWordsFollowTheVersion) {
    for (uint32_t version : {4u, 5u, 6u, 8u}) {
        SCOPED_TRACE(version);
        VectorData v = Square(version);
        VectorGroup& g = v.items[0].subshapes[0].groups[0];
        g.fillFringeEdges = {0, 1, 1, 2};
        g.fillFringeOffsets = {0, -1, 1, -1, 1, 1, -1, 1};
        g.lineVertices = {0, 0, 10, 0, 10, 10};
        g.lineTriangles = {0, 1, 2};
        g.lineFringeEdges = {0, 1};
        g.lineFringeOffsets = {0, -1, 0, -1};
        v.items[0].subshapes[0].lineColours = {kBlue};
        g.lineStyle = 0;
        v.addFrame({VectorObject::place(0, 4)}, {0, 20, 0, 20});
        CSprite s;
        ASSERT_TRUE(Read(s, buildVectorData(v)));
        const SWF_TriangleGroup& r = FirstGroup(s);
        EXPECT_EQ(r.fill.vertexCount, 4u);
        EXPECT_EQ(r.fill.triangleCount, 2u);
        EXPECT_EQ(r.edgeCount, 4u);
        EXPECT_EQ(r.line.vertexCount, 3u);
        EXPECT_EQ(r.line.triangleCount, 1u);
        EXPECT_EQ(r.fill.fringeEdgeCount, version >= 5 ? 2u : 0u);
        EXPECT_EQ(r.fill.fringeOffsetCount, version >= 5 ? 4u : 0u);
        EXPECT_EQ(r.line.fringeEdgeCount, version >= 6 ? 1u : 0u);
        EXPECT_EQ(r.line.fringeOffsetCount, version >= 6 ? 2u : 0u);
        if (version >= 5) {
            EXPECT_EQ(r.fill.fringeOffsets[7], 1.0f);
        }
        EXPECT_EQ(r.fill.triangles[5], 3u);
        EXPECT_EQ(r.line.triangles[2], 2u);
        ASSERT_EQ(s.m_pTimeline->frameCount, 2);
        EXPECT_EQ(s.m_pTimeline->frames[1].objects[0].depth, 4);
        EXPECT_EQ(s.m_pTimeline->frames[1].maxX, 1.0f);
    }
}

TEST(VectorData, TimelineObjectsAndStyles) {
    VectorData v = Square(8);
    v.timelineWord = 77;
    VectorSubShape& sub = v.items[0].subshapes[0];
    sub.fillStyles.push_back(VectorFill::bitmap(3, 1, {2, 0, 5, 0, 3, 6}));
    sub.fillStyles.push_back(VectorFill::bitmap(9, 0));  // no such bitmap
    VectorFill unknown;
    unknown.type = 12;
    sub.fillStyles.push_back(unknown);
    sub.groups[0].fillStyle = -5;  // any negative index is none
    VectorObject o = VectorObject::place(1, 2, {1, 0, 40, 0, 1, -60});
    o.clipDepth = 5;
    o.colourMultiply = {128, 256, 64, 256};
    o.colourAdd = {10, 20, 30, 40};
    o.bounds = {20, 40, 60, 80};
    v.frames[0].objects.push_back(o);
    CSprite s;
    ASSERT_TRUE(Read(s, buildVectorData(v)));
    EXPECT_EQ(s.m_pTimeline->word, 77u);
    const SWF_SubShape& r = SWF_AsShape(s.m_vectorItems[0])->subshapes[0];
    ASSERT_EQ(r.fillStyleCount, 4u);
    EXPECT_EQ(static_cast<const SWF_FillStyleSolid*>(r.fillStyles[0])->colour, kRed);
    const auto* bitmap = static_cast<const SWF_FillStyleBitmap*>(r.fillStyles[1]);
    EXPECT_EQ(bitmap->type, SWF_FILL_BITMAP);
    EXPECT_EQ(bitmap->itemIndex, -1);  // the bitmap item comes after the shape
    EXPECT_EQ(bitmap->mode, 1u);
    // (a, b, c, d, e, f) = (2, 0, 5, 0, 3, 6): a, d in the first row, b, e in the second, c, f translation.
    const float expected[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 5, 6, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(bitmap->matrix[i], expected[i]) << i;
    EXPECT_EQ(r.fillStyles[3], nullptr);
    EXPECT_EQ(r.groups[0].fillStyle, -1);
    const SWF_FrameObject& ro = s.m_pTimeline->frames[0].objects[1];
    EXPECT_EQ(ro.clipDepth, 5);
    EXPECT_EQ(ro.colourMultiply.r, 128);
    EXPECT_EQ(ro.colourAdd.a, 40);
    EXPECT_EQ(ro.fringeAdd.r, 0);
    EXPECT_EQ(ro.fringeAdd.g, 20);
    EXPECT_EQ(ro.fringeAdd.a, 40);
    EXPECT_EQ(ro.bounds[3], 4.0f);
    EXPECT_EQ(ro.matrix[12], 40.0f);
    EXPECT_EQ(ro.matrix[13], -60.0f);
    EXPECT_EQ(SWF_AsBitmap(s.m_vectorItems[1])->textureId, -1);

    // A bitmap fill after its bitmap finds it by id.
    VectorData w = Square(8);
    std::swap(w.items[0], w.items[1]);
    w.items[1].subshapes[0].fillStyles.push_back(VectorFill::bitmap(3, 0));
    CSprite t;
    ASSERT_TRUE(Read(t, buildVectorData(w)));
    EXPECT_EQ(static_cast<const SWF_FillStyleBitmap*>(SWF_AsShape(t.m_vectorItems[1])->subshapes[0].fillStyles[1])
                  ->itemIndex,
              0);
}

TEST(VectorData, FileSpritesTakeTheirBoxFromTheBoundsAndArePreciseWithMasks) {
    // No masks: not precise, the size from the bounds' maxima.
    VectorData v = Square();
    v.setBounds(-2.5f, 10.75f, 1.25f, 20.5f);
    v.addFrame({});
    CSprite s;
    s.m_bboxMode = 2;
    s.m_preload = false;
    ASSERT_TRUE(Read(s, buildVectorData(v), 3, 4));
    EXPECT_FALSE(s.m_precise);
    EXPECT_FALSE(s.m_maskLoaded);
    EXPECT_EQ(s.m_width, 10);
    EXPECT_EQ(s.m_height, 20);
    EXPECT_EQ(s.m_numb, 2);
    EXPECT_EQ(s.m_bbox.left, -2);
    EXPECT_EQ(s.m_bbox.top, 1);
    EXPECT_EQ(s.m_bbox.right, 10);
    EXPECT_EQ(s.m_bbox.bottom, 20);
    EXPECT_EQ(s.m_xorigin, 3);
    EXPECT_EQ(s.m_yorigin, 4);
    EXPECT_EQ(s.m_bboxMode, 0);
    EXPECT_TRUE(s.m_preload);
    EXPECT_TRUE(s.m_transparent);
    // Farthest corner (10, 20) from (3, 4): sqrt(49 + 256) = 17.46, truncated.
    EXPECT_EQ(s.m_cullRadius, 17);

    // Masks: precise, the size from the mask words; a run past the mask's end is cut.
    VectorData m = Square();
    m.maskWidth = 3;
    m.maskHeight = 2;
    m.addMask({1, 1, 0, 0, 0, 1});
    m.masks.push_back({0xFF, 0xFF});  // 128 ones, then 128 more: cut at 6
    CSprite p;
    p.m_precise = false;
    ASSERT_TRUE(Read(p, buildVectorData(m)));
    EXPECT_TRUE(p.m_precise);
    ASSERT_TRUE(p.m_maskLoaded);
    EXPECT_EQ(p.m_width, 3);
    EXPECT_EQ(p.m_height, 2);
    ASSERT_EQ(p.m_maskCount, 2);
    EXPECT_EQ(std::vector<uint8_t>(p.m_masks[0].bytes, p.m_masks[0].bytes + 6),
              (std::vector<uint8_t>{1, 1, 0, 0, 0, 1}));
    EXPECT_EQ(std::vector<uint8_t>(p.m_masks[1].bytes, p.m_masks[1].bytes + 6), std::vector<uint8_t>(6, 1));
    EXPECT_TRUE(p.PreciseCollisionPoint(0, 0, 0, 1, 1.0f, 1.0f, 0.0f, 0));
    EXPECT_FALSE(p.PreciseCollisionPoint(0, 0, 0, 2, 1.0f, 1.0f, 0.0f, 0));
}

TEST(VectorData, DataFileSpritesKeepTheChunkBoxUnlessPrecise) {
    VectorData v = Square();
    v.setBounds(1, 9, 2, 8);
    v.maskWidth = 2;
    v.maskHeight = 1;
    v.addMask({1, 0});
    for (bool precise : {false, true}) {
        SCOPED_TRACE(precise);
        CSprite s;
        s.m_vectorFromDataFile = true;
        s.m_precise = precise;
        s.m_bbox = {5, 6, 7, 8};
        s.m_xorigin = 11;
        s.m_bboxMode = 2;
        ASSERT_TRUE(Read(s, buildVectorData(v), 1, 1));
        EXPECT_EQ(s.m_precise, precise);
        EXPECT_EQ(s.m_maskLoaded, precise);  // masks are expanded only for precise sprites
        EXPECT_EQ(s.m_width, 2);
        EXPECT_EQ(s.m_bboxMode, 2);
        EXPECT_EQ(s.m_bbox.left, precise ? 1 : 5);
        EXPECT_EQ(s.m_bbox.top, precise ? 2 : 6);
        EXPECT_EQ(s.m_bbox.right, precise ? 9 : 7);
        EXPECT_EQ(s.m_xorigin, precise ? 1 : 11);
    }
}

// Integer blends: t = ((a - r0) x 256) / (r1 - r0), each channel
// (t x c1) / 256 + (c0 x (256 - t)) / 256.
TEST(VectorData, GradientRampsBlendInIntegers) {
    VectorData v = Square();
    VectorSubShape& sub = v.items[0].subshapes[0];
    sub.fillStyles.push_back(VectorFill::gradient(0, {{50, kRed}, {200, kBlue}, {200, 0x80FFFFFFu}}));
    sub.fillStyles.push_back(VectorFill::gradient(1, {{0, 0xFF00FF00u}, {255, 0x00000000u}}));
    CSprite s;
    ASSERT_TRUE(Read(s, buildVectorData(v)));
    const SWF_SubShape& r = SWF_AsShape(s.m_vectorItems[0])->subshapes[0];
    const auto* linear = static_cast<const SWF_FillStyleGradient*>(r.fillStyles[1]);
    const auto* radial = static_cast<const SWF_FillStyleGradient*>(r.fillStyles[2]);
    struct Case {
        int ratio;
        uint32_t colour;
    } cases[] = {
        {-7, kRed},   {0, kRed},         {49, kRed},
        {50, kRed},  // t = 0
        // a = 100: t = 50 x 256 / 150 = 85; red 255 x 171 / 256 = 170, blue 85 x 255 / 256 = 84
        // alpha 255 x 85 / 256 + 255 x 171 / 256 = 84 + 170
        {100, 0xFE5400AAu},
        {199, 0xFEFD0001u},  // t = 254: red 1, blue 253, alpha 253 + 1
        {200, kBlue},        // the first record at or above 200 is the second
        {255, 0x80FFFFFFu},  // past the last ratio: the last colour
        {300, 0x80FFFFFFu},
    };
    for (const Case& c : cases) EXPECT_EQ(SWF_GradientColourAt(linear, c.ratio), c.colour) << c.ratio;

    // The texels went to the texture as made: 256 x 1 and 64 x 64.
    ASSERT_GE(linear->textureId, 0);
    GLTexture* t = TextureGetGL(linear->textureId);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->width, 256);
    ASSERT_EQ(t->height, 1);
    ASSERT_NE(t->pixels, nullptr);
    uint32_t texel;
    std::memcpy(&texel, t->pixels + 100 * 4, 4);
    EXPECT_EQ(texel, 0xFE5400AAu);
    EXPECT_EQ(linear->texture, t);

    GLTexture* rt = TextureGetGL(radial->textureId);
    ASSERT_NE(rt, nullptr);
    ASSERT_EQ(rt->width, 64);
    ASSERT_EQ(rt->height, 64);
    auto radialAt = [&](int column, int row) {
        uint32_t v;
        std::memcpy(&v, rt->pixels + (row * 64 + column) * 4, 4);
        return v;
    };
    EXPECT_EQ(radialAt(31, 31), 0xFF00FF00u);  // the centre: ratio 0
    EXPECT_EQ(radialAt(62, 31), 0u);           // distance 31: ratio 255
    EXPECT_EQ(radialAt(0, 0), 0u);             // beyond: clamped to 255
    // Distance 10: ratio 10 x 255 / 31 = 82, t = 82 x 256 / 255 = 82; green and alpha 255 x 174 / 256 = 173.
    EXPECT_EQ(radialAt(41, 31), 0xAD00AD00u);

    const int textures = TextureTableCount();
    EXPECT_TRUE(TextureValid(linear->textureId));
    const int id = linear->textureId;
    s.Clear();  // frees the gradients' textures
    EXPECT_FALSE(TextureValid(id));
    EXPECT_EQ(TextureTableCount(), textures);
    EXPECT_EQ(s.m_vectorItems, nullptr);
    EXPECT_EQ(s.m_pTimeline, nullptr);
}

TEST(VectorData, BitmapItemsBecomeTextures) {
    VectorData v = Square();
    // Format 5: one palette index a pixel, rows padded to 4 bytes.
    VectorItem& palette = v.addBitmap(4, 5, 3, 2);
    palette.data1 = {0, 1, 0, 9, 1, 1, 0};
    palette.data3 = {1, 2, 3, 4, 5, 6, 7, 8};
    // Format 6: 32-bit pixels.
    VectorItem& raw = v.addBitmap(5, 6, 1, 2);
    raw.data1 = {1, 2, 3, 4, 5, 6, 7, 8};
    CSprite s;
    ASSERT_TRUE(Read(s, buildVectorData(v)));
    const SWF_BitmapItem* p = SWF_AsBitmap(s.m_vectorItems[2]);
    ASSERT_NE(p, nullptr);
    ASSERT_GE(p->textureId, 0);
    EXPECT_EQ(p->width, 3);
    EXPECT_EQ(p->height, 2);
    const uint8_t* px = TextureGetGL(p->textureId)->pixels;
    EXPECT_EQ(std::vector<uint8_t>(px, px + 24), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4,  //
                                                                        5, 6, 7, 8, 5, 6, 7, 8, 1, 2, 3, 4}));
    const SWF_BitmapItem* q = SWF_AsBitmap(s.m_vectorItems[3]);
    ASSERT_GE(q->textureId, 0);
    EXPECT_EQ(TextureGetGL(q->textureId)->pixels[7], 8);

    // Data that is no image gives no texture, and the sprite still loads.
    VectorData j = Square();
    VectorItem& junk = j.addBitmap(6, 1, 4, 4);
    junk.data1 = {0xFF, 0xD8, 0xFF, 0x00};
    CSprite t;
    ASSERT_TRUE(Read(t, buildVectorData(j)));
    EXPECT_EQ(SWF_AsBitmap(t.m_vectorItems[2])->textureId, -1);
}

TEST(VectorData, ShapePointTestHitMissRotatedAndUnknownIds) {
    VectorData v = Square();
    // A second subshape whose group has no fill style: it never collides.
    VectorSubShape& other = v.items[0].subshapes.emplace_back();
    other.groups.push_back(VectorGroup::rectangle(-1, 1000, 1000, 2000, 2000));
    CSprite s;
    ASSERT_TRUE(Read(s, buildVectorData(v), 50, 50));  // the origin is not used
    struct Case {
        int id;
        float angle, scaleX, scaleY, px, py;
        bool hit;
    } cases[] = {
        {7, 0, 1, 1, 105, 55, true},    // the square covers (100, 50)-(110, 60)
        {7, 0, 1, 1, 111, 55, false},
        {7, 0, 2, 1, 115, 55, true},    // twice as wide
        {7, 0, 1, 1, 160, 110, false},  // where the unfilled group lies
        // Turned by 90 degrees the square covers (100, 40)-(110, 50).
        {7, 90, 1, 1, 105, 45, true},
        {7, 90, 1, 1, 105, 55, false},
        {3, 0, 1, 1, 105, 55, false},   // a bitmap item
        {42, 0, 1, 1, 105, 55, false},  // no such item
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.ShapeCollisionPoint(c.id, 100, 50, c.angle, c.scaleX, c.scaleY, c.px, c.py), c.hit)
            << c.id << " " << c.angle << " " << c.px << "," << c.py;
}

TEST(VectorData, CollisionShapeBuiltIn) {
    CSprite* s = new CSprite();
    const int index = Sprite_AppendNew(s);
    ASSERT_TRUE(Read(*s, buildVectorData(Square())));
    s->m_kind = SPRITE_VECTOR;
    using test_support::Real;
    auto call = [](std::vector<RValue> args) {
        RValue result = Real(-1);
        F_CollisionShape(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        return result;
    };
    RValue hit = call({Real(index), Real(7), Real(100), Real(50), Real(0), Real(1), Real(1), Real(105), Real(55)});
    EXPECT_EQ(hit.kind, static_cast<uint32_t>(KIND_BOOL));
    EXPECT_EQ(hit.val, 1.0);
    RValue miss = call({Real(index), Real(7), Real(100), Real(50), Real(0), Real(1), Real(1), Real(95), Real(55)});
    EXPECT_EQ(miss.kind, static_cast<uint32_t>(KIND_BOOL));
    EXPECT_EQ(miss.val, 0.0);
    Error_SetLastTextRef(nullptr);
    call({Real(index + 5), Real(7), Real(0), Real(0), Real(0), Real(1), Real(1), Real(0), Real(0)});
    EXPECT_NE(std::string(Error_GetLastText()).find("Trying to draw non-existing sprite."), std::string::npos);
    // The error stopped the (absent) game: later tests start without it.
    g_ErrorAborted = false;
    g_ErrorOccurred = false;
    Error_SetLastTextRef(nullptr);
    Sprite_FreeAll();
}

// Each case breaks one rule of the format; the data is refused with a
// message naming the fault, the sprite keeps nothing of it, and no count
// makes the reader allocate beyond what the data could hold.
TEST(VectorData, MalformedDataIsRefused) {
    struct Case {
        const char* name;
        std::function<void(VectorData&)> breakIt;
        const char* message;
        uint32_t version = 4;
    } cases[] = {
        {"item count", [](VectorData& v) { v.itemCountWritten = 0x10000000; }, "more items"},
        {"frame count", [](VectorData& v) { v.frameCountWritten = 0x7FFFFFFF; }, "more frames"},
        {"vertex count", [](VectorData& v) { v.items[0].subshapes[0].groups[0].vertexCountWritten = 0x20000000; },
         "arrays are longer"},
        {"triangle index", [](VectorData& v) { v.items[0].subshapes[0].groups[0].triangles[4] = 4; },
         "fill triangle"},
        {"edge index", [](VectorData& v) { v.items[0].subshapes[0].groups[0].edges[1] = 9; }, "an edge"},
        {"line triangle index",
         [](VectorData& v) {
             VectorGroup& g = v.items[0].subshapes[0].groups[0];
             g.lineVertices = {0, 0, 1, 1};
             g.lineTriangles = {0, 1, 2};
         },
         "line triangle"},
        {"fill fringe edge",
         [](VectorData& v) {
             VectorGroup& g = v.items[0].subshapes[0].groups[0];
             g.fillFringeOffsets = {1, 1, 1, 1};  // offsets for vertices 0 and 1 only
             g.fillFringeEdges = {1, 2};
         },
         "fill fringe edge", 5},
        {"line fringe edge",
         [](VectorData& v) {
             VectorGroup& g = v.items[0].subshapes[0].groups[0];
             g.lineVertices = {0, 0, 1, 1, 2, 2};
             g.lineFringeOffsets = {1, 1, 1, 1, 1, 1};
             g.lineFringeEdges = {0, 3};
         },
         "line fringe edge", 6},
        {"fill style", [](VectorData& v) { v.items[0].subshapes[0].groups[0].fillStyle = 1; }, "fill style"},
        {"line style", [](VectorData& v) { v.items[0].subshapes[0].groups[0].lineStyle = 0; }, "line style"},
        {"gradient without records",
         [](VectorData& v) { v.items[0].subshapes[0].fillStyles.push_back(VectorFill::gradient(0, {})); },
         "no colours"},
        {"gradient record count",
         [](VectorData& v) {
             VectorFill g = VectorFill::gradient(0, {{0, kRed}});
             g.recordCountWritten = 0x40000000;
             v.items[0].subshapes[0].fillStyles.push_back(g);
         },
         "more colours"},
        {"gradient page entry",
         [](VectorData& v) {
             VectorFill g = VectorFill::gradient(0, {{0, kRed}});
             g.pageEntry = 2;
             v.items[0].subshapes[0].fillStyles.push_back(g);
         },
         "page entry", 8},
        {"bitmap page entry", [](VectorData& v) { v.items[1].pageEntry = 0; }, "page entry", 8},
        {"frame object count", [](VectorData& v) { v.frames[0].objectCountWritten = 0x01000000; }, "more objects"},
        {"mask size",
         [](VectorData& v) {
             v.maskWidth = 0x80000000u;
             v.maskHeight = 1;
             v.masks.push_back({0});
         },
         "mask size"},
        {"mask larger than its runs",
         [](VectorData& v) {
             v.maskWidth = 100;
             v.maskHeight = 100;
             v.masks.push_back({0xFF});
         },
         "run-length"},
        {"palette index",
         [](VectorData& v) {
             VectorItem& b = v.addBitmap(4, 8, 2, 1);
             b.data1 = {0, 2, 0, 0};
             b.data3 = {1, 2, 3, 4, 5, 6, 7, 8};
         },
         "palette"},
        {"palette pixels",
         [](VectorData& v) {
             VectorItem& b = v.addBitmap(4, 5, 2, 2);
             b.data1 = {0, 0, 0, 0, 0};
             b.data3 = {1, 2, 3, 4};
         },
         "fewer pixels"},
        {"32-bit pixels",
         [](VectorData& v) {
             VectorItem& b = v.addBitmap(4, 9, 2, 2);
             b.data1.assign(15, 1);
         },
         "fewer pixels"},
        {"bitmap size",
         [](VectorData& v) {
             VectorItem& b = v.addBitmap(4, 7, 70000, 1);
             b.data1.assign(8, 1);
         },
         "size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VectorData v = Square(c.version);
        c.breakIt(v);
        ConsoleCapture capture;
        CSprite s;
        s.m_precise = true;
        EXPECT_FALSE(Read(s, buildVectorData(v))) << capture.Text();
        EXPECT_NE(capture.Text().find(c.message), std::string::npos) << capture.Text();
        EXPECT_NE(capture.Text().find("Vector sprite data does not read"), std::string::npos);
        EXPECT_EQ(s.m_vectorItems, nullptr);
        EXPECT_EQ(s.m_pTimeline, nullptr);
        EXPECT_EQ(s.m_numb, 0);
        EXPECT_TRUE(s.m_precise);  // the sprite is as it was
    }
}

// Every prefix of good data ends early somewhere and is refused; none reads
// past its end.
TEST(VectorData, EveryCutOfTheDataIsRefused) {
    VectorData v = Square(6);
    VectorGroup& g = v.items[0].subshapes[0].groups[0];
    g.fillFringeEdges = {0, 1};
    g.fillFringeOffsets = {0, -1, 1, -1};
    v.items[0].subshapes[0].fillStyles.push_back(VectorFill::gradient(1, {{0, kRed}, {255, kBlue}}));
    v.maskWidth = 2;
    v.maskHeight = 2;
    v.addMask({1, 0, 0, 1});
    const std::vector<uint8_t> bytes = buildVectorData(v);
    ConsoleCapture quiet;
    const int textures = TextureTableCount();
    for (size_t n = 0; n < bytes.size(); ++n) {
        CSprite s;
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(s.LoadVectorData(cut.data(), cut.size(), 0, 0)) << n;
    }
    // The gradients' textures made before each cut were freed again.
    for (int id = 0; id < TextureTableCount(); ++id) EXPECT_FALSE(TextureValid(id) && id >= textures) << id;
    CSprite whole;
    EXPECT_TRUE(Read(whole, bytes));
}

// Line triangles reach only the first 65536 line vertices, which is all the
// renderer transforms; fill groups may be larger (the renderer skips them).
TEST(VectorData, LineTrianglesUseTheFirst65536LineVertices) {
    VectorData v = Square();
    VectorGroup& g = v.items[0].subshapes[0].groups[0];
    g.lineVertices.assign(65537 * 2, 1.0f);
    g.lineTriangles = {0, 65535, 65536};
    CSprite s;
    ConsoleCapture quiet;
    EXPECT_FALSE(Read(s, buildVectorData(v)));
    EXPECT_NE(quiet.Text().find("line triangle"), std::string::npos);
    g.lineTriangles = {0, 65534, 65535};
    g.vertices.assign(65537 * 2, 2.0f);
    g.triangles = {0, 1, 65536};
    CSprite t;
    ASSERT_TRUE(Read(t, buildVectorData(v))) << quiet.Text();
    EXPECT_EQ(FirstGroup(t).fill.vertexCount, 65537u);
}

}  // namespace
