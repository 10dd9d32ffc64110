// Shared set-up of the object, instance, event and iteration tests: real game
// data files with objects and events, a compiled-code table whose units log
// what ran, and a small stand-in for the current room's instance lists.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vm/code_object.h"
#include "vm/compiled_code_record.h"
#include "value/abi/event_context.h"
#include "value/abi/function_registry.h"
#include "datafile/game_data_writer.h"
#include "foundation/memory_manager.h"
#include "world/event/event.h"
#include "world/instance/change_lists.h"
#include "world/instance/instance.h"
#include "world/instance/instance_links.h"
#include "world/instance/room_instance_lists.h"
#include "world/object/event_lists.h"
#include "world/object/object.h"
#include "runner/loader_test_util.h"
#include "value/code_main.h"

namespace object_test {

// An instance placed in a room by the data writer.
inline datafile::RoomInstance At(int object, int id, int x = 0, int y = 0, int creationCode = -1) {
    datafile::RoomInstance i;
    i.object = object;
    i.id = id;
    i.x = x;
    i.y = y;
    i.creationCode = creationCode;
    return i;
}

// One run of a compiled unit: which unit, for which instance, and the event
// context it saw.
struct UnitRun {
    int unit;
    int32_t self;
    int32_t other;
    EventContext context;
    bool relative;
};

constexpr int kUnitCount = 16;

inline std::vector<UnitRun>& Runs() {
    static std::vector<UnitRun> runs;
    return runs;
}
// What a unit does besides logging (may be empty).
inline std::function<void(CInstance*, CInstance*)>& UnitBody(int unit) {
    static std::function<void(CInstance*, CInstance*)> bodies[kUnitCount];
    return bodies[unit];
}

template <int N>
void Unit(CInstance* self, CInstance* other) {
    Runs().push_back({N, self != nullptr ? self->i_id : -1, other != nullptr ? other->i_id : -1,
                      g_CurrentEventContext, g_ActionRelative});
    if (UnitBody(N)) UnitBody(N)(self, other);
}

template <int... N>
CompiledCodeEntry* UnitTable(std::integer_sequence<int, N...>) {
    static CompiledCodeEntry table[] = {{"unit", reinterpret_cast<void (*)()>(&Unit<N>)}...};
    return table;
}

class ObjectTest : public loader_test::LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        Runs().clear();
        for (int i = 0; i < kUnitCount; ++i) UnitBody(i) = nullptr;
        for (int i = 0; i < kUnitCount; ++i) writer.addCode("unit" + std::to_string(i), "exit.i");
        g_pCurrentRoomLists = &room;
        g_ErrorOccurred = false;
    }
    void TearDown() override {
        DestroyAll();
        g_pCurrentRoomLists = nullptr;
        Object_FreeEventLists();
        Object_Free();
        ChangeLists_Free();
        g_InstanceLinks = {};
        g_EventDepth = 0;
        g_DispatchPass = 0;
        g_CompiledCodePresent = false;
        g_CodeErrorFlag = false;
        LoaderTest::TearDown();
    }

    // Binds every code index to a logging unit, as the compiled game's
    // record does.
    static void BindUnitTable() {
        auto* record = static_cast<CompiledCodeRecord*>(MM_ALLOC_CLEAR(sizeof(CompiledCodeRecord)));
        record->codeCount = kUnitCount;
        record->codeTable = UnitTable(std::make_integer_sequence<int, kUnitCount>());
        g_pCompiledCodeRecord = record;
        g_CompiledCodePresent = true;
    }
    // The writer's file, loaded with every code index bound to a logging unit.
    bool LoadGame() {
        bytes = writer.build();
        BindUnitTable();
        return Load(bytes);
    }
    // Loads the bytes as they are (after a test damaged them).
    bool LoadBytes() {
        BindUnitTable();
        return Load(bytes);
    }

    static datafile::GameObject Obj(const std::string& name, int parent = -1,
                                    std::vector<datafile::ObjectEvent> events = {}) {
        datafile::GameObject o;
        o.name = name;
        o.parent = parent;
        o.events = std::move(events);
        return o;
    }

    // As the room creates an instance: a new id, the id table, the active
    // list by depth.
    CInstance* Create(int32_t object, float x = 0, float y = 0) {
        auto* instance = new CInstance(nextId++, object, true, x, y);
        InstanceIdTable_Insert(instance);
        RoomList_InsertByDepth(&room, instance);
        created.push_back(instance);
        return instance;
    }
    // Moves an instance to the room's deactivated list, as the flush does.
    void Deactivate(CInstance* instance) {
        instance->SetDeactivated(true);
        RoomList_Unlink(&room, instance);
        RoomList_AddDeactivated(&room, instance);
        instance->m_pObject->RemoveInstance(instance);
    }
    // As the room removes a marked instance.
    void Remove(CInstance* instance) {
        if (instance->i_deactivated) {
            RoomList_RemoveDeactivated(&room, instance);
        } else {
            RoomList_Unlink(&room, instance);
        }
        InstanceIdTable_Remove(instance);
        for (auto& c : created)
            if (c == instance) c = nullptr;
        delete instance;
    }
    void DestroyAll() {
        for (CInstance* c : created)
            if (c != nullptr) Remove(c);
        created.clear();
    }

    std::vector<int> UnitsRun() const {
        std::vector<int> out;
        for (const UnitRun& r : Runs()) out.push_back(r.unit);
        return out;
    }
    std::vector<int32_t> SelvesRun() const {
        std::vector<int32_t> out;
        for (const UnitRun& r : Runs()) out.push_back(r.self);
        return out;
    }

    datafile::GameDataWriter writer;
    std::vector<uint8_t> bytes;
    RoomInstanceLists room;
    std::vector<CInstance*> created;
    int32_t nextId = 100001;
};

}  // namespace object_test
