// The player, spawner, column, block and enemy events on the live room.
#include <set>

#include "game/game_fixture.h"

using namespace game_test;

namespace {

// Drives single events of the round's objects by calling their event functions directly on
// instances made in a started room, then reads back built-ins, instance slots and globals. The
// base set-up runs first and Start brings up the room; audio is switched off only after that,
// because the global is written into the running game.
class GameObjectsTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        Start();
        SetReal(GlobalSlot(GV_audio), 0);
    }
    // A set drops duplicates, so two instances on the same spot count once; sizes taken from it
    // are numbers of distinct positions, not of instances.
    static std::set<std::pair<double, double>> Positions(int32_t object) {
        std::set<std::pair<double, double>> out;
        for (CInstance* i : InstancesOf(object)) out.insert({BuiltinOf(i, BV_x), BuiltinOf(i, BV_y)});
        return out;
    }
    // The object index travels as the call's argument, so no self or other instance is needed and
    // both may be null. One call takes the object's instances together.
    static void DestroyEvery(int32_t object) {
        RValue o = RValue_Real(object);
        RValue* args[] = {&o, nullptr};
        InstanceDestroyDirect(nullptr, nullptr, 1, args);
    }
};

// The layout differs from run to run, so columns are made until the three known ones have been
// seen, each recognised by its number of block positions: 20, 8 or none.
TEST_F(GameObjectsTest, AColumnBuildsOneOfThreeLayoutsAndGoes) {
    // The full wall is 10 blocks at x 640 and 10 at x 672, with y from 0 to 288 in steps of 32.
    // The paired layout has 4 heights in both columns, which makes 8.
    std::set<std::pair<double, double>> full, pairs;
    for (int k = 1; k <= 9; ++k) full.insert({640, 32.0 * k});
    full.insert({640, 0});
    for (int k = 0; k <= 9; ++k) full.insert({672, 32.0 * k});
    for (double y : {48, 128, 160, 240}) {
        pairs.insert({640, y});
        pairs.insert({672, y});
    }
    const std::set<std::pair<double, double>> enemies1 = {{640, 8}, {640, 88}, {640, 202}, {640, 288}};
    const std::set<std::pair<double, double>> enemies2 = {{640, 200}, {640, 80}, {640, 140}, {640, 20}, {640, 260}};
    std::set<double> layouts;
    // Forty rounds is the upper limit; the loop stops as soon as three layouts are recorded, and
    // the check after it fails if one did not turn up.
    for (int round = 0; round < 40 && layouts.size() < 3; ++round) {
        Make(2, 640, 0);
        const auto blocks = Positions(3);
        const auto snorls = Positions(4);
        EXPECT_TRUE(InstancesOf(2).empty()) << "the column destroys itself";
        if (blocks.size() == 20) {
            EXPECT_EQ(blocks, full);
            EXPECT_TRUE(snorls.empty());
            layouts.insert(0);
        } else if (blocks.size() == 8) {
            EXPECT_EQ(blocks, pairs);
            EXPECT_EQ(snorls, enemies1);
            layouts.insert(1);
        } else {
            EXPECT_TRUE(blocks.empty());
            EXPECT_EQ(snorls, enemies2);
            layouts.insert(2);
        }
        for (CInstance* e : InstancesOf(4)) {
            EXPECT_EQ(BuiltinOf(e, BV_vspeed), 2);
            EXPECT_EQ(BuiltinOf(e, BV_hspeed), -4);
            EXPECT_EQ(Num(InstanceSlot(e, IV_hp)), 3);
        }
        // What a round made has to go before the next one, or its positions would merge with the
        // new ones and the block count would no longer tell the layout.
        DestroyEvery(3);
        DestroyEvery(4);
        DestroyEvery(14);
    }
    EXPECT_EQ(layouts.size(), 3u);
}

// One step of a block: x and hp are set before it, removed is the expected destroy mark, and
// scored expects both a point and a burst.
struct BlockCase {
    double x, hp;
    bool removed, scored;
};

TEST_F(GameObjectsTest, ABlockGoesOffScreenOrWhenItsHitsRunOut) {
    // Both limits are tried on either side: x -32 stays and -32.5 goes without a point, while hp 1
    // stays and 0.5 goes with a point.
    const BlockCase cases[] = {
        {-32, 2, false, false}, {-32.5, 2, true, false}, {100, 0.5, true, true}, {100, 1, false, false}};
    for (const BlockCase& c : cases) {
        // The score is global and would carry over between cases, so it restarts at 5 and one kill
        // reads 6.
        SetBuiltinReal(nullptr, BV_score, 5);
        CInstance* block = Make(3, static_cast<float>(c.x), 64);
        EXPECT_EQ(BuiltinOf(block, BV_image_speed), 0);
        const double frame = BuiltinOf(block, BV_image_index);
        EXPECT_TRUE(frame == 0 || frame == 1 || frame == 2 || frame == 3) << frame;
        SetBuiltinReal(block, BV_x, c.x);
        SetReal(InstanceSlot(block, IV_hp), c.hp);
        qnl_Object_obj_block_Step_0(block, block);
        // Destroying only marks the instance here, so the block can still be read after its step,
        // as the score check below does.
        EXPECT_EQ(block->i_marked, c.removed) << c.x << " " << c.hp;
        EXPECT_EQ(BuiltinOf(block, BV_score), c.scored ? 6 : 5) << c.x << " " << c.hp;
        const auto bursts = InstancesOf(10);
        EXPECT_EQ(bursts.size(), c.scored ? 1u : 0u);
        for (CInstance* b : bursts) {
            EXPECT_EQ(Num(InstanceSlot(b, IV_explode)), 1);
            // The burst sits 16 right of and below the block's position: 100 gives 116, and 64
            // gives 80.
            EXPECT_EQ(BuiltinOf(b, BV_x), c.x + 16);
            EXPECT_EQ(BuiltinOf(b, BV_y), 80);
        }
        DestroyEvery(10);
        DestroyEvery(3);
    }
}

