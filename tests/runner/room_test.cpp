// Rooms from the ROOM chunk, the room table and order, and the start of the
// first room: instances in creation order with their events and creation
// code, the game start, the room's creation code and the room start.
#include "room/room.h"
#include "room/room_table.h"
#include "runner/object_test_support.h"
#include "runner/room_start.h"
#include "runner/startup.h"
#include "vm/code_list.h"
#include "vm/code_object.h"

using namespace object_test;
using datafile::GameRoom;
using datafile::ObjectEvent;
using datafile::RoomInstance;

namespace {

int s_headlessExits = 0;
void CountHeadlessExit() { ++s_headlessExits; }

class RoomTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        s_headlessExits = 0;
        RoomStart_SetHeadlessExit(CountHeadlessExit);
    }
    void TearDown() override {
        RoomArray_Free();
        Room_Free();
        RoomStart_SetHeadlessExit(nullptr);
        g_RoomChangeDone = false;
        ObjectTest::TearDown();
    }
    // Game start over what LoadGame read, with the headless switch as given
    // (the fixture's loader turns it on).
    bool Start(bool headless) {
        g_SwitchHeadless = headless;
        EXPECT_TRUE(Object_Prepare());
        return GameStart();
    }
    std::vector<std::pair<int, int32_t>> UnitSelves() const {
        std::vector<std::pair<int, int32_t>> out;
        for (const UnitRun& r : Runs()) out.push_back({r.unit, r.self});
        return out;
    }
};

}  // namespace

// Parent P has the create, game start and room start events; child C has its
// own pre-create event and inherits the rest. Instance 2 has creation code.
TEST_F(RoomTest, RoomStartRunsCreateEventsInCreationOrderThenGameStartCreationCodeAndRoomStart) {
    const int p = writer.addObject(
        Obj("P", -1, {{EVENT_CREATE, 0, 1}, {EVENT_OTHER, 2, 2}, {EVENT_OTHER, 4, 3}}));
    const int c = writer.addObject(Obj("C", p, {{EVENT_PRECREATE, 0, 4}}));
    GameRoom room;
    room.name = "room0";
    room.creationCode = 6;
    room.instances = {At(c, 100003), At(p, 100001, 0, 0, 5), At(c, 100002)};
    writer.addRoom(room);
    ASSERT_TRUE(LoadGame()) << log.text;
    ASSERT_TRUE(Start(false)) << log.text;

    const std::vector<std::pair<int, int32_t>> expected = {
        {4, 100003}, {1, 100003},                // pre-create, inherited create
        {1, 100001}, {5, 100001},                // create, instance creation code
        {4, 100002}, {1, 100002},                //
        {2, 100003}, {2, 100001}, {2, 100002},  // game start, by the active list
        {6, 0},                                  // room creation code, stand-in self
        {3, 100003}, {3, 100001}, {3, 100002},  // room start
    };
    EXPECT_EQ(UnitSelves(), expected);
    // The create events saw their own object, the inherited ones the parent.
    EXPECT_EQ(Runs()[1].context.object, p);
    EXPECT_EQ(Runs()[0].context.object, c);
    EXPECT_EQ(s_headlessExits, 0);
    EXPECT_TRUE(g_RoomChangeDone);
    ASSERT_NE(g_pCurrentRoom, nullptr);
    EXPECT_EQ(g_CurrentRoomIndex, 0);
    EXPECT_EQ(g_pCurrentRoom->m_lists.activeCount, 3);
    EXPECT_EQ(g_pCurrentRoom->m_newInstanceCount, 0);  // the creation list is used up
    for (int32_t id : {100001, 100002, 100003}) {
        ASSERT_NE(Instance_Find(id), nullptr) << id;
        EXPECT_TRUE(Instance_Find(id)->i_created);
    }
}

