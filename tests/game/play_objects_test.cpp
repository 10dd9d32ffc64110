// The objects of a round: enemies, the shot and its impacts, the orb and the
// sparkles, as their events change the instances, the score and the saved
// trophies.
#include "objects_fixture.h"

using namespace game_objects_test;

namespace {

// Runs single events on instances that are mostly placed without their create event, so a test
// sets just the fields the event reads and no random start value gets in. The spawner serving as
// score holder is placed the same way, which leaves the menu flag and its alarm as they were.
class PlayObjectsTest : public ObjectUnitsTest {
protected:
    void SetUp() override {
        ObjectUnitsTest::SetUp();
        SetReal(GlobalSlot(GV_audio), 0);
        holder = Place(1);
        SetBuiltinReal(holder, BV_score, 0);
    }
    // The global score, read and written through any instance.
    double Score() const { return Var(holder, BV_score); }
    // The score is one value for the whole game, so writing it through the holder is seen by the
    // events of other instances.
    void SetScore(double d) const { SetBuiltinReal(holder, BV_score, d); }
    // The index matters only for array variables such as alarm; INT32_MIN stands for no index.
    static void SetVar(CInstance* instance, GameVariable var, double d, int32_t index = INT32_MIN) {
        SetBuiltinReal(instance, var, d, index);
    }

    CInstance* holder = nullptr;
};

}  // namespace

// With hp at 0 the step takes the kill path. The burst lies 24 right and 18 down of the enemy, so
// 300, 100 gives 324, 118, and the trophy reaches the save file within the same step.
TEST_F(PlayObjectsTest, ASlowEnemyKilledScoresBurstsAndRecordsTheTrophy) {
    CInstance* snorl = Place(4, 300, 100);
    SetReal(InstanceSlot(snorl, IV_hp), 0);
    qnl_Object_obj_snorl_Step_0(snorl, snorl);
    EXPECT_TRUE(snorl->i_marked);
    EXPECT_EQ(Score(), 1);
    const auto bursts = Live(10);
    ASSERT_EQ(bursts.size(), 1u);
    EXPECT_EQ(Var(bursts[0], BV_x), 324);
    EXPECT_EQ(Var(bursts[0], BV_y), 118);
    EXPECT_EQ(Real(InstanceSlot(bursts[0], IV_explode)), 1);
    EXPECT_NE(SaveIni().find("[Trophies]"), std::string::npos) << SaveIni();
    EXPECT_NE(SaveIni().find("snorl=\"1\""), std::string::npos) << SaveIni();
}

// Both enemies still have hit points, so only their x can remove them. No save file exists
// afterwards, which shows that no trophy was recorded either.
TEST_F(PlayObjectsTest, AnEnemyLeavingTheScreenGoesSilently) {
    CInstance* snorl = Place(4, -33, 100);
    SetReal(InstanceSlot(snorl, IV_hp), 3);
    CInstance* fast = Place(5, -40, 100);
    SetReal(InstanceSlot(fast, IV_hp), 2);
    qnl_Object_obj_snorl_Step_0(snorl, snorl);
    qnl_Object_obj_fast_snorl_Step_0(fast, fast);
    EXPECT_TRUE(snorl->i_marked);
    EXPECT_TRUE(fast->i_marked);
    EXPECT_EQ(Score(), 0);
    EXPECT_TRUE(Live(10).empty());
    EXPECT_FALSE(SaveExists());
}

TEST_F(PlayObjectsTest, SlowEnemyBouncesAtTheTopAndBottom) {
    // The limits themselves do not turn the enemy: y 0 and 288 keep the speed, -1 and 289 reverse
    // it, so -2 becomes 2 and 3 becomes -3.
    const struct {
        double y, vspeed, expected;
    } cases[] = {{-1, -2, 2}, {0, -2, -2}, {288, 3, 3}, {289, 3, -3}};
    for (const auto& c : cases) {
        CInstance* snorl = Place(4, 300, c.y);
        // Placing skips the create event, so hp is given by hand; at 0 the step would treat the
        // enemy as killed.
        SetReal(InstanceSlot(snorl, IV_hp), 3);
        SetVar(snorl, BV_vspeed, c.vspeed);
        qnl_Object_obj_snorl_Step_0(snorl, snorl);
        EXPECT_EQ(Var(snorl, BV_vspeed), c.expected) << "y " << c.y;
    }
}

