// Saved games: the whole game written to a buffer or a file, queued, and
// applied at the start of the next step; damaged saves leave the running game
// exactly as it was.
#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <sstream>

#include "builtins/game/saved_game.h"
#include "builtins/instance/instance_builtins.h"
#include "foundation/console.h"
#include "net/debugger/debug_link.h"
#include "platform/virtual_keys.h"
#include "room/camera/camera.h"
#include "room/layers/layer.h"
#include "room/layers/layer_manager.h"
#include "room/live_rooms.h"
#include "room/room_table.h"
#include "runner/engine_wire.h"
#include "runner/loop_test_support.h"
#include "support/file_size_limit.h"
#include "support/save_area_sandbox.h"
#include "value/abi/runtime_error.h"
#include "value/abi/variable_names.h"
#include "value/buffer/buffer.h"
#include "value/buffer/buffer_table.h"
#include "value/rvalue_buffer.h"
#include "value/script_object.h"
#include "vm/builtin_vars/builtin_var_links.h"
#include "vm/global_saved_game.h"
#include "vm/variable_access.h"
#include "vm/variable_list.h"
#include "world/header_chunk.h"
#include "world/instance/instance_saved_game.h"
#include "world/pending_room.h"

using namespace loop_test;
using namespace object_test;

namespace {

struct Capture {
    Capture() : m_debug(DebugConsole.obj), m_error(ErrorConsole.obj) {
        DebugConsole.obj = &m_capture;
        ErrorConsole.obj = &m_capture;
    }
    ~Capture() {
        DebugConsole.obj = m_debug;
        ErrorConsole.obj = m_error;
    }
    std::string Text() const { return m_capture.Text(); }
    tagIConsole* m_debug;
    tagIConsole* m_error;
    TErrStreamConsole m_capture;
};

// Where two saves first differ, for the failure message.
std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    std::string around;
    for (size_t k = i >= 8 ? i - 8 : 0; k < i + 8 && k < a.size() && k < b.size(); ++k)
        around += std::to_string(a[k]) + "/" + std::to_string(b[k]) + " ";
    return around + "sizes " + std::to_string(a.size()) + "/" + std::to_string(b.size()) + ", first difference at " +
           std::to_string(i);
}

std::vector<uint8_t> Bytes(int32_t index) {
    IBuffer* b = Buffer_Get(index);
    if (b == nullptr) return {};
    return std::vector<uint8_t>(b->m_pData, b->m_pData + b->m_Position);
}

int32_t BufferOf(const std::vector<uint8_t>& bytes) {
    const int32_t index = Buffer_Create(static_cast<int32_t>(bytes.size()), eBuffer_Fixed, 1);
    IBuffer* b = Buffer_Get(index);
    if (!bytes.empty()) std::memcpy(b->m_pData, bytes.data(), bytes.size());
    return index;
}

// A value as its dump text.
std::string DumpText(const RValue* v) {
    TErrStreamConsole text;
    RValue_DumpText(&text, v);
    return text.Text();
}

// What a saved game must bring back, written out without its format: every
// live room with its tiles and instances, the virtual keys, the globals by
// name and their set-flags.
std::string WorldText() {
    std::ostringstream out;
    for (int32_t r = 0; r < g_RoomArrayCount; ++r) {
        const CRoom* room = g_ppRoomArray[r];
        if (room == nullptr) continue;
        out << "room " << r << (room == g_pCurrentRoom ? " (current)" : "") << "\n";
        for (int32_t k = 0; k < room->m_tileCount; ++k) {
            const SRoomTile& t = room->m_pTiles[k];
            out << "  tile " << t.id << " at " << t.x << "," << t.y << " depth " << t.depth << " bg " << t.background
                << " src " << t.left << "," << t.top << "," << t.width << "," << t.height << " scale " << t.xscale
                << "," << t.yscale << " blend " << t.blend << " alpha " << t.alpha << " visible " << t.visible
                << "\n";
        }
        for (CInstance* i = room->m_lists.activeFirst; i != nullptr; i = i->m_pNext) {
            out << "  instance " << i->i_id << " at " << i->i_x << "," << i->i_y;
            for (uint32_t v = 0; v < i->m_slotCount; ++v) out << " " << DumpText(&i->m_slots[v]);
            out << "\n";
        }
    }
    if (const SVirtualKey* keys = VirtualKeys()) {
        for (int k = 0; k < kVirtualKeySlots; ++k) {
            const SVirtualKey& v = keys[k];
            if (v.flags == 0 && v.key == 0 && v.x == 0 && v.width == 0) continue;
            out << "key slot " << k << " flags " << v.flags << " rect " << v.x << "," << v.y << "," << v.width << ","
                << v.height << " to " << v.right << "," << v.bottom << " key " << v.key << " button " << v.button
                << "\n";
        }
    }
    Code_Variable_ForEachGlobalName(
        [](const char* name, int32_t slot, void* data) {
            // Names stay once made: a global without a value or flag is absent.
            const RValue* v = Variable_SlotRef(g_pGlobalObject, slot);
            const bool set = Variable_Global_IsSet(100000 + slot);
            if (RValue_Kind(*v) == KIND_UNSET && !set) return;
            *static_cast<std::ostringstream*>(data)
                << "global " << name << " = " << DumpText(v) << (set ? " (set)" : "") << "\n";
        },
        &out);
    return out.str();
}

