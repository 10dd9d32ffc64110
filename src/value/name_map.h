// Open-addressing map from a name text to a 32-bit value with Robin Hood
// placement: the map of instance-variable names to their slots.
#pragma once
#include <cstdint>

struct NameMapEntry {
    const char* key;
    int32_t value;
    uint32_t hash;  // 31-bit hash of the key; 0 marks an empty entry
};

struct NameMap {
    int32_t capacity;  // a power of two
    int32_t count;
    int32_t mask;
    int32_t threshold;  // truncate(capacity * 0.6)
    NameMapEntry* entries;
};

// MurmurHash3 (32-bit x86 form, seed 0) of the text's bytes.
uint32_t NameMap_HashText(const char* text);

// A new, empty map of the given power-of-two capacity.
NameMap* NameMap_Create(int32_t capacity);
// Frees the map; the keys are freed through the memory manager when ownsKeys.
void NameMap_Free(NameMap* map, bool ownsKeys);
// Inserts (key, value); the key is kept as given. Inserting the very same key
// object again replaces its value.
void NameMap_Insert(NameMap* map, const char* key, int32_t value);
// The value stored for an equal text, or false when there is none.
bool NameMap_Find(const NameMap* map, const char* key, int32_t* value);
