// The slot list that heads the sprite and background chunks: a count, then
// that many offsets of entries in the file (0 for an empty slot), each entry
// starting with the offset of its name. Both are checked against the chunk
// and the file before use.
#pragma once
#include <cstdint>

struct AssetSlots {
    AssetSlots(const char* chunkId, const char* kind, const uint8_t* chunkPayload, const uint8_t* fileBytes,
               uint64_t bytes)
        : chunk(chunkId), what(kind), payload(chunkPayload), file(fileBytes), fileSize(bytes) {}

    const char* chunk;  // chunk id, for the reports
    const char* what;   // the asset's kind, for the reports
    const uint8_t* payload;
    const uint8_t* file;
    uint64_t fileSize;
    uint32_t count = 0;
    uint64_t textLimit = 0;

    // Reads the count; false (reported) when the chunk cannot hold the list.
    bool Open(uint32_t size);
    // Slot i's entry offset (0: an empty slot) and its name; false (reported)
    // when the entry or its name lies outside the file.
    bool Slot(uint32_t i, uint32_t* entry, const char** name) const;
};
