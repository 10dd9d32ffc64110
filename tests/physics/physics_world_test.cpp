#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/physics_test_support.h"
#include "room/room_table.h"

using namespace physics_test;

namespace {

class PhysicsWorldTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        writer.addObject(Obj("ball"));
    }
};

// The steps one update makes: whole steps of 1/U while more than one is
// left, then the remainder; the body falls as the library integrates them
// (velocity first, then position).
float FallAfterSteps(const std::vector<float>& steps, float g) {
    float v = 0.0f, y = 0.0f;
    for (float h : steps) {
        v += g * h;
        y += v * h;
    }
    return y;
}

TEST_F(PhysicsWorldTest, OneUpdateAdvancesOneFrameInStepsOfTheUpdateSpeed) {
    const struct {
        int32_t update, room;
        std::vector<float> steps;
    } cases[] = {
        {60, 60, {1.0f / 60}},
        {60, 30, {1.0f / 60, 1.0f / 60}},
        {60, 45, {1.0f / 60, 1.0f / 180}},
        {90, 60, {1.0f / 90, 1.0f / 180}},
        {30, 60, {1.0f / 60}},
    };
    for (const auto& c : cases) {
        Start(c.update);
        CInstance* ball = Body(0, 100, 100, Box(5, 5, 1));
        const b2Vec2 before = BodyOf(ball)->m_pBody->GetPosition();
        World()->Update(c.room, false);
        const b2Body* body = BodyOf(ball)->m_pBody;
        // Simulated time is the frame's, 1 / room speed, whatever the steps.
        EXPECT_NEAR(body->GetLinearVelocity().y, 10.0f / c.room, 1e-4f) << c.update << "/" << c.room;
        EXPECT_NEAR(body->GetPosition().y - before.y, FallAfterSteps(c.steps, 10.0f), 1e-6f) << c.update << "/" << c.room;
        // The instance follows its body, in pixels.
        EXPECT_NEAR(ball->i_y, body->GetPosition().y / 0.1f, 1e-3f);
        DestroyAll();
        DeleteWorld();
        Physics_Shutdown();
    }
}

TEST_F(PhysicsWorldTest, NoRoomSpeedDoesNothingAndNoUpdateSpeedOnlySynchronises) {
    Start();
    CInstance* ball = Body(0, 100, 100, Box(5, 5, 1));
    ball->i_x = 7;  // moved behind the body's back
    World()->Update(0, true);
    EXPECT_EQ(ball->i_x, 7);  // no room speed: not even synchronised
    World()->m_updateSpeed = 0;
    World()->Update(60, false);
    EXPECT_EQ(BodyOf(ball)->m_pBody->GetLinearVelocity().y, 0.0f);  // no step
    EXPECT_NEAR(ball->i_x, 100, 1e-3);                                 // but put back on its body
}

TEST_F(PhysicsWorldTest, PausedWorldNeitherStepsNorSynchronises) {
    Start();
    CInstance* ball = Body(0, 100, 100, Box(5, 5, 1));
    World()->m_paused = true;
    World()->Update(60, false);
    EXPECT_EQ(BodyOf(ball)->m_pBody->GetLinearVelocity().y, 0.0f);
    World()->m_paused = false;
    World()->Update(60, false);
    EXPECT_GT(BodyOf(ball)->m_pBody->GetLinearVelocity().y, 0.0f);
}

TEST_F(PhysicsWorldTest, OffsetAndAngleArePlacedOnTheBodyAndComeBack) {
    Start();
    World()->SetGravity(0, 0);
    CInstance* i = Create(0, 100, 100);
    i->SetImageAngle(90);
    ASSERT_EQ(World()->BindFixture(Box(5, 5, 1), i, 16, 0), 0);
    const b2Body* body = BodyOf(i)->m_pBody;
    EXPECT_NEAR(body->GetAngle(), -b2_pi / 2, 1e-5f);
    EXPECT_NEAR(body->GetPosition().x / 0.1f, 100, 1e-3);
    EXPECT_NEAR(body->GetPosition().y / 0.1f, 116, 1e-3);
    i->i_x = i->i_y = 0;
    World()->Update(60, false);
    EXPECT_NEAR(i->i_x, 100, 1e-3);
    EXPECT_NEAR(i->i_y, 100, 1e-3);
    EXPECT_NEAR(i->i_imageangle, 90, 1e-3);

    BodyOf(i)->m_pBody->SetTransform(body->GetPosition(), 0.5f);
    World()->Update(60, false);
    EXPECT_NEAR(i->i_imageangle, -28.647888f, 1e-4);
}

