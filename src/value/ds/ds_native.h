// Typed wrappers through which engine code without the built-in calling
// convention (the Steam wrapper, networking) fills maps and lists. Each ends
// in the built-in of the same name or validates the index as the built-ins
// do, so a bad index gives the same report.
#pragma once
#include <cstdint>

struct RValue;

int32_t NativeDsMapCreate();
void NativeDsMapClear(int32_t map);
void NativeDsMapAddInt(int32_t map, const char* key, int32_t value);
void NativeDsMapAddReal(int32_t map, const char* key, double value);
void NativeDsMapAddInt64(int32_t map, const char* key, int64_t value);
void NativeDsMapAddString(int32_t map, const char* key, const char* value);
void NativeDsMapAddPointer(int32_t map, const char* key, void* value);
void NativeDsMapAddList(int32_t map, const char* key, int32_t list);
void NativeDsMapAddValue(int32_t map, const char* key, const RValue* value);

int32_t NativeDsListCreate();
void NativeDsListClear(int32_t list);
void NativeDsListAddInt(int32_t list, int32_t value);
void NativeDsListAddInt64(int32_t list, int64_t value);
void NativeDsListAddReal(int32_t list, double value);
void NativeDsListAddString(int32_t list, const char* value);
void NativeDsListAddMap(int32_t list, int32_t map);
