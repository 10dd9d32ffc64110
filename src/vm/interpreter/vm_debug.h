// The interpreter's side of the remote debugger: the breakpoint table and the
// patching of code words with the Break word, the debug loop that stops for
// single steps and breakpoints, and the evaluation of a debugger expression.
// Nothing here runs unless a debugger is attached: the prepared loop pays
// nothing, because an armed breakpoint also replaces its instruction's
// prepared handler.
#pragma once
#include <cstdint>

struct RValue;
struct VMExecContext;
class CInstance;
class VMBuffer;
class ZRObjectBase;

constexpr uint32_t kBreakpointWord = 0xFFFF0000u;
constexpr int32_t kBreakpointTableSize = 256;
// Look-ups and new entries use the first 255 entries only.
constexpr int32_t kBreakpointUsable = 255;

struct BreakpointEntry {
    uint32_t savedWord;
    uint8_t* address;      // null: unused
    int32_t conditionLength;
    uint8_t* condition;    // owned copy, or null
    bool armed;            // the Break word is in the code now
};

// Set while a debugger client is attached: every new run uses the debug loop.
extern bool g_DebuggerAttached;

// The step state the debugger writes and the debug loop reads and resets.
struct DebugStepStateRecord {
    int32_t mode;          // -1 none, 0 into, 1 over, 2 out
    const char* source;    // source text of the code where the step began
    int32_t line;
    int32_t depth;
    bool stopRequest;
};
extern DebugStepStateRecord g_DebugStepState;

// What the interpreter asks of the debugger link (installed by it).
struct VMDebugLinks {
    // Holds the game while the debugger has it paused; true when a step target was set.
    bool (*waitWhilePaused)();
    // Evaluates a condition; sets the code error flag on failure.
    double (*evaluateCondition)(const uint8_t* bytes, int32_t length);
    void (*profilerSetPaused)(bool paused);
};
extern VMDebugLinks g_VMDebugLinks;

// Marks every entry unused without touching code.
void VM_InitBreakpoints();
// Restores the words of armed entries, then marks every entry unused and
// frees the conditions.
void VM_ClearBreakpoints();
// Records a breakpoint at an instruction (the address must start an
// instruction of a live code object; VM_IsInstructionAddress). Nothing when
// the address is already in the table or the first 255 entries are in use.
// The condition bytes are copied.
void VM_AddBreakpoint(uint8_t* address, int32_t conditionLength, const uint8_t* condition);
// Frees the entry of that address, putting its word back first when armed.
void VM_RemoveBreakpoint(const uint8_t* address);
void VM_ArmBreakpoints();
void VM_DisarmBreakpoints();
const BreakpointEntry* VM_FindBreakpoint(const uint8_t* address);
const BreakpointEntry* VM_BreakpointAt(int32_t index);
int32_t VM_BreakpointCount();

// The word an armed breakpoint at `at` replaced, else `word` (the word found
// there). Costs a look-up only for Break words.
uint32_t VM_WordBeneathBreakpoint(const uint8_t* at, uint32_t word);

// True when the address is the start of an instruction inside the bytecode of
// a live code object.
bool VM_IsInstructionAddress(const uint8_t* address);

// A Break word with sub-code 0 at `at` (in the running code), or the stop the
// debug loop asks for (requested) before running the instruction at `at`.
uint8_t* VM_DebugBreak(VMExecContext* ctx, uint8_t* sp, const uint8_t* at, bool requested);

// The debug loop: VM_Run's steps, dispatching through the opcode table and
// stopping for steps and pauses. `freeLocals`: free a Locals object this run
// made itself.
void VM_RunDebug(VMExecContext* ctx, RValue* result, bool freeLocals);

// Runs a debugger expression's bytecode for self and other with the given
// Locals (null: new ones, freed afterwards), with no step target, through the
// debug loop. The code must stay alive for the call.
void VM_RunDebugCode(VMBuffer* code, const char* name, CInstance* self, CInstance* other, ZRObjectBase* locals,
                     RValue* result);
