// Instance and room built-in tests: objects from game data files, a live
// current room the built-ins create into, and the game group registered.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "builtin_call_support.h"
#include "builtins/game/game_functions.h"
#include "world/pending_room.h"
#include "value/abi/runtime_error.h"
#include "room/room.h"
#include "room/room_table.h"
#include "world/header_chunk.h"
#include "world/instance/instance.h"
#include "world/instance/instance_iterator.h"
#include "runner/object_test_support.h"

namespace instance_test {

class GameBuiltinTest : public object_test::ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        int id;
        if (!Function_Find("instance_find", &id)) InitGameFunctions();
        g_ErrorAborted = false;
        g_PendingRoomCode = ROOM_NONE;
        savedFlags_ = g_GameHeader.windowFlags;
    }
    void TearDown() override {
        delete live;  // deletes its instances and clears the current room
        live = nullptr;
        Room_Free();
        g_GameHeader.windowFlags = savedFlags_;
        g_ErrorAborted = false;
        g_ErrorOccurred = false;
        g_PendingRoomCode = ROOM_NONE;
        ChangeList_Clear(&g_ActivationChangeList);
        ChangeList_Clear(&g_DepthChangeList);
        ChangeList_Clear(&g_ObjectChangeList);
        g_MarkedInstanceCount = 0;
        ObjectTest::TearDown();
    }
    // Loads the writer's file and enters an empty live room as room `index`.
    void Start(int32_t index = 0) {
        ASSERT_TRUE(LoadGame()) << log.text;
        live = new CRoom();
        Room_SetCurrent(live, index);
    }
    // As the room creates an instance (no event runs).
    CInstance* Make(int32_t object, float x = 0, float y = 0) { return live->CreateInstance(object, x, y); }

    static double Real(const RValue& r) {
        EXPECT_EQ(r.kind, uint32_t(KIND_REAL));
        return r.val;
    }
    double Call(const char* name, std::initializer_list<RValue> args, CInstance* self = nullptr,
                CInstance* other = nullptr) {
        RValue r = CallWith(name, args, self, other);
        const double d = Real(r);
        Release(r);
        return d;
    }
    static std::string LastError() { return Error_GetLastText(); }

    CRoom* live = nullptr;

private:
    uint32_t savedFlags_ = 0;
};

// A small fixed-seed generator for the randomized tests: the same runs
// every time.
struct TestRandom {
    uint32_t seed;
    uint32_t Below(uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    }
};

// What a fresh walk of the target gives the built-ins: its live instances
// (neither marked nor deactivated), each once, at its first sighting.
inline std::vector<CInstance*> LiveWalk(int32_t target) {
    std::vector<CInstance*> live;
    CInstanceIterator it;
    it.Init(target, nullptr, nullptr, false);
    for (CInstance* i = it.Current(); i != nullptr; it.Next(), i = it.Current()) {
        if (i->i_marked || i->i_deactivated || std::find(live.begin(), live.end(), i) != live.end()) continue;
        live.push_back(i);
    }
    return live;
}

inline std::vector<double> LiveIds(int32_t target) {
    std::vector<double> ids;
    for (CInstance* i : LiveWalk(target)) ids.push_back(i->i_id);
    return ids;
}

}  // namespace instance_test
