// The game's global variables inside a saved game, and the per-slot flags
// that say which globals have been given a value.
#pragma once
#include <cstdint>
#include <vector>

#include "value/rvalue.h"
#include "vm/variable_list.h"

class IBuffer;

// Prepares 10000 clear flags (game preparation).
void Variable_Global_PrepareSetFlags();
// The flag of the global with the variable id (from 100000); false below
// 100000 and beyond the flags.
bool Variable_Global_IsSet(int32_t id);
void Variable_Global_SetFlag(int32_t id, bool set);
int32_t Variable_Global_SetFlagCount();
// Frees the flags (count 0).
void Variable_Global_FreeSetFlags();

// The global block read from a buffer and not yet applied, with the globals
// made at run time when the save carries them.
struct GlobalBlock {
    std::vector<RValue> values;
    std::vector<uint8_t> flags;
    bool hasNamed = false;
    CVariableList named;  // id records of the names this game knows
    GlobalBlock() = default;
    GlobalBlock(const GlobalBlock&) = delete;
    GlobalBlock& operator=(const GlobalBlock&) = delete;
    ~GlobalBlock();
};

// Writes the count of globals, their values, the flag count and the flags.
void Variable_Global_Save(IBuffer* buffer);
// Reads the block without applying it. A count of globals other than the
// game's raises "Save game format has changed" and stops; a flag count below
// 0 or beyond the bytes left, or values the buffer cannot supply, fail.
bool Variable_Global_Read(IBuffer* buffer, GlobalBlock* block);
// Installs a block that was read whole. With the named globals, every global
// made at run time is unset first, then those saved get their values.
void Variable_Global_Apply(GlobalBlock* block);
// Read and apply: false, with nothing changed, when the read fails.
bool Variable_Global_Load(IBuffer* buffer);

// The globals made at run time by name (slots beyond the game's count, which
// the count-and-slots block does not hold): a marker, then a variable list of
// names and values.
void Variable_Global_SaveNamed(IBuffer* buffer);
// Reads that block, warning of each name this game does not know and
// dropping its value. False when the marker is missing or the block damaged.
bool Variable_Global_ReadNamed(IBuffer* buffer, GlobalBlock* block);
