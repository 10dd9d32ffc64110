// libFuzzer target for the physics built-ins and the phy_* variables on the
// real physics library: each input is a program of calls on a fresh room
// world with four instances of three objects (two of which have collision
// events with each other), with world updates between them. A call is one
// byte choosing the built-in (or a phy_* write, or an update), one byte each
// for self and other, then one byte per argument choosing a value from a
// table of ordinary and hostile numbers (0, ids, negatives, NaN, infinities,
// huge values). Drawing built-ins are left out: they need a GL context.
//   physics_calls_fuzz CORPUS_DIR
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "physics/builtins/physics_builtin_support.h"
#include "physics/builtins/physics_variables.h"
#include "physics/particles/particle_system.h"
#include "physics/physics_runtime.h"
#include "physics/physics_world.h"
#include "room/room.h"
#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "value/buffer/buffer_table.h"
#include "value/ds/ds_native.h"
#include "value/rvalue.h"
#include "vm/builtin_variables.h"
#include "world/instance/instance.h"
#include "world/instance/room_instance_lists.h"
#include "world/object/event_lists.h"
#include "world/object/object.h"
#include "world/instance/instance_links.h"
#include "silent_consoles.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kValues[] = {0,      1,       2,      3,     4,      5,     8,     10,     -1,      -2,
                          -3,     -4,      0.5,    0.51,  -0.5,   16,    32,    64,     100,     255,
                          1000,   -1000,   1e9,    -1e9,  1e30,   -1e30, 3e38,  kNaN,   kInf,    -kInf,
                          100001, 100002,  100003, 100004, 99999, 70000, 1e-6,  -1e-6,  0.001,   360,
                          -90,    45,      2147483647.0, -2147483648.0, 4294967295.0, 31, 6, 7, 24, 25};
constexpr int kValueCount = static_cast<int>(sizeof kValues / sizeof kValues[0]);

// Registered physics built-ins that do not draw, by registry id.
std::vector<int> s_callable;
int s_firstVariable = 0, s_variableCount = 0;
int32_t s_buffer = -1, s_list = -1;

bool Draws(const char* name) {
    return strstr(name, "draw") != nullptr;
}

void Initialise() {
    SilenceConsoles();
    g_SwitchHeadless = true;
    // A fatal report ends the game, not the process.
    g_LaunchedByGame = true;
    InitPhysicsFunctions();
    int first = -1, last = -1;
    Function_Find("physics_world_create", &first);
    Function_Find("physics_particle_set_gravity_scale", &last);
    for (int id = first; id >= 0 && id <= last; ++id) {
        const char* name;
        BuiltinRoutine routine;
        int argc;
        uint8_t flag;
        Function_GetInfo(id, &name, &routine, &argc, &flag);
        if (!Draws(name)) s_callable.push_back(id);
    }
    Physics_Install();
    Physics_LinkInstances(g_InstanceLinks);
    Physics_LinkRooms(g_RoomPhysicsLinks);
    Variable_BuiltIn_SetGroups(PhysicsVariables_AddRows, nullptr);
    Variable_BuiltIn_Init();
    s_variableCount = g_BuiltinVariableCount;
    // Objects 0 and 1 collide with each other; object 2 with nothing.
    for (int i = 0; i < 3; ++i) Object_Add();
    Object_Get(0)->GetOrAddEvent(4, 1);
    Object_Get(1)->GetOrAddEvent(4, 0);
    Object_BuildEventLists();
    s_buffer = Buffer_Create(64, 1, 1);
    s_list = NativeDsListCreate();
    for (double v : {0.0, 0.0, 100.0, 0.0, 100.0, 100.0, 0.0, 100.0}) NativeDsListAddReal(s_list, v);
}

struct Reader {
    const uint8_t* p;
    size_t n;
    bool more() const { return n > 0; }
    uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        Initialise();
        ready = true;
    }
    g_LaunchedByGame = true;

    CRoom room;
    room.m_speed = 30;
    RoomInstanceLists* previousLists = g_pCurrentRoomLists;
    g_pCurrentRoom = &room;
    g_pCurrentRoomLists = &room.m_lists;
    room.m_pPhysicsWorld = new CPhysicsWorld(60, 0.1f);
    // Room for a few groups; a program may still raise it.
    room.m_pPhysicsWorld->Particles().SetMaxCount(5000);
    CInstance* instances[4];
    for (int i = 0; i < 4; ++i) {
        instances[i] = new CInstance(100001 + i, i % 3, true, 50.0f * i, 20.0f * i);
        InstanceIdTable_Insert(instances[i]);
        RoomList_InsertByDepth(&room.m_lists, instances[i]);
    }

    Reader in{data, size};
    int operations = 0;
    while (in.more() && operations++ < 200) {
        const uint8_t op = in.byte();
        CInstance* self = instances[in.byte() % 4];
        CInstance* other = instances[in.byte() % 4];
        if (op >= 250) {
            // A few frames of the world (collision events run with it).
            const int frames = 1 + op % 3;
            for (int f = 0; f < frames && room.m_pPhysicsWorld != nullptr; ++f) room.m_pPhysicsWorld->Update(30, true);
            continue;
        }
        if (op >= 200) {
            // A phy_* write.
            if (s_variableCount == 0) continue;
            const int id = s_firstVariable + op % s_variableCount;
            RValue value = RValue_Real(kValues[in.byte() % kValueCount]);
            if (g_BuiltinVariables[id].setter != nullptr) g_BuiltinVariables[id].setter(self, 0, &value);
            RValue read;
            RValue_SetUndefined(&read);
            if (g_BuiltinVariables[id].getter != nullptr) g_BuiltinVariables[id].getter(self, in.byte() % 4, &read);
            continue;
        }
        const int id = s_callable[op % s_callable.size()];
        const char* name;
        BuiltinRoutine routine;
        int argc;
        uint8_t flag;
        Function_GetInfo(id, &name, &routine, &argc, &flag);
        std::vector<RValue> args(static_cast<size_t>(argc > 0 ? argc : 0));
        for (RValue& a : args) {
            const uint8_t b = in.byte();
            // Buffer and list arguments name the real ones now and then.
            a = RValue_Real(b == 254 ? s_buffer : b == 253 ? s_list : kValues[b % kValueCount]);
        }
        RValue result;
        RValue_SetUndefined(&result);
        routine(result, self, other, argc, args.data());
        if (RValue_NeedsFree(result)) RValue_Free(&result);
    }

    for (CInstance* i : instances) {
        RoomList_Unlink(&room.m_lists, i);
        InstanceIdTable_Remove(i);
        delete i;
    }
    // physics_world_create may have replaced nothing; the room owns its world.
    delete room.m_pPhysicsWorld;
    room.m_pPhysicsWorld = nullptr;
    Physics_Shutdown();
    g_pCurrentRoom = nullptr;
    g_pCurrentRoomLists = previousLists;
    return 0;
}