class SavedGameTest : public LoopTest {
protected:
    void SetUp() override {
        LoopTest::SetUp();
        Engine_Wire();
        SavedGame_Reset();
        IO_FreeVirtualKeys();
        IO_CreateVirtualKeys();
    }
    void TearDown() override {
        SavedGame_Reset();
        Buffer_DeleteAll();
        IO_FreeVirtualKeys();
        LoopTest::TearDown();
    }

    // Object O (with instance variable hp) in a persistent room r0 with two
    // instances, room r1 with one; global g.
    void StartGame() {
        o = writer.addObject(Obj("O"));
        p = writer.addObject(Obj("P"));
        // Background 0, which the tests' runtime tiles name.
        datafile::GameBackground tiles;
        tiles.name = "bg_tiles";
        writer.addBackground(tiles);
        writer.instanceVariable("hp");
        writer.globalVariable("g");
        writer.addRoom(Room("r0", {At(o, 100001, 10, 20), At(p, 100002, 30, 40)}, true));
        writer.addRoom(Room("r1", {At(o, 100003)}));
        ASSERT_TRUE(Start());
        Variable_Global_PrepareSetFlags();
        // As a real header gives it: the highest id the rooms use.
        Room_SetMaxInstanceId(100003);
    }

    static RValue* Global() { return Variable_SlotRef(g_pGlobalObject, 0); }
    // The game's global gets its name, as code that uses it would give it (a
    // global made by name then takes a slot of its own).
    static void NameTheGlobal() { Code_Variable_Register("g", -5, 0); }

    // The world as a saved game.
    static std::vector<uint8_t> Snapshot() {
        const int32_t index = Buffer_Create(1024, eBuffer_Grow, 1);
        EXPECT_TRUE(GameSaveToBuffer(index));
        std::vector<uint8_t> bytes = Bytes(index);
        Buffer_Destroy(index);
        return bytes;
    }

    // Queues the bytes and runs the next step; the load's result.
    static bool LoadBytes(const std::vector<uint8_t>& bytes) {
        const int32_t index = BufferOf(bytes);
        EXPECT_TRUE(GameLoadFromBuffer(index));
        const bool ok = GameApplyQueuedLoad();
        Buffer_Destroy(index);
        return ok;
    }

    int o = -1, p = -1;
};

TEST_F(SavedGameTest, ABufferSaveRestoresScoreGlobalsInstancesAndTheRoom) {
    StartGame();
    CInstance* a = Instance_Find(100001);
    ASSERT_NE(a, nullptr);
    a->i_x = 55;
    a->i_timer[3] = 7;
    a->i_imageblend = 0xFFFFFF;
    a->m_slots[0].kind = KIND_REAL;
    a->m_slots[0].val = 12.5;
    RValue_SetString(Global(), "saved");
    g_BuiltinVariableLinks.scoreState->score = 40;
    g_StepCounter = 9;
    int32_t buffer = Buffer_Create(1024, eBuffer_Grow, 1);
    ASSERT_TRUE(GameSaveToBuffer(buffer));
    const std::vector<uint8_t> saved = Bytes(buffer);

    // Everything changes: values, a new instance, another room.
    a->i_x = 1;
    a->m_slots[0].val = 0;
    RValue_Free(Global());
    RValue_SetString(Global(), "changed");
    g_BuiltinVariableLinks.scoreState->score = 3;
    g_StepCounter = 100;
    g_pCurrentRoom->CreateInstance(o, 0, 0);
    g_PendingRoomCode = 1;
    Tick();
    ASSERT_EQ(g_CurrentRoomIndex, 1);
    ASSERT_EQ(Instance_Find(100001), nullptr) << "the kept room's instances are out of reach";

    ASSERT_TRUE(GameLoadFromBuffer(buffer));
    ASSERT_TRUE(GameApplyQueuedLoad());
    EXPECT_EQ(g_CurrentRoomIndex, 0);
    CInstance* b = Instance_Find(100001);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->i_x, 55.0f);
    EXPECT_EQ(b->i_y, 20.0f);
    EXPECT_EQ(b->i_timer[3], 7);
    EXPECT_EQ(b->i_timer[0], -1);
    EXPECT_EQ(b->i_imageblend, 0xFFFFFFu);
    EXPECT_EQ(b->m_slots[0].val, 12.5);
    EXPECT_NE(Instance_Find(100002), nullptr);
    EXPECT_EQ(Instance_Find(100003), nullptr) << "r1 was not kept";
    EXPECT_EQ(ActiveCount(), 2);
    EXPECT_STREQ(RValue_StringText(*Global()), "saved");
    EXPECT_EQ(g_BuiltinVariableLinks.scoreState->score, 40);
    EXPECT_EQ(g_StepCounter, 9);
    // The instance is its object's again, once.
    ASSERT_NE(Object_Get(o)->m_instances.m_pFirst, nullptr);
    EXPECT_EQ(Object_Get(o)->m_instances.m_pFirst->m_pItem, b);
    EXPECT_EQ(Object_Get(o)->m_instances.m_pFirst->m_pNext, nullptr);
    // The game's buffer is still its own and can be loaded again.
    EXPECT_NE(Buffer_Get(buffer), nullptr);
    const std::vector<uint8_t> again = Snapshot();
    EXPECT_TRUE(again == saved) << "what was loaded saves to the same bytes: " << FirstDifference(again, saved);
    // New instances never take a loaded id, even when the saved counter is
    // behind them.
    g_pCurrentRoom->CreateInstance(o, 0, 0);  // 100004
    Room_SetMaxInstanceId(100000);
    ASSERT_TRUE(GameSaveToBuffer(buffer = Buffer_Create(1024, eBuffer_Grow, 1)));
    ASSERT_TRUE(GameLoadFromBuffer(buffer));
    ASSERT_TRUE(GameApplyQueuedLoad());
    CInstance* fresh = g_pCurrentRoom->CreateInstance(o, 0, 0);
    EXPECT_EQ(fresh->i_id, 100005);
}

