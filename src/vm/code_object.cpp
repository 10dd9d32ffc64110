/*
 * Binds a code index to something runnable when the object is built, and later runs it. The
 * constructor picks the compiled table or the bytecode chunk, then links the object into a global
 * list that the destructor unlinks it from. The three execute functions share Run, which prefers a
 * compiled function and falls back to the installed bytecode runner.
 */
#include "vm/code_object.h"

#include "foundation/profile_sections.h"

#include "vm/compiled_code_record.h"
#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "vm/interpreter/vm_buffer.h"
#include "world/code_chunks.h"
#include "world/running_game.h"
#include "value/script_object.h"

CCode* g_pFirstCode = nullptr;
int32_t g_TotalCodeBlocks = 0;

static BytecodeRunner s_bytecodeRunner = nullptr;

void Code_SetBytecodeRunner(BytecodeRunner runner) { s_bytecodeRunner = runner; }

static void BindCompiled(CCode* code, const CompiledCodeRecord* record) {
    if (record->codeTable == nullptr || code->m_index < 0 || code->m_index >= record->codeCount) return;
    const CompiledCodeEntry* entry = &record->codeTable[code->m_index];
    code->m_pCompiled = entry;
    code->m_pName = entry->name;
}

// If the chunk has no such entry, the object keeps its null buffer and Run finds nothing to start.
static void BindBytecode(CCode* code) {
    CodeEntryView entry;
    if (!Code_GetEntry(code->m_index, &entry)) return;
    VMBuffer* vm = new VMBuffer();
    vm->m_size = static_cast<int32_t>(entry.length);
    vm->m_pBuffer = entry.bytecode;
    vm->m_numLocals = entry.localCount;
    vm->m_args = entry.argumentWord;
    code->m_pVM = vm;
    code->m_pName = entry.name;
    code->m_entryOffset = static_cast<int32_t>(entry.entryOffset);
    code->m_localsCount = entry.localCount;
    // The low 13 bits are the count and the bits above them the flags: 0x2002 gives 2 arguments
    // and flags 1.
    code->m_argCount = entry.argumentWord & 0x1FFF;
    code->m_argFlags = entry.argumentWord >> 13;
    if (!DebugFile_Loaded()) return;
    if (const char* source = DebugFile_GetSourceText(code->m_index)) code->m_pSource = source;
    const uint8_t* words;
    uint32_t wordCount;
    if (DebugFile_GetLineInfo(code->m_index, &words, &wordCount)) {
        VMBuffer* lines = new VMBuffer();
        // The side file's reader has checked that the words lie inside it.
        lines->m_size = static_cast<int32_t>(wordCount * 4u);
        lines->m_pBuffer = const_cast<uint8_t*>(words);
        code->m_pLineTable = lines;
    }
}

CCode::CCode(int32_t codeIndex, int32_t kindFlag) : m_index(codeIndex) {
    const CompiledCodeRecord* record = g_pCompiledCodeRecord;
    if (g_CompiledCodePresent && record != nullptr) {
        BindCompiled(this, record);
    } else {
        BindBytecode(this);
    }
    // Run accepts kinds 1 and 2, so kind flags 0 and 1 give code that can run; another flag makes
    // Run skip it.
    m_kind = kindFlag + 1;
    if (codeIndex >= 0) {
        m_pNext = g_pFirstCode;
        g_pFirstCode = this;
        ++g_TotalCodeBlocks;
    }
}

CCode::~CCode() {
    // Walks the links themselves, so removing the head needs no special case. An object with a
    // negative index was never linked; the walk then ends without touching the count.
    for (CCode** link = &g_pFirstCode; *link != nullptr; link = &(*link)->m_pNext) {
        if (*link == this) {
            *link = m_pNext;
            --g_TotalCodeBlocks;
            break;
        }
    }
    delete m_pVM;
    delete m_pLineTable;
}

namespace {
// A counter and not a flag, so the end of a nested run doesn't hide the outer one.
int32_t s_runDepth = 0;
}  // namespace

bool Code_IsRunning() { return s_runDepth > 0; }
CodeRunScope::CodeRunScope() { ++s_runDepth; }
CodeRunScope::~CodeRunScope() { --s_runDepth; }

namespace {

bool Run(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t argc, RValue* args) {
    g_CodeErrorFlag = false;
    if (code == nullptr || (code->m_kind != 1 && code->m_kind != 2)) return true;
    const CodeRunScope running;
    if (code->m_pCompiled != nullptr && code->m_pCompiled->function != nullptr) {
        // The event signature has no room for result or arguments, so a compiled unit started here
        // leaves result untouched.
        reinterpret_cast<CompiledEventFunction>(code->m_pCompiled->function)(self, other);
    } else if (code->m_pVM != nullptr && code->m_pVM->m_size != 0 && s_bytecodeRunner != nullptr) {
        const ProfileScope section(kProfileCode, code->m_index);
        s_bytecodeRunner(self, other, code, result, argc, args);
    }
    return true;
}

}  // namespace

bool Code_Execute(CInstance* self, CInstance* other, CCode* code, RValue* result) {
    return Run(self, other, code, result, 0, nullptr);
}

bool Code_ExecuteEvent(CInstance* self, CInstance* other, CCode* code, RValue* result) {
    return Run(self, other, code, result, 0, nullptr);
}

bool Code_ExecuteScript(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t argc,
                        RValue* args) {
    return Run(self, other, code, result, argc, args);
}

void CodeMain_Shutdown() {}
