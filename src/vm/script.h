// Scripts: the game's named functions, listed by the script chunk (SCPT)
// with their names and code indices, bound to their code when the game is
// prepared and run by script index for the engine's own callers.
#pragma once
#include <cstdint>

class CCode;
class CInstance;
struct RValue;
struct CompiledCodeEntry;

class CScript {
public:
    CScript() = default;
    virtual ~CScript();
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    // Takes the name and code word of an SCPT entry (already checked by the
    // chunk reader): the code index, or in a game with neither compiled code
    // nor a code chunk a copy of the source text the word points at.
    bool Load(const char* name, uint32_t codeWord, const uint8_t* file);
    // Compiled code: the code table entry of the code index. Bytecode: a new
    // code object. False only when there is neither.
    bool BindCode();
    CCode* GetCode() const { return m_pCode; }
    // The source text (owned by the script) when it holds one, else a new
    // empty text (memory manager) that the caller frees.
    char* GetText() const;

    CCode* m_pCode = nullptr;  // bytecode builds only; owned
    const CompiledCodeEntry* m_pCompiled = nullptr;
    int32_t m_codeIndex = -1;
    char* m_pSourceText = nullptr;  // only without compiled code and code chunk
    const char* m_pName = nullptr;  // inside the loaded game data
    // The interpreter's memo of the code it may enter directly and the
    // stack that takes (null: none), valid while the code generation it was
    // made at holds (0: never made).
    uint64_t m_enterGeneration = 0;
    CCode* m_enterCode = nullptr;
    int64_t m_enterRoom = 0;
};

// The argument block of the running script call, read by the argument
// built-in variables and saved and set around every call.
extern RValue* g_pArguments;
extern int32_t g_ArgumentCount;

// What a caller hands to Script_Perform; only values is read.
struct ScriptArguments {
    int32_t count;
    RValue* values;
};

// Deletes every script and name; the table is empty.
void Script_Reset();
// The SCPT reader over the chunk payload inside a file of fileSize bytes.
// Every entry offset, name and source text is checked against the file; a
// damaged chunk is reported on the error console, leaves the table empty and
// gives false.
bool Script_Load(const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize);
// Binds every script, runs the global initialisation code and, with the
// script object runtime, the scripts' own top-level code. False, after a
// fatal report, when a script cannot be bound.
bool Script_Prepare();
// Runs the script with argc values of block as its arguments, consuming them
// (each is released and left undefined). False when no script has the index.
bool Script_Perform(int32_t index, CInstance* self, CInstance* other, int32_t argc, RValue* result,
                    ScriptArguments* block);

int32_t Script_Number();
CScript* Script_Data(int32_t index);
bool Script_Exists(int32_t index);
const char* Script_IdToName(int32_t index);
// The highest index whose name equals name, -1 when none.
int32_t Script_Find(const char* name);
CScript* Script_FindByCodeIndex(int32_t codeIndex);
CScript* Script_FindSharingCode(const char* name);
void Script_Free();
