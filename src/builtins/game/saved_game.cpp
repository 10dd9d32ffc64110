#include "builtins/game/saved_game.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "foundation/io/file_io.h"
#include "foundation/io/file_paths.h"
#include "foundation/memory_manager.h"
#include "graphics/gl/shader_manager.h"
#include "net/debugger/debug_link.h"
#include "platform/virtual_keys.h"
#include "room/camera/camera.h"
#include "room/camera/room_saved_game.h"
#include "room/camera/room_view_variables.h"
#include "room/camera/view_area.h"
#include "room/collision/collision_tree.h"
#include "room/layers/layer.h"
#include "room/layers/layer_manager.h"
#include "room/live_rooms.h"
#include "room/room.h"
#include "room/room_table.h"
#include "sprite/background.h"
#include "sprite/sprite.h"
#include "value/abi/builtin_result.h"
#include "value/buffer/buffer.h"
#include "value/buffer/buffer_table.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"
#include "vm/builtin_vars/builtin_var_links.h"
#include "vm/global_saved_game.h"
#include "vm/script.h"
#include "world/header_chunk.h"
#include "world/instance/instance.h"
#include "world/instance/instance_saved_game.h"
#include "world/instance/room_instance_lists.h"
#include "world/object/object.h"
#include "world/path/path_table.h"
#include "world/pending_room.h"

SavedGameLinks g_SavedGameLinks{};

namespace {

constexpr int32_t kMagic = 851;
constexpr int32_t kSaveFileBufferSize = 131072;

// The debugger's timeline marks saves and loads (newer games, unless their
// header turns debugging off).
void TagForDebugger(const char* tag) {
    if (g_NewRuntime && !g_GameHeader.debugOff) Debug_AddTag(2, "%s", tag);
}
// One camera record: id, six matrices, nine values, four ids, two flags.
constexpr int32_t kCameraRecordBytes = (1 + 6 * 16 + 9 + 4 + 2) * 4;

// The queued load: a buffer of the game's by its index, or a file's bytes in
// a buffer of the load's own. That one stays out of the game's table: an
// index there could be freed by a stale buffer_delete and taken by the game's
// next buffer, which the load then read as the save and destroyed.
int32_t s_queuedIndex = -1;
IBuffer* s_queuedFile = nullptr;

bool LoadQueued() { return s_queuedIndex >= 0 || s_queuedFile != nullptr; }

// ------------------------------------------------------------ typed values

void Put(IBuffer* b, int32_t type, double d) {
    RValue& r = b->m_Scratch;
    if (RValue_NeedsFree(r)) RValue_Free(&r);
    r.val = d;
    r.flags = 0;
    r.kind = KIND_REAL;
    b->Write(type, &r);
}
void S32(IBuffer* b, int32_t v) { Put(b, eBuffer_S32, v); }
void Bool(IBuffer* b, bool v) { Put(b, eBuffer_S32, v ? 1 : 0); }
void Text(IBuffer* b, const RefString* s) { b->WriteString(s != nullptr && s->text != nullptr ? s->text : ""); }

int64_t BytesLeft(const IBuffer* b) { return SavedGame_BytesLeft(b); }

// Reads stop for good at the first value the buffer cannot supply.
struct Reader {
    IBuffer* b;
    bool ok = true;

