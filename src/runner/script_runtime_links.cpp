// The script object runtime's links to the floors above the value layer:
// constants, built-in variables, resource tables, the JSON built-ins and the
// instances' accessor properties.
#include "runner/script_runtime_links.h"

#include "audio/engine/audio_engine.h"
#include "audio/legacy/sound.h"
#include "builtins/json_mapping.h"
#include "builtins/json_text.h"
#include "graphics/gl/shader_manager.h"
#include "room/camera/camera.h"
#include "room/layers/layer_manager.h"
#include "room/live_rooms.h"
#include "room/room.h"
#include "room/room_table.h"
#include "runner/loop/timeline.h"
#include "sprite/background.h"
#include "sprite/font.h"
#include "sprite/sprite.h"
#include "value/garbage_collector.h"
#include "value/script/exceptions.h"
#include "value/script/json_object.h"
#include "value/script/properties.h"
#include "value/script/runtime_state.h"
#include "vm/builtin_variables.h"
#include "vm/constants.h"
#include "vm/script.h"
#include "world/instance/instance.h"
#include "world/instance/instance_links.h"
#include "world/instance/room_instance_lists.h"
#include "world/object/object.h"
#include "world/path/path_table.h"

namespace {

int32_t BuiltinVariableCount() { return g_BuiltinVariableCount; }

// Valid indices run from 0 to g_BuiltinVariableCount - 1; with a count of 5, index 4 has a name
// and index 5 gives null.
const char* BuiltinVariableName(int32_t index)
{
    return index >= 0 && index < g_BuiltinVariableCount ? g_BuiltinVariables[index].name : nullptr;
}

// The getter leaves here as an untyped pointer, so that the value layer needs no knowledge of the
// VM's function types. It must come back through CallVariableGetter, which restores the type
// before calling.
void* VariableGetterOf(int32_t index)
{
    if (index < 0 || index >= g_BuiltinVariableCount) return nullptr;
    return reinterpret_cast<void*>(g_BuiltinVariables[index].getter);
}

void* VariableSetterOf(int32_t index)
{
    // A read-only variable gives null just as an index out of range does; VariableGetterOf and
    // BuiltinVariableName still answer for the read-only one.
    if (index < 0 || index >= g_BuiltinVariableCount || !g_BuiltinVariables[index].writable) return nullptr;
    return reinterpret_cast<void*>(g_BuiltinVariables[index].setter);
}

// Passed as the array index when a variable is read or written as a plain property. It lies
// outside the range of real indices, so it cannot be confused with element 0.
constexpr int32_t kNoArrayIndex = INT32_MIN;

void CallVariableGetter(void* getter, ZRObjectBase* self, RValue* result)
{
    auto routine = reinterpret_cast<BuiltinVariableGetter>(getter);
    // The old content is released before it is overwritten, so result must hold a valid value on
    // entry. The real 0 then stands as the answer if the getter stores nothing.
    JSV_Release(result);
    *result = JSV_Real(0);
    routine(reinterpret_cast<CInstance*>(self), kNoArrayIndex, result);
}

// The setter must be one that VariableSetterOf returned and not null: there is no check here, and
// the cast back has to match the type it had in the table.
void CallVariableSetter(void* setter, ZRObjectBase* self, RValue* value)
{
    reinterpret_cast<BuiltinVariableSetter>(setter)(reinterpret_cast<CInstance*>(self), kNoArrayIndex, value);
}

// Gives the table size for a resource kind. Legacy sounds and audio engine sounds are separate
// kinds, each with its own table and indices. An unknown kind counts 0, so a loop over it does
// nothing.
int32_t ResourceCount(int32_t kind)
{
    switch (kind) {
    case JS_RESOURCE_OBJECT: return Object_Count();
    case JS_RESOURCE_SPRITE: return Sprite_Count();
    case JS_RESOURCE_SOUND: return Sound_Count();
    case JS_RESOURCE_AUDIO: return Audio_SoundCount();
    case JS_RESOURCE_BACKGROUND: return Background_Count();
    case JS_RESOURCE_PATH: return Path_Count();
    case JS_RESOURCE_FONT: return Font_Count();
    case JS_RESOURCE_TIMELINE: return TimeLine_Count();
    case JS_RESOURCE_SCRIPT: return Script_Number();
    case JS_RESOURCE_ROOM: return Room_Count();
    case JS_RESOURCE_SHADER: return Shader_Count();
    default: return 0;
    }
}

// Null means that the index has no resource, so a caller walking a table can skip gaps left by
// deleted assets. Most kinds are tested for existence before the name is fetched; scripts and
// shaders go through their record instead.
const char* ResourceName(int32_t kind, int32_t index)
{
    switch (kind) {
    case JS_RESOURCE_OBJECT: return Object_Exists(index) ? Object_GetName(index) : nullptr;
    case JS_RESOURCE_SPRITE: return Sprite_Exists(index) ? Sprite_GetName(index) : nullptr;
    case JS_RESOURCE_SOUND: return Sound_Exists(index) ? Sound_GetName(index) : nullptr;
    case JS_RESOURCE_AUDIO: return Audio_SoundName(index);  // a free slot has no name
    case JS_RESOURCE_BACKGROUND: return Background_Exists(index) ? Background_GetName(index) : nullptr;
    case JS_RESOURCE_PATH: return Path_Exists(index) ? Path_GetName(index) : nullptr;
    case JS_RESOURCE_FONT: return Font_Exists(index) ? Font_GetName(index) : nullptr;
    case JS_RESOURCE_TIMELINE: return TimeLine_Exists(index) ? TimeLine_GetName(index) : nullptr;
    case JS_RESOURCE_SCRIPT: {
        // The record is checked as well as the index, since the name is read straight from it.
        CScript* script = Script_Exists(index) ? Script_Data(index) : nullptr;
        return script != nullptr ? script->m_pName : nullptr;
    }
    case JS_RESOURCE_ROOM: return Room_Exists(index) ? Room_GetName(index) : nullptr;
    case JS_RESOURCE_SHADER: {
        const SShader* shader = Shader_Get(index);
        return shader != nullptr ? shader->name : nullptr;
    }
    default: return nullptr;
    }
}

// Gives an instance the property behaviour of a script object: first the default hooks, then the
// accessors for the built-in variables. The cast leaves the address unchanged, so a CInstance must
// begin with its ZRObjectBase part; the marking functions below rely on the same layout.
void AddInstanceAccessors(CInstance* instance)
{
    auto* obj = reinterpret_cast<ZRObjectBase*>(instance);
    JS_SetDefaultHooks(obj);
    JS_AddInstanceAccessors(obj);
}

// Collector roots: the global object and the runtime's own objects (a game
// may delete the constructors that reach them), the current room's
// instances, the layer-script instance and the camera manager's object.
void MarkGlobalObject(uint32_t* bitmap, int32_t capacity)
{
    MarkObject(g_pGlobalObject, bitmap, capacity);
    // An object that g_JS points to needs an entry here or in the error prototypes below. Without
    // one, a collection could free it once no script value reaches it, while the runtime still
    // holds the pointer.
    ZRObjectBase* const known[] = {g_JS.builtins,         g_JS.objectPrototype, g_JS.functionPrototype,
                                   g_JS.objectConstructor, g_JS.arrayPrototype,  g_JS.stringPrototype,
                                   g_JS.booleanPrototype, g_JS.numberPrototype, g_JS.datePrototype,
                                   g_JS.regexpPrototype,  g_JS.arrayLengthAccessor};
    for (ZRObjectBase* obj : known) MarkObject(obj, bitmap, capacity);
    for (ZRObjectBase* obj : g_JS.errorPrototypes) MarkObject(obj, bitmap, capacity);
    // A thrown value waiting for its handler may be referenced from nowhere else, so it counts as
    // a root too.
    MarkValue(&g_JSPendingException, bitmap, capacity);
}

// Marks both lists of one room. A deactivated instance is out of the active list but can be
// activated again, so its object has to survive as well.
void MarkRoomLists(const RoomInstanceLists* lists, uint32_t* bitmap, int32_t capacity)
{
    for (CInstance* i = lists->activeFirst; i != nullptr; i = i->m_pNext)
        MarkObject(reinterpret_cast<ZRObjectBase*>(i), bitmap, capacity);
    for (CInstance* i = lists->deactivatedFirst; i != nullptr; i = i->m_pNext)
        MarkObject(reinterpret_cast<ZRObjectBase*>(i), bitmap, capacity);
}

// The current room's instances, then those of the persistent rooms kept
// while the game is elsewhere: their objects are needed when the game comes
// back.
void MarkRoomInstances(uint32_t* bitmap, int32_t capacity)
{
    // The current lists are reached through their own pointer and may be null when no room is
    // entered; the loop below then covers every room in the array.
    if (g_pCurrentRoomLists != nullptr) MarkRoomLists(g_pCurrentRoomLists, bitmap, capacity);
    for (int32_t r = 0; r < g_RoomArrayCount; ++r) {
        const CRoom* room = g_ppRoomArray[r];
        // Array slots are null for rooms without a live copy. Comparing the address of the lists
        // keeps the current room, already marked above, from being walked a second time.
        if (room != nullptr && &room->m_lists != g_pCurrentRoomLists) MarkRoomLists(&room->m_lists, bitmap, capacity);
    }
}

// The instance is asked for at each collection instead of being remembered, so a replaced one is
// picked up without registering again.
void MarkLayerScriptInstance(uint32_t* bitmap, int32_t capacity)
{
    MarkObject(reinterpret_cast<ZRObjectBase*>(LayerScriptInstance()), bitmap, capacity);
}

void MarkCameraScriptObject(uint32_t* bitmap, int32_t capacity)
{
    MarkObject(reinterpret_cast<ZRObjectBase*>(g_CameraManager.GetScriptInstance()), bitmap, capacity);
}

// Game end frees every object: the runtime forgets its own.
void ForgetRuntimeObjects()
{
    // The pending exception is held outside g_JS, in g_JSPendingException, so it is dropped
    // separately from the runtime's own object pointers.
    JS_ClearException();
    JS_Reset();
}

}  // namespace

