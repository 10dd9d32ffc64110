// Code objects: one piece of game code by code index, run either as the
// compiled function of the compiled game or as the game data's bytecode.
// Events, scripts, timelines and creation code run code only through
// Code_Execute, so the difference stays here.
#pragma once
#include <cstdint>

class CInstance;
class VMBuffer;
struct RValue;
struct CompiledCodeEntry;

// The two signatures of compiled units (the code table holds them as plain
// function pointers).
using CompiledEventFunction = void (*)(CInstance* self, CInstance* other);
// Sets result (the real 0 first) and returns it; args holds argc pointers.
using CompiledScriptFunction = RValue& (*)(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);

class CCode {
public:
    // Binds the code index: to the compiled-game record's code table when the
    // program carries compiled code, else to the code chunk's entry (with the
    // debug side file's source text and line table when it was loaded). An
    // index outside the table gives code that runs nothing; a negative one is
    // also kept out of the list of all code objects.
    CCode(int32_t codeIndex, int32_t kindFlag);
    virtual ~CCode();
    CCode(const CCode&) = delete;
    CCode& operator=(const CCode&) = delete;

    CCode* m_pNext = nullptr;
    int32_t m_kind = 1;
    const char* m_pSource = "";   // source text for error reports; never null
    VMBuffer* m_pVM = nullptr;    // bytecode, or null
    VMBuffer* m_pLineTable = nullptr;
    const char* m_pName = nullptr;
    int32_t m_index = -1;
    const CompiledCodeEntry* m_pCompiled = nullptr;
    int32_t m_entryOffset = 0;  // entry point inside shared bytecode
    int32_t m_localsCount = 0;
    int32_t m_argCount = 0;
    int32_t m_argFlags = 0;
};

// Every live code object with an index, newest first, and their count.
extern CCode* g_pFirstCode;
extern int32_t g_TotalCodeBlocks;

// Clears the code error flag and runs the code: its compiled event function,
// else its bytecode when there is any. Always true; failures travel through
// the error path and the code error flag.
bool Code_Execute(CInstance* self, CInstance* other, CCode* code, RValue* result);
bool Code_ExecuteEvent(CInstance* self, CInstance* other, CCode* code, RValue* result);
// A script's run takes its call's arguments (argc values, still the caller's).
bool Code_ExecuteScript(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t argc = 0,
                        RValue* args = nullptr);
// True while game code runs (nested runs included): what holds that code may
// not be freed until the run is over.
bool Code_IsRunning();
// Counts a run of game code that does not pass through Code_Execute (a
// compiled script called directly).
struct CodeRunScope {
    CodeRunScope();
    ~CodeRunScope();
    CodeRunScope(const CodeRunScope&) = delete;
    CodeRunScope& operator=(const CodeRunScope&) = delete;
};

// The interpreter installs its entry for bytecode here; until then bytecode
// does not run. A bytecode run is a profiler section of its code index while
// the frame is profiled. An event's run has no arguments; a script's has its
// call's (argc values, owned by the caller).
using BytecodeRunner = void (*)(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t argc,
                                RValue* args);
void Code_SetBytecodeRunner(BytecodeRunner runner);

// The code module's game-end step; it holds nothing to release.
void CodeMain_Shutdown();
