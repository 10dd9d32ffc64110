// A data file for running the game's object units in process: the game's 22
// objects whose events are exactly their units, the 179 code entries named as
// the units, four empty 640 x 320 rooms; and its headless start with the
// compiled game bound at load. Shared by the game's tests and the save file
// fuzz target.
#pragma once
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "game/game_tables.h"
#include "game/unit_names.h"
#include "runner/startup.h"
#include "value/abi/builtin.h"
#include "value/abi/function_registry.h"
#include "vm/compiled_code_record.h"
#include "world/object/object.h"

namespace objects_game {

inline std::vector<uint8_t> WriteGame() {
    datafile::GameDataWriter writer;
    std::vector<datafile::GameObject> objects(game_names::kObjectCount);
    for (int i = 0; i < game_names::kObjectCount; ++i) objects[i].name = game_names::kObjectNames[i];
    for (const CompiledCodeEntry& unit : g_GameCodeTable) {
        const int code = writer.addCode(unit.name, "exit.i");
        game_names::ObjectUnit event;
        if (game_names::SplitObjectUnit(unit.name, &event).empty())
            objects[event.object].events.push_back({event.type, event.subtype, code});
    }
    for (const auto& o : objects) writer.addObject(o);
    for (int r = 0; r < 4; ++r) {
        datafile::GameRoom room;
        room.name = "room_" + std::to_string(r);
        room.width = 640;
        room.height = 320;
        room.speed = 60;
        writer.addRoom(room);
    }
    return writer.build();
}

// Writes the game to path and runs both start-up phases headless over it.
// Built-ins the game calls that this build does not register get `standIn`
// under their names, so that the load binds every name.
inline void Start(const std::string& path, BuiltinRoutine standIn) {
    const std::vector<uint8_t> bytes = WriteGame();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    Game_Install();
    // The start-up keeps the arguments for the whole run.
    static std::string game;
    game = path;
    static const char* argv[] = {"skorvania", "-game", nullptr, "-headless"};
    argv[2] = game.c_str();
    Runner_SetProcessArguments(4, argv);
    Runner_Start();
    for (const CompiledNameEntry& fn : g_GameFunctionTable) {
        int id = -1;
        if (!Function_Find(fn.name, &id)) Function_Add(fn.name, standIn, -1, 0);
    }
    Runner_Init();
}

}  // namespace objects_game