TEST_F(SavedGameTest, TilesVirtualKeysAndGlobalsMadeAtRunTimeComeBack) {
    StartGame();
    SRoomTile t{};
    t.width = t.height = 16;
    t.alpha = 1;
    t.visible = true;
    t.x = 5;
    t.depth = 10;
    g_pCurrentRoom->AddRuntimeTile(t);
    t.x = 6.5f;
    t.visible = false;
    t.blend = 0x00FF00;
    g_pCurrentRoom->AddRuntimeTile(t);
    // r0 is persistent: it is kept, tiles and all, while r1 runs.
    g_PendingRoomCode = 1;
    Tick();
    ASSERT_EQ(g_CurrentRoomIndex, 1);
    t.depth = -3;
    t.xscale = 2;
    g_pCurrentRoom->AddRuntimeTile(t);
    NameTheGlobal();
    IO_AddVirtualKey(10, 20, 30, 40, 'A');
    const int shown = IO_AddVirtualKey(50, 60, 70, 80, 0);
    VirtualKeys()[shown - 1].flags |= kVirtualKeyShown;
    VirtualKeys()[shown - 1].button = 2;
    const int32_t made = Code_Variable_FindOrAddSlot(g_pGlobalObject, "made");
    ASSERT_GE(made, 1) << "beyond the game's own global";
    RValue_SetString(Variable_SlotRef(g_pGlobalObject, made), "kept");
    Variable_Global_SetFlag(100000 + made, true);
    RValue_SetString(Global(), "g saved");
    const std::string before = WorldText();
    const std::vector<uint8_t> saved = Snapshot();

    // Everything changes: tiles of both rooms, the keys, the globals.
    g_pCurrentRoom->RemoveTileAt(0);
    t.x = 99;
    g_pCurrentRoom->AddRuntimeTile(t);
    g_ppRoomArray[0]->DeleteTileDepth(10);
    IO_DeleteVirtualKey(0);
    VirtualKeys()[shown - 1].flags = kVirtualKeyActive;
    IO_AddVirtualKey(1, 1, 1, 1, 'Z');
    IO_AddVirtualKey(2, 2, 2, 2, 'Y');
    RValue_SetString(Variable_SlotRef(g_pGlobalObject, made), "changed");
    *Variable_SlotRef(g_pGlobalObject, Code_Variable_FindOrAddSlot(g_pGlobalObject, "later")) = RValue_Real(3);
    Variable_Global_SetFlag(100000 + made, false);
    Variable_Global_SetFlag(100000, true);
    RValue_SetString(Global(), "g changed");
    ASSERT_NE(WorldText(), before);

    ASSERT_TRUE(LoadBytes(saved));
    EXPECT_EQ(WorldText(), before);
    const std::vector<uint8_t> again = Snapshot();
    EXPECT_TRUE(again == saved) << FirstDifference(again, saved);
    // The loaded tiles carry on: the next tile takes the next id.
    const int32_t lastId = g_pCurrentRoom->m_pTiles[g_pCurrentRoom->m_tileCount - 1].id;
    const int32_t added = g_pCurrentRoom->AddRuntimeTile(t);
    EXPECT_EQ(g_pCurrentRoom->m_pTiles[added].id, lastId + 1);
}

TEST_F(SavedGameTest, AGlobalMadeAtRunTimeThatThisGameDoesNotKnowIsDroppedWithAWarning) {
    StartGame();
    NameTheGlobal();
    const int32_t made = Code_Variable_FindOrAddSlot(g_pGlobalObject, "made");
    RValue_SetString(Variable_SlotRef(g_pGlobalObject, made), "kept");
    const std::vector<uint8_t> saved = Snapshot();
    // The save names a global this game never made.
    std::vector<uint8_t> renamed = saved;
    const char name[] = "made";
    auto at = std::search(renamed.begin(), renamed.end(), name, name + sizeof(name));
    ASSERT_NE(at, renamed.end());
    std::memcpy(&*at, "gone", 4);
    RValue_SetString(Variable_SlotRef(g_pGlobalObject, made), "changed");

    Capture capture;
    ASSERT_TRUE(LoadBytes(renamed));
    EXPECT_NE(capture.Text().find("WARNING: Load game failed to find variable \"gone\"\n"), std::string::npos)
        << capture.Text();
    EXPECT_EQ(Code_Variable_FindSlot(g_pGlobalObject, "gone"), -1) << "no global is made for it";
    EXPECT_EQ(RValue_Kind(*Variable_SlotRef(g_pGlobalObject, made)), KIND_UNSET)
        << "the save holds no value for made";
}

