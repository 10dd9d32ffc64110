/*
 * Builds the debugger link's answers to requests that look into the game, from frame status and
 * watches to the whole game structure. Debug_ReplyReadCommand starts a reply, Debug_ReadCommand
 * picks the writer for each request, and Debug_SendReply sends the result. The writers take their
 * fields from one request reader and append to one reply buffer, so the order of reads and writes
 * is the wire format. State kept between requests records which arrays were shown, and may be
 * named later, and which variable names the client already has. Watches and breakpoint conditions
 * share one path: ReadExpression patches compiled code to this game's ids and EvaluateWatch runs
 * it.
 */
#include "net/debugger/debug_read_commands.h"

#include <pthread.h>

#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "graphics/frame.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/texture_module.h"
#include "graphics/texture_table.h"
#include "graphics/gl/vertex_batch.h"
#include "graphics/surfaces.h"
#include "net/debugger/debug_expression_check.h"
#include "net/debugger/debug_io.h"
#include "net/debugger/debug_link.h"
#include "net/debugger/vm_debug_ds_pages.h"
#include "net/debugger/vm_debug_writers.h"
#include "net/profiler/profiler.h"
#include "net/sockets/zr_server.h"
#include "net/sockets/zr_socket.h"
#include "room/room.h"
#include "room/room_table.h"
#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "value/abi/variable_names.h"
#include "value/buffer/buffer.h"
#include "value/buffer/buffer_table.h"
#include "value/rvalue_array.h"
#include "value/rvalue_convert.h"
#include "value/script_object.h"
#include "vm/builtin_variables.h"
#include "vm/code_object.h"
#include "vm/interpreter/vm_buffer.h"
#include "vm/interpreter/vm_bytecode.h"
#include "vm/interpreter/vm_context.h"
#include "vm/interpreter/vm_debug.h"
#include "vm/script.h"
#include "world/code_chunks.h"
#include "world/header_chunk.h"
#include "world/instance/instance.h"
#include "world/instance/room_instance_lists.h"
#include "world/event/event.h"
#include "world/object/object.h"

