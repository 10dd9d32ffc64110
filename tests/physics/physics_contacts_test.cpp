#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "physics/physics_test_support.h"

using namespace physics_test;
using object_test::Runs;
using object_test::UnitBody;

namespace {

class PhysicsContactsTest : public PhysicsTest {
protected:
    // Objects 0 and 1 have collision events with each other (units 0 and
    // 1); object 2, the floor, has none.
    void AddPair() {
        writer.addObject(Obj("box_a", -1, {CollisionWith(1, 0)}));
        writer.addObject(Obj("box_b", -1, {CollisionWith(0, 1)}));
        writer.addObject(Obj("floor"));
    }
    // Everything in group 1 collides whatever the categories say.
    CPhysicsFixture* GroupBox(float hw, float hh, float density) {
        CPhysicsFixture* f = Box(hw, hh, density);
        f->m_def.filter.groupIndex = 1;
        return f;
    }
    // Floor, box A on it, box B on A, settled.
    void Stack() {
        floor = Body(2, 320, 400, GroupBox(300, 10, 0));
        a = Body(0, 320, 380, GroupBox(10, 10, 1));
        b = Body(1, 320, 360, GroupBox(10, 10, 1));
        for (int i = 0; i < 120; ++i) World()->Update(60, false);
        // Settled pairs fall asleep and are no longer solved: wake them.
        BodyOf(a)->m_pBody->SetAwake(true);
        BodyOf(b)->m_pBody->SetAwake(true);
        Runs().clear();
    }
    CInstance* floor = nullptr;
    CInstance* a = nullptr;
    CInstance* b = nullptr;
};

TEST_F(PhysicsContactsTest, RestingPairGivesOneEventEachWayWithTheManifoldsOfEverySubStep) {
    AddPair();
    Start(60);
    Stack();
    std::vector<int32_t> seen;
    std::vector<float> ys;
    UnitBody(0) = [&](CInstance* self, CInstance*) {
        seen.push_back(World()->GetCollisionPointCount(self));
        for (int32_t i = 0; i < 5; ++i) {
            float x, y;
            if (World()->GetCollisionPoint(self, i, &x, &y)) ys.push_back(y);
        }
        // Instances outside the contact find nothing.
        float x, y;
        EXPECT_FALSE(World()->GetCollisionPoint(floor, 0, &x, &y));
        EXPECT_EQ(World()->GetCollisionPointCount(floor), 0);
    };
    UnitBody(1) = [&](CInstance* self, CInstance*) { seen.push_back(World()->GetCollisionPointCount(self)); };
    World()->Update(30, false);  // two steps of 1/60 s
    ASSERT_EQ(Runs().size(), 2u);
    EXPECT_EQ(seen, (std::vector<int32_t>{4, 4}));
    ASSERT_EQ(ys.size(), 4u);
    // The points lie on the face between the boxes (y = 370 pixels).
    for (float y : ys) EXPECT_NEAR(y, 370, 1.0);
    // Outside the events there is no current contact.
    EXPECT_EQ(World()->GetCollisionPointCount(a), 0);
}

TEST_F(PhysicsContactsTest, ANinthManifoldIsDroppedWithAWarning) {
    AddPair();
    Start(540);
    Stack();
    int32_t points = -1;
    UnitBody(0) = [&](CInstance* self, CInstance*) { points = World()->GetCollisionPointCount(self); };
    World()->Update(60, false);  // nine steps
    EXPECT_EQ(points, 16);
    EXPECT_TRUE(log.has("WARNING: Too many manifolds in collision\n"));
}

TEST_F(PhysicsContactsTest, SensorRaisesEventsOnlyWhenTheOverlapBegins) {
    AddPair();
    Start();
    World()->SetGravity(0, 0);
    CPhysicsFixture* sensor = Box(20, 20, 0);
    sensor->m_def.isSensor = true;
    Body(0, 100, 100, sensor);
    b = Body(1, 100, 100, Box(5, 5, 1));
    int32_t points = -1;
    UnitBody(1) = [&](CInstance* self, CInstance*) {
        points = World()->GetCollisionPointCount(self);
        float x, y;
        EXPECT_FALSE(World()->GetCollisionNormal(self, 0, &x, &y));
    };
    World()->Update(60, false);
    EXPECT_EQ(Runs().size(), 2u);
    EXPECT_EQ(points, 0);
    Runs().clear();
    for (int i = 0; i < 5; ++i) World()->Update(60, false);
    EXPECT_TRUE(Runs().empty());
}

TEST_F(PhysicsContactsTest, PairsRaiseTheirEventsLastRecordedFirst) {
    AddPair();
    Start();
    World()->SetGravity(0, 0);
    // Three separate pairs of boxes, each pair touching.
    std::vector<CInstance*> firsts;
    for (int k = 0; k < 3; ++k) {
        firsts.push_back(Body(0, 100 + 100 * k, 100, GroupBox(10, 10, 1)));
        Body(1, 100 + 100 * k, 119, GroupBox(10, 10, 1));
    }
    World()->m_pWorld->Step(1.0f / 60, 10, 10);
    const PhysicsContactStack& stack = World()->Contacts();
    ASSERT_EQ(stack.Count(), 3);
    std::vector<int32_t> recorded;
    for (int32_t i = 0; i < 3; ++i) {
        b2Fixture* f = stack.At(i).fixtureA;
        auto* inst = reinterpret_cast<CInstance*>(f->GetBody()->GetUserData().pointer);
        // The box of object 0 of that pair.
        if (inst->i_objindex != 0) inst = reinterpret_cast<CInstance*>(stack.At(i).fixtureB->GetBody()->GetUserData().pointer);
        recorded.push_back(inst->i_id);
    }
    World()->ProcessContacts();
    std::vector<int32_t> raised;
    for (const auto& r : Runs()) {
        if (r.unit == 0) raised.push_back(r.self);
    }
    EXPECT_EQ(raised, (std::vector<int32_t>{recorded[2], recorded[1], recorded[0]}));
    EXPECT_EQ(stack.Count(), 0);
}

// A fixture removed, or a whole body rebuilt, by an event leaves no pending
// record naming it: those pairs raise nothing.
TEST_F(PhysicsContactsTest, PairsWhoseFixturesGoDuringEventsAreSkipped) {
    AddPair();
    Start();
    World()->SetGravity(0, 0);
    CInstance* a1 = Body(0, 100, 100, GroupBox(10, 10, 1));
    CInstance* b1 = Body(1, 100, 119, GroupBox(10, 10, 1));
    CInstance* a2 = Body(0, 300, 100, GroupBox(10, 10, 1));
    CInstance* b2 = Body(1, 300, 119, GroupBox(10, 10, 1));
    int events = 0;
    UnitBody(0) = [&](CInstance* self, CInstance*) {
        ++events;
        // The first pair handled takes the other pair's fixtures away: one
        // by removal, one by destroying the body.
        CInstance* otherA = self == a1 ? a2 : a1;
        CInstance* otherB = self == a1 ? b2 : b1;
        EXPECT_TRUE(BodyOf(otherA)->RemoveFixture(0));
        delete BodyOf(otherB);
        otherB->m_pPhysicsBody = nullptr;
    };
    World()->Update(60, false);
    EXPECT_EQ(events, 1);
}

// The first instance's event takes a fixture of the contact being handled
// away; the second instance's event still runs and its phy_collision_*
// reads see the recorded points, never the freed fixture.
TEST_F(PhysicsContactsTest, FixturesGoneInTheFirstEventAreNotReadInTheSecond) {
    // Objects 0 and 1 collide (units 0 and 1); 1 also has an event with 3,
    // the object the first instance may change into (without a body).
    writer.addObject(Obj("box_a", -1, {CollisionWith(1, 0)}));
    writer.addObject(Obj("box_b", -1, {CollisionWith(0, 1), CollisionWith(3, 1)}));
    writer.addObject(Obj("floor"));
    writer.addObject(Obj("changed"));
    Start();
    World()->SetGravity(0, 0);
    const struct {
        const char* loss;
        int32_t secondReadsPoints;  // 0: its own fixture went, it finds no contact
    } cases[] = {{"own fixture removed", 2}, {"partner's fixture removed", 0}, {"object changed", 2}};
    // One touching pair per case, far apart.
    std::map<CInstance*, int> caseOf;
    for (int k = 0; k < 3; ++k) {
        caseOf[Body(0, 100 + 200 * k, 100, GroupBox(10, 10, 1))] = k;
        caseOf[Body(1, 100 + 200 * k, 119, GroupBox(10, 10, 1))] = k;
    }
    UnitBody(0) = [&](CInstance* self, CInstance* other) {
        switch (caseOf.at(self)) {
            case 0:
                EXPECT_EQ(CallReal("physics_remove_fixture", {R(self->i_id), R(0)}, self, other), 1);
                break;
            case 1:
                EXPECT_EQ(CallReal("physics_remove_fixture", {R(other->i_id), R(0)}, self, other), 1);
                break;
            default:
                self->ChangeObject(3);  // its body goes with the old object
                break;
        }
    };
    std::vector<int32_t> points(3, -1);
    std::vector<float> ys(3, 0);
    UnitBody(1) = [&](CInstance* self, CInstance*) {
        const int k = caseOf.at(self);
        points[k] = World()->GetCollisionPointCount(self);
        float x = 0;
        World()->GetCollisionPoint(self, 0, &x, &ys[k]);
    };
    World()->Update(60, false);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(cases[k].loss);
        EXPECT_EQ(points[k], cases[k].secondReadsPoints);
        // On the face between the boxes.
        if (cases[k].secondReadsPoints > 0) { EXPECT_NEAR(ys[k], 109.5, 1.0); }
    }
}