// tests/data/saves/before_keys_and_tiles.sav was written by the version that
// kept no tiles, virtual keys or globals made at run time (its counts are
// 0 and nothing follows the key count), from this file's game: r0 left with
// one runtime tile for r1, 100001 at x 55 with alarm 3 at 7 and hp 12.5,
// 100003 at y -4 with hp "in r1", the global "old", score 40, step 9.
TEST_F(SavedGameTest, ASaveOfTheEarlierFormatStillLoads) {
    std::ifstream in(std::string(RUNNER_TEST_DATA) + "/saves/before_keys_and_tiles.sav", std::ios::binary);
    const std::vector<uint8_t> old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(old.size(), 1000u);
    StartGame();
    NameTheGlobal();
    // The running game's keys and globals made at run time: the old save
    // holds none of them, so they stay.
    IO_AddVirtualKey(10, 20, 30, 40, 'A');
    const int32_t made = Code_Variable_FindOrAddSlot(g_pGlobalObject, "made");
    RValue_SetString(Variable_SlotRef(g_pGlobalObject, made), "running");

    ASSERT_TRUE(LoadBytes(old));
    EXPECT_EQ(g_CurrentRoomIndex, 1);
    ASSERT_NE(g_ppRoomArray[0], nullptr) << "the kept room";
    EXPECT_EQ(g_ppRoomArray[0]->m_tileCount, 0);
    EXPECT_EQ(g_pCurrentRoom->m_tileCount, 0);
    CInstance* c = Instance_Find(100003);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->i_y, -4.0f);
    EXPECT_EQ(DumpText(&c->m_slots[0]), "\"in r1\"");
    EXPECT_EQ(Instance_Find(100001), nullptr) << "the kept room's instances are not in the id table";
    bool found = false;
    for (CInstance* a = g_ppRoomArray[0]->m_lists.activeFirst; a != nullptr; a = a->m_pNext) {
        if (a->i_id != 100001) continue;
        found = true;
        EXPECT_EQ(a->i_x, 55.0f);
        EXPECT_EQ(a->i_timer[3], 7);
        EXPECT_EQ(DumpText(&a->m_slots[0]), "12.500000");
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(DumpText(Global()), "\"old\"");
    EXPECT_EQ(g_BuiltinVariableLinks.scoreState->score, 40);
    EXPECT_EQ(g_StepCounter, 9);
    EXPECT_EQ(VirtualKeys()[0].key, 'A');
    EXPECT_EQ(DumpText(Variable_SlotRef(g_pGlobalObject, made)), "\"running\"");
}

// Deleting a room destroys the cameras its views name: the rooms a load
// replaces, and those of a damaged save it never takes, must not take the
// loaded or the running cameras with them.
TEST_F(SavedGameTest, CamerasNamedByViewsOutliveTheRoomsALoadLetsGo) {
    StartGame();
    g_CameraManager.Clear();
    const int32_t id = g_CameraManager.GetNextId();
    CCamera* camera = g_CameraManager.CreateCamera();
    ASSERT_EQ(g_CameraManager.GetCamera(id), camera);
    g_pCurrentRoom->m_views[0].cameraId = id;
    camera->SetViewX(32);
    const std::vector<uint8_t> saved = Snapshot();
    camera->SetViewX(1);

    ASSERT_TRUE(LoadBytes(saved));
    ASSERT_NE(g_CameraManager.GetCamera(id), nullptr);
    EXPECT_EQ(g_CameraManager.GetCamera(id)->GetViewX(), 32.0f);
    EXPECT_EQ(g_pCurrentRoom->m_views[0].cameraId, id);
    Capture capture;
    EXPECT_FALSE(LoadBytes(std::vector<uint8_t>(saved.begin(), saved.end() - 20)));
    EXPECT_NE(g_CameraManager.GetCamera(id), nullptr) << "a damaged save's rooms leave the cameras be";
    g_CameraManager.Clear();
}

TEST_F(SavedGameTest, DamagedSavesLeaveTheGameExactlyAsItWas) {
    StartGame();
    NameTheGlobal();
    Instance_Find(100001)->m_slots[0].kind = KIND_REAL;
    RValue_SetString(Global(), "kept");
    SRoomTile tile{};
    tile.width = 8;
    g_pCurrentRoom->AddRuntimeTile(tile);
    IO_AddVirtualKey(1, 2, 3, 4, 'K');
    const int32_t made = Code_Variable_FindOrAddSlot(g_pGlobalObject, "made");
    RValue_SetString(Variable_SlotRef(g_pGlobalObject, made), "made");
    const std::vector<uint8_t> good = Snapshot();
    // A second world to load over: the loads below must not disturb it.
    Instance_Find(100002)->i_x = 99;
    g_BuiltinVariableLinks.scoreState->score = 5;
    g_pCurrentRoom->m_pTiles[0].x = 3;
    VirtualKeys()[0].key = 'J';
    RValue_SetString(Variable_SlotRef(g_pGlobalObject, made), "other");
    const std::vector<uint8_t> before = Snapshot();

    auto check = [&](const std::vector<uint8_t>& bytes, const std::string& what) {
        Capture capture;
        EXPECT_FALSE(LoadBytes(bytes)) << what;
        EXPECT_NE(capture.Text().find("WARNING: "), std::string::npos) << what;
        EXPECT_EQ(Snapshot(), before) << what;
    };
    // Every cut of the save, in steps through the whole of it.
    for (size_t cut = 0; cut < good.size(); cut += 13) {
        check(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)),
              "cut at " + std::to_string(cut));
    }
    auto patched = [&](size_t offset, int32_t value) {
        std::vector<uint8_t> b = good;
        std::memcpy(&b[offset], &value, 4);
        return b;
    };
    check(patched(0, 852), "game magic");
    check(patched(8, 7), "current room index beyond the rooms");
    // Find the first instance record: its id 100001 follows the room data.
    const int32_t id = 100001;
    auto at = std::search(good.begin(), good.end(), reinterpret_cast<const uint8_t*>(&id),
                          reinterpret_cast<const uint8_t*>(&id) + 4);
    ASSERT_NE(at, good.end());
    const size_t record = static_cast<size_t>(at - good.begin());
    check(patched(record, 100002), "two instances with one id");
    check(patched(record, 5), "an id below the instance range");
    check(patched(record + 8, 77), "an object that does not exist");
    // The input block (marker, count, 128 key slots) comes right before the
    // named globals' marker.
    const int32_t marker = 852;
    const auto named = std::find_end(good.begin(), good.end(), reinterpret_cast<const uint8_t*>(&marker),
                                     reinterpret_cast<const uint8_t*>(&marker) + 4);
    ASSERT_NE(named, good.end());
    const size_t namedAt = static_cast<size_t>(named - good.begin());
    const size_t input = namedAt - (8 + kVirtualKeySlots * 44);
    check(patched(input, 850), "input magic");
    check(patched(input + 4, 129), "more key slots than the table has");
    check(patched(namedAt, 850), "named globals marker");
    check(patched(namedAt + 4, 3), "more named globals than the bytes hold");
    check(std::vector<uint8_t>(good.begin(), named), "a save of keys without its named globals");
    // The save itself still loads.
    EXPECT_TRUE(LoadBytes(good));
    const std::vector<uint8_t> again = Snapshot();
    EXPECT_TRUE(again == good) << FirstDifference(again, good);
}