// Creating the spawner takes the game off the menu and arms its alarm with 60; the alarm event
// then rearms itself with 80, and destroying the spawner brings the menu flag back.
TEST_F(GameObjectsTest, TheSpawnerStartsAndEndsTheRound) {
    SetReal(GlobalSlot(GV_viewing_menu), 1);
    CInstance* control = Make(1);
    EXPECT_EQ(Num(GlobalSlot(GV_viewing_menu)), 0);
    EXPECT_EQ(BuiltinOf(control, BV_alarm, 0), 60);
    qnl_Object_obj_control_Alarm_0(control, control);
    EXPECT_EQ(BuiltinOf(control, BV_alarm, 0), 80);
    const auto candy = InstancesOf(9);
    ASSERT_EQ(candy.size(), 1u);
    EXPECT_EQ(BuiltinOf(candy[0], BV_x), 740);
    EXPECT_GE(BuiltinOf(candy[0], BV_y), 0);
    EXPECT_LT(BuiltinOf(candy[0], BV_y), 304);
    // The column destroys itself while building, so its arrival shows only in what it leaves:
    // blocks in two layouts, enemies in two.
    EXPECT_FALSE(InstancesOf(3).empty() && InstancesOf(4).empty()) << "a column arrived at the right edge";
    DestroyEvery(1);
    EXPECT_EQ(Num(GlobalSlot(GV_viewing_menu)), 1);
}

// The first shot waits 0 to 60 steps and later ones 15 to 65. Alarm 0 also switches to sprite 7
// and arms alarm 1 with 15, whose event returns the enemy to sprite 6.
TEST_F(GameObjectsTest, TheEnemySpitsAFireBallBelowItself) {
    CInstance* snorl = Make(4, 100, 50);
    const double first = BuiltinOf(snorl, BV_alarm, 0);
    EXPECT_GE(first, 0);
    EXPECT_LE(first, 60);
    EXPECT_EQ(Num(InstanceSlot(snorl, IV_image_num)), 0);
    qnl_Object_obj_snorl_Alarm_0(snorl, snorl);
    // The ball's offset is 2 right and 24 down: an enemy at 100, 50 gives 102, 74.
    EXPECT_EQ(Positions(14), (std::set<std::pair<double, double>>{{102, 74}}));
    EXPECT_GE(BuiltinOf(snorl, BV_alarm, 0), 15);
    EXPECT_LE(BuiltinOf(snorl, BV_alarm, 0), 65);
    EXPECT_EQ(BuiltinOf(snorl, BV_alarm, 1), 15);
    EXPECT_EQ(BuiltinOf(snorl, BV_sprite_index), 7);
    qnl_Object_obj_snorl_Alarm_1(snorl, snorl);
    EXPECT_EQ(BuiltinOf(snorl, BV_sprite_index), 6);
}

// The hud is made before the player because leaving the band changes it as well: its menu flag is
// cleared and its alarm 3 set to 30, while the round count goes up by one.
TEST_F(GameObjectsTest, ThePlayerDiesOutsideThePlayBand) {
    CInstance* hud = Make(8);
    SetReal(InstanceSlot(hud, IV_control_menu), 1);
    SetReal(GlobalSlot(GV_game_round), 1);
    SetReal(GlobalSlot(GV_viewing_menu), 1);
    // This y is also the start position that the player returns to after the step at 310.
    CInstance* player = Make(0, 96, 304);
    EXPECT_EQ(BuiltinOf(player, BV_alarm, 0), 10);
    qnl_Object_obj_fizzgun_Step_0(player, player);
    EXPECT_EQ(Num(GlobalSlot(GV_game_round)), 1) << "y 304 is still inside";
    EXPECT_EQ(BuiltinOf(player, BV_visible), 0) << "hidden on the menu";
    SetBuiltinReal(player, BV_y, 310);
    qnl_Object_obj_fizzgun_Step_0(player, player);
    EXPECT_EQ(Num(GlobalSlot(GV_game_round)), 2);
    EXPECT_EQ(Num(InstanceSlot(hud, IV_control_menu)), 0);
    EXPECT_EQ(BuiltinOf(hud, BV_alarm, 3), 30);
    EXPECT_EQ(BuiltinOf(player, BV_y), 304) << "back at its start";
    // A flap only while playing.
    qnl_Object_obj_fizzgun_Other_10(player, player);
    EXPECT_EQ(BuiltinOf(player, BV_vspeed), 0);
    SetReal(GlobalSlot(GV_viewing_menu), 0);
    qnl_Object_obj_fizzgun_Mouse_53(player, player);
    EXPECT_EQ(BuiltinOf(player, BV_vspeed), -7);
    // The shot every 9 steps.
    qnl_Object_obj_fizzgun_Alarm_0(player, player);
    EXPECT_EQ(BuiltinOf(player, BV_alarm, 0), 9);
    EXPECT_EQ(InstancesOf(6).size(), 1u);
}

}  // namespace