    RValue* Next(int32_t type) {
        RValue& r = b->m_Scratch;
        if (RValue_NeedsFree(r)) RValue_Free(&r);
        RValue_SetUndefined(&r);
        if (ok && (BytesLeft(b) < BufferTypeSize(type) || b->Read(type, &r) != 0)) ok = false;
        if (!ok) {
            r.kind = KIND_REAL;
            r.val = 0.0;
        }
        return &r;
    }
    int32_t S32() { return ZRGetInt32(Next(eBuffer_S32), 0); }
    bool Bool() { return ZRGetBool(Next(eBuffer_S32), 0); }
    double F64() { return RValue_ToReal(Next(eBuffer_F64)); }
    // A new text, or null (the read failing).
    RefString* Text() {
        if (!ok || BytesLeft(b) < 1) {
            ok = false;
            return nullptr;
        }
        const int32_t start = b->m_Position;
        char* text = b->ReadString();
        if (text == nullptr || b->m_Position <= start) {
            MM_FREE(text);
            ok = false;
            return nullptr;
        }
        RValue v{};
        v.kind = KIND_UNDEFINED;
        RValue_MakeString(&v, text);
        MM_FREE(text);
        return v.pRefString;
    }
};

void Release(RefString** s) {
    if (*s != nullptr) RefStringRelease(*s);
    *s = nullptr;
}

// ------------------------------------------------------------ game block

struct GameBlock {
    int32_t room = -1;
    int32_t pending = ROOM_NONE;
    int32_t transition = 0;
    GameScoreState score{};
    int32_t steps = 0;
    bool drawEvents = true;
    ~GameBlock() {
        Release(&score.captionScore);
        Release(&score.captionLives);
        Release(&score.captionHealth);
    }
};

GameScoreState DefaultScore() {
    GameScoreState s{};
    s.lives = -1;
    s.health = 100.0;
    s.showScore = true;
    s.cursorSprite = -1;
    return s;
}

void WriteGameBlock(IBuffer* b) {
    const GameScoreState* live = g_BuiltinVariableLinks.scoreState;
    const GameScoreState s = live != nullptr ? *live : DefaultScore();
    S32(b, kMagic);
    S32(b, g_GameHeader.gameId);
    S32(b, g_CurrentRoomIndex);
    S32(b, g_PendingRoomCode);
    S32(b, g_TransitionKind);
    S32(b, s.score);
    Bool(b, s.showScore);
    Bool(b, s.captionSet);
    Text(b, s.captionScore);
    S32(b, s.lives);
    Bool(b, s.showLives);
    Text(b, s.captionLives);
    Put(b, eBuffer_F64, s.health);
    Bool(b, s.showHealth);
    Text(b, s.captionHealth);
    S32(b, s.cursorSprite);
    S32(b, g_SavedGameLinks.stepCounter != nullptr ? static_cast<int32_t>(*g_SavedGameLinks.stepCounter) : 0);
    Bool(b, g_SavedGameLinks.drawEventsEnabled == nullptr || *g_SavedGameLinks.drawEventsEnabled);
}

bool ReadGameBlock(IBuffer* b, GameBlock* g) {
    Reader r{b};
    if (r.S32() != kMagic || !r.ok) return false;
    r.S32();  // the game id: a save of another build of the game still loads
    g->room = r.S32();
    g->pending = r.S32();
    g->transition = r.S32();
    GameScoreState& s = g->score;
    s.score = r.S32();
    s.showScore = r.Bool();
    s.captionSet = r.Bool();
    s.captionScore = r.Text();
    s.lives = r.S32();
    s.showLives = r.Bool();
    s.captionLives = r.Text();
    s.health = r.F64();
    s.showHealth = r.Bool();
    s.captionHealth = r.Text();
    s.cursorSprite = r.S32();
    g->steps = r.S32();
    g->drawEvents = r.Bool();
    return r.ok;
}

void ApplyGameBlock(GameBlock* g) {
    g_PendingRoomCode = g->pending;
    g_TransitionKind = g->transition;
    if (GameScoreState* live = g_BuiltinVariableLinks.scoreState) {
        // The captions change hands: the record's old ones go with the block.
        std::swap(*live, g->score);
    }
    if (g_SavedGameLinks.stepCounter != nullptr) *g_SavedGameLinks.stepCounter = g->steps;
    if (g_SavedGameLinks.drawEventsEnabled != nullptr) *g_SavedGameLinks.drawEventsEnabled = g->drawEvents;
}

// ------------------------------------------------------------ cameras, input

void WriteCameraBlock(IBuffer* b) { g_CameraManager.Serialise(b); }

// What the checks of the load need from each camera record.
struct SavedCamera {
    int32_t id;
    int32_t scripts[3];  // begin, end, update
};

bool CheckCameraBlock(IBuffer* b, std::vector<SavedCamera>* cameras) {
    Reader r{b};
    const int32_t count = r.S32();
    if (!r.ok || count < 0 || int64_t(count) * 4 > BytesLeft(b)) return false;
    // The id, the matrices and view values, then the target and the scripts.
    constexpr int32_t kToTarget = (1 + 6 * 16 + 9) * 4;
    static_assert(kToTarget + 4 * 4 + 2 * 4 == kCameraRecordBytes);
    for (int32_t i = 0; i < count; ++i) {
        const bool present = r.Bool();
        if (!r.ok) return false;
        if (!present) continue;
        if (BytesLeft(b) < kCameraRecordBytes) return false;
        const int32_t start = b->m_Position;
        SavedCamera c{};
        c.id = r.S32();
        b->Seek(eBuffer_SeekStart, start + kToTarget);
        r.S32();  // the target: an object or instance followed, looked up by name
        for (int32_t& script : c.scripts) script = r.S32();
        if (!r.ok) return false;
        b->Seek(eBuffer_SeekStart, start + kCameraRecordBytes);
        cameras->push_back(c);
    }
    return true;
}

// The virtual keys read with the rest, installed once everything is read.
struct InputBlock {
    SVirtualKey keys[kVirtualKeySlots];
    int32_t count = 0;
};

// ------------------------------------------------------------ the load

// What the reader of instance records checks while a load is staged.
struct StagedLoad {
    // Every id read; checked for repeats once all rooms are read (a sort
    // costs less than a hash set's node per instance).
    std::vector<int32_t> ids;
    int32_t maxId = 0;
    bool failed = false;
    bool IdsUnique() {
        std::sort(ids.begin(), ids.end());
        return std::adjacent_find(ids.begin(), ids.end()) == ids.end();
    }
};
StagedLoad* s_staged = nullptr;

// A room deleted by a load leaves the cameras its views name alone: they are
// the loaded game's (or, for a room the load did not take, the running one's).
void DeleteDetached(CRoom* room) {
    if (room == nullptr) return;
    for (CView& v : room->m_views) v.cameraId = -1;
    delete room;
}

struct StagedRooms {
    std::vector<CRoom*> rooms;
    ~StagedRooms() {
        for (CRoom* r : rooms) DeleteDetached(r);
    }
};

bool Fail(const char* why) {
    DebugConsole->Output("WARNING: Game load failed, %s\n", why);
    return false;
}

// A save made in the step that deactivated or activated an instance holds it
// in the room list it was leaving, its flag already changed; the end of that
// step would have moved it, and no later step would. It moves here, before
// the instances join their objects by their lists.
void SettleActivation(CRoom* room) {
    RoomInstanceLists* lists = &room->m_lists;
    for (CInstance *i = lists->deactivatedFirst, *next; i != nullptr; i = next) {
        next = i->m_pNext;
        if (i->i_deactivated) continue;
        RoomList_RemoveDeactivated(lists, i);
        --room->m_deactivatedCount;
        RoomList_InsertByDepth(lists, i);
    }
    for (CInstance *i = lists->activeFirst, *next; i != nullptr; i = next) {
        next = i->m_pNext;
        if (!i->i_deactivated) continue;
        RoomList_Unlink(lists, i);
        RoomList_AddDeactivated(lists, i);
        ++room->m_deactivatedCount;
    }
}

// Puts the current room's instances where running instances are: their
// objects' lists, the id table, their layers and the collision tree.
// The id table was emptied with the old world and the load's ids are
// unique, so each instance goes in without a look-up.
void EnterCurrentRoom(CRoom* room) {
    SettleActivation(room);
    for (CInstance* i = room->m_lists.activeFirst; i != nullptr; i = i->m_pNext) {
        if (!i->i_deactivated && i->m_pObject != nullptr) i->m_pObject->AddInstance(i);
        InstanceIdTable_Insert(i);
        LayerAttachInstance(room, i);
        i->MarkDirty();
    }
    for (CInstance* i = room->m_lists.deactivatedFirst; i != nullptr; i = i->m_pNext) {
        InstanceIdTable_Insert(i);
        LayerAttachInstance(room, i);
    }
    CollisionTreeBuildFromRoom();
}

// Everything the running game holds in rooms and instances goes.
void DiscardWorld() {
    CollisionTreeRebuild();
    // The object lists first: each deleted instance then finds its list
    // empty instead of searching it.
    Object_ClearInstanceLists();
    CRoom* current = g_pCurrentRoom;
    bool currentInArray = false;
    for (int32_t i = 0; i < g_RoomArrayCount; ++i) {
        if (g_ppRoomArray[i] == current) currentInArray = true;
        DeleteDetached(g_ppRoomArray[i]);
        g_ppRoomArray[i] = nullptr;
    }
    if (current != nullptr && !currentInArray) DeleteDetached(current);
    Room_SetCurrent(nullptr, -1);
    InstanceIdTable_Clear();
}

// ------------------------------------------------------------ indexes

// Every index a save names is checked before anything is applied, so that a
// damaged save cannot leave the loaded game pointing at what it does not have
// (a pending room that does not exist ended the game at the next step).
// Negative values name nothing. Rooms, objects, scripts and shaders are fixed
// by the game and must exist; sprites, backgrounds, paths and timelines may
// be made and deleted while the game runs, so an index of a slot the game
// has (a deleted one included) is taken, and only one beyond every slot is
// refused. Ids that lookups take as names (instances followed, cameras of
// views, surfaces, layers of instances) may name nothing alive and are not
// indexes of a table.
bool NoneOrExists(int32_t index, bool (*exists)(int32_t)) { return index < 0 || exists(index); }
bool NoneOrSlot(int32_t index, int32_t slots) { return index < 0 || index < slots; }

bool ScriptExists(int32_t index) { return Script_Exists(index); }
bool ShaderExists(int32_t index) { return Shader_Exists(index); }

// The room code a save leaves pending: none, a game command, or a room.
bool PendingCodeValid(int32_t code) {
    return code == ROOM_NONE || code == ROOM_ENDGAME || code == ROOM_RESTARTGAME || code == ROOM_LOADGAME ||
           code == ROOM_ABORTGAME || Room_Exists(code);
}

struct AssetSlots {
    int32_t sprites = Sprite_Count();
    int32_t backgrounds = Background_Count();
    int32_t paths = Path_Count();
    int32_t timelines = g_SavedGameLinks.timelineCount != nullptr ? g_SavedGameLinks.timelineCount() : 0;
};

// The first index of the instance that names nothing the game has, or null.
const char* CheckInstance(const CInstance* i, const AssetSlots& slots) {
    if (!NoneOrSlot(i->i_spriteindex, slots.sprites)) return "an instance's sprite does not exist";
    if (!NoneOrSlot(i->i_maskindex, slots.sprites)) return "an instance's mask does not exist";
    if (!NoneOrSlot(i->i_pathindex, slots.paths)) return "an instance's path does not exist";
    if (!NoneOrSlot(i->i_timelineindex, slots.timelines)) return "an instance's timeline does not exist";
    return nullptr;
}

const char* CheckLayer(const CLayer* layer, const AssetSlots& slots) {
    if (!NoneOrExists(layer->m_beginScript, ScriptExists) || !NoneOrExists(layer->m_endScript, ScriptExists))
        return "a layer's script does not exist";
    if (!NoneOrExists(layer->m_shaderID, ShaderExists)) return "a layer's shader does not exist";
    for (const CLayerElementBase* e = layer->m_pFront; e != nullptr; e = e->m_pNext) {
        int32_t sprite = -1, background = -1;
        switch (e->m_type) {
            case eLayerElementType_Background:
                if (const SLayerBackground* g = static_cast<const CLayerBackgroundElement*>(e)->m_pBackground)
                    sprite = g->sprite;
                break;
            case eLayerElementType_Sprite:
                sprite = static_cast<const CLayerSpriteElement*>(e)->m_sprite;
                break;
            case eLayerElementType_Tile:
                sprite = static_cast<const CLayerTileElement*>(e)->m_sprite;
                break;
            case eLayerElementType_Tilemap:
                background = static_cast<const CLayerTilemapElement*>(e)->m_tileSet;
                break;
            default:
                break;
        }
        if (!NoneOrSlot(sprite, slots.sprites)) return "a layer element's sprite does not exist";
        if (!NoneOrSlot(background, slots.backgrounds)) return "a tile map's tile set does not exist";
    }
    return nullptr;
}

const char* CheckRoom(const CRoom* room, const AssetSlots& slots) {
    for (const SRoomBackground& g : room->m_backgrounds) {
        if (!NoneOrSlot(g.index, slots.backgrounds)) return "a room background does not exist";
    }
    for (const CView& v : room->m_views) {
        // An object, or an instance by its id.
        if (v.follow >= 0 && v.follow < INSTANCE_ID_BASE && !Object_Exists(v.follow))
            return "the object a view follows does not exist";
    }
    for (int32_t t = 0; t < room->m_tileCount; ++t) {
        if (!room->m_pTiles[t].gone && !NoneOrSlot(room->m_pTiles[t].background, slots.backgrounds))
            return "a tile's background does not exist";
    }
    for (const CLayer* layer = room->m_layers.m_pFirst; layer != nullptr; layer = layer->m_pNext) {
        if (const char* why = CheckLayer(layer, slots)) return why;
    }
    for (const CInstance* i = room->m_lists.activeFirst; i != nullptr; i = i->m_pNext) {
        if (const char* why = CheckInstance(i, slots)) return why;
    }
    for (const CInstance* i = room->m_lists.deactivatedFirst; i != nullptr; i = i->m_pNext) {
        if (const char* why = CheckInstance(i, slots)) return why;
    }
    return nullptr;
}

const char* CheckIndexes(const GameBlock& game, const std::vector<SavedCamera>& cameras,
                         const std::vector<CRoom*>& rooms) {
    const AssetSlots slots;
    if (!PendingCodeValid(game.pending)) return "the room it goes to next does not exist";
    if (!NoneOrSlot(game.score.cursorSprite, slots.sprites)) return "the cursor sprite does not exist";
    std::vector<int32_t> ids;
    for (const SavedCamera& c : cameras) {
        // The next camera made takes the id after the highest.
        if (c.id < 0 || c.id == INT32_MAX) return "a camera id is damaged";
        ids.push_back(c.id);
        for (int32_t script : c.scripts) {
            if (!NoneOrExists(script, ScriptExists)) return "a camera's script does not exist";
        }
    }
    std::sort(ids.begin(), ids.end());
    if (std::adjacent_find(ids.begin(), ids.end()) != ids.end()) return "a camera id is used twice";
    for (size_t i = 0; i < rooms.size(); ++i) {
        if (rooms[i] == nullptr) continue;
        if (!Room_Exists(static_cast<int32_t>(i))) return "a kept room does not exist";
        if (const char* why = CheckRoom(rooms[i], slots)) return why;
    }
    return nullptr;
}

bool LoadFrom(IBuffer* b) {
    GameBlock game;
    if (!ReadGameBlock(b, &game)) return Fail("the game record is damaged");
    GlobalBlock globals;
    if (!Variable_Global_Read(b, &globals)) return Fail("the global variables do not match");
    const int32_t cameraStart = b->m_Position;
    std::vector<SavedCamera> cameras;
    if (!CheckCameraBlock(b, &cameras)) return Fail("the camera record is damaged");

    Reader r{b};
    const int32_t roomCount = r.S32();
    const int32_t lastId = r.S32();
    const int32_t lastTile = r.S32();
    if (!r.ok || roomCount < 0 || int64_t(roomCount) * 4 > BytesLeft(b))
        return Fail("the room count is damaged");
    if (game.room < 0 || game.room >= roomCount) return Fail("the current room is not in the saved game");

    StagedLoad staged;
    StagedRooms rooms;
    rooms.rooms.assign(size_t(roomCount), nullptr);
    s_staged = &staged;
    bool ok = true;
    for (int32_t i = 0; i < roomCount && ok; ++i) {
        const bool kept = r.Bool();
        if (!r.ok) {
            ok = false;
            break;
        }
        if (!kept) continue;
        auto* room = new CRoom();
        rooms.rooms[size_t(i)] = room;
        ok = Room_Deserialise(room, b, false) && !staged.failed;
    }
    s_staged = nullptr;
    if (!ok) return Fail("a room record is damaged");
    if (!staged.IdsUnique()) return Fail("an instance id is used twice");
    if (rooms.rooms[size_t(game.room)] == nullptr) return Fail("the current room is not kept");
    InputBlock input;
    if (!IO_ReadVirtualKeyBlock(b, input.keys, &input.count)) return Fail("the input record is damaged");
    // Saves that hold the key table also hold the globals made at run time;
    // earlier ones (no keys, nothing after them) leave the running game's.
    if (input.count > 0 && !Variable_Global_ReadNamed(b, &globals))
        return Fail("the named global variables are damaged");
    if (const char* why = CheckIndexes(game, cameras, rooms.rooms)) return Fail(why);

    // Everything read: the running game is replaced.
    ApplyGameBlock(&game);
    Variable_Global_Apply(&globals);
    IO_SetVirtualKeys(input.keys, input.count);
    const int32_t end = b->m_Position;
    b->Seek(eBuffer_SeekStart, cameraStart);
    g_CameraManager.Deserialise(b);
    b->Seek(eBuffer_SeekStart, end);

    DiscardWorld();
    RoomArray_Grow(roomCount);
    g_RoomArrayCount = roomCount;  // the slots beyond were emptied with the world
    for (int32_t i = 0; i < roomCount; ++i) {
        g_ppRoomArray[i] = rooms.rooms[size_t(i)];
        rooms.rooms[size_t(i)] = nullptr;
    }
    CRoom* current = g_ppRoomArray[game.room];
    Room_SetCurrent(current, game.room);
    UpdateWindowSizeFromRoom();
    EnterCurrentRoom(current);
    // New instances must never take an id a loaded one holds.
    Room_SetMaxInstanceId(lastId > staged.maxId ? lastId : staged.maxId);
    Room_SetMaxTileId(lastTile);
    return true;
}

// The name's file: the save area's when it is there, else the bundle's.
uint8_t* ReadSavedFile(const char* name, int32_t* length) {
    if (FileExistsInSaveArea(name)) return LoadFileFromSaveArea(name, length);
    if (FileExistsInBundle(name)) return LoadFileFromBundle(name, length);
    return nullptr;
}

void DropQueue() {
    delete s_queuedFile;
    s_queuedFile = nullptr;
    s_queuedIndex = -1;
}

}  // namespace

