// The compiled game in process: a data file made with the project's writer
// holding the game's 22 objects (each with the events of its units linked
// into this program) and its 67 scripts, started headless with the game's
// record in a save-area sandbox. Tests then run units on the live room.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "game/game_tables.h"
#include "game/unit_names.h"
#include "game/unit_form.h"
#include "runner/loader_test_util.h"
#include "runner/room_start.h"
#include "runner/startup.h"
#include "support/save_area_sandbox.h"
#include "value/abi/function_registry.h"
#include "value/rvalue.h"
#include "value/script_object.h"
#include "value/variable_map.h"
#include "builtins/instance/instance_commands.h"
#include "vm/compiled_code_record.h"
#include "world/instance/instance.h"
#include "world/object/object.h"

namespace game_test {

using game_names::kObjectCount;
using game_names::kObjectNames;

// Built-ins a unit may call that this engine build does not register: the
// fixture adds them (answering nothing) after registration, so that the
// load's name check passes and the units still run.
inline void AddMissingBuiltins() {
    for (int i = 0; i < GAME_FUNCTION_COUNT; ++i) {
        int id;
        if (!Function_Find(g_GameFunctionTable[i].name, &id)) {
            Function_Add(g_GameFunctionTable[i].name, [](RValue&, CInstance*, CInstance*, int, RValue*) {}, -1, 0);
        }
    }
}

class GameTest : public loader_test::LoaderTest {
public:
    void SetUp() override {
        LoaderTest::SetUp();
        RoomStart_SetHeadlessExit([] {});
        writer.header().runtimeMajor = 1;
        writer.header().windowWidth = 640;
        writer.header().windowHeight = 320;
        for (int i = 0; i < kObjectCount; ++i) objects.push_back(ObjectWithUnits(i));
        room.name = "rm_main";
        room.width = 640;
        room.height = 320;
        room.speed = 60;
    }
    void TearDown() override {
        for (auto& [name, routine] : replaced) Function_Replace(name.c_str(), routine);
        Runner_Shutdown();
        // The global object lives as long as the process (a game restart
        // keeps it): the next test's game starts with its globals unset, as
        // in a new process, not with this game's (gj_init's key among them).
        if (g_pGlobalObject != nullptr) {
            const auto unset = [](RValue* v) {
                if (RValue_NeedsFree(*v)) RValue_Free(v);
                v->kind = KIND_UNSET;
            };
            for (uint32_t i = 0; g_pGlobalObject->m_slots != nullptr && i < g_pGlobalObject->m_slotCount; ++i) {
                unset(&g_pGlobalObject->m_slots[i]);
            }
            const CHashMap* map = g_pGlobalObject->m_pVariableMap;
            for (int32_t i = 0; map != nullptr && i < map->m_capacity; ++i) {
                if (map->m_elements[i].m_hash != 0 && map->m_elements[i].m_pValue != nullptr) {
                    unset(map->m_elements[i].m_pValue);
                }
            }
        }
        RoomStart_SetHeadlessExit(nullptr);
        if (!gameDir.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(gameDir, ec);
        }
        CompiledCode_SetFiller(nullptr);
        g_CompiledCodePresent = false;
        LoaderTest::TearDown();
    }

    // The object with one event per unit of its own that is linked here.
    static datafile::GameObject ObjectWithUnits(int32_t object) {
        datafile::GameObject o;
        o.name = kObjectNames[object];
        for (int i = 0; i < GAME_CODE_COUNT; ++i) {
            game_names::ObjectUnit unit;
            if (g_GameCodeTable[i].function == nullptr ||
                !game_names::SplitObjectUnit(g_GameCodeTable[i].name, &unit).empty() || unit.object != object)
                continue;
            o.events.push_back({unit.type, unit.subtype, i});
        }
        return o;
    }

