// libFuzzer target for saved games: arbitrary bytes loaded into a running
// game (two objects, an instance variable, a global and one made at run
// time, a kept room with instances and a runtime tile, a virtual key). A load that fails must leave the game exactly as it was: the
// world saved after it equals the world saved before. A load that succeeds is
// undone by loading the game's own save, so every input starts alike.
// Inputs that begin with "HISC" are read as hiscore.dat instead.
//   saved_game_fuzz CORPUS_DIR   (seeds: tests/data/fuzz/saved_game, the
//   test's saves; see SavedGameFuzzCorpus)
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "builtins/game/saved_game.h"
#include "builtins/misc/highscore.h"
#include "datafile/game_data_writer.h"
#include "platform/virtual_keys.h"
#include "room/room.h"
#include "runner/engine_wire.h"
#include "runner/game_data_loader.h"
#include "runner/room_start.h"
#include "value/abi/runtime_error.h"
#include "value/abi/variable_names.h"
#include "value/buffer/buffer.h"
#include "value/buffer/buffer_table.h"
#include "vm/global_saved_game.h"
#include "vm/script.h"
#include "vm/variable_access.h"
#include "world/header_chunk.h"
#include "world/instance/instance.h"
#include "world/object/object.h"
#include "silent_consoles.h"

namespace {

std::vector<uint8_t>* g_game = nullptr;
std::vector<uint8_t>* g_ownSave = nullptr;

std::vector<uint8_t> SaveWorld() {
    const int32_t index = Buffer_Create(4096, eBuffer_Grow, 1);
    GameSaveToBuffer(index);
    IBuffer* b = Buffer_Get(index);
    std::vector<uint8_t> bytes(b->m_pData, b->m_pData + b->m_Position);
    Buffer_Destroy(index);
    return bytes;
}

bool Load(const uint8_t* data, size_t size) {
    const int32_t index = Buffer_Create(static_cast<int32_t>(size), eBuffer_Fixed, 1);
    IBuffer* b = Buffer_Get(index);
    if (size > 0) std::memcpy(b->m_pData, data, size);
    GameLoadFromBuffer(index);
    const bool ok = GameApplyQueuedLoad();
    Buffer_Destroy(index);
    return ok;
}

void MakeGame() {
    datafile::GameDataWriter w;
    w.globalVariable("g");
    w.instanceVariable("hp");
    datafile::GameObject a;
    a.name = "obj_a";
    const int oa = w.addObject(a);
    datafile::GameObject b;
    b.name = "obj_b";
    b.persistent = true;
    const int ob = w.addObject(b);
    datafile::GameRoom room;
    room.name = "room_a";
    room.persistent = true;
    datafile::RoomInstance i;
    i.object = oa;
    i.id = 100001;
    i.x = 10;
    datafile::RoomInstance j = i;
    j.object = ob;
    j.id = 100002;
    room.instances = {i, j};
    w.addRoom(room);
    datafile::GameRoom other;
    other.name = "room_b";
    w.addRoom(other);
    // The background the runtime tile below names.
    datafile::GameBackground tiles;
    tiles.name = "bg_tiles";
    w.addBackground(tiles);
    g_game = new std::vector<uint8_t>(w.build());
    Engine_Wire();
    HeaderScan(g_game->data(), g_game->size());
    LoadGameDataChunks(g_game->data(), g_game->size());
    Script_Prepare();
    Object_Prepare();
    Variable_Global_PrepareSetFlags();
    GameStart();
    // What code naming the global would register; the global made by name
    // then takes a slot beyond it.
    Code_Variable_Register("g", -5, 0);
    *Variable_SlotRef(g_pGlobalObject, Code_Variable_FindOrAddSlot(g_pGlobalObject, "made")) = RValue_Real(7);
    SRoomTile tile{};
    tile.width = tile.height = 8;
    tile.visible = true;
    g_pCurrentRoom->AddRuntimeTile(tile);
    IO_AddVirtualKey(4, 4, 16, 16, 'K');
    g_ownSave = new std::vector<uint8_t>(SaveWorld());
    Highscore_InitTexts();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// The save of the fuzz game as it starts (the corpus test writes it as a seed).
std::vector<uint8_t> SavedGameFuzz_Seed() {
    if (g_game == nullptr) LLVMFuzzerTestOneInput(nullptr, 0);
    return *g_ownSave;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SilenceConsoles();
    g_SwitchHeadless = false;  // the room start would end the process
    g_SwitchNoErrors = true;   // errors reach the (silent) log, no window
    g_LaunchedByGame = true;  // an error ends the game, not the process
    Error_SetCaughtMode(true);
    if (g_game == nullptr) MakeGame();
    if (data == nullptr) return 0;
    if (size >= 4 && std::memcmp(data, "HISC", 4) == 0) {
        HighscoreReset();
        HighscoreLoadBytes(data, static_cast<int64_t>(size));
        for (int32_t place = 1; place <= kHighscoreEntries; ++place) {
            const char* name = HighscoreName(place);
            if (name != nullptr && std::strlen(name) > 256) std::abort();
        }
        return 0;
    }
    const std::vector<uint8_t> before = SaveWorld();
    if (Load(data, size)) {
        // Whatever loaded saves and loads again, then the game goes back.
        const std::vector<uint8_t> loaded = SaveWorld();
        if (!Load(loaded.data(), loaded.size())) std::abort();
        if (!Load(g_ownSave->data(), g_ownSave->size())) std::abort();
    } else if (SaveWorld() != before) {
        std::abort();  // a failed load changed the game
    }
    return 0;
}
