// Saved games: the whole game written to a buffer or a file, queued, and
// applied at the start of the next step; damaged saves leave the running game
// exactly as it was.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "builtins/game/saved_game.h"
#include "foundation/console.h"
#include "net/debugger/debug_link.h"
#include "room/live_rooms.h"
#include "room/room_table.h"
#include "runner/engine_wire.h"
#include "runner/loop_test_support.h"
#include "support/file_size_limit.h"
#include "support/save_area_sandbox.h"
#include "value/abi/runtime_error.h"
#include "value/buffer/buffer.h"
#include "value/buffer/buffer_table.h"
#include "value/rvalue_buffer.h"
#include "value/script_object.h"
#include "vm/builtin_vars/builtin_var_links.h"
#include "vm/global_saved_game.h"
#include "vm/variable_access.h"
#include "world/header_chunk.h"
#include "world/instance/instance_saved_game.h"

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

class SavedGameTest : public LoopTest {
protected:
    void SetUp() override {
        LoopTest::SetUp();
        Engine_Wire();
        SavedGame_Reset();
    }
    void TearDown() override {
        SavedGame_Reset();
        Buffer_DeleteAll();
        LoopTest::TearDown();
    }

    // Object O (with instance variable hp) in a persistent room r0 with two
    // instances, room r1 with one; global g.
    void StartGame() {
        o = writer.addObject(Obj("O"));
        p = writer.addObject(Obj("P"));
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

TEST_F(SavedGameTest, DamagedSavesLeaveTheGameExactlyAsItWas) {
    StartGame();
    Instance_Find(100001)->m_slots[0].kind = KIND_REAL;
    RValue_SetString(Global(), "kept");
    const std::vector<uint8_t> good = Snapshot();
    // A second world to load over: the loads below must not disturb it.
    Instance_Find(100002)->i_x = 99;
    g_BuiltinVariableLinks.scoreState->score = 5;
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
    check(patched(good.size() - 8, 850), "input magic");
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

}  // namespace