TEST_F(PhysicsWorldTest, GravityOtherThanZeroWakesSleepingBodies) {
    Start();
    CInstance* a = Body(0, 100, 100, Box(5, 5, 1));
    b2Body* body = BodyOf(a)->m_pBody;
    body->SetAwake(false);
    World()->SetGravity(0, 0);
    EXPECT_FALSE(body->IsAwake());
    World()->SetGravity(0, 0.001f);
    EXPECT_TRUE(body->IsAwake());
}

TEST_F(PhysicsWorldTest, PathsAdvanceWhilePausedAndCarryStaticBodies) {
    Start();
    CInstance* still = Body(0, 100, 100, Box(5, 5, 0));  // static
    CInstance* falling = Body(0, 200, 100, Box(5, 5, 1));
    // No path data: AdvancePath keeps the instance, so give both a path
    // index and move them as a path would.
    still->i_pathindex = falling->i_pathindex = 0;
    World()->m_paused = true;
    still->i_x = 150;
    falling->i_x = 250;
    World()->Update(60, true);
    EXPECT_NEAR(BodyOf(still)->m_pBody->GetPosition().x / 0.1f, 150, 1e-3);  // moved with its path
    EXPECT_NEAR(BodyOf(falling)->m_pBody->GetPosition().x / 0.1f, 200, 1e-3);  // dynamic: stays
    EXPECT_EQ(falling->i_x, 250);  // and paused: not put back
}

TEST_F(PhysicsWorldTest, CopiedWorldKeepsSettingsAndGravityButNoBodies) {
    Start(45, 0.25f);
    World()->SetGravity(1, 2);
    World()->m_iterations = 4;
    Body(0, 10, 10, Box(5, 5, 1));
    CPhysicsWorld copy(*World());
    EXPECT_EQ(copy.m_updateSpeed, 45);
    EXPECT_EQ(copy.m_iterations, 4);
    EXPECT_EQ(copy.m_pixelToMetres, 0.25f);
    EXPECT_EQ(copy.m_pWorld->GetGravity().y, 2.0f);
    EXPECT_EQ(copy.m_pWorld->GetBodyCount(), 0);
}

// A world going away takes the body records of its instances with it, also
// of an instance that has left its room.
TEST_F(PhysicsWorldTest, DestroyedWorldReleasesTheBodiesOfItsInstances) {
    Start();
    CInstance* a = Body(0, 10, 10, Box(5, 5, 1));
    CInstance* b = Body(0, 40, 10, Box(5, 5, 1));
    g_pCurrentRoom = nullptr;  // the instances now live elsewhere
    DeleteWorld();
    EXPECT_EQ(a->m_pPhysicsBody, nullptr);
    EXPECT_EQ(b->m_pPhysicsBody, nullptr);
}

// A body record destroyed while another room is current still leaves
// through its own world.
TEST_F(PhysicsWorldTest, BodyLeavesThroughItsOwnWorld) {
    Start();
    CInstance* a = Body(0, 10, 10, Box(5, 5, 1));
    CPhysicsWorld* own = World();
    CRoom other;
    other.m_pPhysicsWorld = new CPhysicsWorld(60, 0.1f);
    g_pCurrentRoom = &other;
    Remove(a);
    EXPECT_EQ(own->m_pWorld->GetBodyCount(), 0);
    EXPECT_EQ(other.m_pPhysicsWorld->m_pWorld->GetBodyCount(), 0);
    delete other.m_pPhysicsWorld;
    other.m_pPhysicsWorld = nullptr;
    g_pCurrentRoom = &roomRecord;
}

}  // namespace

namespace {

// Bodies made from the objects' physics settings, with settings the world
// cannot take replaced by the defaults.
class PhysicsObjectBodyTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        g_InstanceLinks.spriteFrameCount = [](int32_t) { return 1; };
    }
    static datafile::GameObject PhysicsObject(const char* name, float density, float damping) {
        datafile::GameObject o = Obj(name);
        o.sprite = 0;
        o.physics.enabled = true;
        o.physics.shape = 1;
        o.physics.density = density;
        o.physics.linearDamping = damping;
        o.physics.points = {{-5, -5}, {5, -5}, {5, 5}, {-5, 5}};
        return o;
    }
};

