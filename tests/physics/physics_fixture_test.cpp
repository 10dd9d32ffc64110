/*
 * Checks how fixture descriptions turn into Box2D fixtures on the body of an instance. A test
 * creates a description, gives it a shape and values, binds it to an instance through the world,
 * and then reads the instance's physics object or the Box2D body behind it. A refusal shows as
 * false or -1, and in some cases also as report text, which ErrorCapture::Run returns. The chain
 * tests go further and step the world, to see that boxes rest and slide on what was bound.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "physics/physics_test_support.h"

using namespace physics_test;

namespace {

// The object has to be added to the writer before Start() runs. Create(0, ...) makes instances of
// it, and its name, "thing", is what the error texts are expected to contain.
class PhysicsFixtureTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        writer.addObject(Obj("thing"));
        Start();
    }
    // As a member it is built before SetUp and destroyed after TearDown, so errors stay quiet
    // throughout the test. Run sets the flags again on each call and clears the last error, so a
    // report belongs to that call alone.
    ErrorCapture capture;
};

// The counter lives as long as the process (1 for its first description).
TEST_F(PhysicsFixtureTest, DescriptionIdsCountUpAndAreNeverReused) {
    const int32_t first = PhysicsFixture_Create()->m_id;
    EXPECT_GE(first, 1);
    EXPECT_TRUE(PhysicsFixture_Delete(first));
    // A second deletion finds nothing and says so; the next creation still gets first + 1, not the
    // freed number.
    EXPECT_FALSE(PhysicsFixture_Delete(first));
    EXPECT_EQ(PhysicsFixture_Create()->m_id, first + 1);
}

TEST_F(PhysicsFixtureTest, PerBodyIdsGrowAndSurviveRemoval) {
    CInstance* i = Create(0, 100, 100);
    CPhysicsFixture* f = Box(5, 5, 1);
    EXPECT_EQ(World()->BindFixture(f, i, 0, 0), 0);
    EXPECT_EQ(World()->BindFixture(f, i, 0, 0), 1);
    // Removing fixture 0 does not free its number. The body has handed out 0 and 1, so the next
    // binding gets 2, although only one fixture is left on it at that moment.
    EXPECT_TRUE(BodyOf(i)->RemoveFixture(0));
    EXPECT_FALSE(BodyOf(i)->RemoveFixture(0));
    EXPECT_EQ(World()->BindFixture(f, i, 0, 0), 2);
    // One description, three instances: three bodies, each with fixture 0.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(World()->BindFixture(f, Create(0, 10.0f * k, 0), 0, 0), 0);
    // One body for the first instance, however many fixtures it was given, and one for each of the
    // three made in the loop.
    EXPECT_EQ(World()->m_pWorld->GetBodyCount(), 4);
}

TEST_F(PhysicsFixtureTest, DensityAndTheKinematicFlagChooseTheBodyType) {
    // A density above 0 makes the body dynamic whatever the flag says, as the last case shows.
    // Only at density 0 does the flag decide between kinematic and static.
    const struct {
        float density;
        bool kinematic;
        b2BodyType type;
    } cases[] = {
        {0, false, b2_staticBody}, {0, true, b2_kinematicBody}, {0.5f, false, b2_dynamicBody}, {2, true, b2_dynamicBody}};
    for (const auto& c : cases) {
        CPhysicsFixture* f = Box(5, 5, c.density);
        f->m_kinematic = c.kinematic;
        CInstance* i = Create(0, 0, 0);
        World()->BindFixture(f, i, 0, 0);
        EXPECT_EQ(BodyOf(i)->m_pBody->GetType(), c.type) << c.density << " " << c.kinematic;
    }
}

TEST_F(PhysicsFixtureTest, ASecondBindingKeepsTheBodyUnlessItHadNoFixtureLeft) {
    CInstance* i = Create(0, 100, 100);
    CPhysicsFixture* dynamic = Box(5, 5, 1);
    dynamic->m_linearDamping = 3;
    World()->BindFixture(dynamic, i, 0, 0);
    b2Body* body = BodyOf(i)->m_pBody;
    // Moves the body away from where its instance was created, so that a second binding which
    // placed it again would show in the position check below.
    body->SetTransform(b2Vec2(20, 20), 0);
    CPhysicsFixture* still = Box(5, 5, 0);
    still->m_linearDamping = 7;
    // This description has density 0 and damping 7. The body still holds fixture 0, so it takes
    // the new fixture but keeps its type, its damping of 3 and its place.
    EXPECT_EQ(World()->BindFixture(still, i, 0, 0), 1);
    EXPECT_EQ(BodyOf(i)->m_pBody, body);
    EXPECT_EQ(body->GetType(), b2_dynamicBody);
    EXPECT_EQ(body->GetLinearDamping(), 3.0f);
    EXPECT_EQ(body->GetPosition().x, 20.0f);
    // With both fixtures gone the next binding sets the type afresh, on the same b2Body: the
    // pointer taken earlier now reads static.
    BodyOf(i)->RemoveFixture(0);
    BodyOf(i)->RemoveFixture(1);
    World()->BindFixture(still, i, 0, 0);
    EXPECT_EQ(body->GetType(), b2_staticBody);
}

TEST_F(PhysicsFixtureTest, PolygonPointsMustRunClockwiseOnScreenAndStayConvex) {
    // Each new point is judged by the turn it makes, the cross product of the last two edges, with
    // y growing downwards. The first outline turns by (10, 0) x (0, 10) = 100 and passes; the
    // second gives -100 and is refused; a straight line gives 0 and passes. In the last, the edges
    // (-5, 2) and (5, 8) give -40 - 10 = -50, so the fourth point fails.
    const struct {
        std::vector<b2Vec2> points;
        int taken;  // points accepted before the first refusal
    } cases[] = {
        {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 4},   // clockwise on screen
        {{{0, 10}, {10, 10}, {10, 0}, {0, 0}}, 2},   // anticlockwise: the third fails
        {{{0, 0}, {5, 0}, {10, 0}}, 3},              // collinear passes
        {{{0, 0}, {10, 0}, {5, 2}, {10, 10}}, 3},    // the fourth makes it concave
    };
    for (const auto& c : cases) {
        CPhysicsFixture* f = PhysicsFixture_Create();
        f->SetPolygonShape();
        int taken = 0;
        std::string report;
        for (const b2Vec2& p : c.points) {
            bool ok = false;
            report = capture.Run([&] { ok = f->AddPoint(p.x, p.y); });
            if (!ok) break;
            ++taken;
        }
        EXPECT_EQ(taken, c.taken);
        // Outlines that were taken whole have nothing to report. For the others, the report comes
        // from the refused point, because the loop stops there, and it must name the description's
        // id.
        if (taken < static_cast<int>(c.points.size())) {
            const std::string expected =
                "ERROR: The polygon shape for fixture " + std::to_string(f->m_id) + " is concave or ordered anti-clockwise";
            EXPECT_NE(report.find(expected), std::string::npos) << report;
        }
    }
}

TEST_F(PhysicsFixtureTest, PolygonsHoldEightPointsChainsGrow) {
    CPhysicsFixture* polygon = PhysicsFixture_Create();
    polygon->SetPolygonShape();
    // Eight points on a clockwise (on screen) octagon.
    for (int k = 0; k < 8; ++k) {
        // A growing angle runs clockwise on screen because y points down, so every point makes a
        // turn the polygon accepts and only the count can stop it.
        const float a = k * b2_pi / 4;
        EXPECT_TRUE(polygon->AddPoint(std::cos(a), std::sin(a))) << k;
    }
    EXPECT_FALSE(polygon->AddPoint(0, 0));
    CPhysicsFixture* chain = PhysicsFixture_Create();
    chain->SetChainShape(false);
    for (int k = 0; k < 9; ++k) EXPECT_TRUE(chain->AddPoint(static_cast<float>(k), 0));
    // Storage is enlarged ahead of need: after nine points there is room for twelve.
    EXPECT_EQ(chain->PointCapacity(), 12);
    // A new shape starts from an empty point list.
    chain->SetPolygonShape();
    EXPECT_TRUE(chain->Points().empty());
    // Circles, edges and boxes take no points.
    CPhysicsFixture* circle = PhysicsFixture_Create();
    circle->SetCircleShape(1);
    EXPECT_FALSE(circle->AddPoint(0, 0));
    circle->SetBoxShape(1, 1);
    EXPECT_FALSE(circle->AddPoint(0, 0));
}

// What the library would stop the process on is refused before it gets
// there; the binding of such a description makes nothing.
TEST_F(PhysicsFixtureTest, ShapesTheLibraryCannotTakeAreRefused) {
    // One description goes through all the refusals, so the HasShape check at the end shows that
    // none of them left a shape behind.
    CPhysicsFixture* f = PhysicsFixture_Create();
    const float nan = std::nanf("");
    EXPECT_FALSE(f->SetCircleShape(0));
    EXPECT_FALSE(f->SetCircleShape(nan));
    EXPECT_FALSE(f->SetBoxShape(0, 1));
    EXPECT_FALSE(f->SetBoxShape(1, -1));
    // The value is finite, but its square, 1e40, is beyond the largest float.
    EXPECT_FALSE(f->SetBoxShape(1e20f, 1));
    EXPECT_FALSE(f->SetEdgeShape(0, 0, 0.001f, 0));  // ends within the slop
    EXPECT_FALSE(f->HasShape());

    // These faults concern the chain as a whole or the spacing of its points, and they come out at
    // binding, which gives -1. Box2D's linear slop is 0.005 metres, so points 0.001 apart are too
    // close.
    const struct {
        bool loop;
        std::vector<b2Vec2> points;
    } chains[] = {
        {false, {{0, 0}}},                            // one point
        {true, {{0, 0}, {1, 0}}},                     // a loop of two
        {false, {{0, 0}, {1, 0}, {1.001f, 0}}},       // neighbours within the slop
    };
    for (const auto& c : chains) {
        CPhysicsFixture* chain = PhysicsFixture_Create();
        chain->SetChainShape(c.loop);
        for (const b2Vec2& p : c.points) chain->AddPoint(p.x, p.y);
        EXPECT_EQ(World()->BindFixture(chain, Create(0, 0, 0), 0, 0), -1);
    }
    EXPECT_EQ(World()->m_pWorld->GetBodyCount(), 0);
}

TEST_F(PhysicsFixtureTest, PolygonsWithoutAnAreaReportTooFewVertices) {
    // AddPoint finds no wrong turn in these outlines, since two points have no turn and a straight
    // line is allowed. The missing area is found only when the polygon is bound.
    const std::vector<std::vector<b2Vec2>> outlines = {
        {{0, 0}, {1, 0}},                         // two points
        {{0, 0}, {0.001f, 0}, {0, 0.001f}},       // three points welded into one
        {{0, 0}, {1, 0}, {2, 0}},                 // all on a line
    };
    for (const auto& points : outlines) {
        CPhysicsFixture* f = PhysicsFixture_Create();
        f->SetPolygonShape();
        for (const b2Vec2& p : points) f->AddPoint(p.x, p.y);
        // Starts at 0, which is a valid fixture id, so that -1 can only have come from the
        // binding.
        int32_t id = 0;
        const std::string report = capture.Run([&] { id = World()->BindFixture(f, Create(0, 0, 0), 0, 0); });
        EXPECT_EQ(id, -1);
        EXPECT_NE(report.find("Too few vertices in polygon shape fixture for thing"), std::string::npos) << report;
    }
    EXPECT_EQ(World()->m_pWorld->GetBodyCount(), 0);
}

TEST_F(PhysicsFixtureTest, BindingWithoutAShapeReportsAndGivesMinusOne) {
    int32_t id = 0;
    // The description is passed on just as it was created. The report names the object of the
    // instance, not the id of the description.
    const std::string report = capture.Run([&] { id = World()->BindFixture(PhysicsFixture_Create(), Create(0, 0, 0), 0, 0); });
    EXPECT_EQ(id, -1);
    EXPECT_NE(report.find("No fixture shape data present for thing"), std::string::npos) << report;
}

TEST_F(PhysicsFixtureTest, InstancesAtPlacesTheLibraryCannotTakeGetNoBody) {
    // The box itself is valid; only the x position is not a number. The instance's pointer stays
    // null, so no half-made body is left attached.
    CInstance* i = Create(0, std::nanf(""), 0);
    EXPECT_EQ(World()->BindFixture(Box(5, 5, 1), i, 0, 0), -1);
    EXPECT_EQ(i->m_pPhysicsBody, nullptr);
}

TEST_F(PhysicsFixtureTest, VelocitySettersTreatStaticBodiesAsTheyShould) {
    CInstance* i = Body(0, 100, 100, Box(5, 5, 0));
    CPhysicsObject* o = BodyOf(i);
    // A zero velocity must not change the type. The angular check also has to come before the
    // non-zero linear velocity below, because that call turns the static body into a kinematic
    // one.
    o->SetLinearVelocity(0, 0);
    EXPECT_EQ(o->m_pBody->GetType(), b2_staticBody);
    o->SetAngularVelocity(90);
    EXPECT_EQ(o->m_pBody->GetAngularVelocity(), 0.0f);
    o->SetLinearVelocity(1, 0);
    EXPECT_EQ(o->m_pBody->GetType(), b2_kinematicBody);
    EXPECT_EQ(o->m_pBody->GetLinearVelocity().x, 1.0f);
}

TEST_F(PhysicsFixtureTest, ForcesMoveOnlyDynamicBodies) {
    CInstance* k = Create(0, 0, 0);
    CPhysicsFixture* kinematic = Box(5, 5, 0);
    kinematic->m_kinematic = true;
    kinematic->m_awake = false;
    World()->BindFixture(kinematic, k, 0, 0);
    // The body starts asleep through m_awake, so waking it would betray a force that was passed on
    // to a body that is not dynamic.
    BodyOf(k)->ApplyForce(b2Vec2(0, 0), b2Vec2(10, 0));
    EXPECT_FALSE(BodyOf(k)->m_pBody->IsAwake());

    CInstance* d = Body(0, 100, 0, Box(5, 5, 1));
    b2Body* body = BodyOf(d)->m_pBody;
    body->SetAwake(false);
    // An impulse of twice the mass gives a speed of 2, and through the centre of mass it gives no
    // spin. The angular velocity is therefore still 0 when the refused NaN is checked.
    BodyOf(d)->ApplyImpulse(body->GetWorldCenter(), b2Vec2(body->GetMass() * 2, 0));
    EXPECT_TRUE(body->IsAwake());
    EXPECT_NEAR(body->GetLinearVelocity().x, 2.0f, 1e-5f);
    BodyOf(d)->ApplyAngularImpulse(std::nanf(""));  // refused
    EXPECT_EQ(body->GetAngularVelocity(), 0.0f);
}

TEST_F(PhysicsFixtureTest, MassPropertiesTheLibraryWouldRefuseChangeNothing) {
    CInstance* d = Body(0, 100, 0, Box(5, 5, 1));
    CPhysicsObject* o = BodyOf(d);
    const float mass = o->m_pBody->GetMass();
    // The inertia is taken about the body's origin. With mass 2 and the centre at (1, 0), the
    // share of the offset is 2 x 1 = 2: an inertia of 1 leaves -1 about the centre and is refused,
    // while 3 leaves 1 and is accepted.
    EXPECT_FALSE(o->SetMassProperties(2, 1, 0, 1));  // inertia not above mass x centre^2
    EXPECT_EQ(o->m_pBody->GetMass(), mass);
    EXPECT_TRUE(o->SetMassProperties(2, 1, 0, 3));
    EXPECT_EQ(o->m_pBody->GetMass(), 2.0f);
    EXPECT_NEAR(o->m_pBody->GetInertia(), 3.0f, 1e-5f);
}

}  // namespace

namespace {

// In debug mode a value the library would have stopped on is reported, with
// the context text after it; otherwise it is refused quietly.
TEST_F(PhysicsFixtureTest, DebugModeReportsRefusedValues) {
    CPhysicsFixture* f = PhysicsFixture_Create();
    // Has to run before the handler is installed, since it shows the quiet refusal that the second
    // call is compared with.
    EXPECT_EQ(capture.Run([&] { f->SetBoxShape(0, 1); }), "");
    PhysicsInstallAssertHandler();
    PhysicsSetAssertContext("while binding");
    const std::string report = capture.Run([&] { f->SetBoxShape(0, 1); });
    EXPECT_NE(report.find("box half extents > 0 while binding"), std::string::npos) << report;
    EXPECT_FALSE(f->HasShape());
}

}  // namespace

namespace {

class PhysicsChainTest : public PhysicsFixtureTest {
protected:
    // A static chain (group 1) of the points, in pixels.
    CInstance* Chain(const std::vector<b2Vec2>& points, bool loop, float friction = 0.2f) {
        CPhysicsFixture* chain = PhysicsFixture_Create();
        chain->SetChainShape(loop);
        const float s = World()->m_pixelToMetres;
        // Points are given in pixels and stored in metres. The instance is created at (0, 0), so
        // they are also room positions.
        for (const b2Vec2& p : points) chain->AddPoint(p.x * s, p.y * s);
        chain->m_def.friction = friction;
        chain->m_def.filter.groupIndex = 1;
        CInstance* i = Create(0, 0, 0);
        EXPECT_EQ(World()->BindFixture(chain, i, 0, 0), 0);
        return i;
    }
    CInstance* Crate(float x, float y, float half) {
        CPhysicsFixture* f = Box(half, half, 1);
        // Box2D mixes friction as the square root of the product, so 0 here means no drag whatever
        // the chain's own friction. The equal positive group index makes crate and chain collide
        // regardless of their filter masks.
        f->m_def.friction = 0;
        f->m_def.filter.groupIndex = 1;
        return Body(0, x, y, f);
    }
};

// A box sliding along a chain of many short segments keeps its speed and
// never bounces off the joints between them, on either side of the chain.
TEST_F(PhysicsChainTest, BoxesSlideAcrossTheJointsOnBothSides) {
    std::vector<b2Vec2> flat;
    // 61 points make 60 segments of 10 pixels, from x = 20 to 620. A crate moving 8 metres, or 80
    // pixels, crosses several joints.
    for (int k = 0; k <= 60; ++k) flat.emplace_back(20.0f + 10.0f * k, 200.0f);
    Chain(flat, false);
    // The chain lies at y = 200 and the crate's half height is 5, so it touches at 195 from above
    // and at 205 from below. Gravity of -10 pulls up the screen and presses the second crate
    // against the underside.
    const struct {
        const char* side;
        float gravity, y;
    } cases[] = {{"above", 10, 195}, {"below", -10, 205}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.side);
        World()->SetGravity(0, c.gravity);
        CInstance* crate = Crate(60, c.y, 5);
        b2Body* body = BodyOf(crate)->m_pBody;
        for (int i = 0; i < 30; ++i) World()->Update(60, false);  // settled on the chain
        body->SetLinearVelocity(b2Vec2(8.0f, 0.0f));
        const float x0 = body->GetPosition().x;
        float worstBounce = 0;
        for (int i = 0; i < 60; ++i) {
            World()->Update(60, false);
            // Keeps the largest vertical speed of the whole slide; a short hop at a joint would no
            // longer show in the final position.
            worstBounce = std::max(worstBounce, std::fabs(body->GetLinearVelocity().y));
        }
        EXPECT_NEAR(body->GetPosition().x - x0, 8.0f, 0.2f);  // a second at 8 m/s
        EXPECT_LT(worstBounce, 0.2f);
        EXPECT_NEAR(crate->i_y, c.y, 1.0f);  // still on its side
        // Both passes use the same world, so the first crate's body goes before the second is
        // made, and the pointer is cleared because its target no longer exists.
        delete BodyOf(crate);
        crate->m_pPhysicsBody = nullptr;
    }
}

// A closed chain holds what falls inside it and keeps out what lands on it.
TEST_F(PhysicsChainTest, LoopsHoldOnTheInsideAndCarryOnTheOutside) {
    // The loop closes from the last point back to the first. The inner crate comes to rest 5
    // pixels above the bottom edge, at 295, and the outer one 5 above the top edge, at 95.
    Chain({{100, 100}, {300, 100}, {300, 300}, {100, 300}}, true);
    CInstance* inside = Crate(200, 200, 5);
    CInstance* outside = Crate(200, 60, 5);
    for (int i = 0; i < 120; ++i) World()->Update(60, false);
    EXPECT_NEAR(inside->i_y, 295, 1.0f);  // on the loop's bottom, from inside
    EXPECT_NEAR(outside->i_y, 95, 1.0f);  // on its top, from outside
}

// The chain is one fixture id on its body whose getters and setters read
// and write the chain's values; a sensor chain is a single library chain.
TEST_F(PhysicsChainTest, GettersAndSettersReachTheChain) {
    CInstance* solid = Chain({{0, 0}, {50, 0}, {100, 20}}, false, 0.4f);
    CPhysicsObject* object = BodyOf(solid);
    b2Fixture* first = object->FindFixture(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetType(), b2Shape::e_chain);
    EXPECT_EQ(static_cast<const b2ChainShape*>(first->GetShape())->m_count, 3);
    EXPECT_FLOAT_EQ(object->GetFriction(0), 0.4f);
    object->SetFriction(0, 0.7f);
    object->SetRestitution(0, 0.25f);
    // One id covers both library fixtures of a solid chain, so a setter that reached only the one
    // FindFixture returns would fail here.
    for (b2Fixture* f = object->m_pBody->GetFixtureList(); f != nullptr; f = f->GetNext()) {
        EXPECT_FLOAT_EQ(f->GetFriction(), 0.7f);
        EXPECT_FLOAT_EQ(f->GetRestitution(), 0.25f);
    }
    EXPECT_FLOAT_EQ(object->GetFriction(0), 0.7f);
    EXPECT_TRUE(object->RemoveFixture(0));
    EXPECT_EQ(object->m_pBody->GetFixtureList(), nullptr);  // both sides went

    CPhysicsFixture* sensor = PhysicsFixture_Create();
    sensor->SetChainShape(true);
    for (const b2Vec2& p : std::vector<b2Vec2>{{0, 0}, {5, 0}, {5, 5}}) sensor->AddPoint(p.x, p.y);
    sensor->m_def.isSensor = true;
    CInstance* i = Create(0, 0, 0);
    World()->BindFixture(sensor, i, 0, 0);
    // A sensor pushes nothing back and needs no second side, so the body's list must end after one
    // fixture.
    EXPECT_EQ(BodyOf(i)->m_pBody->GetFixtureList()->GetNext(), nullptr);
}

}  // namespace