TEST_F(PhysicsContactsTest, ObjectsThatCollideOnlyWithEachOtherLinkTheirSlots) {
    AddPair();
    Start();
    CInstance* first = Body(0, 100, 100, Box(5, 5, 1));
    EXPECT_EQ(BodyOf(first)->m_categorySlot, 0);
    EXPECT_EQ(World()->Slot(0).mask, 0);  // its partner has no slot yet
    CInstance* second = Body(1, 200, 100, Box(5, 5, 1));
    EXPECT_EQ(BodyOf(second)->m_categorySlot, 1);
    EXPECT_EQ(World()->Slot(0).mask, 2);
    EXPECT_EQ(World()->Slot(1).mask, 1);
    // The first body's fixture was refreshed with its widened mask.
    b2Fixture* f = BodyOf(first)->m_pBody->GetFixtureList();
    EXPECT_EQ(PhysicsFilterCategory(f), 1u);
    EXPECT_EQ(PhysicsFilterMask(f), 2u);
}

// Only a binding that widens a slot's mask goes over the other bodies'
// fixtures: with every binding walking them all, placing n bodies took n * n
// (20,000 bodies, two seconds). A fixture's words marked by hand show which
// bindings walked.
TEST_F(PhysicsContactsTest, OnlyBindingsThatWidenAMaskRefreshTheOtherBodies) {
    AddPair();
    Start();
    CInstance* first = Body(0, 100, 100, Box(5, 5, 1));
    b2Fixture* f = BodyOf(first)->m_pBody->GetFixtureList();
    constexpr uintptr_t kMark = 0x7777;
    const struct {
        int32_t object;
        bool widens;
    } bindings[] = {{0, false}, {2, false}, {1, true}, {1, false}, {0, false}, {2, false}};
    float x = 120;
    for (const auto& b : bindings) {
        const uintptr_t before = f->GetUserData().pointer;
        f->GetUserData().pointer = kMark;
        Body(b.object, x += 20, 100, Box(5, 5, 1));
        if (b.widens) {
            EXPECT_EQ(PhysicsFilterMask(f), 2u) << "object " << b.object;
            EXPECT_EQ(PhysicsFilterCategory(f), 1u) << "object " << b.object;
        } else {
            EXPECT_EQ(f->GetUserData().pointer, kMark) << "object " << b.object;
        }
        f->GetUserData().pointer = b.widens ? f->GetUserData().pointer : before;
    }
}

