// Room and game control built-ins: requests set the pending room code that
// the main loop applies after the step; invalid rooms end the game.
#include <chrono>

#include "builtins/game/room_builtins.h"
#include "builtins/game/room_commands.h"
#include "helpers/fresh_process.h"
#include "net/debugger/debug_link.h"
#include "runner/engine_wire.h"
#include "vm/debug_builtins.h"
#include "world/header_chunk.h"
#include "instance_test_support.h"
#include "room/camera/room_view_variables.h"

using namespace object_test;
using instance_test::GameBuiltinTest;

namespace {

// Each test calls Rooms first, which writes the room table and starts the game in the given room.
// The tests then read the request out of g_PendingRoomCode, since no main loop runs here to apply
// it.
class RoomBuiltinTest : public GameBuiltinTest {
protected:
    // Rooms 0 "first", 1 (empty slot), 2 "middle", 3 "last"; the order is
    // 3, 0, 2 read as first, middle, last: 3 -> 0 -> 2.
    void Rooms(int32_t current) {
        datafile::GameRoom a;
        a.name = "first";
        writer.addRoom(a);
        writer.addEmptySlot(datafile::Table::Room);
        datafile::GameRoom b;
        b.name = "middle";
        writer.addRoom(b);
        datafile::GameRoom c;
        c.name = "last";
        writer.addRoom(c);
        // The play order differs from the index order on purpose: a neighbour worked out as index
        // + 1 or - 1 would give 1 for room 0, where the order gives 2 and 3.
        writer.header().roomOrder = std::vector<int32_t>{3, 0, 2};
        Start(current);
    }
    void ExpectFatal(const char* text, int32_t pending = ROOM_ABORTGAME) {
        EXPECT_EQ(g_PendingRoomCode, pending);
        EXPECT_NE(LastError().find(text), std::string::npos) << LastError();
        EXPECT_NE(LastError().find("FATAL ERROR"), std::string::npos) << LastError();
        EXPECT_TRUE(g_ErrorAborted);
        // The abort flag and the pending code are put back, so one test can provoke several fatal
        // errors and each check sees its own. g_ErrorOccurred is left as it is.
        g_ErrorAborted = false;
        g_PendingRoomCode = ROOM_NONE;
    }
};

}  // namespace

TEST_F(RoomBuiltinTest, GotoSetsThePendingRoomAndResetsTheTransition) {
    Rooms(0);
    // Any value other than 0 would do; it makes the reset by room_goto visible.
    g_TransitionKind = 5;
    CallVoid("room_goto", {MakeReal(2)});
    EXPECT_EQ(g_PendingRoomCode, 2);
    EXPECT_EQ(g_TransitionKind, 0);
    EXPECT_FALSE(g_ErrorOccurred);
    // The last request of the step wins.
    CallVoid("game_end", {});
    EXPECT_EQ(g_PendingRoomCode, ROOM_ENDGAME);
    CallVoid("room_goto", {MakeReal(3)});
    EXPECT_EQ(g_PendingRoomCode, 3);
    CallVoid("game_restart", {});
    EXPECT_EQ(g_PendingRoomCode, ROOM_RESTARTGAME);
    GameEndDirect();
    EXPECT_EQ(g_PendingRoomCode, ROOM_ENDGAME);
    GameRestartDirect();
    EXPECT_EQ(g_PendingRoomCode, ROOM_RESTARTGAME);
    // The room itself does not change.
    EXPECT_EQ(g_CurrentRoomIndex, 0);
}

TEST_F(RoomBuiltinTest, RoomsThatDoNotExistEndTheGameWithTheirNumber) {
    Rooms(0);
    // Index 1 is inside the table but its slot is empty, and 4 is the first index past the end.
    // Both are refused with the same message as the far-off and negative numbers.
    for (int32_t bad : {99999, 1, 4, -1, -100}) {
        CallVoid("room_goto", {MakeReal(bad)});
        ExpectFatal(("Unexisting room number: " + std::to_string(bad)).c_str());
    }
}

TEST_F(RoomBuiltinTest, NextAndPreviousFollowTheRoomOrder) {
    Rooms(0);  // the middle of the order
    CallVoid("room_goto_next", {});
    EXPECT_EQ(g_PendingRoomCode, 2);
    // The neighbour is taken from the current room, not from the pending one. Room 2 is already
    // pending from the call before, yet the answer is 3, the room before 0.
    CallVoid("room_goto_previous", {});
    EXPECT_EQ(g_PendingRoomCode, 3);
    CallVoid("room_restart", {});
    EXPECT_EQ(g_PendingRoomCode, 0);
    EXPECT_FALSE(g_ErrorOccurred);

    // Only the current index is moved; the room object stays the live one. That is enough to stand
    // at either end of the order, or on the empty slot, without running a room change.
    Room_SetCurrent(live, 2);  // the last room
    CallVoid("room_goto_next", {});
    ExpectFatal("Moving to next room after the last room.");
    Room_SetCurrent(live, 3);  // the first room
    CallVoid("room_goto_previous", {});
    ExpectFatal("Moving to previous room before the first room.");
    // A current room that no longer exists cannot be restarted.
    Room_SetCurrent(live, 1);
    CallVoid("room_restart", {});
    ExpectFatal("Unexisting room number: 1");
}

