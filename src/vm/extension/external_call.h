// Native library calls: functions of shared libraries bound by library and
// symbol name (definitions with an index), called with real and text
// arguments, and released by library. Libraries are found in the save area,
// the bundle, beside the program, then by the loader's own search; a name
// ending ".dylib" is read as ".so", and a name that does not load is tried
// again as "<stem>.so" and "lib<stem>.so".
#pragma once
#include <cstdint>

struct RValue;

constexpr int32_t EXTERNAL_MAX_ARGUMENTS = 16;
// Library, symbol and resolved path texts longer than this are refused.
constexpr int32_t EXTERNAL_MAX_NAME = 1023;

// The new definition's index, or -1: more than 16 arguments, texts among more
// than 4, a name too long, no library, no symbol. argFlags[i] non-zero marks
// argument i a text. A symbol whose name contains "RegisterCallbacks" is
// called at once with the engine's four entry points.
int32_t ExternalDefine(const char* library, const char* function, int32_t callType, int32_t argCount,
                       const int32_t* argFlags, int32_t resultIsString);
// Sets result: the real 0 when the call cannot be made (no such definition, a
// different argument count, the library released, calls switched off), else
// what the function answered (a null text reads as the empty text).
void ExternalCall(int32_t index, int32_t argCount, RValue* args, RValue* result);
// Closes the library that the name names, once, for every definition made
// from it: the name the game defined with, or the resolved path. Those
// definitions then answer 0.
void ExternalFree(const char* name);

// "-ext": every call answers 0 without calling (definitions still load).
void External_SetCallsDisabled(bool disabled);

// The number of definitions, and one's resolved path (null outside).
int32_t External_DefinitionCount();
const char* External_ResolvedPath(int32_t index);
// Forgets every definition (libraries stay open); the process's end.
void External_Reset();

// The four engine entry points a "RegisterCallbacks" function receives, in
// this order: post an asynchronous event with a ds_map (map, subtype), create
// a ds_map (count, then count triples of key, real, text or null), add a real
// to a map, add a text to a map.
using ExternalPostEventFn = int (*)(int map, int subtype);
using ExternalCreateMapFn = int32_t (*)(int count, ...);
using ExternalAddRealFn = bool (*)(int32_t map, const char* key, double value);
using ExternalAddTextFn = bool (*)(int32_t map, const char* key, const char* value);
