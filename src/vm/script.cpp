/*
 * Keeps the table of scripts read from the SCPT chunk and runs them by index. Script_Load checks
 * the chunk and fills the table; Script_Prepare then binds each script to its bytecode or compiled
 * function and runs the global code, and Script_Perform relies on that binding for something to
 * run. Lookups by name, code index or shared bytecode search the same table, whose indices are the
 * positions in the chunk's list. Script_Reset empties it, also at the start of each load.
 */
#include "vm/script.h"

#include <cstdio>
#include <cstring>

#include "vm/code_object.h"
#include "vm/compiled_code_record.h"
#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "vm/variable_access.h"
#include "value/abi/variable_names.h"
#include "vm/interpreter/vm_buffer.h"
#include "foundation/memory_manager.h"
#include "world/code_chunks.h"
#include "foundation/data_bytes.h"
#include "world/running_game.h"
#include "value/script_object.h"
#include "value/rvalue.h"

// Borrowed, not owned: Script_Perform points this pair at the values of the script it runs and
// puts the previous pair back afterwards.
RValue* g_pArguments = nullptr;
int32_t g_ArgumentCount = 0;

namespace {

// Parallel arrays of s_count slots. An entry offset of 0 in the chunk leaves null in both, so the
// scripts after it keep their indices.
CScript** s_scripts = nullptr;
char** s_names = nullptr;
int32_t s_count = 0;

const char kUndefinedName[] = "<undefined>";

bool CompiledBuild() { return g_CompiledCodePresent && g_pCompiledCodeRecord != nullptr; }

// Whether SCPT entries carry code indices (compiled code or a code chunk)
// rather than the file offsets of source texts.
bool EntriesHoldCodeIndices() { return CompiledBuild() || g_HasCodeChunk; }

char* CopyText(const char* text) {
    size_t len = strlen(text);
    char* copy = static_cast<char*>(MM_ALLOC(len + 1));
    memcpy(copy, text, len + 1);
    return copy;
}

int FindScriptForRegistry(const char* name) { return Script_Find(name); }

const char* ScriptNameSharingCode(const char* codeName) {
    CScript* script = Script_FindSharingCode(codeName);
    return script != nullptr ? script->m_pName : nullptr;
}

void InstallLookups() {
    Function_SetScriptLookup(FindScriptForRegistry);
    Code_Variable_SetScriptSharingCodeQuery(ScriptNameSharingCode);
}

// An entry is two 32-bit words: the file offset of the name, then a code index or the file offset
// of the source text. The second word is checked as a text only in the latter case, as an index is
// no place in the file.
bool CheckEntry(uint32_t i, uint32_t entry, const uint8_t* file, uint64_t fileSize) {
    if (!RangeFits(fileSize, entry, 8)) return ReportBadChunk("SCPT", "script %u lies outside the file", i);
    const uint32_t name = LoadU32(file + entry);
    // Offset 0 is the container's head, never a name.
    if (name == 0 || !TextFits(file, fileSize, name)) {
        return ReportBadChunk("SCPT", "the name of script %u lies outside the file", i);
    }
    if (!EntriesHoldCodeIndices() && !TextFits(file, fileSize, LoadU32(file + entry + 4))) {
        return ReportBadChunk("SCPT", "the source text of script %u lies outside the file", i);
    }
    return true;
}

}  // namespace

CScript::~CScript() {
    VMCode_Changed();
    delete m_pCode;
    MM_FREE(m_pSourceText);
}

// Keeps name as a bare pointer, so that text must outlive the script, while a source text is
// copied and owned. Old code is dropped first, and m_pCode stays null until BindCode.
bool CScript::Load(const char* name, uint32_t codeWord, const uint8_t* file) {
    m_pName = name;
    VMCode_Changed();
    delete m_pCode;
    m_pCode = nullptr;
    if (EntriesHoldCodeIndices()) {
        m_codeIndex = static_cast<int32_t>(codeWord);
    } else {
        MM_FREE(m_pSourceText);
        m_pSourceText = CopyText(reinterpret_cast<const char*>(file + codeWord));
    }
    return true;
}

// Compiled code goes before the code chunk. False comes back only when neither is there, which
// Script_Prepare reports as a compilation error.
bool CScript::BindCode() {
    if (CompiledBuild()) {
        const CompiledCodeRecord* record = g_pCompiledCodeRecord;
        // A code index beyond the table binds to nothing rather than past it.
        m_pCompiled = (record->codeTable != nullptr && m_codeIndex >= 0 && m_codeIndex < record->codeCount)
                          ? &record->codeTable[m_codeIndex]
                          : nullptr;
        return true;
    }
    if (!g_HasCodeChunk) return false;
    VMCode_Changed();
    delete m_pCode;
    m_pCode = new CCode(m_codeIndex, 0);
    return true;
}