// The stored instances' code objects are entries of the global code list, two
// slots an instance (creation code, pre-create code), null where an entry
// names none; a room copied at run time adds its own, and the list goes with
// the rooms.
TEST_F(RoomTest, StoredInstanceCodeLivesInTheGlobalCodeList) {
    const int p = writer.addObject(Obj("P"));
    GameRoom room;
    room.name = "r";
    RoomInstance coded = At(p, 100001, 0, 0, 5);
    coded.preCreateCode = 4;
    room.instances = {coded, At(p, 100002)};
    writer.addRoom(room);
    ASSERT_TRUE(LoadGame()) << log.text;

    ASSERT_EQ(Code_ListCount(), 4);
    ASSERT_NE(Code_Get(0), nullptr);
    ASSERT_NE(Code_Get(1), nullptr);
    EXPECT_EQ(Code_Get(0)->m_index, 5);
    EXPECT_EQ(Code_Get(1)->m_index, 4);
    for (int32_t slot : {2, 3, 4, -1}) EXPECT_EQ(Code_Get(slot), nullptr) << slot;
    const CRoom* table = Room_Data(0);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->m_pStoredInstances[0].creationCode, Code_Get(0));
    EXPECT_EQ(table->m_pStoredInstances[0].preCreateCode, Code_Get(1));

    const int32_t copy = Room_Duplicate(0);
    ASSERT_GE(copy, 0);
    ASSERT_EQ(Code_ListCount(), 8);
    EXPECT_EQ(Room_Data(copy)->m_pStoredInstances[0].creationCode, Code_Get(4));
    EXPECT_EQ(Code_Get(4)->m_index, 5);
    EXPECT_EQ(Code_Get(6), nullptr);

    // Both rooms run the code through the list's entries.
    ASSERT_TRUE(Start(false)) << log.text;
    EXPECT_EQ(UnitsRun(), (std::vector<int>{4, 5}));
    RoomArray_Free();
    Room_Free();
    EXPECT_EQ(Code_ListCount(), 0);
    EXPECT_EQ(Code_Get(0), nullptr);
}

TEST_F(RoomTest, HeadlessStopsAfterTheRoomCreationCode) {
    writer.addObject(Obj("P", -1, {{EVENT_CREATE, 0, 1}, {EVENT_OTHER, 2, 2}, {EVENT_OTHER, 4, 3}}));
    GameRoom room;
    room.name = "r";
    room.creationCode = 6;
    room.instances = {At(0, 100001)};
    writer.addRoom(room);
    ASSERT_TRUE(LoadGame());
    ASSERT_TRUE(Start(true));
    EXPECT_EQ(UnitsRun(), (std::vector<int>{1, 2, 6}));
    EXPECT_EQ(s_headlessExits, 1);
    EXPECT_FALSE(g_RoomChangeDone);
}

// The order of the header's room order decides the first room, not the index.
TEST_F(RoomTest, GameStartEntersTheFirstRoomOfTheOrder) {
    writer.addObject(Obj("P", -1, {{EVENT_CREATE, 0, 1}}));
    GameRoom a;
    a.name = "a";
    a.instances = {At(0, 100001)};
    GameRoom b;
    b.name = "b";
    b.instances = {At(0, 100002)};
    writer.addRoom(a);
    writer.addRoom(b);
    writer.header().roomOrder = std::vector<int32_t>{1, 0};
    ASSERT_TRUE(LoadGame());
    ASSERT_TRUE(Start(false));
    EXPECT_EQ(g_CurrentRoomIndex, 1);
    EXPECT_EQ(SelvesRun(), (std::vector<int32_t>{100002}));
    EXPECT_EQ(Instance_Find(100001), nullptr);
}

TEST_F(RoomTest, GameStartFailsWhenTheFirstRoomDoesNotExist) {
    writer.addRoom(GameRoom{});  // index 0
    writer.addEmptySlot(datafile::Table::Room);
    writer.header().roomOrder = std::vector<int32_t>{1, 0};
    ASSERT_TRUE(LoadGame());
    g_SwitchHeadless = true;
    EXPECT_FALSE(GameStart());
    EXPECT_TRUE(log.has("Unexisting room number: 1")) << log.text;
    EXPECT_EQ(g_pCurrentRoom, nullptr);
}

