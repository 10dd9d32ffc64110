#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/physics_test_support.h"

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
