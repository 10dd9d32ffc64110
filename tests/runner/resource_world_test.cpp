// The resource group's object, timeline, room and asset built-ins in a
// running game: what they change and report, parents that would loop, code
// that deletes the object or timeline it runs in, rooms assigned while a
// live room shares their description, and the two asset lookups.
#include <string>

#include "builtins/builtin_call_support.h"
#include "builtins/resource/resource_builtins.h"
#include "vm/constants.h"
#include "room/room.h"
#include "room/room_table.h"
#include "runner/loop_test_support.h"
#include "sprite/background.h"

using namespace loop_test;
using namespace object_test;

namespace {

// Calls built-ins by name on a small game that each test assembles through writer and then starts,
// so resources have to be added before Start. Results are checked in two ways: through what the
// matching query built-ins answer, and directly in the engine's records from Object_Get, Room_Data
// and g_pCurrentRoom. Where event code matters, UnitBody gives a numbered unit its body, Take
// drops what was recorded so far, Tick runs the game on, and TakeUnits lists the units that ran.
// Report wraps a call that may raise an error and turns the outcome into text.
class ResourceWorld : public LoopTest {
protected:
    // Calls a built-in of the running game by name; the caller releases the result.
    static RValue Do(const char* name, std::initializer_list<RValue> args) { return CallWith(name, args); }
    static double Real(const char* name, std::initializer_list<RValue> args) { return CallReal(name, args); }
    // Returns the error text fn caused, or an empty string if it caused none. The flag decides,
    // not the text, so a message left from an earlier error is not taken for a new one. The flags
    // are cleared before fn and not after it, so an error stays set until the next Report.
    std::string Report(const std::function<void()>& fn)
    {
        g_LaunchedByGame = true;
        g_ErrorOccurred = false;
        g_ErrorAborted = false;
        fn();
        return g_ErrorOccurred ? std::string(Error_GetLastText()) : std::string();
    }
};

TEST_F(ResourceWorld, ObjectQueriesFlagsAndParents)
{
    const int a = writer.addObject(Obj("obj_a"));
    const int b = writer.addObject(Obj("obj_b", a));
    writer.addRoom(Room("r0"));
    ASSERT_TRUE(Start());
    // No object has index 999, and the queries are expected to answer with fallbacks: 0 for a
    // flag, -1 for the sprite and a fixed text for the name.
    EXPECT_EQ(Real("object_get_solid", {MakeReal(999)}), 0.0);
    EXPECT_EQ(Real("object_get_sprite", {MakeReal(999)}), -1.0);
    EXPECT_EQ(CallText("object_get_name", {MakeReal(999)}), "<undefined>");
    EXPECT_EQ(Real("object_is_ancestor", {MakeReal(b), MakeReal(a)}), 1.0);
    // The relation is strict: an object does not count as its own ancestor.
    EXPECT_EQ(Real("object_is_ancestor", {MakeReal(a), MakeReal(a)}), 0.0);

    const double n1 = Real("object_add", {});
    const double n2 = Real("object_add", {});
    EXPECT_EQ(n2, n1 + 1);
    EXPECT_EQ(CallText("object_get_name", {MakeReal(n1)}), "__newobject" + std::to_string(int(n1)));
    EXPECT_EQ(Real("object_get_visible", {MakeReal(n1)}), 1.0);
    // 0.7 has to read as true and 0.2 as false. Cutting off the fraction would turn 0.7 into 0,
    // and testing for non-zero would turn 0.2 into 1, so the pair rules out both conversions.
    CallVoid("object_set_solid", {MakeReal(n1), MakeReal(0.7)});
    CallVoid("object_set_visible", {MakeReal(n1), MakeReal(0.2)});
    // This game adds no sprites, yet 4 is expected back from object_get_sprite: the setter stores
    // the index without requiring that the sprite exists.
    CallVoid("object_set_sprite", {MakeReal(n1), MakeReal(4)});
    EXPECT_EQ(Real("object_get_solid", {MakeReal(n1)}), 1.0);
    EXPECT_EQ(Real("object_get_visible", {MakeReal(n1)}), 0.0);
    EXPECT_EQ(Real("object_get_sprite", {MakeReal(n1)}), 4.0);
    EXPECT_EQ(Real("object_get_depth", {MakeReal(n1)}), 0.0);  // the older runtime has the depth names

    // Naming an object as its own parent raises no error. The next call does, because obj_b
    // already has obj_a as parent and the link would close the loop a, b, a.
    EXPECT_EQ(Report([&] { CallVoid("object_set_parent", {MakeReal(a), MakeReal(a)}); }), "");
    EXPECT_NE(Report([&] { CallVoid("object_set_parent", {MakeReal(a), MakeReal(b)}); })
                  .find("Creating a cycle in the parent relation."),
              std::string::npos);
    EXPECT_NE(Report([&] { CallVoid("object_set_parent", {MakeReal(b), MakeReal(999)}); })
                  .find("Setting a non-existing parent."),
              std::string::npos);
    // The refused parent 999 must leave the old link in place, so obj_b still reports obj_a.
    EXPECT_EQ(Real("object_get_parent", {MakeReal(b)}), double(a));
    // -1 means no parent and is accepted, unlike 999. With the link gone, the ancestor query that
    // gave 1 above gives 0.
    CallVoid("object_set_parent", {MakeReal(b), MakeReal(-1)});
    EXPECT_EQ(Real("object_get_parent", {MakeReal(b)}), -1.0);
    EXPECT_EQ(Real("object_is_ancestor", {MakeReal(b), MakeReal(a)}), 0.0);

    EXPECT_EQ(Real("object_delete", {MakeReal(n2)}), 1.0);
    EXPECT_EQ(Real("object_exists", {MakeReal(n2)}), 0.0);
    // Starts at a value the built-in is not expected to return, so the 0 checked below must come
    // from the failed call itself.
    double deleted = 5;
    EXPECT_NE(Report([&] { deleted = Real("object_delete", {MakeReal(n2)}); }).find("Trying to delete non-existing object."),
              std::string::npos);
    EXPECT_EQ(deleted, 0.0);
    EXPECT_NE(Report([&] { CallVoid("object_event_clear", {MakeReal(a), MakeReal(15), MakeReal(0)}); })
                  .find("Invalid event argument"),
              std::string::npos);
}

// Parents that loop are refused by the OBJT reader; should a loop arise all
// the same, the ancestor walk still ends.
TEST_F(ResourceWorld, ParentsThatLoopDoNotHoldTheAncestorWalk)
{
    {
        // A separate writer keeps the looped pair out of the fixture's own game, which is built
        // and started afterwards. Object 0 names 1 as its parent and object 1 names 0.
        datafile::GameDataWriter looped;
        looped.addObject(Obj("obj_a", 1));
        looped.addObject(Obj("obj_b", 0));
        looped.addRoom(Room("r0"));
        std::vector<uint8_t> file = looped.build();
        EXPECT_FALSE(Load(file));
        EXPECT_NE(log.text.find("form a loop"), std::string::npos) << log.text;
    }
    const int a = writer.addObject(Obj("obj_a"));
    const int b = writer.addObject(Obj("obj_b"));
    const int c = writer.addObject(Obj("obj_c"));
    writer.addRoom(Room("r0"));
    ASSERT_TRUE(Start()) << log.text;
    // The links are written straight into the records because object_set_parent refuses to close a
    // loop.
    Object_Get(a)->m_parentIndex = b;
    Object_Get(b)->m_parentIndex = a;
    // obj_c is not in the loop, so the walk from obj_a never meets it and can end only by its own
    // limit. Without one, this call would hang instead of failing.
    EXPECT_EQ(Real("object_is_ancestor", {MakeReal(a), MakeReal(c)}), 0.0);
    // obj_b is the first parent met, so a guard against loops must not hide a real ancestor.
    EXPECT_EQ(Real("object_is_ancestor", {MakeReal(a), MakeReal(b)}), 1.0);
    // Both links are cut before the test ends, so teardown meets objects without a loop.
    Object_Get(a)->m_parentIndex = -1;
    Object_Get(b)->m_parentIndex = -1;
}

// An object deleted in its own event, with a second instance still to be
// visited by the same dispatch: nothing that runs is freed under it.
TEST_F(ResourceWorld, AnObjectDeletedInItsOwnEvent)
{
    const int o = writer.addObject(Obj("obj_gone", -1, {{EVENT_STEP, 0, 1}}));
    writer.addRoom(Room("r0", {At(o, 100001), At(o, 100002)}));
    ASSERT_TRUE(Start());
    // The body is kept and runs later, inside Tick, so it captures o by value. The Object_Exists
    // check means that a wrongly visited second instance would show up as an extra unit below, not
    // as a failed second delete.
    UnitBody(1) = [o](CInstance*, CInstance*) {
        if (Object_Exists(o)) { EXPECT_EQ(CallReal("object_delete", {MakeReal(o)}), 1.0); }
    };
    Take();
    Tick();
    // Two instances had the event but only one entry is expected: the first run deletes the
    // object, and the dispatch must notice that before it reaches the second instance.
    EXPECT_EQ(TakeUnits(), std::vector<int>{1});
    EXPECT_FALSE(Object_Exists(o));
    Tick();
    EXPECT_TRUE(TakeUnits().empty());
}

// A parent dropped by the event the children inherit from it, with a second
// child still to be visited by the same dispatch: that child no longer has
// the event.
TEST_F(ResourceWorld, AParentDroppedInTheEventItsChildrenInherit)
{
    const int p = writer.addObject(Obj("obj_parent", -1, {{EVENT_STEP, 0, 1}}));
    const int c = writer.addObject(Obj("obj_child", p));
    writer.addRoom(Room("r0", {At(c, 100001), At(c, 100002)}));
    ASSERT_TRUE(Start());
    // The unit belongs to obj_parent; obj_child has no events of its own. Whichever child runs
    // first cuts the link for the object, and so for both instances.
    UnitBody(1) = [c](CInstance*, CInstance*) { CallVoid("object_set_parent", {MakeReal(c), MakeReal(-1)}); };
    Take();
    Tick();
    // A dispatch that settled beforehand which objects inherit the event would give {1, 1} here.
    EXPECT_EQ(TakeUnits(), std::vector<int>{1});
    Tick();
    EXPECT_TRUE(TakeUnits().empty());
}

TEST_F(ResourceWorld, TimelinesMadeAndChangedAtRunTime)
{
    writer.addRoom(Room("r0"));
    ASSERT_TRUE(Start());
    const double t = Real("timeline_add", {});
    EXPECT_EQ(CallText("timeline_get_name", {MakeReal(t)}), "__newtimeline" + std::to_string(int(t)));
    // A new timeline answers 0 for both size and last moment, while an index without a timeline
    // answers -1 for the size.
    EXPECT_EQ(Real("timeline_size", {MakeReal(t)}), 0.0);
    EXPECT_EQ(Real("timeline_max_moment", {MakeReal(t)}), 0.0);
    EXPECT_EQ(Real("timeline_size", {MakeReal(t + 5)}), -1.0);
    // Added out of order and with step 5 twice: the size counts distinct steps, so three calls
    // make two moments, and the largest step is 10 although it came first.
    CallVoid("timeline_moment_add_script", {MakeReal(t), MakeReal(10), MakeReal(0)});
    CallVoid("timeline_moment_add_script", {MakeReal(t), MakeReal(5), MakeReal(0)});
    CallVoid("timeline_moment_add_script", {MakeReal(t), MakeReal(5), MakeReal(3)});
    EXPECT_EQ(Real("timeline_size", {MakeReal(t)}), 2.0);
    EXPECT_EQ(Real("timeline_max_moment", {MakeReal(t)}), 10.0);
    // Step 7 holds no moment, so clearing it changes nothing. Clearing step 10 then lowers the
    // last moment to 5.
    CallVoid("timeline_moment_clear", {MakeReal(t), MakeReal(7)});
    EXPECT_EQ(Real("timeline_size", {MakeReal(t)}), 2.0);
    CallVoid("timeline_moment_clear", {MakeReal(t), MakeReal(10)});
    EXPECT_EQ(Real("timeline_max_moment", {MakeReal(t)}), 5.0);
    // The deprecated call is looked for in the log and not through Report.
    CallVoid("timeline_moment_add", {MakeReal(t), MakeReal(1), MakeReal(0)});
    EXPECT_NE(log.text.find("timeline_moment_add :: deprecated function"), std::string::npos);
    CallVoid("timeline_clear", {MakeReal(t)});
    EXPECT_EQ(Real("timeline_size", {MakeReal(t)}), 0.0);
    EXPECT_EQ(Real("timeline_delete", {MakeReal(t)}), 1.0);
    double result = 3;
    EXPECT_NE(Report([&] { result = Real("timeline_delete", {MakeReal(t)}); }).find("Trying to delete non-existing timeline."),
              std::string::npos);
    EXPECT_EQ(result, 0.0);
}

// A moment that deletes, clears or empties its own timeline while it runs.
class OwnMoment : public ResourceWorld, public ::testing::WithParamInterface<const char*> {};

// The parameter is the name of the built-in that the running moment calls, and it also selects the
// expected units.
TEST_P(OwnMoment, TheRunningMomentIsNotFreedUnderIt)
{
    const std::string kind = GetParam();
    GameTimeline tl;
    tl.name = "tl";
    // Each pair is a step and the unit it runs: step 0 runs unit 2, step 1 runs unit 3.
    tl.moments = {{0, 2}, {1, 3}};
    const int o = writer.addObject(Obj("runner"));
    writer.addTimeline(tl);
    writer.addRoom(Room("r0", {At(o, 100001)}));
    ASSERT_TRUE(Start());
    CInstance* i = Instance_Find(100001);
    ASSERT_NE(i, nullptr);
    i->i_timelineindex = 0;
    i->i_timelinerunning = true;
    i->i_timelinespeed = 1;
    UnitBody(2) = [kind](CInstance*, CInstance*) {
        // timeline_moment_clear also needs a step. Step 0 of timeline 0 is the very moment that is
        // running.
        if (kind == "timeline_moment_clear") {
            CallVoid(kind.c_str(), {MakeReal(0), MakeReal(0)});
        } else {
            CallVoid(kind.c_str(), {MakeReal(0)});
        }
    };
    Take();
    // Two ticks at speed 1 cover steps 0 and 1, so the second moment gets its chance to run if it
    // still exists.
    Tick();
    Tick();
    // The moment ran once; after a clear or a delete the second one is gone
    // too, after clearing the first moment alone the second still runs.
    const std::vector<int> expected = kind == "timeline_moment_clear" ? std::vector<int>{2, 3} : std::vector<int>{2};
    EXPECT_EQ(TakeUnits(), expected);
}

INSTANTIATE_TEST_SUITE_P(Changes, OwnMoment,
                         ::testing::Values("timeline_delete", "timeline_clear", "timeline_moment_clear"));

TEST_F(ResourceWorld, RoomsAddedDuplicatedAndChanged)
{
    const int o = writer.addObject(Obj("obj"));
    writer.addRoom(Room("r0", {At(o, 100001)}));
    ASSERT_TRUE(Start());
    const double r1 = Real("room_add", {});
    const double r2 = Real("room_add", {});
    EXPECT_EQ(r2, r1 + 1);
    EXPECT_EQ(CallText("room_get_name", {MakeReal(r2)}), "__newroom" + std::to_string(int(r2)));
    // This pointer is used to the end of the test, even after room_duplicate has added another
    // room, so adding rooms must not move existing records.
    CRoom* room = Room_Data(int32_t(r1));
    ASSERT_NE(room, nullptr);
    CallVoid("room_set_width", {MakeReal(r1), MakeReal(800)});
    CallVoid("room_set_caption", {MakeReal(r1), MakeString("hello")});
    CallVoid("room_set_background_color", {MakeReal(r1), MakeReal(0x123456), MakeReal(0)});
    EXPECT_EQ(room->m_width, 800);
    EXPECT_STREQ(room->m_pCaption, "hello");
    EXPECT_EQ(room->m_colour, 0x123456u);
    EXPECT_FALSE(room->m_showColour);
    // Background 8 and view -1 are expected to be ignored. Slot 7 is compared because clamping the
    // 8 would write there.
    const SRoomBackground before = room->m_backgrounds[7];
    CallVoid("room_set_background", {MakeReal(r1), MakeReal(8), MakeReal(1), MakeReal(1), MakeReal(0), MakeReal(1),
                                     MakeReal(1), MakeReal(1), MakeReal(1), MakeReal(1), MakeReal(1), MakeReal(1)});
    CallVoid("room_set_view", {MakeReal(r1), MakeReal(-1), MakeReal(1), MakeReal(0), MakeReal(0), MakeReal(10),
                               MakeReal(10), MakeReal(0), MakeReal(0), MakeReal(10), MakeReal(10), MakeReal(0),
                               MakeReal(0), MakeReal(0), MakeReal(0), MakeReal(-1)});
    EXPECT_EQ(room->m_backgrounds[7].visible, before.visible);
    // The sizes all differ, so a shifted argument would show: 70 is the view's width, 4 the port's
    // height, and the last argument is the object to follow.
    CallVoid("room_set_view", {MakeReal(r1), MakeReal(2), MakeReal(1), MakeReal(5), MakeReal(6), MakeReal(70),
                               MakeReal(80), MakeReal(1), MakeReal(2), MakeReal(3), MakeReal(4), MakeReal(9),
                               MakeReal(9), MakeReal(-1), MakeReal(-1), MakeReal(o)});
    EXPECT_EQ(room->m_views[2].viewW, 70.0f);
    EXPECT_EQ(room->m_views[2].portH, 4);
    EXPECT_EQ(room->m_views[2].follow, o);

    const int32_t highest = Room_GetMaxInstanceId();
    const double id1 = Real("room_instance_add", {MakeReal(r1), MakeReal(10.9), MakeReal(-3.7), MakeReal(o)});
    const double id2 = Real("room_instance_add", {MakeReal(r1), MakeReal(0), MakeReal(0), MakeReal(o)});
    EXPECT_GT(id1, highest);
    EXPECT_EQ(id2, id1 + 1);
    // Positions are cut toward zero: 10.9 becomes 10 and -3.7 becomes -3, where rounding down
    // would give -4.
    EXPECT_EQ(room->m_pStoredInstances[0].x, 10);
    EXPECT_EQ(room->m_pStoredInstances[0].y, -3);
    // Both stored instances are expected to remain after this call, and the duplicate's count of 2
    // further down relies on it. room_tile_clear, in contrast, brings its count to 0.
    CallVoid("room_instance_clear", {MakeReal(r1)});
    EXPECT_EQ(room->m_storedInstanceCount, 2);
    EXPECT_EQ(Real("room_instance_add", {MakeReal(99), MakeReal(0), MakeReal(0), MakeReal(o)}), -1.0);

    // Tiles: a background that does not exist is reported, a room that does
    // not exist is not.
    const int bg = Background_AddEmpty();
    EXPECT_NE(Report([&] {
                  CallVoid("room_tile_add", {MakeReal(r1), MakeReal(bg + 7), MakeReal(0), MakeReal(0), MakeReal(1),
                                             MakeReal(1), MakeReal(0), MakeReal(0), MakeReal(0)});
              }).find("Background does not exist."),
              std::string::npos);
    EXPECT_EQ(Report([&] {
                  EXPECT_EQ(Real("room_tile_add", {MakeReal(99), MakeReal(bg), MakeReal(0), MakeReal(0), MakeReal(1),
                                                   MakeReal(1), MakeReal(0), MakeReal(0), MakeReal(0)}),
                            -1.0);
              }),
              "");
    // Alpha is limited to 0..1 and becomes the top byte above a white blend: 2.0 gives FF, -1.0
    // gives 00, and 0.5 gives 127.5, cut to 7F.
    for (const auto& [alpha, blend] : {std::pair<double, uint32_t>{2.0, 0xFFFFFFFFu}, {0.5, 0x7FFFFFFFu}, {-1.0, 0x00FFFFFFu}}) {
        Real("room_tile_add_ext", {MakeReal(r1), MakeReal(bg), MakeReal(0), MakeReal(0), MakeReal(1), MakeReal(1),
                                   MakeReal(0), MakeReal(0), MakeReal(0), MakeReal(2), MakeReal(3), MakeReal(alpha)});
        // Each pass appends a tile, so the newest one is found through the count as it stands
        // after the call.
        EXPECT_EQ(room->m_pStoredTiles[room->m_storedTileCount - 1].colour, blend) << alpha;
    }
    CallVoid("room_tile_clear", {MakeReal(r1)});
    EXPECT_EQ(room->m_storedTileCount, 0);

    // A duplicate owns its own copy of the description.
    const double dup = Real("room_duplicate", {MakeReal(r1)});
    CRoom* copy = Room_Data(int32_t(dup));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_storedInstanceCount, 2);
    EXPECT_NE(copy->m_pStoredInstances, room->m_pStoredInstances);
    // The copy must be its own definition. If it still pointed to the source room, later changes
    // to one would reach the other.
    EXPECT_EQ(copy->m_pDefinition, copy);
    EXPECT_EQ(Real("room_duplicate", {MakeReal(99)}), -1.0);
}