TEST_F(PhysicsObjectBodyTest, ObjectSettingsMakeTheBodyAndBadOnesFallBackToDefaults) {
    writer.addObject(PhysicsObject("good", 2, 0.5f));
    writer.addObject(PhysicsObject("bad", std::nanf(""), -3));
    Start();
    CInstance* good = Create(0, 100, 100);
    good->CreatePhysicsBody();
    ASSERT_NE(BodyOf(good), nullptr);
    EXPECT_EQ(BodyOf(good)->m_pBody->GetType(), b2_dynamicBody);
    EXPECT_EQ(BodyOf(good)->m_pBody->GetLinearDamping(), 0.5f);
    EXPECT_NEAR(BodyOf(good)->m_pBody->GetMass(), 2.0f, 1e-5f);  // 1 m x 1 m at density 2

    CInstance* bad = Create(1, 200, 100);
    bad->CreatePhysicsBody();
    ASSERT_NE(BodyOf(bad), nullptr);
    EXPECT_EQ(BodyOf(bad)->m_pBody->GetType(), b2_staticBody);
    EXPECT_EQ(BodyOf(bad)->m_pBody->GetLinearDamping(), 0.0f);
    EXPECT_TRUE(log.has("Physics settings of object bad hold values the physics world cannot take"));
    // The temporary descriptions are gone.
    EXPECT_EQ(PhysicsFixture_Count(), 0);
}

TEST_F(PhysicsObjectBodyTest, RoomScalesTheWorldCannotUseAreReplaced) {
    writer.addObject(Obj("thing"));
    Start();
    for (float scale : {0.0f, -1.0f, std::nanf("")}) {
        CPhysicsWorld* world = Physics_CreateRoomWorld(30, scale, 0, 10);
        EXPECT_EQ(world->m_pixelToMetres, 0.1f);
        EXPECT_EQ(world->m_pWorld->GetGravity().y, 10.0f);
        delete world;
    }
    EXPECT_TRUE(log.has("is not usable; the world uses 0.1 metres per pixel"));
}

}  // namespace

namespace {

class PhysicsRoomTest : public PhysicsTest {};

// A room whose data enables physics gets a world with its scale, gravity
// and speed; a room built from it gets a copy; clearing it ends the world.
TEST_F(PhysicsRoomTest, RoomsMakeCopyAndDestroyTheirWorlds) {
    writer.addObject(Obj("thing"));
    datafile::GameRoom withPhysics;
    withPhysics.name = "physical";
    withPhysics.speed = 45;
    withPhysics.physics = true;
    withPhysics.gravityX = 1.7f;  // kept as a whole number
    withPhysics.gravityY = -9.9f;
    withPhysics.pixelsToMetres = 0.05f;
    writer.addRoom(withPhysics);
    datafile::GameRoom without;
    without.name = "plain";
    writer.addRoom(without);
    ASSERT_TRUE(LoadGame()) << log.text;
    const CRoom* table = Room_Data(0);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->m_pPhysicsWorld, nullptr);
    EXPECT_EQ(table->m_pPhysicsWorld->m_updateSpeed, 45);
    EXPECT_EQ(table->m_pPhysicsWorld->m_pixelToMetres, 0.05f);
    EXPECT_EQ(table->m_pPhysicsWorld->m_pWorld->GetGravity().x, 1.0f);
    EXPECT_EQ(table->m_pPhysicsWorld->m_pWorld->GetGravity().y, -9.0f);
    EXPECT_EQ(Room_Data(1)->m_pPhysicsWorld, nullptr);

    CRoom live;
    live.BuildFrom(table, true, false);
    ASSERT_NE(live.m_pPhysicsWorld, nullptr);
    EXPECT_NE(live.m_pPhysicsWorld, table->m_pPhysicsWorld);
    EXPECT_EQ(live.m_pPhysicsWorld->m_pWorld->GetGravity().y, -9.0f);
    live.Clear();
    EXPECT_EQ(live.m_pPhysicsWorld, nullptr);
}

}  // namespace