namespace {

// Arrays handed out in replies keep a reference until the next state
// request, so the ids a later request names are alive and checkable.
std::unordered_set<RValueArray*> s_arrays;
// Once this many arrays are held, Debug_ArrayId still returns an id but takes no reference.
// HandedOutArray does not find such an array, and a later request for it gets zero rows.
constexpr size_t kHandedOutLimit = 65536;

// One byte per global slot, 1 once its name has gone to the client. WriteNames rebuilds it and
// Debug_MarkSent extends it.
std::vector<uint8_t> s_sent;
// While this is false Debug_MarkSent answers true for every id, so no name is held back before the
// client has received the name lists.
bool s_sentMade = false;

// Serves as self and other when an expression runs with no stopped script to borrow them from.
// Made on first need and then kept for reuse.
CInstance* s_spareInstance = nullptr;
// Means nothing until s_mainThreadKnown is set; OnMainThread checks that flag first.
pthread_t s_mainThread{};
bool s_mainThreadKnown = false;

// Each marker opens one section of the game structure reply. Debug_SendGameStructure writes the
// sections in the order listed here.
constexpr uint32_t kTagVersion = 0x5645525Fu;
constexpr uint32_t kTagCode = 0x434F4445u;
constexpr uint32_t kTagObjects = 0x4F424A5Fu;
constexpr uint32_t kTagScripts = 0x53435254u;
constexpr uint32_t kTagNames = 0x46554E43u;
constexpr uint32_t kTagRoomCode = 0x43434F44u;
constexpr uint32_t kTagTimelines = 0x544D4C4Eu;
// The most rows sent for one array in one answer; the client asks again with a later first row to
// get the rest.
constexpr int32_t kRowsPerPage = 10;
// Buffer contents go out in blocks of this many bytes, so block 2 starts at byte 2048.
constexpr int32_t kBufferBlock = 1024;
constexpr size_t kExpressionPadding = 16;

// A failed evaluation is reported as this string in place of a value. Debug_EvaluateCondition
// relies on that: it takes a string result as failure.
const char* const kUnableToEvaluate = "Unable to evaluate";

// Rewinds the shared reply buffer and writes the 12-byte header. The zero at offset 4 holds the
// place of the total length, which Debug_SendReply fills in.
void StartReply(IBuffer* reply, uint32_t command) {
    reply->Seek(0, 0);
    DebugWriteU32(reply, kDebugMagic);
    DebugWriteU32(reply, 0);
    DebugWriteU32(reply, command);
}

// Gives the address of the bytecode block, or 0 when the code has none. Codes with an entry offset
// start inside the block, and WriteScripts adds that offset itself.
uint64_t CodeAddress(const CCode* code) {
    return code != nullptr && code->m_pVM != nullptr ? reinterpret_cast<uintptr_t>(code->m_pVM->m_pBuffer) : 0;
}

// The id is a pointer value sent by the client and may belong to an object freed since. It is
// compared with the table's live entries as a plain number and must not be dereferenced before a
// match.
bool IsLiveObject(uint64_t id) {
    if (id == 0) return false;
    const ObjectTable& table = GetObjectTable();
    for (int32_t i = 0; i < table.capacity; ++i) {
        if (table.entries[i] != nullptr && reinterpret_cast<uintptr_t>(table.entries[i]) == id) return true;
    }
    return false;
}

// Finds an array only while s_arrays holds a reference to it. As with objects, the id is compared
// as a number, so a stale one gives null.
RValueArray* HandedOutArray(uint64_t id) {
    for (RValueArray* a : s_arrays) {
        if (reinterpret_cast<uintptr_t>(a) == id) return a;
    }
    return nullptr;
}

// ------------------------------------------------------------- expressions

struct CompiledExpression {
    // A private copy of the bytecode, so patching never touches the request's bytes.
    std::vector<uint8_t> code;
    // EvaluateWatch hands the interpreter pointers into these strings, so they must outlive the
    // run.
    std::vector<std::string> strings;
    // Goes false when a part cannot be read, resolved or accepted; EvaluateWatch then gives the
    // failure text without running anything.
    bool ok = true;
};

// Copies instead of casting because a patch offset comes from the request and need not be a
// multiple of four.
uint32_t LoadWord(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}
void StoreWord(uint8_t* p, uint32_t w) { std::memcpy(p, &w, 4); }

// Reads and patches one compiled expression.
CompiledExpression ReadExpression(DebugRequestReader& r) {
    CompiledExpression e;
    // Read only to move the reader past it. After it come the code, variable groups, function
    // groups, strings and end sites, in that order.
    r.CountedBytes();  // its name
    const uint32_t n = r.U32();
    // The length is compared with the bytes left before it is cast, so a huge count cannot turn
    // into a negative one.
    const uint8_t* code = n <= static_cast<uint32_t>(r.Left()) ? r.Take(static_cast<int32_t>(n)) : nullptr;
    if (code == nullptr) {
        e.ok = false;
        return e;
    }
    e.code.assign(code, code + n);
    // Gives the four bytes at offset plus delta, or null if any of them falls outside the code.
    // With 12 bytes of code and a delta of 4, offset 4 gives bytes 8 to 11, while offset 8 needs
    // bytes 12 to 15 and gives null. The 64-bit sum keeps an offset near the 32-bit limit from
    // wrapping round to a small one.
    auto siteWord = [&](uint32_t offset, int32_t delta) -> uint8_t* {
        const int64_t at = int64_t(offset) + delta;
        if (at < 0 || at + 4 > int64_t(e.code.size())) return nullptr;
        return e.code.data() + at;
    };
    // Variable references.
    uint32_t groups = r.U32();
    // The count is checked against what the request can still hold before it drives a loop, at 8
    // bytes for the smallest group. The later counts are checked the same way with their own item
    // sizes.
    if (!r.CanHold(groups, 8)) e.ok = false;
    for (uint32_t g = 0; g < groups && e.ok && !r.Failed(); ++g) {
        const std::string name = r.CountedBytes();
        const uint32_t sites = r.U32();
        if (!r.CanHold(sites, 8)) {
            e.ok = false;
            break;
        }
        for (uint32_t s = 0; s < sites; ++s) {
            const int32_t scope = r.S32();
            const uint32_t offset = r.U32();
            uint8_t* p = siteWord(offset, 4);
            // Looked up for each site and not once per group, because the same name can have a
            // different id in another scope.
            const int id = Code_Variable_Find(name.c_str(), scope);
            if (p == nullptr || id < 0) {
                e.ok = false;
                continue;
            }
            // The top four bits of the word stay and the id replaces the lower 28. For example,
            // 0xA0000000 with id 100005 becomes 0xA00186A5.
            StoreWord(p, (LoadWord(p) & 0xF0000000u) | (static_cast<uint32_t>(id) & 0x0FFFFFFFu));
        }
    }
    // Function references.
    groups = r.U32();
    if (!r.CanHold(groups, 8)) e.ok = false;
    for (uint32_t g = 0; g < groups && e.ok && !r.Failed(); ++g) {
        const std::string name = r.CountedBytes();
        const uint32_t sites = r.U32();
        if (!r.CanHold(sites, 4)) {
            e.ok = false;
            break;
        }
        // One lookup serves all sites of the group. A name that is not found spoils the expression
        // only if the group has a site to patch.
        int id = -1;
        const bool found = Function_Find(name.c_str(), &id);
        for (uint32_t s = 0; s < sites; ++s) {
            uint8_t* p = siteWord(r.U32(), 4);
            if (p == nullptr || !found) {
                e.ok = false;
                continue;
            }
            // Unlike a variable reference, the whole word is replaced and none of its old bits are
            // kept.
            StoreWord(p, static_cast<uint32_t>(id));
        }
    }
    // The expression's string table.
    const uint32_t strings = r.U32();
    if (!r.CanHold(strings, 4)) e.ok = false;
    for (uint32_t i = 0; i < strings && e.ok && !r.Failed(); ++i) e.strings.push_back(r.CountedBytes());
    // End sites.
    const uint32_t ends = r.U32();
    if (!r.CanHold(ends, 4)) e.ok = false;
    for (uint32_t i = 0; i < ends && e.ok && !r.Failed(); ++i) {
        // The word patched ends where the offset points: offset 12 rewrites bytes 8 to 11, and an
        // offset below 4 is refused.
        uint8_t* p = siteWord(r.U32(), -4);
        if (p == nullptr) {
            e.ok = false;
            continue;
        }
        StoreWord(p, 0xC0070000u);
    }
    // The check comes last so that it sees the patched words, exactly as they would run, together
    // with the number of strings they may refer to.
    if (r.Failed() || !e.ok ||
        !Debug_ExpressionIsSafe(e.code.data(), static_cast<int32_t>(e.code.size()),
                                static_cast<uint32_t>(e.strings.size()))) {
        e.ok = false;
    }
    return e;
}

void SetUnable(RValue* result) { RValue_SetString(result, kUnableToEvaluate); }

// Runs one expression and leaves either its value or the failure text in result, which the caller
// must free. The old error mode and the stopped script's context are put back afterwards, so the
// held game can go on from where it stopped.
void EvaluateWatch(CompiledExpression& e, RValue* result) {
    // Releases what result held before, so callers must pass an initialized value and not raw
    // stack memory.
    if (RValue_NeedsFree(*result)) RValue_Free(result);
    result->v64 = 0;
    result->flags = 0;
    result->kind = KIND_UNSET;
    if (!e.ok) {
        SetUnable(result);
        return;
    }
    if (s_spareInstance == nullptr) s_spareInstance = new CInstance(0, -1, false, 0.0f, 0.0f);
    const bool caught = Error_SetCaughtMode(true);
    // Cleared just before the run, so that the test after it tells only of errors raised by this
    // expression.
    g_CodeErrorFlag = false;
    // A context with a stack block means a script is under way. The expression then sees that
    // script's self, other and locals; without one it gets the spare instance and no locals.
    VMExecContext* stopped = g_pCurrentExecContext != nullptr && g_pCurrentExecContext->stackBlock != nullptr
                                 ? g_pCurrentExecContext
                                 : nullptr;
    CInstance* self = stopped != nullptr && stopped->self != nullptr ? stopped->self : s_spareInstance;
    CInstance* other = stopped != nullptr && stopped->other != nullptr ? stopped->other : s_spareInstance;
    std::vector<const char*> table;
    for (const std::string& s : e.strings) table.push_back(s.c_str());
    // The expression runs from a copy with zero bytes behind it: an
    // instruction that reads an operand it does not carry reads zeros, never
    // past the block.
    const int32_t length = static_cast<int32_t>(e.code.size());
    std::vector<uint8_t> code(e.code.size() + kExpressionPadding, 0);
    std::memcpy(code.data(), e.code.data(), e.code.size());
    VMBuffer buffer;
    buffer.m_pBuffer = code.data();
    // The size is the expression's own length without the padding, so the added zeros are not part
    // of the program.
    buffer.m_size = length;
    // The table is installed for this run alone and removed right after it, since its pointers die
    // with the local vector and the expression.
    Strings_SetCurrentTable(table.data(), static_cast<uint32_t>(table.size()));
    VM_RunDebugCode(&buffer, "watch", self, other, stopped != nullptr ? stopped->locals : nullptr, result);
    Strings_SetCurrentTable(nullptr, 0);
    // The local vector owns these bytes, so the VMBuffer lets go of them before it goes out of
    // scope.
    buffer.m_pBuffer = nullptr;
    if (stopped != nullptr) g_pCurrentExecContext = stopped;
    if (g_CodeErrorFlag) {
        // Whatever the run produced before the error is dropped, so the text does not overwrite a
        // value that still holds memory.
        if (RValue_NeedsFree(*result)) RValue_Free(result);
        SetUnable(result);
    }
    Error_SetCaughtMode(caught);
}

// ------------------------------------------------------------- game structure

void WriteCodeBuffers(IBuffer* reply) {
    // The number of entries is known only after the walk, so a zero is written here and patched at
    // the end through the remembered position. The later sections use the same device.
    const int32_t at = DebugPosition(reply);
    DebugWriteU32(reply, 0);
    uint32_t count = 0;
    for (const CCode* code = g_pFirstCode; code != nullptr; code = code->m_pNext) {
        DebugWriteU32(reply, static_cast<uint32_t>(code->m_index));
        DebugWriteCountedString(reply, code->m_pName);
        const VMBuffer* vm = code->m_pVM;
        // Code with an entry offset lies inside a block that another code starts, so it goes out
        // with length 0 and the shared bytes are not repeated.
        if (vm == nullptr || vm->m_pBuffer == nullptr || code->m_entryOffset != 0 || vm->m_size <= 0) {
            DebugWriteU32(reply, 0);
        } else {
            const int32_t n = vm->m_size;
            DebugWriteU32(reply, static_cast<uint32_t>(n));
            // The bytecode as loaded: armed breakpoints show their own words.
            std::vector<uint8_t> bytes(vm->m_pBuffer, vm->m_pBuffer + n);
            // Only whole words are looked up; one to three bytes left at the end stay as copied.
            for (int32_t o = 0; o + 4 <= n; o += 4) {
                const uint32_t w = VM_WordBeneathBreakpoint(vm->m_pBuffer + o, LoadWord(vm->m_pBuffer + o));
                StoreWord(bytes.data() + o, w);
            }
            DebugWriteBytes(reply, bytes.data(), n);
            static const uint8_t zeros[4] = {0, 0, 0, 0};
            // Pads the bytecode to a multiple of four: 10 bytes get two zeros, 12 get none. The
            // length sent before it excludes the padding, so a reader must round up to find the
            // next entry.
            DebugWriteBytes(reply, zeros, (4 - n % 4) % 4);
        }
        ++count;
    }
    DebugPatchU32(reply, at, count);
    DebugConsole->Output("%d code buffers added (%d)\n", static_cast<int>(count), DebugPosition(reply));
}

void WriteObjects(IBuffer* reply) {
    const int32_t at = DebugPosition(reply);
    DebugWriteU32(reply, 0);
    uint32_t count = 0;
    for (int32_t index = 0; index < g_ObjectSlotCount; ++index) {
        // Empty slots are skipped, so an entry's place in the list is not its object index; the
        // client must use the index written with it.
        CObject* o = Object_Get(index);
        if (o == nullptr) continue;
        DebugWriteU32(reply, static_cast<uint32_t>(o->m_index));
        // Only these three flags go out; other bits are masked off.
        DebugWriteU32(reply, o->m_flags & (OBJECT_SOLID | OBJECT_VISIBLE | OBJECT_PERSISTENT));
        DebugWriteU32(reply, static_cast<uint32_t>(o->m_spriteIndex));
        DebugWriteU32(reply, static_cast<uint32_t>(o->m_maskIndex));
        DebugWriteU32(reply, static_cast<uint32_t>(o->m_depth));
        DebugWriteU32(reply, static_cast<uint32_t>(o->m_parentIndex));
        DebugWriteCountedString(reply, o->m_pName);
        for (int32_t type = 0; type < OBJECT_EVENT_TYPE_COUNT; ++type) {
            const CObjectEventList& list = o->m_events[type];
            // Counted ahead because only slots that have an event are written. With events in
            // slots 1 and 3 of four, this sends 2 and then entries numbered 1 and 3.
            uint32_t present = 0;
            for (int32_t s = 0; s < list.count; ++s) present += list.events[s] != nullptr ? 1 : 0;
            DebugWriteU32(reply, present);
            for (int32_t s = 0; s < list.count; ++s) {
                const CEvent* ev = list.events[s];
                if (ev == nullptr) continue;
                const CCode* code = ev->m_pCode;
                DebugWriteU32(reply, static_cast<uint32_t>(s));
                // An event without code still gets a full entry, with index -1, address 0 and a
                // null name, so the layout stays the same.
                DebugWriteU32(reply, static_cast<uint32_t>(code != nullptr ? code->m_index : -1));
                DebugWriteU64(reply, CodeAddress(code));
                DebugWriteCountedString(reply, code != nullptr ? code->m_pName : nullptr);
            }
        }
        ++count;
    }
    DebugPatchU32(reply, at, count);
}

void WriteScripts(IBuffer* reply) {
    const int32_t at = DebugPosition(reply);
    DebugWriteU32(reply, 0);
    uint32_t count = 0;
    for (int32_t i = 0; i < Script_Number(); ++i) {
        const CScript* script = Script_Data(i);
        if (script == nullptr) continue;
        const CCode* code = script->GetCode();
        // A script whose code object is not there falls back on its stored index.
        const int32_t index = code != nullptr ? code->m_index : script->m_codeIndex;
        DebugWriteU32(reply, static_cast<uint32_t>(index));
        // The two addresses follow only an index of 0 or more; after a negative one the name comes
        // at once. The reader of the reply has to make the same test.
        if (index >= 0) {
            const uint64_t address = CodeAddress(code);
            DebugWriteU64(reply, address);
            // The first address is the start of the block and this one the script's entry within
            // it. A nonzero address implies that code is not null, which makes reading its offset
            // valid.
            DebugWriteU64(reply, address != 0 ? address + static_cast<uint64_t>(code->m_entryOffset) : 0);
        }
        DebugWriteCountedString(reply, script->m_pName);
        ++count;
    }
    DebugPatchU32(reply, at, count);
}

void WriteNames(IBuffer* reply) {
    // Every function gets an entry, so its place in the list is its id and no id needs to be sent.
    DebugWriteU32(reply, static_cast<uint32_t>(the_numb));
    for (int32_t i = 0; i < the_numb; ++i) {
        const char* name = nullptr;
        BuiltinRoutine routine;
        int argc;
        uint8_t flag;
        Function_GetInfo(i, &name, &routine, &argc, &flag);
        DebugWriteCountedString(reply, name);
    }
    // In the new runtime this list is left out altogether, without even a zero count, so the
    // client must know which runtime it is talking to. The string list at the end follows the same
    // rule.
    if (!g_NewRuntime) {
        DebugWriteU32(reply, static_cast<uint32_t>(g_BuiltinVariableCount));
        for (int32_t i = 0; i < g_BuiltinVariableCount; ++i) DebugWriteCountedString(reply, Variable_BuiltIn_GetName(i));
    }
    // Starts afresh with one entry per global, dropping marks from an earlier game structure.
    s_sent.assign(static_cast<size_t>(g_VariGlobalCount > 0 ? g_VariGlobalCount : 0), 0);
    s_sentMade = true;
    int32_t at = DebugPosition(reply);
    DebugWriteU32(reply, 0);
    uint32_t count = 0;
    for (int32_t slot = 0; slot < g_VariGlobalCount; ++slot) {
        // Globals are numbered by bare slot, while the instance variables below carry
        // VARIABLE_ID_USER_BASE plus the slot. The name lookup takes the based id in both cases.
        DebugWriteS32(reply, slot);
        DebugWriteCountedString(reply, Code_Variable_GetName(nullptr, -5, VARIABLE_ID_USER_BASE + slot));
        s_sent[static_cast<size_t>(slot)] = 1;
        ++count;
    }
    DebugPatchU32(reply, at, count);
    at = DebugPosition(reply);
    DebugWriteU32(reply, 0);
    count = 0;
    for (int32_t slot = 0; slot < g_VariInstanceCount; ++slot) {
        DebugWriteS32(reply, slot + VARIABLE_ID_USER_BASE);
        DebugWriteCountedString(reply, Code_Variable_GetName(nullptr, -1, VARIABLE_ID_USER_BASE + slot));
        ++count;
    }
    DebugPatchU32(reply, at, count);
    at = DebugPosition(reply);
    DebugWriteU32(reply, 0);
    count = 0;
    for (const CCode* code = g_pFirstCode; code != nullptr; code = code->m_pNext) {
        const int32_t locals = code->m_pVM != nullptr ? code->m_pVM->m_numLocals : 0;
        // Code without locals is left out, so each entry carries its code's name to say whom the
        // locals belong to.
        if (locals <= 0) continue;
        DebugWriteCountedString(reply, code->m_pName);
        DebugWriteU32(reply, static_cast<uint32_t>(locals));
        for (int32_t i = 0; i < locals; ++i) {
            // Locals are sent under numbers from 200000 up, so local 3 goes out as 200003,
            // although its name is looked up under VARIABLE_ID_USER_BASE plus 3.
            DebugWriteS32(reply, i + 200000);
            DebugWriteCountedString(reply, Code_Variable_GetName(code->m_pName, -7, VARIABLE_ID_USER_BASE + i));
        }
        ++count;
    }
    DebugPatchU32(reply, at, count);
    if (!g_NewRuntime) {
        const uint32_t strings = Strings_Count();
        DebugWriteU64(reply, strings > 0 ? reinterpret_cast<uintptr_t>(Strings_Get(0)) : 0);
        DebugWriteU32(reply, strings);
        for (uint32_t i = 0; i < strings; ++i) {
            const char* s = Strings_Get(i);
            // Null and empty strings both go out as this text, so the client cannot tell them
            // apart.
            DebugWriteCountedString(reply, s != nullptr && s[0] != '\0' ? s : "<null>");
        }
    }
}

void WriteRoomCode(IBuffer* reply) {
    const int32_t rooms = Room_Count();
    // A missing room still gets an entry, with a null name and no code, so that an entry's
    // position remains the room number.
    DebugWriteU32(reply, static_cast<uint32_t>(rooms > 0 ? rooms : 0));
    for (int32_t i = 0; i < rooms; ++i) {
        const CRoom* room = Room_Data(i);
        DebugWriteCountedString(reply, room != nullptr ? room->m_pName : nullptr);
        const CCode* creation = room != nullptr ? room->m_pCreationCode : nullptr;
        if (creation != nullptr) {
            DebugWriteU32(reply, static_cast<uint32_t>(creation->m_index));
            DebugWriteU64(reply, CodeAddress(creation));
        } else {
            // This value stands where the code index would be and no address follows it, so the
            // entry is 8 bytes shorter.
            DebugWriteU32(reply, 0xFFFFFFFFu);
        }
        const int32_t at = DebugPosition(reply);
        DebugWriteU32(reply, 0);
        uint32_t count = 0;
        for (int32_t k = 0; room != nullptr && k < room->m_storedInstanceCount; ++k) {
            const SStoredInstance& s = room->m_pStoredInstances[k];
            // Only instances with creation code of their own are listed, which is why the count is
            // patched in afterwards.
            if (s.creationCode == nullptr) continue;
            DebugWriteU32(reply, static_cast<uint32_t>(s.creationCode->m_index));
            DebugWriteU64(reply, CodeAddress(s.creationCode));
            DebugWriteCountedString(reply, s.creationCode->m_pName);
            DebugWriteU32(reply, static_cast<uint32_t>(s.id));
            ++count;
        }
        DebugPatchU32(reply, at, count);
    }
}

// ------------------------------------------------------------- read commands

void FrameStatus(IBuffer* reply, DebugRequestReader& r) {
    // Sent back unchanged after the pause state.
    const uint32_t echo = r.U32();
    const int32_t flags = r.S32();
    DebugWriteU32(reply, Debug_IsPaused() ? 1 : 0);
    DebugWriteU32(reply, echo);
    DebuggerState& d = g_Debugger;
    if (g_NewRuntime) {
        DebugWriteU32(reply, static_cast<uint32_t>(d.fpsSampleCount));
        // The samples are sent as they are and the count is then reset, so each status covers the
        // frames since the one before. The other runtime sends one average and resets its sums
        // likewise.
        for (int32_t i = 0; i < d.fpsSampleCount; ++i) DebugWriteF32(reply, d.fpsSamples[i]);
        DebugWriteS32(reply, g_DebugRunnerHooks.framesLastSecond != nullptr ? g_DebugRunnerHooks.framesLastSecond() : 0);
        d.fpsSampleCount = 0;
    } else {
        // No frame counted since the last status: the average is 0.
        DebugWriteS32(reply, d.fpsCount > 0 ? static_cast<int32_t>(d.fpsTotal / d.fpsCount) : 0);
        // The average above drops its fraction: a total of 119 over 2 frames is sent as 59.
        // Clearing both sums starts the next interval.
        d.fpsTotal = 0;
        d.fpsCount = 0;
    }
    DebugWriteU32(reply, Debug_MemoryFigure(reply));
    DebugWriteU64(reply, 0);
    if (g_NewRuntime) {
        // Sixteen bits are enough for kDebugTagLimit, which is 4096.
        DebugWriteU16(reply, static_cast<uint16_t>(d.tagCount));
        for (int32_t i = 0; i < d.tagCount; ++i) {
            DebugWriteU16(reply, static_cast<uint16_t>(d.tags[i].kind));
            DebugWriteCountedString(reply, d.tags[i].text);
        }
        // Tags are released once written, so each reaches the client in one status only.
        Debug_FreeTags();
    }
    Debug_WriteOutputText(reply);
    // Each status request sets both switches anew. Flags of 3 turn the profiler on and frame
    // pacing off; flags of 0 do the reverse.
    ProfilerSetEnabled((flags & 1) != 0);
    Debug_SetFramePacing((flags & 2) == 0);
    ProfilerWriteDebugData(reply);
}

void Instances(IBuffer* reply, DebugRequestReader& r) {
    uint32_t count = r.U32();
    // If the request cannot hold the ids it claims, none is answered and the reply says 0.
    if (!r.CanHold(count, 4)) count = 0;
    DebugWriteU32(reply, count);
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t id = r.S32();
        DebugWriteU32(reply, static_cast<uint32_t>(id));
        // An instance may be gone by the time it is asked for. Its id is still echoed, followed by
        // 0 in place of the data.
        CInstance* instance = id >= 0 ? Instance_Find(id) : nullptr;
        if (instance != nullptr) {
            DebugWriteU32(reply, 1);
            VMDebug_WriteInstance(reply, instance);
        } else {
            DebugWriteU32(reply, 0);
        }
    }
}