CInstance* SavedGame_ReadInstance(IBuffer* b) {
    if (BytesLeft(b) < kInstanceRecordBytes) return nullptr;
    auto* instance = new CInstance(0, -1, false, 0.0f, 0.0f);
    bool ok = Instance_ReadFromBuffer(instance, b, false);
    const int32_t id = instance->i_id;
    ok = ok && id >= INSTANCE_ID_BASE && Object_Exists(instance->i_objindex);
    if (ok && s_staged != nullptr) {
        s_staged->ids.push_back(id);
        if (id > s_staged->maxId) s_staged->maxId = id;
    }
    if (!ok) {
        if (s_staged != nullptr) s_staged->failed = true;
        delete instance;
        return nullptr;
    }
    return instance;
}

namespace {

void WriteSavedGame(IBuffer* b) {
    WriteGameBlock(b);
    Variable_Global_Save(b);
    WriteCameraBlock(b);
    S32(b, g_RoomArrayCount);
    S32(b, Room_GetMaxInstanceId());
    S32(b, Room_GetMaxTileId());
    for (int32_t i = 0; i < g_RoomArrayCount; ++i) {
        CRoom* room = g_ppRoomArray[i];
        Bool(b, room != nullptr);
        if (room != nullptr) Room_Serialise(room, b);
    }
    IO_SaveVirtualKeys(b);
    Variable_Global_SaveNamed(b);
    if (RValue_NeedsFree(b->m_Scratch)) RValue_Free(&b->m_Scratch);
    RValue_SetUndefined(&b->m_Scratch);
    TagForDebugger("Save game");
}

}  // namespace

