#include "objects_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "builtins/instance/instance_commands.h"
#include "room/room.h"
#include "value/rvalue_convert.h"
#include "vm/compiled_code_record.h"

namespace game_objects_test {

namespace {

struct UnitName {
    std::string object;
    int32_t type;
    int32_t subtype;
};

// "qnl_Object_<object>_<Kind>_<n>" split into its parts; false for a script.
bool SplitUnitName(const std::string& name, UnitName* out) {
    static const char prefix[] = "qnl_Object_";
    if (name.rfind(prefix, 0) != 0) return false;
    const size_t last = name.rfind('_');
    const size_t kind = name.rfind('_', last - 1);
    const std::string kindName = name.substr(kind + 1, last - kind - 1);
    static const std::map<std::string, int32_t> kinds = {
        {"Create", EVENT_CREATE}, {"Destroy", EVENT_DESTROY}, {"Alarm", EVENT_ALARM}, {"Step", EVENT_STEP},
        {"Collision", EVENT_COLLISION}, {"Mouse", EVENT_MOUSE}, {"Other", EVENT_OTHER}, {"Draw", EVENT_DRAW}};
    out->object = name.substr(sizeof(prefix) - 1, kind - (sizeof(prefix) - 1));
    out->type = kinds.at(kindName);
    out->subtype = std::stoi(name.substr(last + 1));
    return true;
}

const char* const kObjects[] = {"obj_fizzgun", "obj_control", "obj_wall",       "obj_block",       "obj_snorl",
                                "obj_fast_snorl", "obj_blast", "obj_blasted",   "obj_hud",         "obj_candy",
                                "obj_rainbow",  "obj_music",   "obj_start",     "obj_quit_game",   "obj_fire_ball",
                                "obj_trophy",   "obj_about",   "obj_export",    "obj_import",      "obj_language",
                                "obj_trophy_room", "obj_pointer"};

void DoubleRoutine(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    auto& doubles = Doubles();
    auto it = doubles.find(CurrentBuiltinName != nullptr ? CurrentBuiltinName : "");
    if (it == doubles.end()) return;
    std::vector<std::string> texts;
    for (int i = 0; i < argc; ++i) {
        if ((args[i].kind & KIND_MASK) == KIND_STRING) {
            const char* t = RValue_StringText(args[i]);
            texts.push_back(t != nullptr ? t : "");
        } else {
            std::ostringstream s;
            s << RValue_ToReal(&args[i]);
            texts.push_back(s.str());
        }
    }
    it->second.calls.push_back(texts);
    if (it->second.reply) it->second.reply(result);
}

int s_headlessExits = 0;
void NoExit() { ++s_headlessExits; }

}  // namespace

std::string Base64Of(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    Base64Encode(bytes.data(), bytes.size(), out.data());
    out.resize(out.size() - 1);
    return out;
}

std::map<std::string, BuiltinDouble>& Doubles() {
    static std::map<std::string, BuiltinDouble> doubles;
    return doubles;
}

void GameObjectsTest::SetUp() {
    LoaderTest::SetUp();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    sandbox = std::make_unique<SaveAreaSandbox>();
    Doubles().clear();
    s_headlessExits = 0;
    RoomStart_SetHeadlessExit(NoExit);

    std::map<std::string, int32_t> objectIndex;
    std::vector<datafile::GameObject> objects;
    for (const char* name : kObjects) {
        datafile::GameObject o;
        o.name = name;
        objectIndex[name] = static_cast<int32_t>(objects.size());
        objects.push_back(o);
    }
    for (const CompiledCodeEntry& unit : g_GameCodeTable) {
        const int code = writer.addCode(unit.name, "exit.i");
        UnitName parts;
        if (SplitUnitName(unit.name, &parts)) {
            objects[objectIndex.at(parts.object)].events.push_back({parts.type, parts.subtype, code});
        }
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
    std::vector<uint8_t> bytes = writer.build();
    const std::string path = sandbox->game() + "game.ios";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    Game_Install();
    static std::string s_path;
    s_path = "\"" + path + "\"";  // the command line splits at spaces
    static const char* argv[] = {"skorvania", "-game", nullptr, "-headless"};
    argv[2] = s_path.c_str();
    Runner_SetProcessArguments(4, argv);
    Runner_Start();
    // Built-ins the game calls that this build does not register yet answer
    // real 0 through a recording double, so the load binds every name.
    for (const CompiledNameEntry& fn : g_GameFunctionTable) {
        int id = -1;
        if (!Function_Find(fn.name, &id)) {
            Function_Add(fn.name, DoubleRoutine, -1, 0);
            Doubles()[fn.name].reply = [](RValue& result) { result = RValue_Real(0); };
        }
    }
    Runner_Init();
    ASSERT_TRUE(g_pGlobalObject != nullptr) << log.text;
    ASSERT_GE(GameFunctionIndex(FN_string), 0) << log.text;
}

void GameObjectsTest::TearDown() {
    Runner_Shutdown();
    RoomStart_SetHeadlessExit(nullptr);
    CompiledCode_SetFiller(nullptr);
    g_RoomChangeDone = false;
    Doubles().clear();
    sandbox.reset();
    LoaderTest::TearDown();
}

CInstance* GameObjectsTest::Create(int32_t object, double x, double y) {
    const int32_t id = InstanceCreateDirect(object, static_cast<float>(x), static_cast<float>(y));
    CInstance* instance = Instance_Find(id);
    EXPECT_NE(instance, nullptr) << "object " << object << "\n" << log.text;
    return instance;
}

CInstance* GameObjectsTest::Place(int32_t object, double x, double y) {
    CInstance* instance = g_pCurrentRoom->CreateInstance(object, static_cast<float>(x), static_cast<float>(y));
    EXPECT_NE(instance, nullptr) << "object " << object;
    return instance;
}

BuiltinDouble& GameObjectsTest::Replace(const char* name) {
    int id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    if (id >= 0) the_functions[id].routine = DoubleRoutine;
    return Doubles()[name];
}

void GameObjectsTest::PutSave(const std::string& ini) const {
    sandbox->Put("Skorvania_Save", Base64Of(ini));
}

std::string GameObjectsTest::SaveBytes() const {
    std::ifstream in(sandbox->save() + "/Skorvania_Save", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string GameObjectsTest::SaveIni() const {
    std::string line = SaveBytes();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::vector<uint8_t> out(line.size() + 1);
    const int32_t n = Base64Decode(line.c_str(), static_cast<int32_t>(out.size()), out.data());
    return std::string(out.begin(), out.begin() + n);
}

bool GameObjectsTest::SaveExists() const { return std::filesystem::exists(sandbox->save() + "/Skorvania_Save"); }

double GameObjectsTest::Real(RValue* v) { return RValue_ToReal(v); }

std::string GameObjectsTest::Text(RValue* v) {
    if ((v->kind & KIND_MASK) != KIND_STRING) return "<not a string>";
    const char* t = RValue_StringText(*v);
    return t != nullptr ? t : "";
}

}  // namespace game_objects_test