void Objects(IBuffer* reply, DebugRequestReader& r) {
    uint32_t count = r.U32();
    if (!r.CanHold(count, 8)) count = 0;
    DebugWriteU32(reply, count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t id = r.U64();
        DebugWriteU64(reply, id);
        // Only an object that is alive now is read.
        if (IsLiveObject(id)) {
            DebugWriteU32(reply, 1);
            VMDebug_WriteObject(reply, reinterpret_cast<ZRObjectBase*>(static_cast<uintptr_t>(id)), true);
        } else {
            DebugWriteU32(reply, 0);
        }
    }
}

void Watches(IBuffer* reply, DebugRequestReader& r) {
    uint32_t count = r.U32();
    if (!r.CanHold(count, 8)) count = 0;
    // The loop ends early when the request runs short, so the count is corrected afterwards. If
    // three are asked for and the second is cut off, the second still gets the failure text and
    // the count becomes 2.
    const int32_t at = DebugPosition(reply);
    DebugWriteU32(reply, count);
    uint32_t written = 0;
    for (uint32_t i = 0; i < count && !r.Failed(); ++i) {
        const uint32_t id = r.U32();
        CompiledExpression e = ReadExpression(r);
        RValue value;
        // Set up by hand because EvaluateWatch releases whatever the value seems to hold.
        value.v64 = 0;
        value.flags = 0;
        value.kind = KIND_UNSET;
        EvaluateWatch(e, &value);
        DebugWriteU32(reply, id);
        VMDebug_WriteRValue(&value, reply);
        if (RValue_NeedsFree(value)) RValue_Free(&value);
        ++written;
    }
    DebugPatchU32(reply, at, written);
}