// The room being played shares its table record's description: assigning
// another room to that record leaves the live room's description alone,
// makes no instances ahead of the room's start, and the new record's
// instances appear when the room is entered again.
TEST_F(ResourceWorld, AssigningToTheRoomBeingPlayed)
{
    const int o = writer.addObject(Obj("obj"));
    writer.addRoom(Room("r0", {At(o, 100001)}));
    writer.addRoom(Room("r1", {At(o, 100005), At(o, 100006)}));
    ASSERT_TRUE(Start());
    // Valid for the checks before room_restart only; afterwards the test looks at active instances
    // instead.
    CRoom* live = g_pCurrentRoom;
    const int32_t idsBefore = Room_GetMaxInstanceId();
    CallVoid("room_assign", {MakeReal(0), MakeReal(1)});
    // Record 0 now describes two instances, but no new ids are handed out and only the one from
    // the old description is active.
    EXPECT_EQ(Room_GetMaxInstanceId(), idsBefore);
    EXPECT_EQ(ActiveCount(), 1);
    EXPECT_EQ(live->m_storedInstanceCount, 1);
    EXPECT_EQ(live->m_pStoredInstances[0].id, 100001);
    // The assignment copies the contents of r1 but not its name.
    EXPECT_STREQ(Room_GetName(0), "r0");
    EXPECT_NE(Report([&] { CallVoid("room_assign", {MakeReal(0), MakeReal(7)}); }).find("Error assigning a room."),
              std::string::npos);
    CallVoid("room_restart", {});
    Tick();
    // The restarted room is built from the assigned record, so the two instances of r1 replace the
    // single one, with the id 100005 kept from that record.
    EXPECT_EQ(ActiveCount(), 2);
    EXPECT_NE(Instance_Find(100005), nullptr);
}

