// The table of translated texts from the game data file's LANG chunk. The
// strings stay in the loaded file image; only the pointer arrays are owned.
#pragma once
#include <cstddef>
#include <cstdint>

struct LanguageRecord {
    const char* name;
    const char* region;
    const char** texts;  // one per entry, null where the file has none
};

// Reads the LANG payload of `size` bytes; string offsets count from `file`,
// the start of the `fileSize`-byte game data image. A chunk without languages
// or entries leaves an empty table. A chunk whose counts or offsets do not fit
// the payload and the file, or whose strings are not terminated inside the
// file, is rejected whole: the table stays empty and the answer is false.
bool Language_Load(const uint8_t* payload, uint32_t size, const uint8_t* file, size_t fileSize);

int32_t Language_GetLanguageCount();
int32_t Language_GetEntryCount();
// -1 before a table is loaded or when it is empty, else 0.
int32_t Language_GetCurrent();
// Null for an index out of range or a missing string.
const char* Language_GetEntryName(int32_t entry);
const LanguageRecord* Language_Get(int32_t language);
