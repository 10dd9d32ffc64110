// The fixture an instance's physics body is made from, and its errors.
#include "world/instance/instance_physics.h"
#include "runner/object_test_support.h"

using namespace object_test;

namespace {

// Checks what an instance hands to the physics world when its body is made, rebuilt or dropped.
// SetUp loads five objects and points g_InstanceLinks at fakes; Bind records each fixture in
// g_bound and Destroy each instance in g_destroyed, and the tests compare these records with
// values worked out by hand. The records are globals because the links are plain function
// pointers, so SetUp clears them before each test.
struct Bound {
    CInstance* instance;
    PhysicsFixtureDesc fixture;
    std::vector<float> points;
};
std::vector<Bound> g_bound;
std::vector<CInstance*> g_destroyed;
bool g_world = true;
// Its address serves as the body handle for all instances; the count itself is not checked.
int g_bodies = 0;

bool WorldPresent() { return g_world; }
// Half a metre to the pixel, so lengths converted to metres come out halved in the expected
// values.
float PixelToMetre() { return 0.5f; }
// Only sprite 4 has a frame; another index, such as 9 below, counts as no sprite.
int32_t Frames(int32_t s) { return s == 4 ? 1 : -1; }
void* Bind(CInstance* instance, const PhysicsFixtureDesc* f) {
    // Copies the points during the call, two floats to a point, so the record does not depend on
    // how long the caller keeps its array.
    g_bound.push_back({instance, *f, std::vector<float>(f->points, f->points + 2 * f->pointCount)});
    // The copied descriptor still holds the caller's pointer; clearing it keeps a test from
    // reading through it later.
    g_bound.back().fixture.points = nullptr;
    ++g_bodies;
    return &g_bodies;
}
void Destroy(CInstance* instance) { g_destroyed.push_back(instance); }

}  // namespace

class InstancePhysicsTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        g_bound.clear();
        g_destroyed.clear();
        g_world = true;
        auto physical = [](const char* name, int shape, std::vector<std::pair<float, float>> points) {
            datafile::GameObject o = Obj(name);
            o.sprite = 4;
            o.physics.enabled = true;
            o.physics.shape = shape;
            o.physics.points = std::move(points);
            o.physics.density = 0.8f;
            o.physics.group = 3;
            o.physics.kinematic = true;
            return o;
        };
        // The order of these calls fixes the object indices the tests pass to Create: 0 is poly, 4
        // is plain.
        writer.addObject(physical("poly", 2, {{1, 2}, {3, 4}, {5, 6}}));
        writer.addObject(physical("circle", 0, {{8, 6}, {16, 0}}));
        writer.addObject(physical("broken", 0, {{1, 1}}));
        writer.addObject(physical("odd", 7, {}));
        writer.addObject(Obj("plain"));
        ASSERT_TRUE(LoadGame()) << log.text;
        g_InstanceLinks.spriteFrameCount = &Frames;
        g_InstanceLinks.physicsWorldPresent = &WorldPresent;
        g_InstanceLinks.physicsPixelToMetre = &PixelToMetre;
        g_InstanceLinks.bindPhysicsFixture = &Bind;
        g_InstanceLinks.destroyPhysicsBody = &Destroy;
    }
};

TEST_F(InstancePhysicsTest, InstancePolygonPointsAreScaledAndReversedWhenMirrored) {
    CInstance* i = Create(0);
    i->i_imagescalex = 2;
    i->CreatePhysicsBody();
    ASSERT_EQ(g_bound.size(), 1u);
    EXPECT_EQ(g_bound[0].fixture.shape, PHYSICS_SHAPE_POLYGON);
    // Each coordinate is multiplied by its axis scale and by 0.5: the point (3, 4) at scales 2 and
    // 1 becomes (3, 2).
    EXPECT_EQ(g_bound[0].points, (std::vector<float>{1, 1, 3, 2, 5, 3}));
    EXPECT_FLOAT_EQ(g_bound[0].fixture.density, 0.8f);
    EXPECT_EQ(g_bound[0].fixture.collisionGroup, 3);
    EXPECT_TRUE(g_bound[0].fixture.kinematic);
    EXPECT_FLOAT_EQ(g_bound[0].fixture.friction, 0.2f);
    EXPECT_EQ(i->m_pPhysicsBody, &g_bodies);

    i->i_imagescaley = -1;
    i->RebuildPhysicsBody();
    EXPECT_EQ(g_destroyed, std::vector<CInstance*>{i});
    ASSERT_EQ(g_bound.size(), 2u);
    // Mirroring one axis turns the polygon's winding round, so the points are handed over last to
    // first to restore it: (5, 6) becomes (5, -3) and comes first.
    EXPECT_EQ(g_bound[1].points, (std::vector<float>{5, -3, 3, -2, 1, -1}));
    // Cleared so that the count below covers the removal alone, which must also destroy the body.
    g_destroyed.clear();
    Remove(i);
    EXPECT_EQ(g_destroyed.size(), 1u);
}

