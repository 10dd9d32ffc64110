// Building the runtime: the global object's values, the built-ins object that
// script code reaches every engine function, constant and global built-in
// variable through, the standard objects in their fixed order, and the
// "resource" object.
#include <cmath>
#include <cstring>

#include "value/abi/function_registry.h"
#include "value/abi/variable_names.h"
#include "value/garbage_collector.h"
#include "value/rvalue_convert.h"
#include "value/script/array_object.h"
#include "value/script/builtin_objects.h"
#include "value/script/conversions.h"
#include "value/script/error_objects.h"
#include "value/script/exceptions.h"
#include "value/script/properties.h"
#include "value/script/runtime_state.h"
#include "value/script/script_values.h"
#include "value/script_object.h"

namespace {

// Exact names that count as global. The list splits the variable registry in two: a registered
// name found here becomes a property of the built-ins object, and a registered name that is
// missing here becomes an accessor on instances through JS_AddInstanceAccessors. Adding or
// removing a name therefore moves the variable from one side to the other. The order has no
// effect, since the lookup scans from the front.
const char* const kGlobalBuiltinVariables[] = {
    "application_surface", "argument", "argument0", "argument1", "argument10", "argument11", "argument12",
    "argument13", "argument14", "argument15", "argument2", "argument3", "argument4", "argument5", "argument6",
    "argument7", "argument8", "argument9", "argument_count", "argument_relative", "async_load",
    "background_alpha", "background_blend", "background_color", "background_colour", "background_foreground",
    "background_height", "background_hspeed", "background_htiled", "background_index", "background_showcolor",
    "background_showcolour", "background_visible", "background_vspeed", "background_vtiled", "background_width",
    "background_x", "background_xscale", "background_y", "background_yscale", "browser_height", "browser_width",
    "caption_health", "caption_lives", "caption_score", "current_day", "current_hour", "current_minute",
    "current_month", "current_second", "current_time", "current_weekday", "current_year", "cursor_sprite",
    "debug_mode", "delta_time", "display_aa", "error_last", "error_occurred", "event_action", "event_number",
    "event_object", "event_type", "fps", "fps_real", "game_display_name", "game_id", "game_project_name",
    "game_save_id", "quenlow_version", "health", "iap_data", "instance_count", "instance_id", "keyboard_key",
    "keyboard_lastchar", "keyboard_lastkey", "keyboard_string", "lives", "mouse_button", "mouse_lastbutton",
    "mouse_x", "mouse_y", "os_browser", "os_device", "os_type", "os_version", "pointer_invalid", "pointer_null",
    "program_directory", "room", "room_caption", "room_first", "room_height", "room_last", "room_persistent",
    "room_speed", "room_width", "score", "secure_mode", "show_health", "show_lives", "show_score",
    "temp_directory", "transition_color", "transition_kind", "transition_steps", "undefined", "view_angle",
    "view_current", "view_enabled", "view_hborder", "view_hport", "view_hspeed", "view_hview", "view_object",
    "view_surface_id", "view_camera", "view_vborder", "view_visible", "view_vspeed", "view_wport", "view_wview",
    "view_xport", "view_xview", "view_yport", "view_yview"};

// Copies the bit pattern instead of casting the pointer, which would break the aliasing rules.
// JS_Init passes 0x7FF0000000000000, exponent bits all set and fraction zero, which is positive
// infinity in IEEE 754.
double Bits(uint64_t bits)
{
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// The built-ins object: every engine function, constant and global built-in
// variable under its name.
ZRObjectBase* BuildBuiltinsObject()
{
    // Reads g_JS.objectPrototype, so an earlier step of JS_Init must have set it.
    ZRObjectBase* builtins = JS_NewObject(g_JS.objectPrototype, "Object");
    // The object hangs off nothing yet, so it stays a root while the loops below allocate
    // functions and accessor pairs.
    GCRoots_Push(builtins);
    for (int32_t i = 0; i < the_numb; ++i) {
        const SFunctionEntry& entry = the_functions[i];
        CScriptRef* fn = MakeNativeFunction(entry.routine, entry.argc, false);
        AddObjectProperty(builtins, entry.name, fn, JS_ENUMERABLE);
    }
    // An unset count link skips the whole table. The name and value links are called without a
    // test of their own, so an owner has to install the three together.
    if (g_JSLinks.constantCount != nullptr) {
        const int32_t count = g_JSLinks.constantCount();
        for (int32_t i = 0; i < count; ++i) {
            const char* name = g_JSLinks.constantName(i);
            const RValue* value = g_JSLinks.constantValue(i);
            // A constant called "global" is left out because JS_Init defines that name itself, on
            // the global object.
            if (name == nullptr || value == nullptr || std::strcmp(name, "global") == 0) continue;
            AddValueProperty(builtins, name, value, JS_ENUMERABLE);
        }
    }
    if (g_JSLinks.builtinVariableCount != nullptr) {
        const int32_t count = g_JSLinks.builtinVariableCount();
        for (int32_t i = 0; i < count; ++i) {
            const char* name = g_JSLinks.builtinVariableName(i);
            // The opposite test to the one in JS_AddInstanceAccessors, so a named variable lands
            // either here or on instances, not on both.
            if (name == nullptr || !IsGlobalBuiltinVariable(name)) continue;
            ZRObjectBase* pair =
                MakeBuiltinVariableAccessor(g_JSLinks.builtinVariableGetter(i), g_JSLinks.builtinVariableSetter(i));
            AddObjectProperty(builtins, name, pair, JS_ENUMERABLE);
        }
    }
    // From here the caller must make the object reachable. JS_Init stores it in g_JS.builtins and
    // under "qn" straight away.
    GCRoots_Pop();
    return builtins;
}

// Slots 0 and 1 of every object are internal (a function's prototype, an
// Array's elements): their names are reserved before any other is added.
void ReserveInternalNames()
{
    // The two tests work as a chain: with an empty name table the first call takes id 0 and raises
    // the count to 1, which lets the second take id 1. On a later run the count is already 2 or
    // more and neither fires. JS_InternalSlot and the accessor pairs address these ids by number.
    if (Code_Variable_InstanceNameCount() == 0) Code_Variable_FindOrAddSlot(nullptr, "prototype");
    if (Code_Variable_InstanceNameCount() == 1) Code_Variable_FindOrAddSlot(nullptr, "[[Elements]]");
}

}  // namespace

// The comparison is exact and case-sensitive, and a null name counts as not global.
bool IsGlobalBuiltinVariable(const char* name)
{
    if (name == nullptr) return false;
    for (const char* n : kGlobalBuiltinVariables) {
        if (std::strcmp(n, name) == 0) return true;
    }
    return false;
}

// The order of steps matters: names are reserved before any property is added, and the built-ins
// object and the global object both take g_JS.objectPrototype, which has to exist by then. Without
// a global object nothing is built and g_JSInitialised keeps its value.
void JS_Init()
{
    ZRObjectBase* global = g_pGlobalObject;
    if (global == nullptr) return;
    ReserveInternalNames();
    // Drops pointers left from an earlier run before the installers fill the table again.
    g_JS = JSWellKnownObjects{};
    g_JSInitialised = true;

    // 1. Function.prototype and the Function constructor.
    JS_InstallFunction();

    // 2. The global values and functions, then the built-ins object.
    const RValue undefinedValue = JSV_Undefined();
    // Flags 0 means not enumerable, not configurable and not writable, for this value and the two
    // after it.
    AddValueProperty(global, "undefined", &undefinedValue, 0);
    AddRealProperty(global, "NaN", JS_NaN(), 0);
    AddRealProperty(global, "Infinity", Bits(0x7FF0000000000000ull), 0);
    JS_InstallGlobalFunctions();
    // The global object existed before this function ran, so it is given by hand what JS_NewObject
    // gives a new object: prototype, class name, extensible flag and default hooks.
    global->m_pPrototype = g_JS.objectPrototype;
    global->m_pClassName = "Object";
    global->m_flags = static_cast<uint8_t>(global->m_flags | OBJECT_FLAG_EXTENSIBLE);
    JS_SetDefaultHooks(global);
    ZRObjectBase* builtins = BuildBuiltinsObject();
    g_JS.builtins = builtins;
    AddObjectProperty(global, "qn", builtins, JS_ENUMERABLE);
    // The global object holds itself, so global.global is the same object again.
    AddObjectProperty(global, "global", global, JS_ENUMERABLE);
    // Makes the built-ins object the scope outside the global one. Its own null scope, set next,
    // ends the chain.
    if (g_pGlobalScope != nullptr) g_pGlobalScope->m_pScope = builtins;
    builtins->m_pScope = nullptr;

    // 3. to 12.
    JS_InstallObject();
    JS_InstallArray();
    JS_InstallString();
    JS_InstallMath();
    JS_InstallBoolean();
    JS_InstallErrors();
    JS_InstallNumber();
    JS_InstallDate();
    JS_InstallRegExp();
    JS_InstallJSON();
}

void JS_BuildResourceObject()
{
    // Does nothing before JS_Init has run or after JS_Reset.
    if (!g_JSInitialised || g_pGlobalObject == nullptr) return;
    ZRObjectBase* resources = JS_NewPlainObject();
    GCRoots_Push(resources);
    if (g_JSLinks.resourceCount != nullptr && g_JSLinks.resourceName != nullptr) {
        for (int32_t kind = 0; kind < JS_RESOURCE_KIND_COUNT; ++kind) {
            const int32_t count = g_JSLinks.resourceCount(kind);
            for (int32_t i = 0; i < count; ++i) {
                const char* name = g_JSLinks.resourceName(kind, i);
                // The value is the index within its kind, not a number unique across kinds: the
                // first sprite and the first sound are both 0.
                if (name != nullptr) AddRealProperty(resources, name, i, JS_ENUMERABLE);
            }
        }
    }
    AddObjectProperty(g_pGlobalObject, "resource", resources, JS_ENUMERABLE);
    GCRoots_Pop();
}
