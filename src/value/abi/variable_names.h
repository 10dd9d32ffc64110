// The name tables that turn variable names into ids and slots and back: the
// global and instance variable names, the code variable names of older data
// and the local variable names of each code. A user variable's id is
// 100000 + its slot; ids below that are built-in variables.
#pragma once
#include <cstdint>

class ZRObjectBase;

constexpr int32_t VARIABLE_ID_USER_BASE = 100000;

void Code_Variable_Init(int globalCount, int instanceCount, int localCount);
int Code_Variable_Register(const char* name, int scope, int slot);
int Code_Variable_FindOrAdd(const char* name);
int Code_Variable_FindCode(const char* name);
int Code_Variable_FindInstance(const char* name);
int Code_Variable_FindSlot(ZRObjectBase* object, const char* name);
int Code_Variable_FindOrAddSlot(ZRObjectBase* object, const char* name);
int Code_Variable_Find(const char* name, int scope);
// Calls visit for every name Code_Variable_FindSlot can give a slot of the
// global object for, with that slot (the global names, or in the script
// object runtime the instance names).
void Code_Variable_ForEachGlobalName(void (*visit)(const char* name, int32_t slot, void* data), void* data);
// Positions of the instance-variable name table in use (one beyond the
// highest slot named).
int32_t Code_Variable_InstanceNameCount();
// The name of an instance-variable slot (the names of script-object
// properties), null when the slot has none.
const char* Code_Variable_InstanceName(int32_t slot);
// Builds the local variable names from the locals section of the function
// chunk, which starts at sectionOffset and holds sectionSize bytes of the
// loaded file; the names are file offsets. False, with no locals kept, when
// the section or a name lies outside the file.
bool Code_Variable_LoadLocals(const uint8_t* file, uint64_t fileSize, uint64_t sectionOffset, uint64_t sectionSize);
const char* Code_Variable_GetName(const char* codeName, int scope, int id);
// Releases every name table; they start empty again.
void Code_Variable_Free();

// Header flags read here, set by the header scan of the game data file:
// names bound by slot and scope (bytecode version above 14), and the script
// object runtime (header flag bit 15).
extern bool g_CodeFormatNew;
extern bool g_ScriptObjectRuntime;

// Links to subsystems that register later; each stays unset until its owner
// installs it, and an unset link knows nothing.
// The built-in variable registry: index of a name or -1, and name of an index.
void Code_Variable_SetBuiltinLookups(int (*find)(const char* name), const char* (*getName)(int index));
// The address of the value layer's global-object reference.
void Code_Variable_SetGlobalObjectRef(ZRObjectBase* const* globalObject);
// The interpreter: the name of the code it is running, or null when idle.
void Code_Variable_SetRunningCodeQuery(const char* (*runningCodeName)());
// Scripts: the name of the script whose code is shared under the given code
// name, or null.
void Code_Variable_SetScriptSharingCodeQuery(const char* (*scriptNameSharingCode)(const char* codeName));
