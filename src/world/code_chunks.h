// The code as the game data file carries it: the code entries (CODE), the
// variables (VARI) and functions (FUNC) that bytecode names with the chains of
// places that refer to each, the string table (STRG), the global
// initialisation code (GLOB), and the ".zrdebug" side file with per-code line
// information and source texts. Every list is checked against its chunk and
// every offset against the file when it is read, so the accessors below only
// hand out data that lies inside the block.
#pragma once
#include <cstdint>

#include "value/rvalue.h"

// The code table size: the compiled-game record's code count, replaced by the
// CODE chunk's entry count when the file has one.
extern int32_t g_CodeCount;
extern bool g_HasCodeChunk;

// One code entry. Older entries have no locals, argument word or entry offset.
struct CodeEntryView {
    const char* name;     // null when the entry has no name
    uint32_t length;      // bytes of bytecode
    uint8_t* bytecode;    // inside the CODE chunk
    uint16_t localCount;
    uint16_t argumentWord;  // bits 0-12 argument count, 13-15 flags
    uint32_t entryOffset;   // entry point inside shared bytecode (0: owns it)
};

// The header scan's look at CODE: the entry count and the list of entries.
bool Code_Scan(const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize);
// The chunk loop's CODE reader: checks every entry and renumbers the opcodes
// of older bytecode in place.
bool Code_Load(const uint8_t* payload, uint32_t size, uint8_t* file, uint64_t fileSize);
// Entry index of the scanned chunk; false outside it or for a damaged entry.
bool Code_GetEntry(int32_t index, CodeEntryView* out);

// STRG: the count and offset list, every record checked to hold its text.
bool Strings_Scan(const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize);
uint32_t Strings_Count();
const char* Strings_Get(uint32_t index);  // null outside the table
// The records made so far, by index, as the look-ups below read them
// inline (every constant string a game pushes goes through them): empty
// while another table is current.
struct SharedStringView {
    RefString* const* records = nullptr;
    uint32_t count = 0;
};
extern SharedStringView g_SharedStrings;
RefString* Strings_GetSharedSlow(uint32_t index);
// The string record of a text of the file's table, made at its first use and
// shared by every push of it (one reference more for the caller, who
// releases it as any string). Null while another table is current or outside
// the table: the caller then makes its own record.
inline RefString* Strings_GetShared(uint32_t index) {
    if (index < g_SharedStrings.count) [[likely]]
        if (RefString* const rec = g_SharedStrings.records[index]) {
            ++rec->refCount;
            return rec;
        }
    return Strings_GetSharedSlow(index);
}
// The same record without a reference taken, where it is made already (null
// otherwise, as above): for a comparison with the text that keeps nothing.
inline RefString* Strings_PeekShared(uint32_t index) {
    return index < g_SharedStrings.count ? g_SharedStrings.records[index] : nullptr;
}
// Makes another table the current one (a debugger expression's own strings)
// until it is set back with null.
void Strings_SetCurrentTable(const char* const* texts, uint32_t count);

// VARI (run by the header scan): registers the variables and writes their
// ids into the bytecode. A chunk of the newer format shorter than 32 bytes is
// ignored. An unknown variable is a fatal load error.
bool VARI_Load(const uint8_t* payload, uint32_t size, uint8_t* file, uint64_t fileSize);
extern const uint8_t* g_pVariChunk;
extern uint32_t g_VariWordCount;
extern int32_t g_VariGlobalCount, g_VariInstanceCount, g_VariLocalCount;

// FUNC: writes the function ids into the bytecode, then reads the local
// variable names (newer format). An unknown function is a fatal load error.
bool Function_Load(const uint8_t* payload, uint32_t size, uint8_t* file, uint64_t fileSize);

// GLOB: the code indices of the global initialisation code, each checked to
// name a code entry.
bool GlobalInit_Load(const uint8_t* payload, uint32_t size);
uint32_t GlobalInit_Count();
int32_t GlobalInit_CodeIndex(uint32_t i);  // -1 outside the list

// The debug side file: the game path with its extension replaced by
// ".zrdebug", read from the bundle when it exists. A damaged side file is
// reported and dropped; the game runs without it.
void DebugFile_Load(const char* gamePath);
// Takes the block (memory manager) and walks it; false, block freed, when
// damaged.
bool DebugFile_Walk(uint8_t* block, uint64_t size);
void DebugFile_Release();
bool DebugFile_Loaded();
// The whole side file as it was loaded (null and 0 when there is none).
const uint8_t* DebugFile_Bytes(uint64_t* size);
// The line information of a code index: W words, not aligned.
bool DebugFile_GetLineInfo(int32_t codeIndex, const uint8_t** words, uint32_t* wordCount);
const char* DebugFile_GetSourceText(int32_t codeIndex);  // null when none
uint32_t DebugFile_InstanceCount();
const uint8_t* DebugFile_InstanceEntries();

// Forgets every list (a new game file); frees the side file.
void CodeChunks_Reset();