bool GameSaveToBuffer(int32_t index) {
    IBuffer* b = Buffer_Get(index);
    if (b == nullptr) return false;
    if (b->Grows()) {
        WriteSavedGame(b);
        return true;
    }
    // A buffer that does not grow takes the saved game only whole: made
    // apart first, it goes in when it fits from the position on (a wrapping
    // buffer, when it does not run over its own start), else the buffer is
    // left as it was and the save fails. Cut short, it was reported saved.
    const int32_t work = Buffer_Create(kSaveFileBufferSize, eBuffer_Grow, 1);
    IBuffer* w = Buffer_Get(work);
    if (w == nullptr) return false;
    WriteSavedGame(w);
    const int32_t length = w->m_Position;
    b = Buffer_Get(index);
    const int64_t room = b == nullptr ? -1 : b->Wraps() ? b->m_Size : int64_t(b->m_Size) - std::max(b->m_Position, 0);
    const bool fits = length <= room && b->WriteBytes(w->m_pData, 1, length) == length;
    Buffer_Destroy(work);
    if (!fits) DebugConsole->Output("WARNING: Game save failed, buffer %d cannot hold the %d bytes\n", index, length);
    return fits;
}

bool GameSave(const char* name) {
    if (name == nullptr) return false;
    const int32_t index = Buffer_Create(kSaveFileBufferSize, eBuffer_Grow, 1);
    if (index < 0) return false;
    IBuffer* b = Buffer_Get(index);
    WriteSavedGame(b);
    // Replaced whole: a write cut short leaves the last whole saved game.
    const bool ok = SaveFileToSaveArea(name, b->m_pData, b->m_Position);
    if (!ok) DebugConsole->Output("WARNING: Game save failed, %s could not be written\n", name);
    Buffer_Destroy(index);
    return ok;
}