// Instances by depth: equal depths keep creation order; a negative object
// index makes no instance; an instance marked by an earlier create event gets
// no events and is gone after the creation pass.
TEST_F(RoomTest, BuiltRoomHoldsInstancesByDepthAndSkipsMarkedOnes) {
    auto deep = Obj("deep", -1, {{EVENT_CREATE, 0, 1}});
    deep.depth = 10;
    auto shallow = Obj("shallow", -1, {{EVENT_CREATE, 0, 2}});
    shallow.depth = -5;
    const int d = writer.addObject(deep);
    const int s = writer.addObject(shallow);
    GameRoom room;
    room.name = "r";
    room.instances = {At(d, 100001), At(-1, 100002), At(s, 100003), At(d, 100004), At(s, 100005)};
    writer.addRoom(room);
    ASSERT_TRUE(LoadGame());
    UnitBody(2) = [](CInstance* self, CInstance*) {
        if (self->i_id == 100003) Instance_Find(100004)->i_marked = true;
    };
    ASSERT_TRUE(Start(false));
    EXPECT_EQ(SelvesRun(), (std::vector<int32_t>{100001, 100003, 100005}));
    std::vector<int32_t> order;
    for (CInstance* i = g_pCurrentRoom->m_lists.activeFirst; i != nullptr; i = i->m_pNext) order.push_back(i->i_id);
    EXPECT_EQ(order, (std::vector<int32_t>{100003, 100005, 100001}));
    EXPECT_EQ(g_pCurrentRoom->m_lists.activeCount, 3);
    EXPECT_EQ(Instance_Find(100002), nullptr);
    EXPECT_EQ(Instance_Find(100004), nullptr);
}

TEST_F(RoomTest, StoredInstanceFieldsReachTheInstance) {
    writer.addObject(Obj("P"));
    GameRoom room;
    room.name = "r";
    RoomInstance i = At(0, 100007, 12, -4);
    i.scaleX = 2.0f;
    i.scaleY = 0.5f;
    i.angle = 90.0f;
    i.colour = 0x80FF0000u;
    room.instances = {i};
    writer.addRoom(room);
    ASSERT_TRUE(LoadGame());
    ASSERT_TRUE(Start(false));
    CInstance* made = Instance_Find(100007);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->i_x, 12.0f);
    EXPECT_EQ(made->i_y, -4.0f);
    EXPECT_EQ(made->i_imagescalex, 2.0f);
    EXPECT_EQ(made->i_imagescaley, 0.5f);
    EXPECT_EQ(made->i_imageangle, 90.0f);
    EXPECT_EQ(made->i_imageblend, 0xFF0000u);
    EXPECT_FLOAT_EQ(made->i_imagealpha, 128.0f / 255.0f);
}

