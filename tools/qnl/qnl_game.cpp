/*
 * Compiles parsed units one by one and hands the code to the game data writer, or joins the
 * assembly into a listing. Both ways start alike: ParseAll gathers macros and then sections, and
 * ScriptIndices numbers the scripts before any assembly is generated, so scripts can refer to one
 * another in any order. The numbers given out early hold because scripts and objects later reach
 * the writer in that same order.
 */
#include "qnl/qnl_game.h"

#include <map>
#include <set>

#include "qnl/qnl_codegen.h"
#include "qnl/qnl_parser.h"

namespace qnl {
namespace {

std::vector<Unit> ParseAll(const std::vector<SourceFile>& files, Parser& parser) {
    // The macros of all files are gathered before the first is parsed, so a section can use a
    // macro from a later file.
    for (const SourceFile& f : files) parser.collectMacros(f.text, f.name);
    std::vector<Unit> units;
    std::set<std::string> names;
    for (const SourceFile& f : files) {
        for (Unit& u : parser.parseFile(f.text, f.name)) {
            // Events carry a "#" in the set, so a script named step can stand beside #step.
            // firstLine is the line after the header, hence the - 1.
            if (!names.insert(u.isEvent ? "#" + u.name : u.name).second)
                throw CompileError(f.name + ":" + std::to_string(u.firstLine - 1) + ": " +
                                   (u.isEvent ? "a second #" + u.name : "script " + u.name + " defined twice"));
            units.push_back(std::move(u));
        }
    }
    return units;
}

// Scripts are numbered in the order they are added, the event left out.
std::map<std::string, int> ScriptIndices(const std::vector<Unit>& units) {
    // ParseAll has refused duplicate names, so the size before each insertion counts 0, 1, 2 and
    // matches the order of addScript calls in BuildGame.
    std::map<std::string, int> indices;
    for (const Unit& u : units)
        if (!u.isEvent) indices.emplace(u.name, static_cast<int>(indices.size()));
    return indices;
}

}  // namespace

void BuildGame(const std::vector<SourceFile>& files, datafile::GameDataWriter& w) {
    Parser parser;
    const std::vector<Unit> units = ParseAll(files, parser);
    for (const char* const* n = BuiltinVariableNames(); *n != nullptr; ++n) w.declareBuiltinVariable(*n);
    const std::map<std::string, int> scripts = ScriptIndices(units);
    // The event sections: their event type and the code's name.
    struct EventSection {
        const char* name;
        int type;
        const char* codeName;
        int code;
    };
    // A code of -1 marks a section the source does not have; no event is attached for it.
    EventSection sections[] = {{"create", 0, "qnl_Object_obj_main_Create_0", -1},
                               {"step", 3, "qnl_Object_obj_main_Step_0", -1},
                               {"draw", 8, "qnl_Object_obj_main_Draw_0", -1}};
    std::vector<datafile::ObjectEvent> others;
    for (const Unit& u : units) {
        const std::string assembly = GenerateAssembly(u, scripts);
        if (u.isEvent && u.name.rfind("other ", 0) == 0) {
            // Skips the six characters of "other "; the parser has limited the rest to 0 to 255.
            const int subtype = std::stoi(u.name.substr(6));
            const int code = w.addCode("qnl_Object_obj_main_Other_" + std::to_string(subtype), assembly);
            w.setCodeSource(code, u.source);
            others.push_back({7, subtype, code});
        } else if (u.isEvent) {
            for (EventSection& e : sections) {
                if (u.name != e.name) continue;
                e.code = w.addCode(e.codeName, assembly);
                w.setCodeSource(e.code, u.source);
            }
        } else {
            const int code = w.addCode("qnl_Script_" + u.name, assembly);
            w.setCodeSource(code, u.source);
            w.addScript(u.name, code);
        }
    }
    if (sections[0].code < 0) throw CompileError("no #create section: the game would do nothing");
    datafile::GameObject o;
    o.name = "obj_main";
    for (const EventSection& e : sections)
        if (e.code >= 0) o.events.push_back({e.type, 0, e.code});
    for (const auto& e : others) o.events.push_back(e);
    const int obj = w.addObject(o);
    // Added after obj_main and in parsing order, because collectMacros has already turned these
    // names into 1, 2 and so on.
    for (const std::string& name : parser.objects()) {
        datafile::GameObject extra;
        extra.name = name;
        w.addObject(extra);
    }
    datafile::GameRoom room;
    room.name = "room_main";
    if (parser.roomSpeed() > 0) room.speed = parser.roomSpeed();
    datafile::RoomInstance i;
    i.object = obj;
    i.id = 100001;
    room.instances = {i};
    w.addRoom(room);
}

// Unlike BuildGame this needs no #create section, so scripts alone can be listed.
std::string AssemblyListing(const std::vector<SourceFile>& files) {
    std::string out;
    Parser parser;
    const std::vector<Unit> units = ParseAll(files, parser);
    const std::map<std::string, int> scripts = ScriptIndices(units);
    for (const Unit& u : units) out += "; unit " + u.name + "\n" + GenerateAssembly(u, scripts);
    return out;
}

}  // namespace qnl