char* CScript::GetText() const {
    if (m_pSourceText != nullptr) return m_pSourceText;
    char* empty = static_cast<char*>(MM_ALLOC(1));
    empty[0] = '\0';
    return empty;
}

// Deletes the scripts and name copies before the arrays that hold them. With the count back at 0
// every lookup here finds nothing until the next load.
void Script_Reset() {
    VMCode_Changed();
    for (int32_t i = 0; i < s_count; ++i) {
        delete s_scripts[i];
        MM_FREE(s_names[i]);
    }
    MM_FREE(s_scripts);
    MM_FREE(s_names);
    s_scripts = nullptr;
    s_names = nullptr;
    s_count = 0;
    InstallLookups();
}

bool Script_Load(const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize) {
    Script_Reset();
    if (size < 4) return ReportBadChunk("SCPT", "%u bytes hold no script count", size);
    const uint32_t count = LoadU32(payload);
    // Dividing the size avoids count * 4, which wraps to 0 in 32 bits for a count of 0x40000000. A
    // 12-byte chunk has room for (12 - 4) / 4 = 2 scripts, so a count of 3 is refused.
    if (count > (size - 4) / 4) return ReportBadChunk("SCPT", "the list of %u scripts runs past the chunk", count);
    // All entries are checked before the first allocation, so a bad one leaves the table empty
    // instead of half filled.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = LoadU32(payload + 4 + 4 * i);
        if (entry != 0 && !CheckEntry(i, entry, file, fileSize)) return false;
    }
    if (count == 0) return true;
    s_scripts = static_cast<CScript**>(MM_ALLOC_CLEAR(sizeof(CScript*) * uint64_t{count}));
    s_names = static_cast<char**>(MM_ALLOC_CLEAR(sizeof(char*) * uint64_t{count}));
    s_count = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = LoadU32(payload + 4 + 4 * i);
        if (entry == 0) continue;
        const char* name = reinterpret_cast<const char*>(file + LoadU32(file + entry));
        CScript* script = new CScript();
        script->Load(name, LoadU32(file + entry + 4), file);
        s_scripts[i] = script;
        s_names[i] = CopyText(name);
    }
    return true;
}

bool Script_Prepare() {
    for (int32_t i = 0; i < s_count; ++i) {
        CScript* script = s_scripts[i];
        if (script == nullptr || script->BindCode()) continue;
        // The compiler leaves no error text in this engine.
        static char text[1024];
        snprintf(text, sizeof(text), "COMPILATION ERROR in Script: %s\n%s", s_names[i], "");
        Error_Show(text, true);
        return false;
    }

    // Global code runs only after the loop above has bound every script, since a script it calls
    // by index needs its code in place.
    CInstance* global = AsInstance(g_pGlobalObject);
    const uint32_t globalCodes = GlobalInit_Count();
    for (uint32_t i = 0; i < globalCodes; ++i) {
        CCode code(GlobalInit_CodeIndex(i), 0);
        RValue result;
        RValue_SetUndefined(&result);
        Code_ExecuteEvent(global, global, &code, &result);
        if (RValue_NeedsFree(result)) RValue_Free(&result);
    }

    if (g_ScriptObjectRuntime) {
        for (int32_t i = 0; i < s_count; ++i) {
            CScript* script = s_scripts[i];
            // Only scripts whose code starts at offset 0 of its bytecode are run here, with no
            // arguments; those entered further in are passed over, as are empty slots.
            if (script == nullptr || script->m_pCode == nullptr || script->m_pCode->m_entryOffset != 0) continue;
            RValue result;
            RValue_SetUndefined(&result);
            Script_Perform(i, global, global, 0, &result, nullptr);
            if (RValue_NeedsFree(result)) RValue_Free(&result);
        }
    }
    return true;
}

namespace {

// Each script run from native code nests a whole interpreter run on the
// native stack; a script that runs itself this way without end would
// overflow it (a few thousand levels), so the nesting stops well before.
constexpr int32_t kPerformDepthLimit = 512;
// Runs now nested in Script_Perform. The check comes before the increment, so depths 0 to 511 may
// start another run and the 513th nested one is refused. The guard's destructor lowers the count
// however the scope is left.
int32_t s_performDepth = 0;
struct PerformDepth {
    PerformDepth() { ++s_performDepth; }
    ~PerformDepth() { --s_performDepth; }
};

}  // namespace