TEST_F(ResourceWorld, AssetLookupsSearchInTheirOwnOrders)
{
    datafile::GameSprite spr;
    spr.name = "thing";
    spr.width = spr.height = 1;
    spr.frames = {writer.addImage(1, 1, {0xFFFFFFFFu})};
    const int sprite = writer.addSprite(spr);
    // Takes the first object index, so the object named "thing" does not share the sprite's index.
    // An answer equal to the sprite's index then shows that the sprite was found first.
    writer.addObject(Obj("filler"));
    writer.addObject(Obj("thing"));
    GameTimeline tl;
    tl.name = "tl_a";
    writer.addTimeline(tl);
    writer.addScript("scr_a", 0);
    writer.addRoom(Room("room_a"));
    ASSERT_TRUE(Start());
    // What start-up installs: the constants and the asset tables' lookups.
    Code_Constant_Init();
    AssetLookup_Install();
    EXPECT_EQ(Real("asset_get_index", {MakeString("thing")}), double(sprite));
    EXPECT_EQ(Real("asset_get_type", {MakeString("thing")}), 0.0);
    // The index lookup also knows constants, so c_red gives its value 255. The type lookup covers
    // assets alone and gives -1 for the same name.
    EXPECT_EQ(Real("asset_get_index", {MakeString("c_red")}), 255.0);
    EXPECT_EQ(Real("asset_get_type", {MakeString("c_red")}), -1.0);
    EXPECT_EQ(Real("asset_get_type", {MakeString("room_a")}), 3.0);
    EXPECT_EQ(Real("asset_get_type", {MakeString("tl_a")}), 8.0);
    EXPECT_EQ(Real("asset_get_type", {MakeString("scr_a")}), 6.0);
    EXPECT_EQ(Real("asset_get_index", {MakeString("")}), -1.0);
    EXPECT_EQ(Real("asset_get_type", {MakeString("nothing_here")}), -1.0);
}

}  // namespace