void State(IBuffer* reply, DebugRequestReader& r) {
    const int32_t flags = r.S32();
    // Must come before the new state is written: it releases the arrays of earlier replies, and
    // the writers below may hand out new ones. Array ids the client kept from before are invalid
    // from here on.
    Debug_ForgetHandedOut();
    const bool paused = Debug_IsPaused();
    DebugWriteU32(reply, paused ? 1 : 0);
    // A running game gets the shorter form, without the memory fields, so the client must read the
    // pause word before the rest.
    if (!paused) {
        VMDebug_WriteRunningState(reply, flags);
        return;
    }
    DebugWriteU32(reply, Debug_MemoryFigure(reply));
    DebugWriteU64(reply, 0);
    VMDebug_WriteStoppedState(reply, flags);
}

void Arrays(IBuffer* reply, DebugRequestReader& r) {
    uint32_t count = r.U32();
    if (!r.CanHold(count, 12)) count = 0;
    DebugWriteU32(reply, count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t id = r.U64();
        const int32_t firstRow = r.S32();
        DebugWriteU64(reply, id);
        // Only an array one of this link's replies showed, still held.
        const RValueArray* array = HandedOutArray(id);
        // An array that is no longer held reports zero rows, which looks the same as an empty one.
        const int32_t rows = array != nullptr && array->rows != nullptr ? array->rowCount : 0;
        int32_t first, sent;
        // A negative first row asks for the whole array, which is sent only if it fits one page.
        // With 25 rows the answer has the row count and no rows, and the client then asks page by
        // page.
        if (firstRow < 0) {
            first = 0;
            sent = rows <= kRowsPerPage ? rows : 0;
        } else {
            first = firstRow;
            // Sends up to one page from the row asked for. Of 25 rows, first row 0 gives 10, first
            // row 20 gives 5 and first row 30 gives none.
            sent = firstRow < rows ? (rows - firstRow < kRowsPerPage ? rows - firstRow : kRowsPerPage) : 0;
        }
        DebugWriteU32(reply, static_cast<uint32_t>(rows));
        DebugWriteU32(reply, static_cast<uint32_t>(first));
        DebugWriteU32(reply, static_cast<uint32_t>(sent));
        for (int32_t k = 0; k < sent; ++k) {
            const RValueArrayRow& row = array->rows[first + k];
            const int32_t length = row.values != nullptr && row.length > 0 ? row.length : 0;
            DebugWriteU32(reply, static_cast<uint32_t>(length));
            for (int32_t e = 0; e < length; ++e) VMDebug_WriteRValue(&row.values[e], reply);
        }
    }
}

