#include "physics/builtins/physics_variables.h"

#include "graphics/gl_device.h"
#include "value/abi/runtime_error.h"
#include "value/ds/ds_entry.h"
#include "vm/builtin_vars/builtin_var_links.h"
#include "vm/builtin_vars/builtin_var_values.h"
#include "world/instance/instance.h"
#include "world/instance/instance_links.h"
#include "world/object/object.h"

using namespace builtin_vars;

namespace {

bool WorldPresent() {
    const auto present = g_InstanceLinks.physicsWorldPresent;
    return present != nullptr && present();
}

bool HasBody(const CInstance* instance) { return instance != nullptr && instance->m_pPhysicsBody != nullptr; }

const char* ObjectName(const CInstance* instance) {
    const CObject* object = instance != nullptr ? instance->m_pObject : nullptr;
    return object != nullptr && object->m_pName != nullptr ? object->m_pName : "";
}

void ReportNoBody(const CInstance* instance) {
    RuntimeError("Can not set the physics property for object \"%s\", as physics have not been enabled for this object.",
                 ObjectName(instance));
}

// Setters of properties that need only the body.
bool CheckBody(CInstance* instance) {
    if (HasBody(instance)) return true;
    ReportNoBody(instance);
    return false;
}

// Setters that convert with the world's scale ask for the world first.
bool CheckWorldAndBody(CInstance* instance) {
    if (!WorldPresent()) {
        RuntimeError("Can not set any physics properties as physics has not been in this room.");
        return false;
    }
    return CheckBody(instance);
}

bool GetAsyncLoad(CInstance*, int, RValue* result) {
    SetResultReal(result, g_AsyncLoadMapIndex);
    return true;
}

bool GetEventData(CInstance*, int, RValue* result) {
    SetResultReal(result, g_EventDataMapIndex);
    return true;
}

// A body's values read as undefined on an instance without one.
bool GetBodyValue(CInstance*, int, RValue* result) {
    SetResultUndefined(result);
    return true;
}

bool SetBodyValue(CInstance* instance, int, RValue*) { return CheckBody(instance); }
bool SetScaledBodyValue(CInstance* instance, int, RValue*) { return CheckWorldAndBody(instance); }

// The contact of the running collision event: nothing is found outside one,
// and the result is left as it was.
bool GetCollisionPoints(CInstance*, int, RValue* result) {
    SetResultUndefined(result);
    return true;
}

bool GetContactArray(CInstance*, int, RValue*) { return true; }

bool GetDisplayAA(CInstance*, int, RValue* result) {
    SetResultReal(result, DisplayGetAALevels());
    return true;
}

bool GetDeltaTime(CInstance*, int, RValue* result) {
    const auto delta = g_BuiltinVariableLinks.frameDelta;
    SetResultReal(result, static_cast<double>(delta != nullptr ? delta() : 0));
    return true;
}

bool GetWebGLEnabled(CInstance*, int, RValue* result) {
    SetResultReal(result, 1.0);
    return true;
}

const BuiltinVariableDef kRows[] = {
    {"async_load", GetAsyncLoad, nullptr},
    {"event_data", GetEventData, nullptr},
    {"phy_rotation", GetBodyValue, SetBodyValue},
    {"phy_position_x", GetBodyValue, SetScaledBodyValue},
    {"phy_position_y", GetBodyValue, SetScaledBodyValue},
    {"phy_angular_velocity", GetBodyValue, SetBodyValue},
    {"phy_linear_velocity_x", GetBodyValue, SetScaledBodyValue},
    {"phy_linear_velocity_y", GetBodyValue, SetScaledBodyValue},
    {"phy_speed_x", GetBodyValue, SetScaledBodyValue},
    {"phy_speed_y", GetBodyValue, SetScaledBodyValue},
    {"phy_angular_damping", GetBodyValue, SetBodyValue},
    {"phy_linear_damping", GetBodyValue, SetBodyValue},
    {"phy_bullet", GetBodyValue, SetBodyValue},
    {"phy_fixed_rotation", GetBodyValue, SetBodyValue},
    {"phy_active", GetBodyValue, SetBodyValue},
    {"phy_mass", GetBodyValue, nullptr},
    {"phy_inertia", GetBodyValue, nullptr},
    {"phy_com_x", GetBodyValue, nullptr},
    {"phy_com_y", GetBodyValue, nullptr},
    {"phy_speed", GetBodyValue, nullptr},
    {"phy_dynamic", GetBodyValue, nullptr},
    {"phy_kinematic", GetBodyValue, nullptr},
    {"phy_sleeping", GetBodyValue, nullptr},
    {"phy_position_xprevious", GetBodyValue, nullptr},
    {"phy_position_yprevious", GetBodyValue, nullptr},
    {"phy_collision_points", GetCollisionPoints, nullptr},
    {"phy_collision_x", GetContactArray, nullptr},
    {"phy_collision_y", GetContactArray, nullptr},
    {"phy_col_normal_x", GetContactArray, nullptr},
    {"phy_col_normal_y", GetContactArray, nullptr},
    {"display_aa", GetDisplayAA, nullptr},
    {"delta_time", GetDeltaTime, nullptr},
    {"webgl_enabled", GetWebGLEnabled, nullptr},
};

}  // namespace

void PhysicsVariables_AddRows() {
    Variable_BuiltIn_AddTable(kRows, static_cast<int>(sizeof kRows / sizeof kRows[0]));
}

void PhysicsVariables_Install() { g_BuiltinVariableInserts.instanceTail = PhysicsVariables_AddRows; }