TEST_F(RoomTest, RoomRecordFieldsFromTheEntry) {
    GameRoom room;
    room.name = "Menu";
    room.caption = "The menu";
    room.width = 1024;
    room.height = 768;
    room.speed = 60;
    room.persistent = true;
    room.colour = 0x123456;
    room.showColour = false;
    room.viewsEnabled = true;
    room.clearDisplay = false;
    room.physics = true;
    room.gravityX = 9.8f;
    room.gravityY = -3.5f;
    room.pixelsToMetres = 0.1f;
    datafile::RoomView v;
    v.visible = true;
    v.viewX = 5;
    v.viewW = 320;
    v.portH = 240;
    v.follow = 3;
    room.views = {v, v};
    datafile::RoomBackground b;
    b.visible = true;
    b.background = 4;
    b.x = -7;
    b.speedH = 2;
    room.backgrounds = {b};
    datafile::RoomTile t;
    t.id = 10000001;
    room.tiles = {t, t, t};
    writer.addRoom(room);
    ASSERT_TRUE(LoadGame()) << log.text;
    CRoom* r = Room_Data(0);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->m_pName, "Menu");
    EXPECT_STREQ(r->m_pCaption, "The menu");
    EXPECT_EQ(r->m_width, 1024);
    EXPECT_EQ(r->m_height, 768);
    EXPECT_EQ(r->m_speed, 60);
    EXPECT_TRUE(r->m_persistent);
    EXPECT_EQ(r->m_colour, 0x123456u);
    EXPECT_FALSE(r->m_showColour);
    EXPECT_TRUE(r->m_enableViews);
    EXPECT_FALSE(r->m_clearDisplay);
    EXPECT_TRUE(r->m_physics);
    EXPECT_EQ(r->m_gravityX, 9);
    EXPECT_EQ(r->m_gravityY, -3);
    EXPECT_FLOAT_EQ(r->m_pixelsToMetres, 0.1f);
    EXPECT_TRUE(r->m_views[1].visible);
    EXPECT_EQ(r->m_views[1].viewX, 5.0f);
    EXPECT_EQ(r->m_views[1].viewW, 320.0f);
    EXPECT_EQ(r->m_views[1].portH, 240);
    EXPECT_EQ(r->m_views[1].follow, 3);
    EXPECT_FALSE(r->m_views[2].visible);
    EXPECT_TRUE(r->m_backgrounds[0].visible);
    EXPECT_EQ(r->m_backgrounds[0].index, 4);
    EXPECT_EQ(r->m_backgrounds[0].x, -7.0f);
    EXPECT_EQ(r->m_backgrounds[0].speedH, 2.0f);
    EXPECT_EQ(r->m_backgrounds[0].scaleX, 1.0f);
    EXPECT_EQ(r->m_backgrounds[1].index, -1);
    EXPECT_EQ(r->m_tileCount, 3);
    EXPECT_EQ(r->m_storedTileCount, 3);
    EXPECT_EQ(r->m_pStoredTiles[2].id, 10000001);
}

// The backgrounds are read before the rooms: a stretched slot scales its
// background to the room, unless the background is missing.
TEST_F(RoomTest, StretchedBackgroundSlotsScaleTheirBackgroundToTheRoom) {
    const int image = writer.addImage(128, 64, std::vector<uint32_t>(128 * 64, 0xFF0000FFu));
    datafile::GameBackground bg;
    bg.name = "bg_wide";
    bg.pageEntry = image;
    writer.addBackground(bg);
    struct Case {
        int32_t background;
        bool stretch;
        float scaleX, scaleY;
    };
    const Case cases[] = {{0, true, 5.0f, 7.5f}, {0, false, 1.0f, 1.0f}, {7, true, 1.0f, 1.0f}, {-1, true, 1.0f, 1.0f}};
    GameRoom room;
    room.name = "r";
    room.width = 640;
    room.height = 480;
    for (const Case& c : cases) {
        datafile::RoomBackground b;
        b.visible = true;
        b.background = c.background;
        b.stretch = c.stretch;
        room.backgrounds.push_back(b);
    }
    writer.addRoom(room);
    ASSERT_TRUE(LoadGame()) << log.text;
    const CRoom* r = Room_Data(0);
    ASSERT_NE(r, nullptr);
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        EXPECT_FLOAT_EQ(r->m_backgrounds[k].scaleX, cases[k].scaleX) << "slot " << k;
        EXPECT_FLOAT_EQ(r->m_backgrounds[k].scaleY, cases[k].scaleY) << "slot " << k;
    }
}

TEST_F(RoomTest, OldDataVersionsHaveNoRoomPhysics) {
    writer.header().version = 5;
    GameRoom room;
    room.name = "r";
    room.physics = true;  // not written below version 6
    room.gravityX = 4;
    writer.addRoom(room);
    ASSERT_TRUE(LoadGame()) << log.text;
    ASSERT_NE(Room_Data(0), nullptr);
    EXPECT_FALSE(Room_Data(0)->m_physics);
    EXPECT_EQ(Room_Data(0)->m_gravityX, 0);
}