TEST_F(PhysicsContactsTest, ChildrenShareTheParentsSlotOnlyWithAsManyPartners) {
    writer.addObject(Obj("parent", -1, {CollisionWith(3, 0)}));
    writer.addObject(Obj("same", 0, {}));                       // inherits one partner
    writer.addObject(Obj("more", 0, {CollisionWith(2, 1)}));    // a second partner: itself
    writer.addObject(Obj("target"));
    Start();
    const int32_t parent = World()->GetCollisionCategory(0);
    EXPECT_EQ(World()->GetCollisionCategory(1), parent);
    EXPECT_NE(World()->GetCollisionCategory(2), parent);
}

TEST_F(PhysicsContactsTest, TheThirtyThirdOwnerGetsNoCategory) {
    writer.addObject(Obj("hub"));
    for (int k = 1; k <= 33; ++k) writer.addObject(Obj("spoke" + std::to_string(k), -1, {CollisionWith(0, 0)}));
    Start();
    for (int k = 0; k < 32; ++k) EXPECT_EQ(World()->GetCollisionCategory(k), k);
    physics_test::ErrorCapture capture;
    int32_t slot = 0;
    const std::string report = capture.Run([&] { slot = World()->GetCollisionCategory(32); });
    EXPECT_EQ(slot, -1);
    EXPECT_NE(report.find("Unable to assign a collision category for object spoke32."), std::string::npos) << report;
}