TEST_F(RoomBuiltinTest, PreviousAndNextQueries) {
    Rooms(0);
    struct Case {
        int32_t room;
        double previous, next;
    };
    // -1 stands both for no neighbour on that side and for a room that is not in the order. Rooms
    // 1, -1 and 50 give it twice, and unlike the goto calls these queries raise no error.
    const Case cases[] = {
        {3, -1, 0}, {0, 3, 2}, {2, 0, -1}, {1, -1, -1}, {-1, -1, -1}, {50, -1, -1},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(Call("room_previous", {MakeReal(k.room)}), k.previous) << k.room;
        EXPECT_EQ(Call("room_next", {MakeReal(k.room)}), k.next) << k.room;
    }
    EXPECT_FALSE(g_ErrorOccurred);
    EXPECT_EQ(g_PendingRoomCode, ROOM_NONE);
}

TEST_F(RoomBuiltinTest, TransitionsAreInertAndSleepWaits) {
    Rooms(0);
    EXPECT_EQ(Call("transition_exists", {MakeReal(0)}), -1.0);
    EXPECT_EQ(Call("transition_define", {MakeReal(3), MakeString("fade")}), -1.0);
    const auto start = std::chrono::steady_clock::now();
    CallVoid("sleep", {MakeReal(30)});
    const auto waited = std::chrono::steady_clock::now() - start;
    // The bound lies 5 ms under the 30 asked for, which leaves room for a coarse timer. The calls
    // with -5 and 0 must together return in under 20 ms.
    EXPECT_GE(waited, std::chrono::milliseconds(25));
    const auto quick = std::chrono::steady_clock::now();
    CallVoid("sleep", {MakeReal(-5)});
    CallVoid("sleep", {MakeReal(0)});
    EXPECT_LT(std::chrono::steady_clock::now() - quick, std::chrono::milliseconds(20));
}

// The tag reaches the debugger's tags of the frame through the program's own
// wiring: with data of the newer format, unless the header asks for quiet.
TEST_F(RoomBuiltinTest, RestartRecordsADebugTagWithTheNewRuntime) {
    // Engine_Wire and the globals set below change state of the whole process, so they are kept in
    // one of their own, away from the other tests.
    RunInFreshProcess([&] {
        Engine_Wire();
        Rooms(0);
        const struct {
            bool newRuntime, quiet, tagged;
        } cases[] = {{false, false, false}, {true, true, false}, {true, false, true}};
        for (const auto& c : cases) {
            // Tags are dropped before each case, so the count afterwards is 0 or 1 for this
            // restart alone. The ASSERT on that count also guards the read of tags[0].
            Debug_FreeTags();
            g_NewRuntime = c.newRuntime;
            g_GameHeader.debugOff = c.quiet;
            CallVoid("game_restart", {});
            EXPECT_EQ(g_PendingRoomCode, ROOM_RESTARTGAME);
            ASSERT_EQ(g_Debugger.tagCount, c.tagged ? 1 : 0) << c.newRuntime << c.quiet;
            if (c.tagged) {
                EXPECT_EQ(g_Debugger.tags[0].kind, 2);
                EXPECT_STREQ(g_Debugger.tags[0].text, "Game restarted");
            }
        }
        Debug_FreeTags();
    });
}

// The resource group registers these two; called here through their routines.
TEST_F(RoomBuiltinTest, RoomExistsAndRoomNames) {
    Rooms(0);
    struct Case {
        int32_t room;
        double exists;
        const char* name;
    };
    const Case cases[] = {
        {0, 1, "first"}, {1, 0, "<undefined>"}, {2, 1, "middle"}, {3, 1, "last"}, {4, 0, "<undefined>"},
        {-1, 0, "<undefined>"},
    };
    for (const Case& k : cases) {
        RValue arg = MakeReal(k.room);
        RValue r = MakeReal(0);
        F_RoomExists(r, nullptr, nullptr, 1, &arg);
        EXPECT_EQ(Real(r), k.exists) << k.room;
        // The result starts out holding another string, so a routine that left it untouched would
        // show "old" instead of the room's name or "<undefined>".
        RValue text = MakeString("old");
        F_RoomGetName(text, nullptr, nullptr, 1, &arg);
        EXPECT_EQ(TextOf(text), k.name) << k.room;
        Release(text);
    }
}
