/*
 * Runs a game for each test in a sandboxed save area and gives the tests direct access to its
 * instances, variables, built-ins and save file. SetUp starts the game and puts the globals into a
 * first-run state; TearDown shuts it down and clears what it shared. Replaced built-ins all lead
 * to one routine, which finds its record by the name of the built-in being called, logs the
 * arguments and lets the test choose the answer. Saves pass through Base64 in both directions, so
 * tests work with plain ini text.
 */
#include "objects_fixture.h"

#include "../../fuzz/objects_game.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "builtins/instance/instance_commands.h"
#include "room/room.h"
#include "vm/variable_access.h"

#include <algorithm>
#include "value/rvalue_convert.h"
#include "vm/compiled_code_record.h"

namespace game_objects_test {

namespace {

void DoubleRoutine(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    auto& doubles = Doubles();
    // Unless told otherwise a double answers real 0, as the platform's stubs do.
    result = RValue_Real(0);
    // A built-in without an entry, such as one that was given this routine at start and never
    // passed to Replace, answers 0 and leaves no record.
    auto it = doubles.find(CurrentBuiltinName != nullptr ? CurrentBuiltinName : "");
    if (it == doubles.end()) return;
    std::vector<std::string> texts;
    for (int i = 0; i < argc; ++i) {
        if ((args[i].kind & KIND_MASK) == KIND_STRING) {
            const char* t = RValue_StringText(args[i]);
            texts.push_back(t != nullptr ? t : "");
        } else {
            std::ostringstream s;
            // Numbers are written with the stream's default six digits, so 39 is logged as "39"
            // but 1000000 as "1e+06".
            s << RValue_ToReal(&args[i]);
            texts.push_back(s.str());
        }
    }
    // Logged before the reply runs, so that a reply can look at the current arguments through
    // calls.back().
    it->second.calls.push_back(texts);
    if (it->second.reply) it->second.reply(result);
}

int s_headlessExits = 0;
// Stands in for the headless exit and simply returns, so control goes back to the caller and the
// test goes on.
void NoExit() { ++s_headlessExits; }

}  // namespace

std::string Base64Of(const std::string& bytes) {
    // Base64 needs 4 characters for every 3 bytes begun, and one more is reserved for the
    // terminator, which the resize drops. For 5 bytes that is 4 * 2 + 1 = 9, leaving 8.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    Base64Encode(bytes.data(), bytes.size(), out.data());
    out.resize(out.size() - 1);
    return out;
}

// References into this map stay valid until it is cleared, which lets tests keep the result of
// Replace and change its reply later.
std::map<std::string, BuiltinDouble>& Doubles() {
    static std::map<std::string, BuiltinDouble> doubles;
    return doubles;
}

void ObjectUnitsTest::SetUp() {
    LoaderTest::SetUp();
    // Set before the game starts, so that SDL picks its dummy audio driver and no sound device is
    // needed.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    sandbox = std::make_unique<SaveAreaSandbox>();
    Doubles().clear();
    s_headlessExits = 0;
    RoomStart_SetHeadlessExit(NoExit);

    // Built-ins the game calls that this build does not register yet answer
    // real 0 through the double's routine.
    objects_game::Start(sandbox->game() + "game.ios", DoubleRoutine);
    ASSERT_TRUE(g_pGlobalObject != nullptr) << log.text;
    ASSERT_GE(GameFunctionIndex(FN_string), 0) << log.text;
    // The globals as the HUD's game start leaves them for a first run whose
    // language is English.
    const struct {
        GameSlot slot;
        double value;
    } globals[] = {{GV_viewing_menu, 1}, {GV_audio, 1},      {GV_highscore, -1},    {GV_lastscore, -1},
                   {GV_game_round, 1},   {GV_is_spanish, 0}, {GV_bg_x_1, 0},        {GV_bg_x_2, 0},
                   {GV_can_nav_left, 1}, {GV_can_nav_right, 1}, {GV_gamepad_devices, 0}, {GV_old_selection, -1}};
    // Written only after the start, because the slots belong to the global object that the start
    // creates.
    for (const auto& g : globals) SetReal(GlobalSlot(g.slot), g.value);
}

void ObjectUnitsTest::TearDown() {
    // The runner goes first, while the sandbox still exists. Clearing the doubles drops replies
    // that may have captured the test object.
    Runner_Shutdown();
    RoomStart_SetHeadlessExit(nullptr);
    CompiledCode_SetFiller(nullptr);
    g_RoomChangeDone = false;
    Doubles().clear();
    sandbox.reset();
    LoaderTest::TearDown();
}

// A failed creation is reported but not fatal, and null is returned; a caller that goes on to use
// the instance should assert on it.
CInstance* ObjectUnitsTest::Create(int32_t object, double x, double y) {
    const int32_t id = InstanceCreateDirect(object, static_cast<float>(x), static_cast<float>(y));
    CInstance* instance = Instance_Find(id);
    EXPECT_NE(instance, nullptr) << "object " << object << "\n" << log.text;
    return instance;
}

// Creates the instance through the current room, so a room must already be set.
CInstance* ObjectUnitsTest::Place(int32_t object, double x, double y) {
    CInstance* instance = g_pCurrentRoom->CreateInstance(object, static_cast<float>(x), static_cast<float>(y));
    EXPECT_NE(instance, nullptr) << "object " << object;
    return instance;
}

// Replacing the same name twice returns the same record with its earlier calls and reply. An
// unknown name fails the test but still yields a valid reference.
BuiltinDouble& ObjectUnitsTest::Replace(const char* name) {
    int id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    if (id >= 0) the_functions[id].routine = DoubleRoutine;
    return Doubles()[name];
}

void ObjectUnitsTest::PutSave(const std::string& ini) const {
    sandbox->Put("Skorvania_Save", Base64Of(ini));
}

// A missing file reads as an empty string, just like an empty one; SaveExists tells the two apart.
std::string ObjectUnitsTest::SaveBytes() const {
    std::ifstream in(sandbox->save() + "/Skorvania_Save", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Line ends are stripped before decoding, and the decoder's returned length, not the buffer's
// size, sets the length of the text.
std::string ObjectUnitsTest::SaveIni() const {
    std::string line = SaveBytes();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::vector<uint8_t> out(line.size() + 1);
    const int32_t n = Base64Decode(line.c_str(), static_cast<int32_t>(out.size()), out.data());
    return std::string(out.begin(), out.begin() + n);
}

bool ObjectUnitsTest::SaveExists() const { return std::filesystem::exists(sandbox->save() + "/Skorvania_Save"); }

// Instances marked for removal are left out, so one destroyed during an event no longer counts.
// Sorting by id makes the order independent of how the room is walked.
std::vector<CInstance*> ObjectUnitsTest::Live(int32_t object) const {
    struct Found {
        int32_t object;
        std::vector<CInstance*> list;
    } found{object, {}};
    g_VariableInstanceLinks.forEachRoomInstance(
        [](CInstance* instance, void* data) {
            auto* f = static_cast<Found*>(data);
            if (!instance->i_marked && g_VariableInstanceLinks.objectIndexOf(instance) == f->object)
                f->list.push_back(instance);
            return true;
        },
        &found);
    std::sort(found.list.begin(), found.list.end(),
              [](CInstance* a, CInstance* b) { return a->i_id < b->i_id; });
    return found.list;
}

// The index picks an element of an array variable, as in alarm 0.
double ObjectUnitsTest::Var(CInstance* instance, GameVariable var, int32_t index) {
    UValue v;
    GetBuiltin(instance, var, &v, index);
    return Real(&v);
}

double ObjectUnitsTest::Real(RValue* v) { return RValue_ToReal(v); }

std::string ObjectUnitsTest::Text(RValue* v) {
    // A marker instead of an empty string, so that a value of the wrong kind shows up clearly in a
    // failed comparison.
    if ((v->kind & KIND_MASK) != KIND_STRING) return "<not a string>";
    const char* t = RValue_StringText(*v);
    return t != nullptr ? t : "";
}

}  // namespace game_objects_test