void DsContents(IBuffer* reply, DebugRequestReader& r) {
    uint32_t count = r.U32();
    if (!r.CanHold(count, 12)) count = 0;
    DebugWriteU32(reply, count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t kind = r.U32();
        const uint32_t index = r.U32();
        const int32_t start = r.S32();
        DebugWriteU32(reply, kind);
        DebugWriteU32(reply, index);
        // The echoed start is never below 0, but the writer below gets the value as the client
        // sent it.
        DebugWriteU32(reply, static_cast<uint32_t>(start < 0 ? 0 : start));
        VMDebug_WriteDsContents(static_cast<int32_t>(kind), reply, static_cast<int32_t>(index), start);
    }
}

void Buffers(IBuffer* reply, DebugRequestReader& r) {
    int32_t count = r.S32();
    if (count < 0 || !r.CanHold(static_cast<uint32_t>(count), 8)) count = 0;
    DebugWriteU32(reply, static_cast<uint32_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const int32_t id = r.S32();
        const uint32_t block = r.U32();
        DebugWriteU32(reply, static_cast<uint32_t>(id));
        IBuffer* b = Buffer_Get(id);
        // The reply may itself be reachable by id. It is refused like a missing buffer, because
        // appending a buffer to itself could move the bytes while they are being copied.
        if (b == nullptr || b == reply) {
            DebugWriteU32(reply, 0xFFFFFFFFu);
            continue;
        }
        const int64_t size = b->m_Size > 0 ? b->m_Size : 0;
        // Computed in 64 bits, since a large block number times 1024 does not fit in 32.
        int64_t offset = int64_t(block) * kBufferBlock;
        // A block past the end falls back to the last one. With 2500 bytes, block 9 would start at
        // 9216, so (2499 / 1024) * 1024 = 2048 is used and 452 bytes are sent. An empty buffer
        // gives offset 0 and no bytes.
        if (offset >= size) offset = size > 0 ? ((size - 1) / kBufferBlock) * kBufferBlock : 0;
        int64_t bytes = size - offset;
        if (bytes > kBufferBlock) bytes = kBufferBlock;
        if (bytes < 0) bytes = 0;
        DebugWriteU32(reply, static_cast<uint32_t>(size));
        DebugWriteU32(reply, b->m_Type);
        DebugWriteU32(reply, static_cast<uint32_t>(b->m_Alignment));
        DebugWriteU32(reply, static_cast<uint32_t>(b->m_Position));
        DebugWriteU32(reply, static_cast<uint32_t>(offset));
        DebugWriteU32(reply, static_cast<uint32_t>(bytes));
        DebugWriteBytes(reply, b->m_pData + offset, static_cast<int32_t>(bytes));
    }
}

