// Shared set-up of the tests that read an instance's physics through the
// built-in variables: the phy_* rows registered over a loaded game with one
// object ("ball"), and, for the body tests, a ball with a box body in a room
// whose world has 0.1 metres a pixel and 30 steps a second.
#pragma once
#include <gtest/gtest.h>

#include "physics/builtins/physics_variables.h"
#include "physics/physics_fixture.h"
#include "physics/physics_object.h"
#include "physics/physics_runtime.h"
#include "physics/physics_world.h"
#include "room/room.h"
#include "value/ds/ds_entry.h"
#include "vm/bvar_test_support.h"
#include "world/instance/instance_links.h"

namespace physics_test {

class PhysicsVariablesFixture : public bvar_test::BuiltinVarFixture {
protected:
    void SetUp() override {
        BuiltinVarFixture::SetUp();
        PhysicsVariables_Install();
        Variable_BuiltIn_Init();
        writer.addObject(Obj("ball"));
        ASSERT_TRUE(LoadGame()) << log.text;
    }
    void TearDown() override {
        g_AsyncLoadMapIndex = -1;
        g_EventDataMapIndex = -1;
        BuiltinVarFixture::TearDown();
    }
};

class PhysicsBodyFixture : public PhysicsVariablesFixture {
protected:
    void SetUp() override {
        PhysicsVariablesFixture::SetUp();
        Physics_Install();
        Physics_LinkInstances(g_InstanceLinks);
        Physics_LinkRooms(g_RoomPhysicsLinks);
        roomRecord.m_speed = 30;
        roomRecord.m_pPhysicsWorld = new CPhysicsWorld(30, 0.1f);
        g_pCurrentRoom = &roomRecord;
        self = Create(0, 30, 40);
        CPhysicsFixture* f = PhysicsFixture_Create();
        f->SetBoxShape(0.5f, 0.5f);
        f->m_def.density = 1;
        ASSERT_EQ(roomRecord.m_pPhysicsWorld->BindFixture(f, self, 0, 0), 0);
        body = Physics_BodyOf(self)->m_pBody;
    }
    void TearDown() override {
        DestroyAll();
        delete roomRecord.m_pPhysicsWorld;
        roomRecord.m_pPhysicsWorld = nullptr;
        g_pCurrentRoom = nullptr;
        Physics_Shutdown();
        PhysicsVariablesFixture::TearDown();
    }
    CRoom roomRecord;
    CInstance* self = nullptr;
    b2Body* body = nullptr;
};

}  // namespace physics_test