TEST_F(InstancePhysicsTest, InstanceCircleTakesTheSecondPointAsRadius) {
    CInstance* i = Create(1);
    i->i_imagescalex = i->i_imagescaley = 2;
    i->CreatePhysicsBody();
    ASSERT_EQ(g_bound.size(), 1u);
    EXPECT_EQ(g_bound[0].fixture.shape, PHYSICS_SHAPE_CIRCLE);
    // The second point's x is the radius: 16 at scale 2, halved to metres, gives 16.
    EXPECT_FLOAT_EQ(g_bound[0].fixture.radius, 16);
    // The offset is the first point scaled and negated but not converted to metres: 8 at scale 2
    // gives -16.
    EXPECT_FLOAT_EQ(g_bound[0].fixture.offsetX, -16);
    EXPECT_FLOAT_EQ(g_bound[0].fixture.offsetY, -12);
    EXPECT_FALSE(g_ErrorOccurred);

    // Unequal scales: reported, and the body is made with scale 1.
    i->m_pPhysicsBody = nullptr;
    i->i_imagescaley = 3;
    i->CreatePhysicsBody();
    ASSERT_EQ(g_bound.size(), 2u);
    EXPECT_FLOAT_EQ(g_bound[1].fixture.radius, 8);
    EXPECT_FLOAT_EQ(g_bound[1].fixture.offsetX, -8);
    EXPECT_TRUE(log.has("Image scale for physics object using circle collision should not vary across axes: circle\n"));
    EXPECT_FALSE(g_ErrorAborted);
}

// The object has a centre point but no second point to take a radius from; that is logged without
// aborting the game.
TEST_F(InstancePhysicsTest, InstanceCircleWithoutTwoPointsGetsNoBody) {
    CInstance* i = Create(2);
    i->CreatePhysicsBody();
    EXPECT_TRUE(g_bound.empty());
    EXPECT_EQ(i->m_pPhysicsBody, nullptr);
    EXPECT_TRUE(log.has("ERROR!!! :: Corrupt shape data for broken\n")) << log.text;
    EXPECT_FALSE(g_ErrorAborted);
}

TEST_F(InstancePhysicsTest, InstanceBodyNeedsPhysicsASpriteAndAWorld) {
    CInstance* odd = Create(3);
    odd->CreatePhysicsBody();
    ASSERT_EQ(g_bound.size(), 1u);  // the world reports the missing shape
    EXPECT_EQ(g_bound[0].fixture.shape, PHYSICS_SHAPE_NONE);
    // Cleared so that the final check covers the three instances below: no physics, no sprite, no
    // world.
    g_bound.clear();
    Create(4)->CreatePhysicsBody();
    CInstance* noSprite = Create(0);
    noSprite->i_spriteindex = 9;
    noSprite->CreatePhysicsBody();
    g_world = false;
    Create(0)->CreatePhysicsBody();
    EXPECT_TRUE(g_bound.empty());
}

// Changing into an object with physics replaces the body.
TEST_F(InstancePhysicsTest, InstanceChangeObjectRebuildsTheBody) {
    CInstance* i = Create(0);
    i->CreatePhysicsBody();
    i->ChangeObject(1);
    EXPECT_EQ(g_destroyed, std::vector<CInstance*>{i});
    ASSERT_EQ(g_bound.size(), 2u);
    EXPECT_EQ(g_bound[1].fixture.shape, PHYSICS_SHAPE_CIRCLE);
    // The new object has no physics, so the old body goes and no fixture is bound in its place.
    i->ChangeObject(4);
    EXPECT_EQ(i->m_pPhysicsBody, nullptr);
    EXPECT_EQ(g_bound.size(), 2u);
    // ChangeObject queues work for a later flush that this test does not run, so the global lists
    // are emptied by hand.
    ChangeList_Clear(&g_ObjectChangeList);
    ChangeList_Clear(&g_DepthChangeList);
}
