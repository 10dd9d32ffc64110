// The ds_maps through which asynchronous results reach the game: the headers
// map of every request context and the maps of the finished events. The map
// pool lives with the data structures, which install these entries when they
// start; while they are unset no map is made (index -1) and the additions do
// nothing.
#pragma once
#include <cstdint>

struct AsyncMapLinks {
    void (*lock)();    // "DsMutex" (recursive)
    void (*unlock)();
    // A new empty ds_map in the map pool; its index, or -1.
    int32_t (*create)();
    // Destroys the map and empties its pool slot; a map already gone is no error.
    void (*destroy)(int32_t index);
    bool (*hasKey)(int32_t index, const char* key);
    void (*addString)(int32_t index, const char* key, const char* text);
    void (*addReal)(int32_t index, const char* key, double value);
};
extern AsyncMapLinks g_AsyncMapLinks;

void AsyncMap_Lock();
void AsyncMap_Unlock();
int32_t AsyncMap_Create();
void AsyncMap_Destroy(int32_t index);
bool AsyncMap_HasKey(int32_t index, const char* key);
void AsyncMap_AddString(int32_t index, const char* key, const char* text);
void AsyncMap_AddReal(int32_t index, const char* key, double value);