// In a collision event the shot is self and the target is other. Each hit removes the shot, leaves
// an impact and takes one hit point where the target has them; the score moves only for the fast
// enemy.
TEST_F(PlayObjectsTest, HitsLowerHitPointsAndOnlyTheFastEnemyScoresPerHit) {
    // Made with its create event, because the 2 hit points and the speed of -8 that come from it
    // are checked as well.
    CInstance* fast = Create(5, 400, 100);
    CInstance* snorl = Place(4, 400, 200);
    SetReal(InstanceSlot(snorl, IV_hp), 3);
    CInstance* block = Place(3, 400, 250);
    SetReal(InstanceSlot(block, IV_hp), 4);
    EXPECT_EQ(Real(InstanceSlot(fast, IV_hp)), 2);
    EXPECT_EQ(Var(fast, BV_speed), -8);

    CInstance* shot = Create(6, 390, 100);
    EXPECT_EQ(Var(shot, BV_speed), 10);
    qnl_Object_obj_blast_Collision_5(shot, fast);
    EXPECT_TRUE(shot->i_marked);
    EXPECT_EQ(Real(InstanceSlot(fast, IV_hp)), 1);
    EXPECT_EQ(Score(), 1);
    const auto impacts = Live(7);
    ASSERT_EQ(impacts.size(), 1u);
    EXPECT_EQ(Var(impacts[0], BV_x), 390);

    CInstance* shot2 = Create(6, 395, 200);
    qnl_Object_obj_blast_Collision_4(shot2, snorl);
    EXPECT_EQ(Real(InstanceSlot(snorl, IV_hp)), 2);
    EXPECT_EQ(Score(), 1);

    CInstance* shot3 = Create(6, 395, 250);
    qnl_Object_obj_blast_Collision_3(shot3, block);
    EXPECT_EQ(Real(InstanceSlot(block, IV_hp)), 3);
    EXPECT_EQ(Var(block, BV_sprite_index), 5);

    CInstance* shot4 = Create(6, 600, 10);
    // Placed rather than created: a column's create event would build its layout and destroy the
    // column before the shot could meet it.
    CInstance* wall = Place(2, 610, 0);
    qnl_Object_obj_blast_Collision_2(shot4, wall);
    EXPECT_TRUE(shot4->i_marked);
    // One impact each from the fast enemy, the slow enemy, the block and the column. The count
    // must still be 4 after the fifth shot leaves the room.
    EXPECT_EQ(Live(7).size(), 4u);
    EXPECT_EQ(Score(), 1);

    // Out of the room: gone without an impact.
    CInstance* shot5 = Create(6, 700, 10);
    qnl_Object_obj_blast_Other_0(shot5, shot5);
    EXPECT_TRUE(shot5->i_marked);
    EXPECT_EQ(Live(7).size(), 4u);
}

// The offset is the slow enemy's, 2 right and 24 down, but the pause is longer: from 30 up to, but
// not including, 91 steps.
TEST_F(PlayObjectsTest, TheFastEnemySpitsFasterFireBalls) {
    CInstance* fast = Create(5, 400, 100);
    qnl_Object_obj_fast_snorl_Alarm_0(fast, fast);
    const auto balls = Live(14);
    ASSERT_EQ(balls.size(), 1u);
    EXPECT_EQ(Var(balls[0], BV_x), 402);
    EXPECT_EQ(Var(balls[0], BV_y), 124);
    EXPECT_EQ(Var(balls[0], BV_speed), -10);
    EXPECT_EQ(Var(fast, BV_sprite_index), 7);
    EXPECT_EQ(Var(fast, BV_alarm, 1), 15);
    const double next = Var(fast, BV_alarm, 0);
    EXPECT_GE(next, 30);
    EXPECT_LT(next, 91);
    qnl_Object_obj_fast_snorl_Alarm_1(fast, fast);
    EXPECT_EQ(Var(fast, BV_sprite_index), 6);
    // A slow enemy's fire ball keeps its own speed.
    CInstance* ball = Create(14, 10, 10);
    // The ball's create event sets -6, so the -10 seen above was put on the ball afterwards by the
    // fast enemy.
    EXPECT_EQ(Var(ball, BV_speed), -6);
}

