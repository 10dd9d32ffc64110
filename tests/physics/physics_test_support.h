// Shared set-up of the physics tests: a loaded game whose objects may have
// collision events (each event runs a logging unit), a current room with a
// physics world, instances made in it, and calls of registered built-ins.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "physics/builtins/physics_builtin_support.h"
#include "physics/particles/particle_system.h"
#include "physics/physics_error_capture.h"
#include "physics/physics_assert.h"
#include "physics/physics_fixture.h"
#include "physics/physics_joint.h"
#include "physics/physics_object.h"
#include "physics/physics_runtime.h"
#include "physics/physics_world.h"
#include "room/room.h"
#include "runner/object_test_support.h"
#include "value/abi/function_registry.h"
#include "value/rvalue.h"
#include "world/object/event_lists.h"
#include "world/instance/instance_links.h"

namespace physics_test {

constexpr int32_t kCollision = 4;

inline datafile::ObjectEvent CollisionWith(int32_t other, int32_t unit) {
    datafile::ObjectEvent e;
    e.type = kCollision;
    e.subtype = other;
    e.code = unit;
    return e;
}

class PhysicsTest : public object_test::ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        Physics_Install();
        Physics_LinkInstances(g_InstanceLinks);
        Physics_LinkRooms(g_RoomPhysicsLinks);
    }
    void TearDown() override {
        // Instances first: their bodies leave through their world.
        DestroyAll();
        DeleteWorld();
        Physics_Shutdown();
        g_pCurrentRoom = nullptr;
        g_RoomPhysicsLinks = {};
        PhysicsRemoveAssertHandler();
        ObjectTest::TearDown();
    }

    // Loads the writer's objects, builds the event lists and gives the
    // current room a world.
    void Start(int32_t updateSpeed = 60, float scale = 0.1f) {
        ASSERT_TRUE(LoadGame()) << log.text;
        Object_BuildEventLists();
        roomRecord.m_speed = 60;
        roomRecord.m_pPhysicsWorld = new CPhysicsWorld(updateSpeed, scale);
        g_pCurrentRoom = &roomRecord;
    }
    void DeleteWorld() {
        delete roomRecord.m_pPhysicsWorld;
        roomRecord.m_pPhysicsWorld = nullptr;
    }
    CPhysicsWorld* World() { return roomRecord.m_pPhysicsWorld; }

    // A fixture description with a box of half extents (hw, hh) pixels.
    CPhysicsFixture* Box(float hw, float hh, float density) {
        CPhysicsFixture* f = PhysicsFixture_Create();
        const float s = World()->m_pixelToMetres;
        EXPECT_TRUE(f->SetBoxShape(hw * s, hh * s));
        f->m_def.density = density;
        return f;
    }
    // An instance of the object at (x, y) with the description bound.
    CInstance* Body(int32_t object, float x, float y, CPhysicsFixture* f) {
        CInstance* i = Create(object, x, y);
        EXPECT_GE(World()->BindFixture(f, i, 0.0f, 0.0f), 0);
        return i;
    }
    static CPhysicsObject* BodyOf(CInstance* i) { return Physics_BodyOf(i); }

    // Calls the registered built-in of that name.
    RValue Call(const char* name, std::vector<RValue> args, CInstance* self = nullptr, CInstance* other = nullptr) {
        int id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        const char* n;
        BuiltinRoutine routine = nullptr;
        int argc;
        uint8_t flag;
        Function_GetInfo(id, &n, &routine, &argc, &flag);
        RValue result;
        RValue_SetUndefined(&result);
        if (routine != nullptr) routine(result, self, other, static_cast<int>(args.size()), args.data());
        for (RValue& a : args) {
            if (RValue_NeedsFree(a)) RValue_Free(&a);
        }
        return result;
    }
    double CallReal(const char* name, std::vector<RValue> args, CInstance* self = nullptr,
                    CInstance* other = nullptr) {
        RValue r = Call(name, std::move(args), self, other);
        EXPECT_EQ(RValue_Kind(r), KIND_REAL) << name;
        return RValue_Kind(r) == KIND_REAL ? r.val : -12345.0;
    }
    static RValue R(double d) { return RValue_Real(d); }

    CRoom roomRecord;
};

}  // namespace physics_test
