// The table of built-in functions. A built-in is called by its index in the
// table; names are resolved to ids only while code is bound.
#pragma once
#include <cstdint>

#include "value/abi/builtin.h"

struct SFunctionEntry {
    char name[64];  // zero-terminated, at most 63 characters
    BuiltinRoutine routine;
    int32_t argc;  // -1: any number of arguments
    uint8_t flag;  // kept for the registering code; not interpreted here
    BuiltinDirect direct;  // the routine's short form, or null
};

// Id ranges handed out by Function_Find.
constexpr int32_t FUNCTION_ID_SCRIPT_BASE = 100000;
constexpr int32_t FUNCTION_ID_SCRIPT_EXECUTE = 499999;
constexpr int32_t FUNCTION_ID_EXTENSION_BASE = 500000;

// The table itself, in registration order (an entry's index is its id).
// Valid only until the next Function_Add, which may move it.
extern SFunctionEntry* the_functions;
extern int32_t the_numb;
// Moves on (never to 0) whenever an entry's routine or short form may have
// changed: what a caller keeps of an entry holds while this does.
extern uint64_t g_FunctionsSerial;

void Function_Add(const char* name, BuiltinRoutine routine, int argc, uint8_t flag);
// A replaced routine loses its short form (the new routine may differ).
void Function_Replace(const char* name, BuiltinRoutine routine);
// Gives the named built-in a short form that does what its present routine
// does (null: none).
void Function_SetDirect(const char* name, BuiltinDirect direct);
bool Function_Find(const char* name, int* id);
void Function_GetInfo(int id, const char** name, BuiltinRoutine* routine, int* argc, uint8_t* flag);
int Function_GetArgCount(int id);
void Function_Free();

// Name lookups of the other callable kinds. Scripts and extension packages
// install them when they exist; while a lookup is unset, no name of that kind
// is known. Each answers an index or -1.
using FunctionNameLookup = int (*)(const char* name);
void Function_SetScriptLookup(FunctionNameLookup findScript);
void Function_SetExtensionLookups(FunctionNameLookup findExtension, int (*extensionArgCount)(int index));

// Whether the program carries compiled game code; set when the compiled-game
// record is bound. Without it "script_execute" resolves to its special id.
extern bool g_CompiledCodePresent;