TEST_F(PlayObjectsTest, OverlappingFastEnemiesPartByTheGreaterId) {
    // The mover goes up by 32 if that leaves it clearly below the top edge, otherwise down by 32:
    // 100 gives 68 and 33 gives 1, but 32 would land on 0 and so gives 64. A hair above 32 counts
    // as 32.
    const struct {
        double y, expected;
    } cases[] = {{100, 68}, {33, 1}, {32, 64}, {32 + 1e-11, 64}, {0, 32}};
    for (const auto& c : cases) {
        CInstance* first = Place(5, 300, c.y);
        // Placed later, so it has the greater id. The event is run from both sides, as it would be
        // for a real overlap, and only this one may move.
        CInstance* second = Place(5, 300, c.y);
        qnl_Object_obj_fast_snorl_Collision_5(first, second);
        EXPECT_FLOAT_EQ(Var(first, BV_y), static_cast<float>(c.y)) << "the lower id stays";
        qnl_Object_obj_fast_snorl_Collision_5(second, first);
        EXPECT_FLOAT_EQ(Var(second, BV_y), c.expected) << "y " << c.y;
    }
}

TEST_F(PlayObjectsTest, TheOrbBouncesAndItsPickupGivesTwoPointsAndTheTrophy) {
    // The edges differ: y 0 already reverses the orb, while 304 does not and 305 does.
    const struct {
        double y;
        bool reverses;
    } cases[] = {{0, true}, {-3, true}, {304, false}, {305, true}, {150, false}};
    for (const auto& c : cases) {
        CInstance* candy = Create(9, 500, c.y);
        // The start direction is random, so the value is kept and only its sign compared. At an
        // edge the speed is reversed whichever way the orb was heading.
        const double vspeed = Var(candy, BV_vspeed);
        EXPECT_TRUE(vspeed == 5 || vspeed == -5) << vspeed;
        EXPECT_EQ(Var(candy, BV_hspeed), -3);
        qnl_Object_obj_candy_Step_0(candy, candy);
        EXPECT_EQ(Var(candy, BV_vspeed), c.reverses ? -vspeed : vspeed) << "y " << c.y;
    }
    CInstance* candy = Create(9, -1, 100);
    qnl_Object_obj_candy_Step_0(candy, candy);
    EXPECT_TRUE(candy->i_marked);

    CInstance* orb = Create(9, 100, 100);
    CInstance* player = Place(0, 100, 100);
    // Starting from 5 shows that the pickup adds to the score, giving 7, instead of setting it.
    SetScore(5);
    qnl_Object_obj_candy_Collision_0(orb, player);
    EXPECT_EQ(Score(), 7);
    EXPECT_TRUE(orb->i_marked);
    EXPECT_NE(SaveIni().find("orb=\"1\""), std::string::npos) << SaveIni();
}

// The explode slot separates the two kinds: 0 from the create event is a trail, and whoever wants
// a burst sets it to 1 afterwards. Either kind changes a little with each step.
TEST_F(PlayObjectsTest, SparklesTrailOrBurst) {
    CInstance* trail = Create(10, 200, 100);
    EXPECT_EQ(Var(trail, BV_speed), -3);
    EXPECT_EQ(Var(trail, BV_image_speed), 0.125);
    EXPECT_EQ(Real(InstanceSlot(trail, IV_explode)), 0);
    qnl_Object_obj_rainbow_Step_0(trail, trail);
    EXPECT_NEAR(Var(trail, BV_y), 100 - 0.05, 1e-4);  // rises 0.05 in its first step
    EXPECT_NEAR(Var(trail, BV_image_alpha), 0.99, 1e-6);
    EXPECT_NEAR(Var(trail, BV_image_xscale), 1.04, 1e-6);

    // A burst is removed once its animation reaches frame 10; a trail there
    // only stops animating.
    CInstance* burst = Create(10, 200, 100);
    SetReal(InstanceSlot(burst, IV_explode), 1);
    SetVar(burst, BV_image_index, 10);
    qnl_Object_obj_rainbow_Step_0(burst, burst);
    EXPECT_TRUE(burst->i_marked);
    // The same frame that ends a burst is given to the trail, which has to survive with its
    // animation speed at 0.
    SetVar(trail, BV_image_index, 10);
    qnl_Object_obj_rainbow_Step_0(trail, trail);
    EXPECT_FALSE(trail->i_marked);
    EXPECT_EQ(Var(trail, BV_image_speed), 0);

    CInstance* faded = Create(10, 200, 100);
    // Being this faint is enough for removal, even for a trail; so is lying at x -3.5 in the next
    // case.
    SetVar(faded, BV_image_alpha, 0.039);
    qnl_Object_obj_rainbow_Step_0(faded, faded);
    EXPECT_TRUE(faded->i_marked);
    CInstance* gone = Create(10, -3.5, 100);
    qnl_Object_obj_rainbow_Step_0(gone, gone);
    EXPECT_TRUE(gone->i_marked);
}
