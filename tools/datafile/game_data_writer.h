// Writes a game data file: the "FORM" container with the header, options,
// scripts, global-initialisation code, objects, rooms, code with its bytecode,
// variables, functions and the string pool.
//
//   GameDataWriter w;
//   w.header().version = 17;
//   int create = w.addCode("qnl_Object_obj_a_Create_0", "push.i 5\npop.v.i self.hp\nexit.i");
//   GameObject obj;
//   obj.name = "obj_a";
//   obj.events = {{0, 0, create}};  // {type, subtype, code index}
//   int a = w.addObject(obj);
//   GameRoom room;
//   room.name = "room0";
//   RoomInstance inst;
//   inst.object = a;
//   inst.id = 100001;
//   room.instances.push_back(inst);
//   w.addRoom(room);
//   std::vector<uint8_t> bytes = w.build();
//
// Names are pooled in STRG and written as file offsets of their text. Variables
// and functions used by the bytecode are bound through the VARI and FUNC
// reference chains. Invalid requests throw std::runtime_error (assembly errors
// throw AssemblyError).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "datafile/assembler.h"
#include "datafile/game_data.h"

namespace datafile {

enum class Table { Script, Object, Room };

class GameDataWriter {
public:
    GameDataWriter();
    ~GameDataWriter();
    GameDataWriter(const GameDataWriter&) = delete;
    GameDataWriter& operator=(const GameDataWriter&) = delete;

    GameHeader& header();
    void setOptions(const GameOptions& options);  // without it no OPTN chunk is written

    int addString(std::string_view text);  // STRG index; equal texts share one entry

    // Names that code added afterwards refers to with the default kind become
    // look-ups (built-in variables) instead of instance variables.
    void declareBuiltinVariable(std::string_view name);
    // Slots of user variables, allocated on first use or here; the VARI entry is
    // written even when no code refers to the variable.
    int instanceVariable(std::string_view name);
    int globalVariable(std::string_view name);

    int addCode(std::string_view name, std::string_view assembly);  // returns the code index
    int addCode(std::string_view name, const AssembledCode& code);
    // A code entry that shares the bytecode of `parent`, entered at `label`.
    int addCodeAt(std::string_view name, int parent, std::string_view label, int argumentCount = 0,
                  int flags = 0);

    int addScript(std::string_view name, int code);  // returns the script index
    void addGlobalInit(int code);
    int addObject(const GameObject& object);  // returns the object index
    int addRoom(const GameRoom& room);        // returns the room index
    int addEmptySlot(Table table);            // an index with offset 0 (no resource)

    // An extra chunk written as given, before the standard chunk `before`
    // (its four-letter id) or at the end when `before` is empty.
    void addRawChunk(std::string_view id, std::vector<uint8_t> payload, std::string_view before = "");

    std::vector<uint8_t> build() const;
    void writeToFile(const std::string& path) const;

    // The debug side file that goes next to the game file (same name, ".zrdebug"):
    // per code index its line table (the assembly's .pos records) and its source
    // text. A code that shares bytecode uses its parent's.
    void setCodeSource(int code, std::string_view text);
    std::vector<uint8_t> buildDebugFile() const;
    void writeDebugFile(const std::string& path) const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace datafile