void GameLoad(const char* name) {
    if (name == nullptr) {
        DebugConsole->Output("WARNING: Game load failed, null filename passed\n");
        return;
    }
    int32_t length = 0;
    uint8_t* data = ReadSavedFile(name, &length);
    if (data == nullptr) {
        DebugConsole->Output("WARNING: Game load failed, %s not found\n", name);
        return;
    }
    if (LoadQueued()) {
        DebugConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
        MM_FREE(data);
        return;
    }
    s_queuedFile = new Buffer_Standard(data, length, eBuffer_Fixed, 1, true);
    TagForDebugger("Load game");
}

bool GameLoadFromBuffer(int32_t index) {
    if (LoadQueued()) {
        DebugConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
        return false;
    }
    if (Buffer_Get(index) == nullptr) {
        DebugConsole->Output("WARNING: No buffer available for %d\n", index);
        return false;
    }
    s_queuedIndex = index;
    TagForDebugger("Load game");
    return true;
}

bool GameApplyQueuedLoad() {
    if (!LoadQueued()) return false;
    const int32_t index = s_queuedIndex;
    const bool own = s_queuedFile != nullptr;
    IBuffer* b = own ? s_queuedFile : Buffer_Get(index);
    if (b == nullptr) {
        // The game deleted its buffer after queuing it.
        DebugConsole->Output("WARNING: No buffer available for %d\n", index);
        s_queuedIndex = -1;
        return false;
    }
    // Read from the start; the game's buffer keeps its position.
    const int32_t position = b->m_Position;
    b->Seek(eBuffer_SeekStart, 0);
    const bool ok = LoadFrom(b);
    if (RValue_NeedsFree(b->m_Scratch)) RValue_Free(&b->m_Scratch);
    RValue_SetUndefined(&b->m_Scratch);
    if (!own) b->Seek(eBuffer_SeekStart, position);
    DropQueue();
    return ok;
}

void SavedGame_Reset() { DropQueue(); }

void F_GameSave(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Result_SetNumber(result, GameSave(ZRGetString(args, 0)) ? 1 : 0);
}

void F_GameLoad(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    GameLoad(ZRGetString(args, 0));
    Result_SetNumber(result, 0);
}

void F_GameSaveBuffer(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Result_SetNumber(result, GameSaveToBuffer(ZRGetInt32(args, 0)) ? 1 : 0);
}

void F_GameLoadBuffer(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Result_SetNumber(result, GameLoadFromBuffer(ZRGetInt32(args, 0)) ? 1 : 0);
}
