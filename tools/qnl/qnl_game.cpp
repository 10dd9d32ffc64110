#include "qnl/qnl_game.h"

#include <set>

#include "qnl/qnl_codegen.h"
#include "qnl/qnl_parser.h"

namespace qnl {
namespace {

std::vector<Unit> ParseAll(const std::vector<SourceFile>& files) {
    Parser parser;
    for (const SourceFile& f : files) parser.collectMacros(f.text, f.name);
    std::vector<Unit> units;
    std::set<std::string> names;
    for (const SourceFile& f : files) {
        for (Unit& u : parser.parseFile(f.text, f.name)) {
            if (!names.insert(u.isEvent ? "#create" : u.name).second)
                throw CompileError(f.name + ":" + std::to_string(u.firstLine - 1) + ": " +
                                   (u.isEvent ? std::string("a second #create") : "script " + u.name + " defined twice"));
            units.push_back(std::move(u));
        }
    }
    return units;
}

}  // namespace

void BuildGame(const std::vector<SourceFile>& files, datafile::GameDataWriter& w) {
    const std::vector<Unit> units = ParseAll(files);
    for (const char* const* n = BuiltinVariableNames(); *n != nullptr; ++n) w.declareBuiltinVariable(*n);
    int create = -1;
    for (const Unit& u : units) {
        const std::string assembly = GenerateAssembly(u);
        if (u.isEvent) {
            create = w.addCode("qnl_Object_obj_main_Create_0", assembly);
            w.setCodeSource(create, u.source);
        } else {
            const int code = w.addCode("qnl_Script_" + u.name, assembly);
            w.setCodeSource(code, u.source);
            w.addScript(u.name, code);
        }
    }
    if (create < 0) throw CompileError("no #create section: the game would do nothing");
    datafile::GameObject o;
    o.name = "obj_main";
    o.events = {{0, 0, create}};
    const int obj = w.addObject(o);
    datafile::GameRoom room;
    room.name = "room_main";
    datafile::RoomInstance i;
    i.object = obj;
    i.id = 100001;
    room.instances = {i};
    w.addRoom(room);
}

std::string AssemblyListing(const std::vector<SourceFile>& files) {
    std::string out;
    for (const Unit& u : ParseAll(files)) out += "; unit " + u.name + "\n" + GenerateAssembly(u);
    return out;
}

}  // namespace qnl