// Returns false for a missing script or one nested too deeply, and true otherwise, even when
// nothing was bound to run. The values in block are used up by the run, so a caller that needs one
// afterwards must keep its own copy.
bool Script_Perform(int32_t index, CInstance* self, CInstance* other, int32_t argc, RValue* result,
                    ScriptArguments* block) {
    CScript* script = Script_Data(index);
    if (script == nullptr) return false;
    CCode* code = script->m_pCode;
    if (code != nullptr && code->m_pVM != nullptr && code->m_pVM->m_size == 0) return true;
    if (s_performDepth >= kPerformDepthLimit) {
        Error_Show_Action("Script recursion depth failure - check for infinite loops", true);
        return false;
    }

    RValue* values = block != nullptr ? block->values : nullptr;
    // Without values there are no arguments to hand over.
    if (values == nullptr || argc < 0) argc = 0;

    // A script may perform another one, so the outer script's arguments are kept here and return
    // once the inner one is done.
    RValue* savedArgs = g_pArguments;
    const int32_t savedCount = g_ArgumentCount;
    g_pArguments = values;
    g_ArgumentCount = argc;

    if (code != nullptr) {
        const PerformDepth nested;
        Code_ExecuteScript(self, other, code, result, argc, values);
    } else if (script->m_pCompiled != nullptr && script->m_pCompiled->function != nullptr) {
        const CodeRunScope running;
        const PerformDepth nested;
        RValue* small[16];
        // Compiled functions take an array of pointers to the values. Up to 16 fit in the local
        // array; with 17 a block is allocated, and freed after the call.
        RValue** pointers = argc <= 16 ? small : static_cast<RValue**>(MM_ALLOC(sizeof(RValue*) * uint64_t(argc)));
        for (int32_t i = 0; i < argc; ++i) pointers[i] = &values[i];
        reinterpret_cast<CompiledScriptFunction>(script->m_pCompiled->function)(self, other, *result, argc, pointers);
        if (pointers != small) MM_FREE(pointers);
    }

    // The call consumes its arguments.
    for (int32_t i = 0; i < argc; ++i) {
        if (RValue_NeedsFree(values[i])) RValue_Free(&values[i]);
        // Marking each freed value undefined keeps the owner of the block from freeing it a second
        // time.
        RValue_SetUndefined(&values[i]);
    }
    g_pArguments = savedArgs;
    g_ArgumentCount = savedCount;
    return true;
}

int32_t Script_Number() { return s_count; }

// The bounds check that the other functions rely on: null means an index out of range or an empty
// slot.
CScript* Script_Data(int32_t index) {
    if (index < 0 || index >= s_count) return nullptr;
    return s_scripts[index];
}

bool Script_Exists(int32_t index) { return Script_Data(index) != nullptr; }

const char* Script_IdToName(int32_t index) {
    if (!Script_Exists(index)) return kUndefinedName;
    return s_names[index];
}

// Searches from the end, so of two scripts with the same name the later wins: one at 2 and one at
// 5 give 5.
int32_t Script_Find(const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = s_count - 1; i >= 0; --i) {
        if (s_scripts[i] != nullptr && s_names[i] != nullptr && strcmp(s_names[i], name) == 0) return i;
    }
    return -1;
}

// Searches from the start, so the lowest script index wins. Scripts without a CCode, such as those
// bound only to compiled functions, are not found.
CScript* Script_FindByCodeIndex(int32_t codeIndex) {
    for (int32_t i = 0; i < s_count; ++i) {
        CScript* script = s_scripts[i];
        if (script != nullptr && script->m_pCode != nullptr && script->m_pCode->m_index == codeIndex) return script;
    }
    return nullptr;
}

// Finds the script that starts the bytecode buffer the named script lies in. Buffers are compared
// by address, not by content, and the result may be the named script itself when its entry offset
// is 0.
CScript* Script_FindSharingCode(const char* name) {
    CScript* named = Script_Data(Script_Find(name));
    if (named == nullptr || named->m_pCode == nullptr || named->m_pCode->m_pVM == nullptr) return nullptr;
    const uint8_t* bytecode = named->m_pCode->m_pVM->m_pBuffer;
    for (int32_t i = s_count - 1; i >= 0; --i) {
        CScript* script = s_scripts[i];
        if (script == nullptr || script->m_pCode == nullptr || script->m_pCode->m_entryOffset != 0) continue;
        if (script->m_pCode->m_pVM != nullptr && script->m_pCode->m_pVM->m_pBuffer == bytecode) return script;
    }
    return nullptr;
}

void Script_Free() { Script_Reset(); }
