/*
 * Draws particles and physics debug shapes on an offscreen device, then checks either the pixels
 * read back or the vertices still waiting in the batch. The fixture loads one four-frame sprite,
 * builds a world and makes its room the current one; the tests put particles or bodies into that
 * world and call its drawing methods. Drawn() flushes the batch before it reads the screen,
 * whereas Pending() has to run before a flush, since it copies vertices that have not gone out.
 * Tests that look at vertices therefore flush first, to start from an empty batch.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/texture_table.h"
#include "graphics/gl/vertex_batch.h"
#include "physics/particles/particle_system.h"
#include "physics/physics_debug_render.h"
#include "physics/physics_joint.h"
#include "physics/physics_object.h"
#include "physics/physics_runtime.h"
#include "physics/physics_world.h"
#include "room/room.h"
#include "sprite/sprite_test_fixture.h"

namespace {

constexpr uint32_t kYellow = 0xFF00FFFFu;

// A room with a world of one metre per pixel on the offscreen device, and a
// sprite of four 2 x 2 frames in red, green, blue and yellow.
class PhysicsDrawingTest : public SpriteDeviceTest {
protected:
    void SetUp() override {
        SpriteDeviceTest::SetUp();
        datafile::GameDataWriter w;
        datafile::GameSprite s;
        s.name = "spr_dot";
        s.width = s.height = 2;
        // The push order fixes the frame numbers the tests rely on: 0 red, 1 green, 2 blue, 3
        // yellow.
        for (uint32_t c : {kRed, kGreen, kBlue, kYellow}) s.frames.push_back(w.addImage(2, 2, Fill(2, 2, c)));
        w.addSprite(s);
        ASSERT_TRUE(Load(w)) << log;
        room.m_pPhysicsWorld = new CPhysicsWorld(60, 1.0f);
        g_pCurrentRoom = &room;
        DrawClear(kBlack);
    }
    void TearDown() override {
        // The fixture made the world with new and deletes it here, ahead of Physics_Shutdown and
        // the base tear-down. Both pointers are cleared so that nothing later reaches a deleted
        // world or a room that dies with the fixture.
        delete room.m_pPhysicsWorld;
        room.m_pPhysicsWorld = nullptr;
        g_pCurrentRoom = nullptr;
        Physics_Shutdown();
        SpriteDeviceTest::TearDown();
    }
    CPhysicsWorld* World() { return room.m_pPhysicsWorld; }
    std::vector<uint32_t> Drawn() {
        GR_FlushBatch();
        return Screen();
    }
    int32_t Particle(float x, float y, uint32_t flags = 0, int32_t category = 0) {
        return World()->CreateParticle(flags, x, y, 0, 0, 0xFFFFFF, 1, category);
    }
    // The vertices of the batch not yet drawn.
    static std::vector<GRVertex24> Pending() {
        // The count is in vertices, six to a quad. An empty vector may give a null data(), which
        // memcpy must not be handed even for zero bytes, hence the test before the copy.
        std::vector<GRVertex24> v(static_cast<size_t>(GR_BatchCount()));
        if (!v.empty()) memcpy(v.data(), GR_BatchMemory(), v.size() * sizeof(GRVertex24));
        return v;
    }
    CRoom room;
};

TEST_F(PhysicsDrawingTest, ParticlesAreSelectedByFlagsAndCategory) {
    Particle(10, 10);  // flag word 0: always drawn
    Particle(20, 10, 4, 0);  // wall
    Particle(30, 10, 8, 2);  // spring, category 2
    // Category 0 lets every category through, as the third case shows by drawing the category 2
    // particle. Category 2 drops the two particles of category 0, even the one whose flag word is
    // 0.
    const struct {
        uint32_t mask;
        int32_t category;
        std::vector<int> drawnX;
    } cases[] = {
        {0, 0, {10}}, {4, 0, {10, 20}}, {0xFFFFFFFF, 0, {10, 20, 30}}, {0xFFFFFFFF, 2, {30}},
    };
    for (const auto& c : cases) {
        DrawClear(kBlack);
        World()->DrawParticles(c.mask, c.category, 0, 0);
        const auto s = Drawn();
        for (int x : {10, 20, 30}) {
            const bool drawn = std::find(c.drawnX.begin(), c.drawnX.end(), x) != c.drawnX.end();
            EXPECT_EQ(At(s, x, 10) == kRed, drawn) << "mask " << c.mask << " category " << c.category << " x " << x;
        }
    }
}

TEST_F(PhysicsDrawingTest, FrameIndicesWrapIntoTheSprite) {
    Particle(10, 10);
    // With four frames, -1 wraps to 3 (yellow) and 5 wraps to 1 (green); 2 is in range and stays.
    const struct {
        int32_t frame;
        uint32_t colour;
    } cases[] = {{-1, kYellow}, {5, kGreen}, {2, kBlue}};
    for (const auto& c : cases) {
        DrawClear(kBlack);
        World()->DrawParticles(0, 0, 0, c.frame);
        EXPECT_EQ(At(Drawn(), 10, 10), c.colour) << c.frame;
    }
    DrawClear(kBlack);
    World()->DrawParticles(0, 0, 7, 0);  // no such sprite: nothing
    EXPECT_EQ(Cover(Drawn(), kBlack).count, 0);
}

TEST_F(PhysicsDrawingTest, ManyParticlesGoInWholeQuadBatches) {
    for (int i = 0; i < 3000; ++i) Particle(5.0f, 5.0f);
    // Emptying the batch before the counter is read keeps earlier drawing out of the difference.
    // 3000 particles make 18000 vertices: 2730 quads (16380) go out in one call and 270 quads
    // (1620) stay behind.
    GR_FlushBatch();
    const uint64_t calls = GR_DrawCallCount();
    World()->DrawParticles(0, 0, 0, 0);
    EXPECT_EQ(GR_DrawCallCount() - calls, 1u);   // the first 2730 went out
    EXPECT_EQ(GR_BatchCount(), 270 * 6);         // the rest wait in the batch
}

TEST_F(PhysicsDrawingTest, ExtendedDrawingColoursScalesAndTurnsEveryQuad) {
    Particle(20, 20);
    // Alpha is held to 0..1 and the product with 255 is cut, not rounded: 0.5 gives 127.5 and so
    // 127. The byte sits above the 24 bits of colour.
    const struct {
        float alpha;
        uint32_t alphaByte;
    } alphas[] = {{2, 255}, {-0.5f, 0}, {0.5f, 127}};
    for (const auto& a : alphas) {
        GR_FlushBatch();
        World()->DrawParticlesExt(0, 0, 0, 0, 1, 1, 0, 0x123456, a.alpha);
        const auto v = Pending();
        ASSERT_EQ(v.size(), 6u);
        EXPECT_EQ(v[0].colour, 0x123456u | (a.alphaByte << 24)) << a.alpha;
    }
    // Below 0.001 radians the quad is not turned; 90 degrees turns it.
    GR_FlushBatch();
    // 0.05 degrees is about 0.00087 radians, just under the limit, so the corners can be compared
    // exactly.
    World()->DrawParticlesExt(0, 0, 0, 0, 2, 1, 0.05f, 0xFFFFFF, 1);
    auto v = Pending();
    EXPECT_EQ(v[0].x, 20.0f);  // top-left at the origin (0, 0) of the frame
    EXPECT_EQ(v[1].x, 24.0f);  // two pixels wide, scaled by 2
    GR_FlushBatch();
    // The top-right corner lies 2 pixels right of the origin; a quarter turn takes (22, 20) to
    // (20, 18), as y grows downwards.
    World()->DrawParticlesExt(0, 0, 0, 0, 1, 1, 90, 0xFFFFFF, 1);
    v = Pending();
    EXPECT_NEAR(v[1].x, 20.0f, 1e-4f);
    EXPECT_NEAR(v[1].y, 18.0f, 1e-4f);  // the top-right corner turned upwards
}

// A frame whose target size is 0 is drawn one pixel wide; the sprite's
// entry keeps its 0.
TEST_F(PhysicsDrawingTest, DrawingLeavesTheSpritesPageEntriesAlone) {
    CSprite* sprite = Sprite_Data(0);
    ASSERT_NE(sprite, nullptr);
    ZRTPageEntry* entry = sprite->m_ppTPE[0];
    const int16_t width = entry->cropWidth;
    entry->cropWidth = 0;
    Particle(20, 20);
    GR_FlushBatch();
    World()->DrawParticles(0, 0, 0, 0);
    const auto v = Pending();
    EXPECT_EQ(v[1].x - v[0].x, 1.0f);
    EXPECT_EQ(entry->cropWidth, 0);
    entry->cropWidth = width;
}

TEST_F(PhysicsDrawingTest, WorldDebugDrawingFollowsTheEngineFlags) {
    // 20 pixels a metre, so that the 0.4-metre axes of the centres show.
    World()->m_pixelToMetres = 0.05f;
    // At 0.05 metres a pixel the body sits at pixel (30, 24) and its box reaches 6 pixels each
    // way.
    b2BodyDef def;
    def.position.Set(1.5f, 1.2f);
    b2Body* body = World()->m_pWorld->CreateBody(&def);
    b2PolygonShape box;
    box.SetAsBox(0.3f, 0.3f);
    body->CreateFixture(&box, 0);
    const struct {
        uint32_t flags;
        bool draws;
    } cases[] = {{16, false}, {32, false}, {1, true}, {4, true}, {8, true}};
    for (const auto& c : cases) {
        DrawClear(kBlack);
        World()->DrawDebug(c.flags);
        EXPECT_EQ(Cover(Drawn(), kBlack).count > 0, c.draws) << c.flags;
    }
    // All the flags together must give exactly 31; the sum does not tell which engine flag becomes
    // which library flag.
    EXPECT_EQ(CPhysicsDebugRender::LibraryFlags(1 | 2 | 4 | 8 | 16 | 32 | 64), 1u | 2u | 16u | 4u | 8u);
}

TEST_F(PhysicsDrawingTest, DebugColoursTakeEachComponentTimes256HeldTo255) {
    // Red is the low byte. 0.9 gives 230.4, cut to 0xE6, and 0.7 gives 179.2, cut to 0xB3; 1.0
    // would give 256 and is held to 255, while negative components become 0.
    const struct {
        b2Color colour;
        uint32_t packed;
    } cases[] = {
        {b2Color(0.9f, 0.7f, 0.7f), 0xB3B3E6u},
        {b2Color(1.0f, 0.0f, 0.5f), 0x8000FFu},
        {b2Color(-0.2f, 2.0f, 0.0f), 0x00FF00u},
    };
    for (const auto& c : cases) EXPECT_EQ(CPhysicsDebugRender::MakeColour(c.colour), c.packed);
}

TEST_F(PhysicsDrawingTest, BodyDebugDrawingShowsFixturesAndJointAnchors) {
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(20, 20);
    b2Body* a = World()->m_pWorld->CreateBody(&def);
    b2PolygonShape box;
    box.SetAsBox(5, 5);
    a->CreateFixture(&box, 1);
    def.position.Set(40, 20);
    b2Body* b = World()->m_pWorld->CreateBody(&def);
    b->CreateFixture(&box, 1);
    b2RevoluteJointDef joint;
    joint.Initialize(a, b, b2Vec2(30, 30));
    World()->m_pWorld->CreateJoint(&joint);
    CPhysicsObject object(World(), a, 0, 0, -1);
    DrawSetColour(0xFFFFFF);
    object.DrawJoints(1.0f);
    auto s = Drawn();
    // A cross of two 2-pixel arms around the anchor, and nothing else.
    const auto cross = Cover(s, kBlack);
    // The bounds leave about a pixel of slack around (30, 30). The boxes span 15 to 25 and 35 to
    // 45, so any outline drawn by DrawJoints would break them.
    EXPECT_GE(cross.count, 6);
    EXPECT_GE(cross.left, 27);
    EXPECT_LE(cross.right, 32);
    EXPECT_GE(cross.top, 27);
    EXPECT_LE(cross.bottom, 32);
    EXPECT_NE(At(s, 29, 29), kBlack);
    DrawClear(kBlack);
    object.DrawFixtures(1.0f);
    s = Drawn();
    EXPECT_NE(At(s, 15, 20), kBlack);  // the box's left edge
    EXPECT_EQ(At(s, 20, 20), kBlack);  // outlines only
    // Cleared before the local object goes out of scope, which leaves the body to the world that
    // TearDown deletes.
    object.m_pBody = nullptr;          // the world destroys the body
    object.m_pWorld = nullptr;
}

}  // namespace