// Only the fields named here are assigned; others in the table keep what they had. The getter and
// setter lookups belong with the two call links, because the pointers they return are untyped and
// only those two know how to call them.
void ScriptRuntime_LinkRuntime(JSRuntimeLinks& links)
{
    links.constantCount = Code_Constant_Count;
    links.constantName = Code_Constant_Name;
    links.constantValue = Code_Constant_Value;
    links.builtinVariableCount = BuiltinVariableCount;
    links.builtinVariableName = BuiltinVariableName;
    links.builtinVariableGetter = VariableGetterOf;
    links.builtinVariableSetter = VariableSetterOf;
    links.callVariableGetter = CallVariableGetter;
    links.callVariableSetter = CallVariableSetter;
    links.resourceCount = ResourceCount;
    links.resourceName = ResourceName;
}

void ScriptRuntime_LinkJson(JSJsonLinks& links)
{
    links.valueToJson = ValueToJson;
    links.writeText = JsonWriteText;
    links.scalarToValue = JsonObjectToValue;
}

// The hook receives a CInstance, so the instance code can have its accessors added without knowing
// the script runtime.
void ScriptRuntime_LinkInstances(InstanceLinks& links) { links.addBuiltinAccessors = AddInstanceAccessors; }

// Registers the hooks that the collector and the JSON writer call later; nothing is marked or
// converted at this point.
void ScriptRuntime_Install()
{
    JsonMapping_SetScriptObjectWriter(ScriptObjectToJson);
    GC_SetFreeAllResetHook(ForgetRuntimeObjects);
    // Each root kind has its own slot. All four must be set before a collection runs, or objects
    // reachable only through a missing one would be taken for garbage.
    GC_SetRootEnumerator(GC_ROOT_GLOBAL_OBJECT, MarkGlobalObject);
    GC_SetRootEnumerator(GC_ROOT_ROOM_INSTANCES, MarkRoomInstances);
    GC_SetRootEnumerator(GC_ROOT_LAYER_SCRIPT, MarkLayerScriptInstance);
    GC_SetRootEnumerator(GC_ROOT_CAMERA_SCRIPT, MarkCameraScriptObject);
}
