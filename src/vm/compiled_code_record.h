// The record through which a compiled game hands itself to the engine: its
// game data (when embedded), variable counts, the name tables that the loader
// binds to ids, the code table and the call-stack anchor.
#pragma once
#include <cstdint>

struct CallStackFrame;

// {name, id}: the loader fills the id.
struct CompiledNameEntry {
    const char* name;
    int32_t id;
};

// One compiled unit: its name and its native function, cast by the caller to
// the event or script signature.
struct CompiledCodeEntry {
    const char* name;
    void (*function)();
};

struct CompiledCodeRecord {
    const uint8_t* gameData;  // embedded game data, or null: read the file
    uint32_t gameDataLength;
    int32_t globalCount;
    int32_t instanceCount;
    int32_t codeCount;
    CompiledNameEntry** variables;  // null-terminated
    CompiledNameEntry** functions;  // null-terminated
    CompiledCodeEntry* codeTable;   // codeCount entries
    CallStackFrame** callStackAnchor;
    // The units are named after what runs them ("qnl_Object_<object>_<Kind>_
    // <subtype>", "qnl_Script_<script>"): the loader then refuses a data file
    // whose events or scripts name units other than their own.
    bool unitsNamedByEvent;
};

// The compiled game's filler, installed by the compiled game before start-up;
// without one the program runs the game data's bytecode and has no record.
using FillCompiledCodeRecordFn = void (*)(CompiledCodeRecord* record);
void CompiledCode_SetFiller(FillCompiledCodeRecordFn fill);
FillCompiledCodeRecordFn CompiledCode_GetFiller();
