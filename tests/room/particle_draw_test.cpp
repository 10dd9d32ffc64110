// Particles drawn on the offscreen device and read back: built-in shapes,
// sprite particles, additive blending, systems by depth among instances, and
// systems as layer elements.
#include <string>
#include <vector>

#include "graphics/gl/gl_device.h"
#include "graphics/gl/gpu_state.h"
#include "graphics/gl/vertex_batch.h"
#include "room/draw/room_draw.h"
#include "room/layers/layer.h"
#include "room/layers/layer_manager.h"
#include "room/particles/particle_system.h"
#include "room/room.h"
#include "world/instance/instance.h"
#include "world/instance/room_instance_lists.h"
#include "world/object/object.h"
#include "sprite/sprite_test_fixture.h"

namespace {

constexpr SViewBounds kBounds{0, 0, 64, 48};

class ParticleDrawTest : public SpriteDeviceTest {
protected:
    void SetUp() override {
        SpriteDeviceTest::SetUp();
        GPUForceApplyState(&g_GPUState);
        g_NewRuntime = false;
        datafile::GameDataWriter w;
        const uint32_t colours[2] = {kRed, kGreen};
        for (int i = 0; i < 2; ++i) {
            datafile::GameSprite s;
            s.name = "spr" + std::to_string(i);
            s.width = s.height = 8;
            s.frames = {w.addImage(8, 8, Fill(8, 8, colours[i]))};
            w.addSprite(s);
            datafile::GameObject o;
            o.name = "obj" + std::to_string(i);
            o.sprite = i;
            w.addObject(o);
        }
        datafile::GameBackground b;
        b.name = "bg_blue";
        b.pageEntry = w.addImage(8, 8, Fill(8, 8, kBlue));
        w.addBackground(b);
        ASSERT_TRUE(Load(w)) << log;
        room = new CRoom();
        Room_SetCurrent(room, 0);
        LayerPoolsInit();
        Particle_Init();
        DrawClear(kBlack);
    }
    void TearDown() override {
        Particle_End();
        Room_SetCurrent(nullptr, -1);
        delete room;
        Object_Free();
        g_NewRuntime = false;
        SpriteDeviceTest::TearDown();
    }
    std::vector<uint32_t> Read() {
        GR_FlushBatch();
        return Screen();
    }
    // A system with one particle of a fresh type at (x, y).
    int32_t OneParticle(float x, float y, int32_t shape, uint32_t colour, float size, bool additive = false) {
        const int32_t s = PartSystemCreate(-1, true);
        const int32_t t = PartTypeCreate();
        PartTypeSetShape(t, shape);
        PartTypeSetSize(t, size, size, 0, 0);
        PartTypeSetColour1(t, static_cast<int32_t>(colour));
        PartTypeSetBlend(t, additive);
        PartParticlesCreate(s, t, 1, x, y);
        return s;
    }
    CInstance* Add(int object, float x, float y, float depth) {
        CInstance* i = room->CreateInstance(object, x, y);
        i->i_depth = depth;
        RoomList_Unlink(&room->m_lists, i);
        RoomList_InsertByDepth(&room->m_lists, i);
        return i;
    }
    CRoom* room = nullptr;
};

TEST_F(ParticleDrawTest, ShapesDrawCentredInTheirColourAndSize) {
    // The square shape at size 0.25 is 16 pixels across, opaque over 14.
    const int32_t s = OneParticle(32, 24, 2, 0x0000FF, 0.25f);
    PartSystemDraw(s);
    std::vector<uint32_t> px = Read();
    EXPECT_EQ(At(px, 32, 24), kRed);
    EXPECT_EQ(At(px, 27, 19), kRed);
    EXPECT_EQ(At(px, 32 + 10, 24), kBlack);
    EXPECT_EQ(At(px, 32, 24 - 10), kBlack);
    // A shape above 13 stops the system's drawing.
    DrawClear(kBlack);
    PartTypeSetShape(PartSystem_Get(s)->particles[0].type, 14);
    PartSystemDraw(s);
    px = Read();
    EXPECT_EQ(At(px, 32, 24), kBlack);
}

TEST_F(ParticleDrawTest, SpriteParticlesDrawTheSprite) {
    const int32_t s = PartSystemCreate(-1, true);
    const int32_t t = PartTypeCreate();
    PartTypeSetSprite(t, 1, true, false, false);
    PartParticlesCreate(s, t, 1, 10, 12);
    PartSystemPosition(s, 20, 0);
    PartSystemDraw(s);
    const std::vector<uint32_t> px = Read();
    EXPECT_EQ(At(px, 33, 15), kGreen);
    EXPECT_EQ(At(px, 13, 15), kBlack);
}

// Additive particles add up; a normal one after them is drawn normally and
// the blend mode is normal once the system is drawn.
TEST_F(ParticleDrawTest, AdditiveBlendingAddsAndIsRestored) {
    const int32_t s = OneParticle(16, 24, 2, 0x404040, 0.25f, true);
    PartParticlesCreate(s, PartSystem_Get(s)->particles[0].type, 1, 16, 24);
    const int32_t normal = PartTypeCreate();
    PartTypeSetShape(normal, 2);
    PartTypeSetSize(normal, 0.25f, 0.25f, 0, 0);
    PartTypeSetColour1(normal, 0x0000FF);
    PartParticlesCreate(s, normal, 1, 48, 24);
    PartParticlesCreate(s, normal, 1, 16 + 4, 24 + 4);
    PartSystemDraw(s);
    const std::vector<uint32_t> px = Read();
    EXPECT_EQ(At(px, 10, 18), 0xFF808080u);
    EXPECT_EQ(At(px, 48, 24), kRed);
    EXPECT_EQ(At(px, 21, 25), kRed);
}

// A shape particle whose quad lies wholly beyond an edge of the 64 x 48 view
// never reaches the batch; one that reaches into the view does, turned ones
// by their turned corners. A quad that only touches an edge may go either way. The square at size 0.25 is a 16-pixel quad,
// opaque 7 pixels either way of its centre.
TEST_F(ParticleDrawTest, ParticlesWhollyOutsideTheViewStayOutOfTheBatch) {
    struct Case {
        float x, y, angle;
        int vertices;
        int probeX, probeY;  // red when drawn, black otherwise
    } const cases[] = {
        {32, 24, 0, 4, 32, 24},   {-5, 24, 0, 4, 0, 24},   {-9, 24, 0, 0, 0, 24},  {-9, 24, 45, 4, 0, 24},
        {73, 24, 0, 0, 63, 24},   {70, 24, 0, 4, 63, 24},  {32, -9, 0, 0, 32, 0},  {32, 57, 0, 0, 32, 47},
        {-300, 900, 0, 0, 0, 47},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "particle at " << c.x << ", " << c.y << " turned " << c.angle);
        Particle_Init();
        DrawClear(kBlack);
        GR_FlushBatch();
        const int32_t s = OneParticle(c.x, c.y, 2, 0x0000FF, 0.25f);
        PartTypeSetOrientation(PartSystem_Get(s)->particles[0].type, c.angle, c.angle, 0, 0, false);
        PartSystem_Get(s)->particles[0].angle = c.angle;
        PartSystemDraw(s);
        EXPECT_EQ(GR_BatchCount(), c.vertices);
        const std::vector<uint32_t> px = Read();
        EXPECT_EQ(At(px, c.probeX, c.probeY), c.vertices > 0 ? kRed : kBlack);
    }
}