    // Writes the game (objects, every script, the room) and starts it headless.
    void Start(std::vector<std::string> extra = {}) {
        for (const auto& o : objects) writer.addObject(o);
        for (int i = 0; i < GAME_CODE_COUNT; ++i) {
            const std::string unit = g_GameCodeTable[i].name;
            if (unit.rfind(game_names::kScriptPrefix, 0) == 0) writer.addScript(unit.substr(game_names::kScriptPrefix.size()), i);
        }
        writer.addRoom(room);
        const std::vector<uint8_t> bytes = writer.build();
        char pattern[] = "/tmp/skorvania-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        gameDir = pattern;
        path = gameDir + "/game.ios";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        StartFile(path, std::move(extra));
    }

    // Starts a data file as it stands, headless, with the game's record.
    void StartFile(const std::string& file, std::vector<std::string> extra = {}) {
        Game_Install();
        args = {"skorvania", "-game", file, "-headless"};
        args.insert(args.end(), extra.begin(), extra.end());
        argv.clear();
        for (const std::string& a : args) argv.push_back(a.c_str());
        Runner_SetProcessArguments(static_cast<int>(argv.size()), argv.data());
        Runner_Start();
        AddMissingBuiltins();
        Runner_Init();
    }

    // Swaps a registered built-in for a test double until the test ends.
    void Replace(const char* name, BuiltinRoutine routine) {
        int id;
        ASSERT_TRUE(Function_Find(name, &id)) << name;
        if (replaced.find(name) == replaced.end()) {
            const char* n;
            BuiltinRoutine old;
            int count;
            uint8_t flag;
            Function_GetInfo(id, &n, &old, &count, &flag);
            replaced[name] = old;
        }
        Function_Replace(name, routine);
    }

    // A new instance of the object in the running room.
    static CInstance* Make(int32_t object, float x = 0, float y = 0) {
        return Instance_Find(InstanceCreateDirect(object, x, y));
    }
    // Runs a script unit on self with copies of the arguments; the result
    // (the caller releases it).
    static RValue Run(CompiledScriptFunction script, CInstance* self, std::vector<RValue> args = {}) {
        std::vector<RValue*> refs;
        for (RValue& a : args) refs.push_back(&a);
        refs.push_back(nullptr);
        RValue result = RValue_Real(-12345);
        script(self, self, result, static_cast<int>(args.size()), refs.data());
        for (RValue& a : args) {
            if (RValue_NeedsFree(a)) RValue_Free(&a);
        }
        return result;
    }
    static double RunNum(CompiledScriptFunction script, CInstance* self, std::vector<RValue> args = {}) {
        RValue r = Run(script, self, std::move(args));
        const double d = Num(&r);
        if (RValue_NeedsFree(r)) RValue_Free(&r);
        return d;
    }
    static std::string TextOf(RValue* v) {
        if ((v->kind & KIND_MASK) != KIND_STRING || v->pRefString == nullptr || v->pRefString->text == nullptr) {
            return "<not a string>";
        }
        return v->pRefString->text;
    }
    static double BuiltinOf(CInstance* self, GameVariable var, int32_t index = INT32_MIN) {
        UValue v;
        GetBuiltin(self, var, &v, index);
        return Num(&v);
    }
    // Instances of an object in the room, oldest first.
    static std::vector<CInstance*> InstancesOf(int32_t object) {
        std::vector<CInstance*> out;
        CObject* o = Object_Get(object);
        if (o == nullptr) return out;
        for (SLinkedListNode* n = o->m_instances.m_pFirst; n != nullptr; n = n->m_pNext) {
            CInstance* i = n->m_pItem;
            if (!i->i_marked) out.push_back(i);
        }
        return out;
    }

    SaveAreaSandbox sandbox;
    datafile::GameDataWriter writer;
    std::vector<datafile::GameObject> objects;
    datafile::GameRoom room;
    std::string gameDir, path;
    std::vector<std::string> args;
    std::vector<const char*> argv;
    std::map<std::string, BuiltinRoutine> replaced;
};

}  // namespace game_test
