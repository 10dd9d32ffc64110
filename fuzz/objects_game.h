// A data file for running the game's object units in process: the game's 22
// objects whose events are exactly their units, the 179 code entries named as
// the units, four empty 640 x 320 rooms; and its headless start with the
// compiled game bound at load. Shared by the game's tests and the save file
// fuzz target.
#pragma once
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "game/game_tables.h"
#include "runner/startup.h"
#include "value/abi/builtin.h"
#include "value/abi/function_registry.h"
#include "vm/compiled_code_record.h"
#include "world/object/object.h"

namespace objects_game {

// "qnl_Object_<object>_<Kind>_<n>" split into its parts; false for a script.
inline bool SplitUnitName(const std::string& name, std::string* object, int32_t* type, int32_t* subtype) {
    static const std::string prefix = "qnl_Object_";
    if (name.rfind(prefix, 0) != 0) return false;
    const size_t last = name.rfind('_');
    const size_t kind = name.rfind('_', last - 1);
    static const std::map<std::string, int32_t> kinds = {
        {"Create", EVENT_CREATE}, {"Destroy", EVENT_DESTROY}, {"Alarm", EVENT_ALARM}, {"Step", EVENT_STEP},
        {"Collision", EVENT_COLLISION}, {"Mouse", EVENT_MOUSE}, {"Other", EVENT_OTHER}, {"Draw", EVENT_DRAW}};
    *object = name.substr(prefix.size(), kind - prefix.size());
    *type = kinds.at(name.substr(kind + 1, last - kind - 1));
    *subtype = std::stoi(name.substr(last + 1));
    return true;
}

inline std::vector<uint8_t> WriteGame() {
    static const char* const names[] = {
        "obj_fizzgun", "obj_control",  "obj_wall",      "obj_block",   "obj_snorl",     "obj_fast_snorl",
        "obj_blast",   "obj_blasted",  "obj_hud",       "obj_candy",   "obj_rainbow",   "obj_music",
        "obj_start",   "obj_quit_game", "obj_fire_ball", "obj_trophy", "obj_about",     "obj_export",
        "obj_import",  "obj_language", "obj_trophy_room", "obj_pointer"};
    datafile::GameDataWriter writer;
    std::map<std::string, size_t> index;
    std::vector<datafile::GameObject> objects;
    for (const char* name : names) {
        index[name] = objects.size();
        objects.push_back({});
        objects.back().name = name;
    }
    for (const CompiledCodeEntry& unit : g_GameCodeTable) {
        const int code = writer.addCode(unit.name, "exit.i");
        std::string object;
        int32_t type, subtype;
        if (SplitUnitName(unit.name, &object, &type, &subtype))
            objects[index.at(object)].events.push_back({type, subtype, code});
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
    static std::string quoted;
    quoted = "\"" + path + "\"";  // the command line splits at spaces
    static const char* argv[] = {"skorvania", "-game", nullptr, "-headless"};
    argv[2] = quoted.c_str();
    Runner_SetProcessArguments(4, argv);
    Runner_Start();
    for (const CompiledNameEntry& fn : g_GameFunctionTable) {
        int id = -1;
        if (!Function_Find(fn.name, &id)) Function_Add(fn.name, standIn, -1, 0);
    }
    Runner_Init();
}

}  // namespace objects_game