// Unlike the other requests here, this one changes the game's data: it stores one value in a data
// structure and answers 1 if that worked, otherwise 0.
void DsValue(IBuffer* reply, DebugRequestReader& r) {
    const uint32_t kind = r.U32();
    const uint32_t index = r.U32();
    const uint32_t position = r.U32();
    const uint32_t y = r.U32();
    const uint32_t type = r.U32();
    RValue value;
    value.flags = 0;
    // Type 1 carries a counted string; any other type is read as a 64-bit real.
    if (type == 1) {
        const std::string text = r.CountedBytes();
        value.v64 = 0;
        value.kind = KIND_UNDEFINED;
        RValue_MakeString(&value, text.c_str());
    } else {
        value = RValue_Real(r.F64());
    }
    bool stored = false;
    // A request that ended early may have left zero or partial fields, so nothing is stored from
    // it.
    if (!r.Failed()) {
        stored = VMDebug_SetDsValue(static_cast<int32_t>(kind), static_cast<int32_t>(index),
                                    static_cast<int32_t>(position), static_cast<int32_t>(y), &value);
    }
    if (RValue_NeedsFree(value)) RValue_Free(&value);
    DebugWriteU32(reply, stored ? 1 : 0);
}

// Until the main thread has been noted every thread passes, so Debug_NoteMainThread must have run
// for this test to keep any thread out.
bool OnMainThread() { return !s_mainThreadKnown || pthread_equal(pthread_self(), s_mainThread) != 0; }

