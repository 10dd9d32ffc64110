#include "game_bench_support.h"

#include "code/constants.h"
#include "code/function_registry.h"
#include "code/runtime_error.h"
#include "code/script.h"
#include "code/variable_names.h"
#include "foundation/console.h"
#include "room/room.h"
#include "room/room_table.h"
#include "runner/code_chunks.h"
#include "runner/game_data_loader.h"
#include "runner/header_chunk.h"
#include "runner/object/event_lists.h"
#include "runner/object/object.h"
#include "runner/options.h"
#include "runner/room_start.h"

namespace {

struct SilentConsole : tagIConsole {
    bool Init() override { return true; }
    void Output(const char*, ...) override {}
};

}  // namespace

void Silence() {
    static SilentConsole silent;
    NullConsole.obj = &silent;
    DebugConsole.obj = &silent;
    ErrorConsole.obj = &silent;
    g_SwitchHeadless = true;
}

void ForgetGame() {
    RoomArray_Free();
    Room_Free();
    Object_FreeEventLists();
    Object_Free();
    Script_Free();
    GameDataLoader_Reset();
    CodeChunks_Reset();
    Header_Reset();
    Code_Variable_Free();
    Function_Free();
    Code_Constant_Free();
    Options_Reset();
}
