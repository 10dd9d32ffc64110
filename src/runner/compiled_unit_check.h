// The load-time checks of a data file against the program's compiled code.
// A program without compiled code refuses the data file of a compiled game
// before any window opens. A compiled game checks its data file: every
// object event's code index must name that object's unit for that event
// ("qnl_Object_<object>_<Kind>_<subtype>") and every script's its
// "qnl_Script_<script>" unit, linked into the program. A game whose data file
// points its code elsewhere (another game given with -game) would otherwise
// call units with the wrong signature.
#pragma once
#include <cstdint>

struct CompiledCodeRecord;

// False, after naming every mismatch on the error console, when an event or
// a script of the loaded data names a unit other than its own. Only for a
// record whose units are named by event (unitsNamedByEvent).
bool CompiledCode_CheckUnits(const CompiledCodeRecord* record);

// A data file of a compiled game given to a program without compiled code:
// its scripts or its objects' events name code by index, but the file
// carries no bytecode (no CODE chunk): that code is compiled into the game's
// own program. For a block the header scan has read.
bool GameData_NamesCompiledCode(const uint8_t* data, uint64_t size);