void Pixels(IBuffer* reply, DebugRequestReader& r) {
    int32_t count = r.S32();
    if (count < 0 || !r.CanHold(static_cast<uint32_t>(count), 8)) count = 0;
    DebugWriteU32(reply, static_cast<uint32_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const int32_t id = r.S32();
        // Nonzero means that the id names a texture, zero a surface.
        const bool texture = r.U32() != 0;
        // Pixels come from the graphics device, which only the main thread
        // may use. A surface is read through its texture.
        const SurfaceRecord* surface = texture ? nullptr : SurfaceGet(id);
        const int32_t textureId = texture ? id : (surface != nullptr ? surface->texture : -1);
        // The thread and the open device are tested before the texture is looked up. If a test
        // fails the answer for this id is a single -1, and the loop goes on to the next.
        GLTexture* gl = textureId >= 0 && OnMainThread() && GR_D3D_IsOpen() ? TextureGetGL(textureId) : nullptr;
        uint8_t* pixels = nullptr;
        if (gl != nullptr && gl->glName >= 0 && gl->width > 0 && gl->height > 0) {
            // Drawing that is still batched has not reached the texture yet; flushing first makes
            // the pixels include it.
            GR_FlushBatch();
            pixels = surface != nullptr
                         ? SurfaceReadPixelsClipped(surface->id, 0, 0, gl->width, gl->height)
                         : GR_ReadTexturePixels(static_cast<uint32_t>(gl->glName), 0, 0, gl->width, gl->height);
        }
        if (pixels == nullptr) {
            DebugWriteS32(reply, -1);
            continue;
        }
        // Four bytes per pixel, so a 64 by 32 texture sends 8192 bytes.
        const int64_t bytes = int64_t(gl->width) * gl->height * 4;
        DebugWriteS32(reply, textureId);
        DebugWriteS32(reply, surface != nullptr ? surface->id : -1);
        DebugWriteU32(reply, static_cast<uint32_t>(gl->width));
        DebugWriteU32(reply, static_cast<uint32_t>(gl->height));
        DebugWriteU32(reply, static_cast<uint32_t>(bytes));
        DebugWriteBytes(reply, pixels, static_cast<int32_t>(bytes));
        // The block returned by either read belongs to this function and is released once copied
        // into the reply.
        MM_FREE(pixels);
    }
}

}  // namespace

// ------------------------------------------------------------- entry points

void Debug_NoteMainThread() {
    // Records the calling thread, so it has to be called on the main thread itself.
    s_mainThread = pthread_self();
    s_mainThreadKnown = true;
}

// Tells whether a variable's name still has to be sent and marks it as sent: the first call for an
// id gives true, the next false. Ids outside the table's range, negative or from
// VARIABLE_ID_USER_BASE up, give true each time.
bool Debug_MarkSent(int32_t id) {
    if (id >= VARIABLE_ID_USER_BASE || id < 0 || !s_sentMade) return true;
    // Grows 64 entries past the id so that a run of new ids does not resize each time; id 10 in a
    // table of 10 makes it 74 long.
    if (static_cast<size_t>(id) >= s_sent.size()) s_sent.resize(static_cast<size_t>(id) + 64, 0);
    if (s_sent[static_cast<size_t>(id)] != 0) return false;
    s_sent[static_cast<size_t>(id)] = 1;
    return true;
}

// Forgets what was sent. Names then go out with every value until the next game structure builds
// the table again.
void Debug_ResetSentTable() {
    s_sent.clear();
    s_sentMade = false;
}

uint64_t Debug_ArrayId(void* pointer) {
    auto* array = static_cast<RValueArray*>(pointer);
    if (array == nullptr) return 0;
    // The insert succeeds only the first time an array is shown, so the link holds one reference
    // to it however often it appears. That matches the single release in Debug_ForgetHandedOut.
    if (s_arrays.size() < kHandedOutLimit && s_arrays.insert(array).second) ++array->refCount;
    return reinterpret_cast<uintptr_t>(array);
}

void Debug_ForgetHandedOut() {
    std::unordered_set<RValueArray*> arrays;
    // The set is emptied before any release, so freeing an array cannot disturb the walk and
    // s_arrays never lists one already let go.
    arrays.swap(s_arrays);
    for (RValueArray* a : arrays) {
        RValue holder;
        holder.v64 = 0;
        holder.flags = 0;
        holder.kind = KIND_ARRAY;
        // Array_ReleaseRef works on a value, so each bare pointer is wrapped in one just for the
        // call.
        holder.pArray = a;
        Array_ReleaseRef(&holder);
    }
}

// The tracked memory less what the link itself uses: the reply, the server's receive buffer and
// the output text. This keeps the debugger from inflating the figure; a negative result becomes 0.
uint32_t Debug_MemoryFigure(IBuffer* reply) {
    int64_t figure = static_cast<int64_t>(MemoryManagerTrackedTotal());
    figure -= reply != nullptr ? reply->m_Size : 0;
    if (zrServer* server = DebugServer_Get()) figure -= server->m_receiveCapacity;
    if (g_Debugger.output != nullptr) figure -= kDebugOutputSize;
    return static_cast<uint32_t>(figure > 0 ? figure : 0);
}

// Sends everything the client needs to map numbers to names and code. It also rebuilds the
// sent-name table through WriteNames, so later replies can leave out names listed here.
void Debug_SendGameStructure(zrSocket* socket, IBuffer* reply) {
    StartReply(reply, kDbgGameStructure);
    DebugWriteU32(reply, kTagVersion);
    DebugWriteU32(reply, 9);
    DebugWriteU32(reply, static_cast<uint32_t>(g_DebugRunnerHooks.osType != nullptr ? g_DebugRunnerHooks.osType() : 1));
    DebugWriteU32(reply, kTagCode);
    WriteCodeBuffers(reply);
    DebugWriteU32(reply, kTagObjects);
    WriteObjects(reply);
    DebugWriteU32(reply, kTagScripts);
    WriteScripts(reply);
    DebugWriteU32(reply, kTagNames);
    WriteNames(reply);
    DebugWriteU32(reply, kTagRoomCode);
    WriteRoomCode(reply);
    DebugWriteU32(reply, kTagTimelines);
    if (g_DebugRunnerHooks.writeTimelines != nullptr) {
        g_DebugRunnerHooks.writeTimelines(reply);
    } else {
        // Without the hook an empty section is written, so the reply still ends with a complete
        // timelines section.
        DebugWriteU32(reply, 0);
    }
    DebugConsole->Output("Debug_SendGameStructure: packet size %d\n", DebugPosition(reply));
    Debug_SendReply(socket, reply);
}

