/*
 * Stores name-to-number pairs in one flat array, probing forward from the slot a key's hash
 * selects and wrapping at the end. Insertion lets an entry further from its home slot take the
 * place of a nearer one, which lets a lookup give up early. Inserting and finding must derive the
 * hash identically, and growth places entries again by their stored hashes. Keys are held by
 * pointer, so their text must stay valid and unchanged while the map is used.
 */
#include "value/name_map.h"

#include <cstring>

#include "foundation/memory_manager.h"

uint32_t NameMap_HashText(const char* text) {
    const uint8_t* data = reinterpret_cast<const uint8_t*>(text);
    const size_t len = strlen(text);
    const uint32_t c1 = 0xcc9e2d51u;
    const uint32_t c2 = 0x1b873593u;
    uint32_t h = 0;
    const size_t blocks = len / 4;
    for (size_t i = 0; i < blocks; ++i) {
        uint32_t k;
        memcpy(&k, data + i * 4, 4);  // little-endian on every target of this build
        k *= c1;
        k = (k << 15) | (k >> 17);
        k *= c2;
        h ^= k;
        h = (h << 13) | (h >> 19);
        h = h * 5 + 0xe6546b64u;
    }
    const uint8_t* tail = data + blocks * 4;
    uint32_t k = 0;
    // One to three leftover bytes are mixed in by falling through; for "abcde" the loop took
    // "abcd" and only case 1 runs.
    switch (len & 3) {
        case 3: k ^= static_cast<uint32_t>(tail[2]) << 16; [[fallthrough]];
        case 2: k ^= static_cast<uint32_t>(tail[1]) << 8; [[fallthrough]];
        case 1:
            k ^= tail[0];
            k *= c1;
            k = (k << 15) | (k >> 17);
            k *= c2;
            h ^= k;
    }
    h ^= static_cast<uint32_t>(len);
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

// The previous array is not freed here, so a growing caller must save it first. Zeroed memory
// makes the new entries read as empty. Capacity 8 gives mask 7 and threshold 4 (4.8 truncated).
static void SetCapacity(NameMap* map, int32_t capacity) {
    map->capacity = capacity;
    map->mask = capacity - 1;
    map->threshold = static_cast<int32_t>(static_cast<float>(capacity) * 0.6f);
    map->entries = static_cast<NameMapEntry*>(MM_ALLOC_CLEAR(sizeof(NameMapEntry) * static_cast<uint64_t>(capacity)));
    map->count = 0;
}

NameMap* NameMap_Create(int32_t capacity) {
    NameMap* map = static_cast<NameMap*>(MM_ALLOC_CLEAR(sizeof(NameMap)));
    SetCapacity(map, capacity);
    return map;
}

void NameMap_Free(NameMap* map, bool ownsKeys) {
    if (map == nullptr) return;
    if (ownsKeys) {
        for (int32_t i = 0; i < map->capacity; ++i) {
            if (map->entries[i].hash != 0) MM_FREE(const_cast<char*>(map->entries[i].key));
        }
    }
    MM_FREE(map->entries);
    MM_FREE(map);
}

static void Place(NameMap* map, const char* key, int32_t value, uint32_t hash) {
    map->count += 1;
    int32_t i = static_cast<int32_t>(hash) & map->mask;
    int32_t d = 0;
    NameMapEntry carried{key, value, hash};
    for (;;) {
        NameMapEntry& e = map->entries[i];
        if (e.hash == 0) {
            e = carried;
            return;
        }
        // The resident's distance from its home slot, across the wrap: with capacity 8, home 6 and
        // slot 1, (8 + 1 - 6) & 7 = 3.
        int32_t own = (map->capacity + i - (static_cast<int32_t>(e.hash) & map->mask)) & map->mask;
        if (own < d) {
            NameMapEntry displaced = e;
            e = carried;
            carried = displaced;
            d = own;
        } else if (e.hash == carried.hash && own == d && e.key == carried.key) {
            // Keys match by address here, while NameMap_Find compares text. The count raised on
            // entry is taken back, as no entry was added.
            e.value = carried.value;
            map->count -= 1;
            return;
        }
        i = (i + 1) & map->mask;
        d += 1;
    }
}

void NameMap_Insert(NameMap* map, const char* key, int32_t value) {
    // Tested before placing: at capacity 8, the sixth distinct key finds count 5 above threshold 4
    // and doubles the table.
    if (map->count > map->threshold) {
        NameMapEntry* old = map->entries;
        int32_t oldCapacity = map->capacity;
        SetCapacity(map, oldCapacity * 2);
        for (int32_t i = 0; i < oldCapacity; ++i) {
            if (old[i].hash != 0) Place(map, old[i].key, old[i].value, old[i].hash);
        }
        MM_FREE(old);
    }
    uint32_t h = NameMap_HashText(key) & 0x7FFFFFFFu;
    // A zero hash would read as an empty entry; such a key keeps hash 1 instead.
    if (h == 0) h = 1;
    Place(map, key, value, h);
}

bool NameMap_Find(const NameMap* map, const char* key, int32_t* value) {
    if (map == nullptr || key == nullptr) return false;
    uint32_t h = NameMap_HashText(key) & 0x7FFFFFFFu;
    if (h == 0) h = 1;
    int32_t i = static_cast<int32_t>(h) & map->mask;
    int32_t k = 0;
    while (map->entries[i].hash != 0) {
        const NameMapEntry& e = map->entries[i];
        if (e.hash == h && strcmp(e.key, key) == 0) {
            *value = e.value;
            return true;
        }
        int32_t own = (map->capacity + i - (static_cast<int32_t>(e.hash) & map->mask)) & map->mask;
        // A stored key would have displaced an entry nearer its home than k, so the search can
        // stop before reaching an empty slot.
        if (k > own) return false;
        i = (i + 1) & map->mask;
        k += 1;
    }
    return false;
}