TEST_F(RoomTest, RoomTableLookups) {
    GameRoom menu;
    menu.name = "Menu";
    writer.addRoom(menu);
    writer.addEmptySlot(datafile::Table::Room);
    GameRoom level;
    level.name = "level";
    writer.addRoom(level);
    writer.addRoom(menu);  // a second room of the same name
    writer.header().roomOrder = std::vector<int32_t>{3, 0, 2};
    ASSERT_TRUE(LoadGame()) << log.text;
    EXPECT_EQ(Room_Count(), 4);
    EXPECT_TRUE(Room_Exists(0));
    EXPECT_FALSE(Room_Exists(1));
    EXPECT_FALSE(Room_Exists(4));
    EXPECT_FALSE(Room_Exists(-1));
    EXPECT_STREQ(Room_GetName(2), "level");
    EXPECT_STREQ(Room_GetName(1), "<undefined>");
    EXPECT_STREQ(Room_GetName(9), "<undefined>");
    EXPECT_EQ(Room_Find("Menu"), 0);
    EXPECT_EQ(Room_Find("menu"), -1);
    EXPECT_EQ(Room_Find("level"), 2);
    EXPECT_EQ(Room_First(), 3);
    EXPECT_EQ(Room_Last(), 2);
    EXPECT_EQ(Room_Next(3), 0);
    EXPECT_EQ(Room_Next(0), 2);
    EXPECT_EQ(Room_Previous(2), 0);
    EXPECT_EQ(Room_Previous(0), 3);
    EXPECT_EQ(Room_Previous(3), -1);
    EXPECT_EQ(Room_Next(2), -1);
    EXPECT_EQ(Room_GetMaxInstanceId(), 100000);
}

TEST_F(RoomTest, AnOrderOfOneRoomHasNoNeighbours) {
    GameRoom r;
    r.name = "only";
    writer.addRoom(r);
    ASSERT_TRUE(LoadGame());
    EXPECT_EQ(Room_First(), 0);
    EXPECT_EQ(Room_Last(), 0);
    EXPECT_EQ(Room_Next(0), -1);
    EXPECT_EQ(Room_Previous(0), -1);
}

// New instances take ids after the header's last instance id.
TEST_F(RoomTest, CreateInstanceTakesTheNextIdAndJoinsTheActiveList) {
    writer.addObject(Obj("P"));
    writer.header().lastInstanceId = 100500;
    GameRoom r;
    r.name = "r";
    writer.addRoom(r);
    ASSERT_TRUE(LoadGame());
    ASSERT_TRUE(Start(false));
    CInstance* a = g_pCurrentRoom->CreateInstance(0, 1, 2);
    CInstance* b = g_pCurrentRoom->CreateInstance(0, 3, 4);
    EXPECT_EQ(a->i_id, 100501);
    EXPECT_EQ(b->i_id, 100502);
    EXPECT_EQ(Instance_Find(100502), b);
    EXPECT_EQ(g_pCurrentRoom->m_lists.activeCount, 2);
    EXPECT_EQ(g_pCurrentRoom->m_lists.activeFirst, a);
    b->i_marked = true;
    g_pCurrentRoom->RemoveMarkedInstances();
    EXPECT_EQ(Instance_Find(100502), nullptr);
    EXPECT_EQ(g_pCurrentRoom->m_lists.activeCount, 1);
    EXPECT_EQ(g_MarkedInstanceCount, 0);
}

