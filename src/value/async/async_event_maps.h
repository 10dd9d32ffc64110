// The ds_maps through which asynchronous results reach the game: the headers
// map of every request context and the maps of the finished events. They
// live in the ds_map pool; callers that touch several maps hold "DsMutex"
// (AsyncMap_Lock) across the calls, after "HttpMutex" when they hold both.
#pragma once
#include <cstdint>

void AsyncMap_Lock();    // "DsMutex" (recursive)
void AsyncMap_Unlock();
// A new empty ds_map in the map pool; its index.
int32_t AsyncMap_Create();
// Destroys the map and empties its pool slot; a map already gone is no error.
void AsyncMap_Destroy(int32_t index);
bool AsyncMap_HasKey(int32_t index, const char* key);
// Add a string key with a string or a real value; a key already present
// keeps its value. A missing map is ignored.
void AsyncMap_AddString(int32_t index, const char* key, const char* text);
void AsyncMap_AddReal(int32_t index, const char* key, double value);