// The header here has no command word: the debug file's bytes follow the length directly, which is
// why StartReply is not used.
void Debug_SendZRDebug(zrSocket* socket, IBuffer* reply) {
    reply->Seek(0, 0);
    DebugWriteU32(reply, kDebugMagic);
    DebugWriteU32(reply, 0);
    uint64_t size = 0;
    const uint8_t* bytes = DebugFile_Bytes(&size);
    // The size is held below INT32_MAX because the write takes a signed 32-bit count. If there is
    // no usable file, a single zero word takes its place.
    if (bytes != nullptr && size > 0 && size < INT32_MAX) {
        DebugWriteBytes(reply, bytes, static_cast<int32_t>(size));
    } else {
        DebugWriteU32(reply, 0);
    }
    DebugConsole->Output("Debug_SendZRDebug: packet size %d\n", DebugPosition(reply));
    Debug_SendReply(socket, reply);
}

// Writes only the body of an answer, with no header and no sending, so that a batch can call it
// repeatedly on one reply. Each writer should take exactly its own fields from the reader, because
// the next request in the batch starts where it stops.
void Debug_ReadCommand(uint32_t command, IBuffer* reply, DebugRequestReader& request) {
    switch (command) {
    case kDbgFrameStatus:
        FrameStatus(reply, request);
        break;
    case kDbgInstances:
        Instances(reply, request);
        break;
    case kDbgObjects:
        Objects(reply, request);
        break;
    case kDbgWatches:
        Watches(reply, request);
        break;
    case kDbgState:
        State(reply, request);
        break;
    case kDbgArrays:
        Arrays(reply, request);
        break;
    case kDbgDsContents:
        DsContents(reply, request);
        break;
    case kDbgPing:
        DebugWriteU32(reply, 0xFFFFFFFFu);
        break;
    case kDbgBuffers:
        Buffers(reply, request);
        break;
    case kDbgDsValue:
        DsValue(reply, request);
        break;
    case kDbgPixels:
        Pixels(reply, request);
        break;
    // Adds nothing to the reply and skips none of the request. A batch inside a batch ends up here
    // too, so batches do not nest.
    default:
        DebugConsole->Output("Debug_ReadCommand: unknown command %d\n", static_cast<int>(command));
        break;
    }
}

void Debug_ReplyReadCommand(uint32_t command, zrSocket* socket, IBuffer* reply, const uint8_t* request,
                            int32_t length) {
    StartReply(reply, command);
    // The request's own fields start at byte 16, after its header.
    DebugRequestReader r(request, length, 16);
    if (command == kDbgBatch) {
        int32_t count = r.S32();
        if (count < 0 || !r.CanHold(static_cast<uint32_t>(count), 4)) count = 0;
        DebugWriteU32(reply, static_cast<uint32_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            const int32_t sub = r.S32();
            // The command number precedes each answer, so the client can tell which layout comes
            // next.
            DebugWriteU32(reply, static_cast<uint32_t>(sub));
            Debug_ReadCommand(static_cast<uint32_t>(sub), reply, r);
        }
    } else {
        Debug_ReadCommand(command, reply, r);
    }
    Debug_SendReply(socket, reply);
}

// For callers that hold a request reader. The result must be initialized beforehand and freed
// afterwards, as EvaluateWatch requires.
void Debug_EvaluateCode(DebugRequestReader& request, RValue* result) {
    CompiledExpression e = ReadExpression(request);
    EvaluateWatch(e, result);
}

// Evaluates a breakpoint's condition to a number. Strings count as 1, and kinds that are neither
// numeric nor strings, such as undefined or an array, give 0.
double Debug_EvaluateCondition(const uint8_t* bytes, int32_t length) {
    // The bytes are the bare expression without a request header, so reading starts at 0.
    DebugRequestReader r(bytes, length, 0);
    RValue value;
    value.v64 = 0;
    value.flags = 0;
    value.kind = KIND_UNSET;
    Debug_EvaluateCode(r, &value);
    double real = 0;
    if (RValue_Kind(value) == KIND_STRING) {
        // The evaluation failed: the breakpoint stops.
        real = 1.0;
        // Raised here as well because an expression rejected before it ran leaves the flag
        // untouched in EvaluateWatch.
        g_CodeErrorFlag = true;
    } else if (RValue_Kind(value) == KIND_REAL || RValue_Kind(value) == KIND_BOOL ||
               RValue_Kind(value) == KIND_INT32 || RValue_Kind(value) == KIND_INT64) {
        real = RValue_ToReal(&value);
    }
    if (RValue_NeedsFree(value)) RValue_Free(&value);
    return real;
}

void Debug_WriteInstanceIds(IBuffer* buffer, bool wanted) {
    // When the list is not wanted a zero count still goes out, so the fields after it stay where
    // the client expects them.
    if (!wanted) {
        DebugWriteU32(buffer, 0);
        return;
    }
    const int32_t at = DebugPosition(buffer);
    DebugWriteU32(buffer, 0);
    uint32_t count = 0;
    if (g_pCurrentRoomLists != nullptr) {
        // Active instances come first and deactivated ones after them, under one common count;
        // nothing in the reply marks where the second group begins.
        for (CInstance* i = g_pCurrentRoomLists->activeFirst; i != nullptr; i = i->m_pNext, ++count)
            DebugWriteU32(buffer, static_cast<uint32_t>(i->i_id));
        for (CInstance* i = g_pCurrentRoomLists->deactivatedFirst; i != nullptr; i = i->m_pNext, ++count)
            DebugWriteU32(buffer, static_cast<uint32_t>(i->i_id));
    }
    DebugPatchU32(buffer, at, count);
}

void Debug_WriteSurfaceIds(IBuffer* buffer, bool wanted) {
    if (!wanted) {
        DebugWriteU32(buffer, 0);
        return;
    }
    std::vector<int32_t> ids;
    SurfaceGetIds(&ids);
    // An empty list is this zero and nothing more. Otherwise the application surface's id follows,
    // then the count again and the ids: surfaces 3 and 5 with application surface 3 give 2, 3, 2,
    // 3, 5.
    DebugWriteS32(buffer, static_cast<int32_t>(ids.size()));
    if (ids.empty()) return;
    DebugWriteS32(buffer, Surface_AppId());
    DebugWriteU32(buffer, static_cast<uint32_t>(ids.size()));
    for (int32_t id : ids) DebugWriteU32(buffer, static_cast<uint32_t>(id));
}