// Two additive systems 0.005 apart draw once each: two layers of 0x40.
TEST_F(ParticleDrawTest, NearDepthsDrawOnceEach) {
    const int32_t a = OneParticle(32, 24, 2, 0x404040, 0.25f, true);
    const int32_t b = OneParticle(32, 24, 2, 0x404040, 0.25f, true);
    PartSystemSetDepth(a, 5.0f);
    PartSystemSetDepth(b, 4.995f);
    DrawByDepth(kBounds);
    const std::vector<uint32_t> px = Read();
    EXPECT_EQ(At(px, 32, 24), 0xFF808080u);
}

// Legacy rooms merge instances, runtime tiles and particle systems by depth;
// at equal depths the instance first, then the particles, then the tile.
TEST_F(ParticleDrawTest, LegacyRoomsMergeInstancesTilesAndParticlesByDepth) {
    Add(0, 28, 20, 0.0f);  // red 8 x 8 at (28, 20)
    const int32_t s = OneParticle(32, 24, 2, 0x00FF00, 0.125f);
    struct Case {
        float particleDepth;
        float tileDepth;  // blue 8 x 8 at (28, 20); above 1e6: no tile
        uint32_t centre;
    } cases[] = {{-10.0f, 1e7f, kGreen}, {10.0f, 1e7f, kRed}, {0.0f, 1e7f, kGreen},
                 {0.0f, 0.0f, kBlue},    {-5.0f, 5.0f, kGreen}, {5.0f, -5.0f, kBlue}};
    for (const Case& c : cases) {
        room->FreeRuntimeTiles();
        if (c.tileDepth < 1e6f) {
            SRoomTile t{28, 20, 0, 0, 0, 8, 8, c.tileDepth, 1, 1, 1, 0xFFFFFF, 1.0f, true};
            room->AddRuntimeTile(t);
        }
        DrawClear(kBlack);
        PartSystemSetDepth(s, c.particleDepth);
        DrawByDepth(kBounds);
        const std::vector<uint32_t> px = Read();
        EXPECT_EQ(At(px, 32, 24), c.centre) << c.particleDepth << " " << c.tileDepth;
    }
}

// Rooms with layers draw systems as their layer elements, in layer order.
TEST_F(ParticleDrawTest, LayerRoomsDrawSystemsAsElements) {
    g_NewRuntime = true;
    CLayer* front = LayerCreate(room, -100, "front");
    CLayer* back = LayerCreate(room, 100, "back");
    (void)back;
    CInstance* inst = Add(0, 28, 20, 0.0f);
    CLayerInstanceElement* e = LayerNewInstanceElement();
    e->m_instanceID = inst->i_id;
    e->m_pInstance = inst;
    LayerAddElement(room, back, e, true);
    const int32_t s = PartSystemCreate(front->m_id, true);
    PartTypeCreate();
    PartTypeSetShape(0, 2);
    PartTypeSetSize(0, 0.125f, 0.125f, 0, 0);
    PartTypeSetColour1(0, 0x00FF00);
    PartParticlesCreate(s, 0, 1, 36, 28);
    DrawLayers(kBounds);
    std::vector<uint32_t> px = Read();
    EXPECT_EQ(At(px, 34, 26), kGreen);
    EXPECT_EQ(At(px, 38, 30), kGreen);
    EXPECT_EQ(At(px, 29, 21), kRed);
    // Automatic draw off: the element draws nothing.
    DrawClear(kBlack);
    PartSystemAutomaticDraw(s, false);
    DrawLayers(kBounds);
    px = Read();
    EXPECT_EQ(At(px, 34, 26), kRed);
    EXPECT_EQ(At(px, 38, 30), kBlack);
}

}  // namespace