TEST_F(SavedGameTest, AGlobalCountOfAnotherGameStopsTheLoad) {
    StartGame();
    RValue_SetUndefined(Global());
    // What an earlier test in this process set would silence the report.
    g_ErrorAborted = false;
    g_LaunchedByGame = false;
    Error_SetCaughtMode(false);
    const std::vector<uint8_t> before = Snapshot();
    // The global block starts after the game block; its first word is G = 1.
    std::vector<uint8_t> bytes = before;
    const int32_t many = 3;
    // The game block's fixed part is 18 values with three texts; G follows
    // the health caption's zero byte.
    const char* health = "Health: ";
    auto h = std::search(bytes.begin(), bytes.end(), health, health + 8);
    ASSERT_NE(h, bytes.end());
    const size_t offset = static_cast<size_t>(h - bytes.begin()) + 9 + 3 * 4;
    std::memcpy(&bytes[offset], &many, 4);
    Capture capture;
    EXPECT_FALSE(LoadBytes(bytes));
    EXPECT_NE(capture.Text().find("Save game format has changed"), std::string::npos);
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(SavedGameTest, QueueRules) {
    StartGame();
    const std::vector<uint8_t> saved = Snapshot();
    Capture capture;
    // A buffer deleted after it was queued drops the load.
    int32_t index = BufferOf(saved);
    ASSERT_TRUE(GameLoadFromBuffer(index));
    Buffer_Destroy(index);
    EXPECT_FALSE(GameApplyQueuedLoad());
    EXPECT_NE(capture.Text().find("WARNING: No buffer available for " + std::to_string(index)), std::string::npos);
    EXPECT_FALSE(GameLoadFromBuffer(12345));
    // A second load in one step is ignored; the first is applied.
    index = BufferOf(saved);
    const int32_t other = BufferOf({1, 2, 3});
    ASSERT_TRUE(GameLoadFromBuffer(index));
    EXPECT_FALSE(GameLoadFromBuffer(other));
    EXPECT_NE(capture.Text().find("WARNING: Load game being ignored due to load game already queued"),
              std::string::npos);
    EXPECT_TRUE(GameApplyQueuedLoad());
    EXPECT_FALSE(GameApplyQueuedLoad()) << "nothing queued";
    GameLoad(nullptr);
    EXPECT_NE(capture.Text().find("WARNING: Game load failed, null filename passed"), std::string::npos);
    GameLoad("missing.sav");
    EXPECT_NE(capture.Text().find("WARNING: Game load failed, missing.sav not found"), std::string::npos);
}

TEST_F(SavedGameTest, SavesAndLoadsAreMarkedForTheDebuggerInNewerGames) {
    StartGame();
    struct Case {
        bool newRuntime, debugOff;
        std::vector<std::string> tags;
    } cases[] = {
        {false, false, {}},
        {true, true, {}},
        {true, false, {"Save game", "Load game"}},
    };
    for (const Case& c : cases) {
        g_NewRuntime = c.newRuntime;
        g_GameHeader.debugOff = c.debugOff;
        Debug_FreeTags();
        ASSERT_TRUE(LoadBytes(Snapshot()));
        std::vector<std::string> tags;
        for (int32_t i = 0; i < g_Debugger.tagCount; ++i) {
            EXPECT_EQ(g_Debugger.tags[i].kind, 2);
            tags.push_back(g_Debugger.tags[i].text);
        }
        EXPECT_EQ(tags, c.tags) << c.newRuntime << c.debugOff;
    }
    Debug_FreeTags();
    g_NewRuntime = false;
    g_GameHeader.debugOff = false;
}

TEST_F(SavedGameTest, FilesAreWrittenWholeAndLoadedAtTheNextStep) {
    SaveAreaSandbox sandbox;
    StartGame();
    Instance_Find(100001)->i_x = 321;
    ASSERT_TRUE(GameSave("slot/one.sav"));
    const std::vector<uint8_t> expected = Snapshot();
    std::ifstream in(sandbox.save() + "/slot/one.sav", std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(file, expected) << "the file holds the saved game byte for byte";
    for (const auto& e : std::filesystem::directory_iterator(sandbox.save() + "/slot"))
        EXPECT_NE(e.path().extension(), ".tmp") << "left beside it: " << e.path();

    Instance_Find(100001)->i_x = 1;
    GameLoad("slot/one.sav");
    EXPECT_EQ(Instance_Find(100001)->i_x, 1.0f) << "the load waits for the next step";
    Tick();
    ASSERT_NE(Instance_Find(100001), nullptr);
    EXPECT_EQ(Instance_Find(100001)->i_x, 321.0f);

    // A save that cannot be written keeps the previous file.
    sandbox.Put("blocked.sav", "previous");
    Capture capture;
    {
        FileSizeLimit full(64);  // a saved game is longer
        EXPECT_FALSE(GameSave("blocked.sav"));
    }
    std::ifstream kept(sandbox.save() + "/blocked.sav", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()), "previous");
}

// The bytes of a queued file load are the load's own, out of the game's buffer
// table: they took an index there, which a stale buffer_delete freed and the
// game's next buffer_create took; the load then read the game's buffer as the
// save and destroyed it.
TEST_F(SavedGameTest, AQueuedFileLoadHoldsNoBufferOfTheGame) {
    SaveAreaSandbox sandbox;
    StartGame();
    Instance_Find(100001)->i_x = 321;
    ASSERT_TRUE(GameSave("stale.sav"));
    Instance_Find(100001)->i_x = 1;
    const int32_t stale = Buffer_Create(16, eBuffer_Grow, 1);
    Buffer_Destroy(stale);
    GameLoad("stale.sav");
    Buffer_Destroy(stale);  // the game's stale id, deleted again
    const int32_t mine = Buffer_Create(16, eBuffer_Grow, 1);
    EXPECT_EQ(mine, stale) << "the game's next buffer takes the freed index";
    EXPECT_FALSE(GameLoadFromBuffer(mine)) << "a load is already queued";
    Tick();
    ASSERT_NE(Instance_Find(100001), nullptr);
    EXPECT_EQ(Instance_Find(100001)->i_x, 321.0f) << "the file was loaded";
    EXPECT_NE(Buffer_Get(mine), nullptr) << "the game's buffer is left alone";
}

TEST_F(SavedGameTest, GlobalBlockLayoutAndSetFlags) {
    StartGame();
    const int32_t index = Buffer_Create(16, eBuffer_Grow, 1);
    IBuffer* b = Buffer_Get(index);
    RValue* g = Global();
    if (RValue_NeedsFree(*g)) RValue_Free(g);
    RValue_SetUndefined(g);
    Variable_Global_SetFlag(100000, true);
    Variable_Global_Save(b);
    // G, one value (the kind word of undefined, no payload), N, N flags.
    ASSERT_EQ(b->m_Position, 4 + 4 + 4 + 10000 * 4);
    int32_t word;
    std::memcpy(&word, b->m_pData, 4);
    EXPECT_EQ(word, 1);
    std::memcpy(&word, b->m_pData + 12, 4);
    EXPECT_EQ(word, 1) << "the first flag";
    // A record with no flags empties them; one with a count beyond the bytes
    // is refused.
    std::vector<uint8_t> none = {1, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0};
    const int32_t n = BufferOf(none);
    ASSERT_TRUE(Variable_Global_Load(Buffer_Get(n)));
    EXPECT_EQ(Variable_Global_SetFlagCount(), 0);
    EXPECT_FALSE(Variable_Global_IsSet(100000));
    std::vector<uint8_t> huge = {1, 0, 0, 0, 5, 0, 0, 0, 0xFF, 0xFF, 0, 0};
    EXPECT_FALSE(Variable_Global_Load(Buffer_Get(BufferOf(huge))));
    std::vector<uint8_t> negative = {1, 0, 0, 0, 5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_FALSE(Variable_Global_Load(Buffer_Get(BufferOf(negative))));
}

// Object values are written without their object; they, and kind words no
// reader knows, come back undefined.
TEST(SavedValues, ObjectAndUnknownKindsLoadAsUndefined) {
    for (int32_t kind : {int32_t(KIND_OBJECT), 4, 9, 11, 14, 99, 0x10000000}) {
        IBuffer b(16, eBuffer_Grow, 1);
        RValue w{};
        w.kind = KIND_INT32;
        w.v32 = kind;
        b.Write(eBuffer_S32, &w);
        b.Seek(eBuffer_SeekStart, 0);
        RValue v{};
        RValue_ReadFromBuffer(&v, &b);
        EXPECT_EQ(RValue_Kind(v), KIND_UNDEFINED) << kind;
    }
}

TEST_F(SavedGameTest, InstanceRecordKeepsDeactivatedInstancesOutOfTheirObjectLists) {
    StartGame();
    CInstance* a = Instance_Find(100001);
    a->i_deactivated = true;
    IBuffer b(512, eBuffer_Grow, 1);
    Instance_WriteToBuffer(a, &b);
    a->i_deactivated = false;
    const int32_t end = b.m_Position;
    EXPECT_EQ(end, kInstanceRecordBytes + 4 + 4) << "the fixed part, the slot count and one unset slot";
    b.Seek(eBuffer_SeekStart, 0);
    auto* copy = new CInstance(0, -1, false, 0, 0);
    ASSERT_TRUE(Instance_ReadFromBuffer(copy, &b, true));
    EXPECT_TRUE(copy->i_deactivated);
    EXPECT_EQ(copy->i_id, 100001);
    int linked = 0;
    for (auto* l = Object_Get(o)->m_instances.m_pFirst; l != nullptr; l = l->m_pNext) linked += l->m_pItem == copy;
    EXPECT_EQ(linked, 0);
    delete copy;
    // A record cut short reports it.
    b.Seek(eBuffer_SeekStart, 0);
    IBuffer cut(100, eBuffer_Fixed, 1);
    std::memcpy(cut.m_pData, b.m_pData, 100);
    auto* partial = new CInstance(0, -1, false, 0, 0);
    EXPECT_FALSE(Instance_ReadFromBuffer(partial, &cut, false));
    delete partial;
}

// A save made in the step that deactivated or activated an instance holds it
// in the room list it was leaving, its flag already changed. Loaded as it
// stood, a deactivated one sat in the active list outside its object's lists
// (out of reach of with, instance_number and instance_activate_*, yet counted)
// and an activated one came back deactivated, where instance_activate_all no
// longer found it.
TEST_F(SavedGameTest, InstancesDeactivatedOrActivatedInTheSavingStepLoadAsThatStepLeftThem) {
    StartGame();
    const auto listed = [](CInstance* first, CInstance* i) {
        for (; first != nullptr; first = first->m_pNext)
            if (first == i) return true;
        return false;
    };
    const auto ofObject = [&](CInstance* i) {
        for (auto* l = Object_Get(o)->m_instances.m_pFirst; l != nullptr; l = l->m_pNext)
            if (l->m_pItem == i) return true;
        return false;
    };
    RValue result{};
    RValue object{};
    object.kind = KIND_REAL;
    object.val = o;
    const auto deactivate = [&] { F_InstanceDeactivateObject(result, Instance_Find(100002), nullptr, 1, &object); };
    const auto activate = [&] { F_InstanceActivateAll(result, Instance_Find(100002), nullptr, 0, nullptr); };

    deactivate();
    const std::vector<uint8_t> deactivating = Snapshot();
    Tick();
    activate();
    const std::vector<uint8_t> activating = Snapshot();
    Tick();

    struct Case {
        const char* name;
        const std::vector<uint8_t>* save;
        bool active;
    };
    for (const Case& c : {Case{"deactivated in the step", &deactivating, false},
                          Case{"activated in the step", &activating, true}}) {
        ASSERT_TRUE(LoadBytes(*c.save)) << c.name;
        CInstance* i = Instance_Find(100001);
        ASSERT_NE(i, nullptr) << c.name;
        EXPECT_EQ(i->i_deactivated, !c.active) << c.name;
        EXPECT_EQ(listed(g_pCurrentRoom->m_lists.activeFirst, i), c.active) << c.name;
        EXPECT_EQ(listed(g_pCurrentRoom->m_lists.deactivatedFirst, i), !c.active) << c.name;
        EXPECT_EQ(g_pCurrentRoom->m_deactivatedCount, c.active ? 0 : 1) << c.name;
        EXPECT_EQ(ofObject(i), c.active) << c.name;
        // From there it changes back like any other instance.
        c.active ? deactivate() : activate();
        Tick();
        EXPECT_EQ(ofObject(i), !c.active) << c.name;
        EXPECT_EQ(listed(g_pCurrentRoom->m_lists.activeFirst, i), !c.active) << c.name;
    }
}

}  // namespace

// Every index a save names is checked before the load takes anything: a save
// naming a room, sprite, path, timeline, script, shader or object that the
// game does not have is refused and the game goes on as it was. (A pending
// room of 1073741824 was taken, and ended the game at the next step.)
TEST_F(SavedGameTest, ASaveNamingWhatTheGameDoesNotHaveIsRefused) {
    StartGame();
    g_CameraManager.Clear();
    CCamera* camera = g_CameraManager.CreateCamera();
    CCamera* second = g_CameraManager.CreateCamera();
    // (the load makes the cameras anew: they are found again by id)
    const int32_t cameraIdBefore = camera->GetID(), secondIdBefore = second->GetID();
    // A layer with one element of each kind that names an asset.
    CLayer* layer = LayerNewLayer();
    layer->m_id = 7;
    LayerInsertByDepth(g_pCurrentRoom, layer);
    CLayerSpriteElement* sprite = LayerNewSpriteElement();
    CLayerTilemapElement* tilemap = LayerNewTilemapElement();
    CLayerTileElement* tile = LayerNewTileElement();
    CLayerBackgroundElement* background = LayerNewBackgroundElement();
    LayerBackgroundDefaults(background->m_pBackground);
    for (CLayerElementBase* e : std::initializer_list<CLayerElementBase*>{sprite, tilemap, tile, background})
        LayerInsertElementFront(layer, e);
    SRoomTile roomTile{};
    roomTile.background = -1;
    g_pCurrentRoom->AddRuntimeTile(roomTile);
    ASSERT_NE(Instance_Find(100001), nullptr);
    ASSERT_TRUE(LoadBytes(Snapshot())) << "the world as it is loads";

    constexpr int32_t kFar = 1073741824;
    struct Case {
        const char* name;
        std::function<void()> damage, repair;
    };
    auto field = [](const char* name, int32_t* at, int32_t bad) {
        return Case{name, [at, bad] { *at = bad; }, [at, old = *at] { *at = old; }};
    };
    // The fields are those of the world just loaded.
    CRoom* room = g_pCurrentRoom;
    CInstance* instance = Instance_Find(100001);
    ASSERT_NE(instance, nullptr);
    layer = room->m_layers.m_pFirst;
    ASSERT_NE(layer, nullptr);
    CLayerSpriteElement* loadedSprite = nullptr;
    CLayerTilemapElement* loadedTilemap = nullptr;
    CLayerTileElement* loadedTile = nullptr;
    CLayerBackgroundElement* loadedBackground = nullptr;
    for (CLayerElementBase* e = layer->m_pFront; e != nullptr; e = e->m_pNext) {
        if (e->m_type == eLayerElementType_Sprite) loadedSprite = static_cast<CLayerSpriteElement*>(e);
        if (e->m_type == eLayerElementType_Tilemap) loadedTilemap = static_cast<CLayerTilemapElement*>(e);
        if (e->m_type == eLayerElementType_Tile) loadedTile = static_cast<CLayerTileElement*>(e);
        if (e->m_type == eLayerElementType_Background) loadedBackground = static_cast<CLayerBackgroundElement*>(e);
    }
    ASSERT_TRUE(loadedSprite && loadedTilemap && loadedTile && loadedBackground);
    camera = g_CameraManager.GetCamera(cameraIdBefore);
    second = g_CameraManager.GetCamera(secondIdBefore);
    ASSERT_TRUE(camera && second);
    int32_t cameraScript = -1, secondId = second->GetID();
    const Case cases[] = {
        field("pending room far beyond the rooms", &g_PendingRoomCode, kFar),
        field("pending room just past the rooms", &g_PendingRoomCode, 2),
        field("pending room code no command makes", &g_PendingRoomCode, -7),
        field("cursor sprite", &g_BuiltinVariableLinks.scoreState->cursorSprite, kFar),
        field("instance sprite", &instance->i_spriteindex, kFar),
        field("instance mask", &instance->i_maskindex, kFar),
        field("instance path", &instance->i_pathindex, kFar),
        field("instance timeline", &instance->i_timelineindex, kFar),
        field("room background", &room->m_backgrounds[0].index, kFar),
        field("object a view follows", &room->m_views[0].follow, 5000),
        field("runtime tile background", &room->m_pTiles[0].background, kFar),
        field("layer begin script", &layer->m_beginScript, kFar),
        field("layer end script", &layer->m_endScript, 3),
        field("layer shader", &layer->m_shaderID, kFar),
        field("sprite element", &loadedSprite->m_sprite, kFar),
        field("tile element", &loadedTile->m_sprite, kFar),
        field("tile map tile set", &loadedTilemap->m_tileSet, kFar),
        field("layer background sprite", &loadedBackground->m_pBackground->sprite, kFar),
        Case{"camera script", [&] { camera->SetUpdateScript(kFar); }, [&] { camera->SetUpdateScript(cameraScript); }},
        Case{"two cameras with one id", [&] { second->SetID(camera->GetID()); }, [&] { second->SetID(secondId); }},
        Case{"camera id that leaves no next id", [&] { second->SetID(INT32_MAX); }, [&] { second->SetID(secondId); }},
        Case{"a kept room the game does not have",
             [&] {
                 RoomArray_Grow(3);
                 g_ppRoomArray[2] = new CRoom();
                 g_RoomArrayCount = 3;
             },
             [&] {
                 delete g_ppRoomArray[2];
                 g_ppRoomArray[2] = nullptr;
                 g_RoomArrayCount = 2;
             }},
    };
    const std::vector<uint8_t> before = Snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        const std::vector<uint8_t> damaged = Snapshot();
        c.repair();
        ASSERT_EQ(Snapshot(), before);
        Capture capture;
        EXPECT_FALSE(LoadBytes(damaged));
        EXPECT_NE(capture.Text().find("WARNING: Game load failed, "), std::string::npos) << capture.Text();
        EXPECT_EQ(Snapshot(), before);
    }
    // Nothing, a game command or a room the game has is taken.
    for (int32_t code : {ROOM_NONE, ROOM_RESTARTGAME, 1}) {
        g_PendingRoomCode = code;
        const std::vector<uint8_t> saved = Snapshot();
        g_PendingRoomCode = ROOM_NONE;
        EXPECT_TRUE(LoadBytes(saved)) << code;
        EXPECT_EQ(g_PendingRoomCode, code);
    }
    g_PendingRoomCode = ROOM_NONE;
    g_CameraManager.Clear();
}

