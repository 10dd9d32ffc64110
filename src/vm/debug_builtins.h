// Debug output and variable access by name: show_debug_message (how a game
// prints), the debug overlay and debug_event switches, debug_get_callstack,
// and the variable_global_* and variable_instance_* built-ins.
#pragma once
#include <cstdint>

class CInstance;
struct RValue;

// Registers show_debug_message, show_debug_overlay, debug_event and
// debug_get_callstack, in that order.
void InitDebugFunctions();
// Registers variable_global_exists, variable_global_get, variable_global_set,
// variable_instance_exists, variable_instance_get, variable_instance_set and
// variable_instance_get_names, in that order.
void InitVariableFunctions();

// The overlay switch of show_debug_overlay and the frame's debug tags, which
// live above this floor. Filled when the engine is wired; an unset link does
// nothing.
struct DebugBuiltinLinks {
    void (*setOverlay)(bool on);             // frame-rate overlay (overlay flag value 2)
    bool (*recordingTags)();                 // tags recorded and the game is not quiet
    void (*addTag)(int kind, const char* text);
};
extern DebugBuiltinLinks g_DebugBuiltinLinks;

void F_ShowDebugMessage(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ShowDebugOverlay(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DebugEvent(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DebugGetCallstack(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_VariableGlobalExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_VariableGlobalGet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_VariableGlobalSet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_VariableInstanceExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_VariableInstanceGet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_VariableInstanceSet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_VariableInstanceGetNames(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