// Objects without collision events collide with nothing; with events, or
// in a shared positive group, they rest on each other.
TEST_F(PhysicsContactsTest, CategoriesDecideWhatCollides) {
    AddPair();
    writer.addObject(Obj("loner"));
    Start();
    const struct {
        int32_t ballObject, floorObject;
        int16_t group;
        bool rests;
    } cases[] = {
        {3, 2, 0, false},  // no events on either side
        {3, 2, 1, true},   // shared positive group
        {3, 2, -1, false}, // shared negative group
        {0, 1, 0, true},   // events between the two objects
    };
    float x = 100;
    for (const auto& c : cases) {
        CPhysicsFixture* floorFixture = Box(40, 5, 0);
        floorFixture->m_def.filter.groupIndex = c.group;
        CPhysicsFixture* ballFixture = Box(5, 5, 1);
        ballFixture->m_def.filter.groupIndex = c.group;
        Body(c.floorObject, x, 200, floorFixture);
        CInstance* ball = Body(c.ballObject, x, 180, ballFixture);
        for (int i = 0; i < 60; ++i) World()->Update(60, false);
        EXPECT_EQ(ball->i_y < 200, c.rests) << c.ballObject << " group " << c.group << " y " << ball->i_y;
        x += 200;
    }
}

TEST_F(PhysicsContactsTest, CategoriesComeFromEventsWhenThePairListIsEmpty) {
    AddPair();
    Start();
    const int32_t kept = g_CollisionPairCount;
    g_CollisionPairCount = 0;  // the collision tree kept flags only
    EXPECT_EQ(World()->GetCollisionCategory(0), 0);
    EXPECT_EQ(World()->GetCollisionCategory(1), 1);
    EXPECT_EQ(World()->Slot(0).mask, 2);
    g_CollisionPairCount = kept;
}

}  // namespace