// A header whose last instance id lies below a room's instance ids: new
// instances still take ids that no room instance holds.
TEST_F(RoomTest, NewInstancesTakeIdsAboveTheRoomsEvenWhenTheHeaderSaysLess) {
    writer.addObject(Obj("P"));
    writer.header().lastInstanceId = 100000;
    GameRoom r;
    r.name = "r";
    RoomInstance placed;
    placed.object = 0;
    placed.id = 100003;
    r.instances = {placed};
    writer.addRoom(r);
    ASSERT_TRUE(LoadGame());
    ASSERT_TRUE(Start(false));
    CInstance* stored = Instance_Find(100003);
    ASSERT_NE(stored, nullptr);
    CInstance* made = g_pCurrentRoom->CreateInstance(0, 1, 2);
    EXPECT_EQ(made->i_id, 100004);
    EXPECT_EQ(Instance_Find(100003), stored);
}

// A damaged ROOM chunk fails the load with a message naming the chunk.
TEST_F(RoomTest, DamagedRoomChunksFailTheLoadNamingTheChunk) {
    writer.addObject(Obj("P"));
    GameRoom room;
    room.name = "r";
    room.caption = "c";
    room.instances = {At(0, 100001)};
    datafile::RoomView v;
    room.views = {v};
    writer.addRoom(room);
    const std::vector<uint8_t> good = writer.build();
    // Where the ROOM chunk's payload starts.
    size_t roomAt = 0;
    for (size_t at = 8; at + 8 <= good.size();) {
        const uint32_t size = loader_test::GetU32(good, at + 4);
        if (memcmp(&good[at], "ROOM", 4) == 0) {
            roomAt = at + 8;
            break;
        }
        at += 8 + size;
    }
    ASSERT_NE(roomAt, 0u);
    const uint32_t entry = loader_test::GetU32(good, roomAt + 4);
    const uint32_t instanceList = loader_test::GetU32(good, entry + 48);
    const uint32_t viewList = loader_test::GetU32(good, entry + 44);
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    };
    const Case cases[] = {
        {"count beyond the chunk", roomAt, 0x10000000u},
        {"entry past the end", roomAt + 4, static_cast<uint32_t>(good.size() - 8)},
        {"entry offset far away", roomAt + 4, 0xFFFFFFF0u},
        {"name outside the file", entry + 0, 0xFFFFFF00u},
        {"caption outside the file", entry + 4, static_cast<uint32_t>(good.size())},
        {"instance list outside the file", entry + 48, 0xFFFFFFF8u},
        {"instance count huge", instanceList, 0x7FFFFFFFu},
        {"instance entry past the end", instanceList + 4, static_cast<uint32_t>(good.size() - 20)},
        {"nine views", viewList, 9u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetState();
        log.text.clear();
        g_SwitchHeadless = true;
        bytes = good;
        loader_test::PutU32(bytes, c.at, c.value);
        EXPECT_FALSE(LoadBytes());
        EXPECT_TRUE(log.has("Bad ROOM chunk")) << log.text;
        EXPECT_EQ(Room_Count(), 0);
    }
}

// Two stored instances with one id: the later one is not made, so the id
// table never names a deleted instance.
TEST_F(RoomTest, AStoredIdUsedTwiceMakesOneInstance) {
    writer.addObject(Obj("P", -1, {{EVENT_CREATE, 0, 1}}));
    GameRoom room;
    room.name = "r";
    room.instances = {At(0, 100001, 1), At(0, 100001, 2), At(0, 100002)};
    writer.addRoom(room);
    ASSERT_TRUE(LoadGame());
    ASSERT_TRUE(Start(false));
    EXPECT_EQ(SelvesRun(), (std::vector<int32_t>{100001, 100002}));
    EXPECT_EQ(g_pCurrentRoom->m_lists.activeCount, 2);
    ASSERT_NE(Instance_Find(100001), nullptr);
    EXPECT_EQ(Instance_Find(100001)->i_x, 1.0f);
    EXPECT_TRUE(log.has("instance id 100001 is used twice")) << log.text;
    RoomArray_Free();
    EXPECT_EQ(Instance_Find(100001), nullptr);
    EXPECT_EQ(Instance_Find(100002), nullptr);
}