// A buffer that does not grow takes the saved game whole or not at all: one
// too short from its position (or a wrapping one smaller than the save) is
// left as it was and the save fails, where it kept the first bytes and
// answered success.
TEST_F(SavedGameTest, ABufferThatCannotHoldTheSaveIsLeftAsItWas) {
    StartGame();
    const std::vector<uint8_t> whole = Snapshot();
    const int32_t size = static_cast<int32_t>(whole.size());
    const struct {
        uint32_t type;
        int32_t size;
        int32_t at;
        bool ok;
    } cases[] = {
        {eBuffer_Fixed, 1, 0, false},        {eBuffer_Fixed, size + 8, 9, false}, {eBuffer_Fast, size - 1, 0, false},
        {eBuffer_Wrap, size - 1, 0, false},  {eBuffer_Fixed, size + 8, 8, true},  {eBuffer_Fast, size, 0, true},
        {eBuffer_Wrap, size + 3, 0, true},
    };
    for (const auto& c : cases) {
        const int32_t index = Buffer_Create(c.size, c.type, 1);
        IBuffer* b = Buffer_Get(index);
        std::memset(b->m_pData, 0xAB, static_cast<size_t>(c.size));
        b->m_Position = c.at;
        EXPECT_EQ(GameSaveToBuffer(index), c.ok) << c.type << " " << c.size << " " << c.at;
        if (c.ok) {
            EXPECT_EQ(b->m_Position, c.at + size) << c.type;
            EXPECT_TRUE(std::equal(whole.begin(), whole.end(), b->m_pData + c.at)) << c.type;
        } else {
            EXPECT_EQ(b->m_Position, c.at) << c.type << " " << c.size;
            EXPECT_EQ(std::count(b->m_pData, b->m_pData + c.size, 0xAB), c.size) << c.type << " " << c.size;
        }
        Buffer_Destroy(index);
    }
}
