/*
 * Gives scripts debug output, debug switches and a call stack listing, and lets them reach
 * variables by a name held in a string. The variable functions share one path: VariableIdOf turns
 * the name into an id, the id's range tells a built-in variable from a user slot, and the value is
 * then read or written through that id. An unset variable never reaches a script as such: the
 * exists functions report false and the getters turn it into undefined. The two Init functions
 * hand the name tables to the function registry, and the overlay and tag hooks come from
 * g_DebugBuiltinLinks.
 */
#include "vm/debug_builtins.h"

#include <cstdio>
#include <cstring>

#include "vm/builtin_variables.h"
#include "value/abi/call_stack.h"
#include "value/abi/function_registry.h"
#include "vm/variable_access.h"
#include "value/abi/variable_names.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "value/script_object.h"
#include "world/instance/instance_iterator.h"
#include "value/rvalue.h"
#include "value/rvalue_array.h"
#include "value/rvalue_convert.h"
#include "value/variable_map.h"
#include "value/garbage_collector.h"
#include "vm/interpreter/vm_variables.h"

DebugBuiltinLinks g_DebugBuiltinLinks{};

namespace {

const BuiltinEntry kDebugFunctions[] = {
    {"show_debug_message", F_ShowDebugMessage, 1},
    {"show_debug_overlay", F_ShowDebugOverlay, 1},
    {"debug_event", F_DebugEvent, 1},
    {"debug_get_callstack", F_DebugGetCallstack, 0},
};

const BuiltinEntry kVariableFunctions[] = {
    {"variable_global_exists", F_VariableGlobalExists, 1},
    {"variable_global_get", F_VariableGlobalGet, 1},
    {"variable_global_set", F_VariableGlobalSet, 2},
    {"variable_instance_exists", F_VariableInstanceExists, 2},
    {"variable_instance_get", F_VariableInstanceGet, 2},
    {"variable_instance_set", F_VariableInstanceSet, 3},
    {"variable_instance_get_names", F_VariableInstanceGetNames, 1},
};

// A console line of at most this many bytes is written whole; longer texts
// go out in pieces one byte shorter, the last with the line end.
constexpr size_t kLineLimit = 1024;
// With this size a text of 2500 bytes goes out as 1023, 1023 and 454 bytes, while one of exactly
// 1024 still goes out whole.
constexpr size_t kPieceSize = kLineLimit - 1;

// Both links must be set before recordingTags is asked; with either one missing the text is
// dropped without notice.
void RecordTag(const char* text) {
    const DebugBuiltinLinks& links = g_DebugBuiltinLinks;
    if (links.recordingTags != nullptr && links.addTag != nullptr && links.recordingTags()) links.addTag(1, text);
}

bool StartsWith(const char* text, const char* word) { return strncmp(text, word, strlen(word)) == 0; }

// The old content of result is released before the new value is written over it, since overwriting
// first would lose the pointer that has to be freed.
void SetBool(RValue& result, bool value) {
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    result.val = value ? 1.0 : 0.0;
    result.flags = 0;
    result.kind = KIND_BOOL;
}

void SetUndefined(RValue& result) {
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    RValue_SetUndefined(&result);
}

// The global object is passed as an instance so that the same id lookup and direct read and write
// serve both variable families.
CInstance* GlobalInstance() { return AsInstance(g_pGlobalObject); }

// A built-in variable below the first global one belongs to instances.
bool IsInstanceBuiltin(int id) { return id < g_FirstGlobalBuiltinVariable; }

// Reads a variable and tells whether it holds a set value.
bool ReadsSet(CInstance* instance, int32_t id) {
    // The holder starts as unset, so a read that succeeds without storing anything still counts as
    // not set. It is released before returning because it may own a string or an array.
    RValue value;
    value.v64 = 0;
    value.flags = 0;
    value.kind = KIND_UNSET;
    const bool read = Variable_GetValue_Direct(instance, id, VARIABLE_NO_INDEX, &value);
    const bool set = read && RValue_Kind(value) != KIND_UNSET;
    if (RValue_NeedsFree(value)) RValue_Free(&value);
    return set;
}

// The id of a name on an instance (or the global object): the built-in
// variable, else the user slot + 100000, else -1.
int32_t VariableIdOf(CInstance* instance, const char* name, bool add) {
    // Built-in names are tried first, so a user variable of the same name cannot be reached here.
    // A user variable in slot 7 gets the id 100007. Only the two setters pass add as true; a
    // lookup for reading or testing uses the plain slot search.
    int builtin = Variable_BuiltIn_Find(name);
    if (builtin >= 0) return builtin;
    ZRObjectBase* object = AsObject(instance);
    int slot = add ? Code_Variable_FindOrAddSlot(object, name) : Code_Variable_FindSlot(object, name);
    return slot >= 0 ? VARIABLE_ID_USER_BASE + slot : -1;
}

CInstance* InstanceById(int32_t id) {
    // Negative ids end here, so get, set and get_names do not resolve them. The exists function
    // does not come this way: it gives its id to an iterator together with self and other.
    if (id < 0 || g_VariableInstanceLinks.findInstance == nullptr) return nullptr;
    return g_VariableInstanceLinks.findInstance(id);
}

// A link that is not installed excludes nothing, so without both links each instance counts as
// live. Only the exists search asks this.
bool IsLive(CInstance* instance) {
    const VariableInstanceLinks& l = g_VariableInstanceLinks;
    if (l.isMarked != nullptr && l.isMarked(instance)) return false;
    return !(l.isDeactivated != nullptr && l.isDeactivated(instance));
}

struct ExistsSearch {
    const char* name;
    bool found;
};

// The return value steers the loop and is not the answer: true means go on to the next instance,
// false means stop because search->found was just set. Instances that are not live are passed
// over.
bool InstanceHasSetVariable(CInstance* instance, void* data) {
    auto* search = static_cast<ExistsSearch*>(data);
    if (instance == nullptr || !IsLive(instance)) return true;
    int32_t id = VariableIdOf(instance, search->name, false);
    if (id >= 0 && ReadsSet(instance, id)) {
        search->found = true;
        return false;
    }
    return true;
}

// The name lands at index *count, which then moves on by one, so the names stay without gaps even
// when slots are skipped: with slots 0 and 2 set and 1 unset, they land at 0 and 1.
void AppendName(RValue& array, int32_t* count, const char* name) {
    RValue text;
    text.v64 = 0;
    text.flags = 0;
    text.kind = KIND_UNDEFINED;
    RValue_SetString(&text, name);
    Array_SetElement(&array, &text, *count);
    RValue_Free(&text);
    ++*count;
}

void AppendIfSet(RValue& array, int32_t* count, int32_t slot, const RValue* value) {
    if (value == nullptr || RValue_Kind(*value) == KIND_UNSET) return;
    AppendName(array, count, Code_Variable_GetName(nullptr, TARGET_SELF, VARIABLE_ID_USER_BASE + slot));
}

}  // namespace

void InitDebugFunctions() {
    Function_AddTable(kDebugFunctions);
}

void InitVariableFunctions() {
    Function_AddTable(kVariableFunctions);
}

void F_ShowDebugMessage(RValue& /*result*/, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    const RValue& value = args[0];
    char* built = nullptr;
    const char* text;
    // A string is printed from its own storage; other kinds are first turned into text in a buffer
    // that this function owns and frees at the end.
    if (value.kind == KIND_STRING) {
        text = RValue_StringText(value);
        if (text == nullptr) text = "";
    } else {
        size_t capacity = 256;
        built = static_cast<char*>(MM_ALLOC(capacity));
        // The buffer starts as an empty string, so the text is valid even if nothing gets
        // appended.
        built[0] = '\0';
        char* cursor = built;
        RValue_AppendText(&cursor, &built, &capacity, &value);
        // Taken only after the append, which receives the address of the buffer pointer and may
        // therefore have replaced it.
        text = built;
    }
    size_t remaining = strlen(text);
    if (remaining <= kLineLimit) {
        ErrorConsole->Output("%s\n", text);
    } else {
        const char* piece = text;
        // The loop stops with 1 to 1023 bytes left, so the line end always travels with some text.
        // The precision in the format keeps each piece from running on to the end of the string.
        while (remaining > kPieceSize) {
            ErrorConsole->Output("%.*s", static_cast<int>(kPieceSize), piece);
            piece += kPieceSize;
            remaining -= kPieceSize;
        }
        ErrorConsole->Output("%s\n", piece);
    }
    // Must come before the free, as text may point into the built buffer.
    RecordTag(text);
    MM_FREE(built);
}

void F_ShowDebugOverlay(RValue& /*result*/, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    const bool on = ZRGetBool(args, 0);
    if (g_DebugBuiltinLinks.setOverlay != nullptr) g_DebugBuiltinLinks.setOverlay(on);
}

void F_DebugEvent(RValue& /*result*/, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    const char* text = ZRGetString(args, 0);
    if (text == nullptr) text = "";
    // Commands match by prefix and case, so trailing characters are ignored. No command is a
    // prefix of another, so the order of the tests does not matter. Text that matches none changes
    // no switch but is still recorded as a tag.
    if (StartsWith(text, "DumpMemory")) {
        MemoryManagerReport();
    } else if (StartsWith(text, "VMTraceOn")) {
        VM_SetTrace(true);
    } else if (StartsWith(text, "VMTraceOff")) {
        VM_SetTrace(false);
    } else if (StartsWith(text, "VMBadRefsIgnore")) {
        g_VMBadRefsIgnore = true;
    } else if (StartsWith(text, "VMBadRefsCrash")) {
        g_VMBadRefsIgnore = false;
    } else if (StartsWith(text, "MultithreadGCOn")) {
        g_GCMultithreadedMode = true;
    } else if (StartsWith(text, "MultithreadGCOff")) {
        g_GCMultithreadedMode = false;
    }
    RecordTag(text);
}

void F_DebugGetCallstack(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // Runs before the walk, which reads the line of each frame.
    CallStack_UpdateLines();
    const CallStackFrame* innermost = g_ppCallStackAnchor != nullptr ? *g_ppCallStackAnchor : nullptr;
    // Counting starts at 1 to leave room for a closing zero. Three frames give n = 4: the real 0
    // goes to index 3 and the frame texts to 0, 1 and 2, innermost first. With no frames the array
    // holds just the zero.
    int32_t n = 1;
    for (const CallStackFrame* f = innermost; f != nullptr; f = f->previous) ++n;

    if (RValue_NeedsFree(result)) RValue_Free(&result);
    result.flags = 0;
    result.kind = KIND_ARRAY;
    result.pArray = Array_Create(&result);
    RValue zero;
    zero.val = 0.0;
    zero.flags = 0;
    zero.kind = KIND_REAL;
    Array_SetElement(&result, &zero, n - 1);

    // One work text for every entry, emptied between them.
    CallStackText work{nullptr, 0, 0};
    int32_t k = 0;
    for (const CallStackFrame* f = innermost; f != nullptr; f = f->previous, ++k) {
        work.used = 0;
        // The work buffer does not exist until something is appended, hence the null test here and
        // again where the entry is made.
        if (work.text != nullptr) work.text[0] = '\0';
        AppendText(&work, f->name != nullptr ? f->name : "");
        if (f->line >= 0) {
            AppendText(&work, ":");
            // line + 1 in 64 bits: the largest line has no 32-bit successor.
            if (f->line < INT32_MAX) {
                AppendDecimal(&work, f->line + 1);
            } else {
                AppendText(&work, "2147483648");
            }
        }
        RValue entry;
        entry.v64 = 0;
        entry.flags = 0;
        entry.kind = KIND_UNDEFINED;
        RValue_SetString(&entry, work.text != nullptr ? work.text : "");
        Array_SetElement(&result, &entry, k);
        RValue_Free(&entry);
    }
    MM_FREE(work.text);
}

void F_VariableGlobalExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    bool exists = false;
    const char* name = argc >= 1 ? ZRGetString(args, 0) : nullptr;
    if (name != nullptr && g_pGlobalObject != nullptr) {
        int32_t id = VariableIdOf(GlobalInstance(), name, false);
        // Built-in variables that belong to instances are reported as missing on the global
        // object, matching the getter and setter, which skip them.
        if (id >= 0 && !(id < VARIABLE_ID_USER_BASE && IsInstanceBuiltin(id))) exists = ReadsSet(GlobalInstance(), id);
    }
    SetBool(result, exists);
}

void F_VariableGlobalGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* name = argc >= 1 ? ZRGetString(args, 0) : nullptr;
    // Set before the checks, so each early return leaves undefined as the answer.
    SetUndefined(result);
    if (name == nullptr || g_pGlobalObject == nullptr) return;
    int32_t id = VariableIdOf(GlobalInstance(), name, false);
    if (id < 0) return;
    if (id < VARIABLE_ID_USER_BASE) {
        if (!IsInstanceBuiltin(id)) Variable_GetValue_Direct(GlobalInstance(), id, VARIABLE_NO_INDEX, &result);
    } else {
        Variable_Global_GetValue(id, VARIABLE_NO_INDEX, &result);
    }
    // A slot can exist without ever having been given a value; scripts get undefined for it.
    if (RValue_Kind(result) == KIND_UNSET) SetUndefined(result);
}

void F_VariableGlobalSet(RValue& /*result*/, CInstance*, CInstance*, int argc, RValue* args) {
    // Two arguments are required before the name is even read, because args[1] is used further
    // down.
    const char* name = argc >= 2 ? ZRGetString(args, 0) : nullptr;
    if (name == nullptr || g_pGlobalObject == nullptr) return;
    // An unknown name gets a new slot here, so setting a global also creates it.
    int32_t id = VariableIdOf(GlobalInstance(), name, true);
    if (id < 0) return;
    if (id < VARIABLE_ID_USER_BASE) {
        if (!IsInstanceBuiltin(id)) Variable_SetValue_Direct(GlobalInstance(), id, VARIABLE_NO_INDEX, &args[1]);
    } else {
        Variable_Global_SetValue(id, VARIABLE_NO_INDEX, &args[1]);
    }
}

void F_VariableInstanceExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    ExistsSearch search{argc >= 2 ? ZRGetString(args, 1) : nullptr, false};
    if (search.name != nullptr) {
        // One id may cover several instances; a single live one with the variable set is enough
        // for true.
        CInstanceIterator it;
        it.Init(ZRGetInt32(args, 0), self, other, false);
        for (CInstance* i; (i = it.Current()) != nullptr; it.Next()) {
            if (!InstanceHasSetVariable(i, &search)) break;
        }
    }
    SetBool(result, search.found);
}

void F_VariableInstanceGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    SetUndefined(result);
    if (argc < 2) return;
    CInstance* instance = InstanceById(ZRGetInt32(args, 0));
    const char* name = ZRGetString(args, 1);
    if (instance == nullptr || name == nullptr) return;
    int32_t id = VariableIdOf(instance, name, false);
    if (id < 0) return;
    Variable_GetValue_Direct(instance, id, VARIABLE_NO_INDEX, &result);
    if (RValue_Kind(result) == KIND_UNSET) SetUndefined(result);
}

void F_VariableInstanceSet(RValue& /*result*/, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 3) return;
    CInstance* instance = InstanceById(ZRGetInt32(args, 0));
    const char* name = ZRGetString(args, 1);
    if (instance == nullptr || name == nullptr) return;
    int32_t id = VariableIdOf(instance, name, true);
    if (id >= 0) Variable_SetValue_Direct(instance, id, VARIABLE_NO_INDEX, &args[2]);
}

void F_VariableInstanceGetNames(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CInstance* instance = argc >= 1 ? InstanceById(ZRGetInt32(args, 0)) : nullptr;
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    result.flags = 0;
    result.kind = KIND_ARRAY;
    result.pArray = Array_Create(&result);
    // An id that finds no instance yields an empty array, not undefined.
    if (instance == nullptr) return;
    ZRObjectBase* object = AsObject(instance);
    int32_t count = 0;
    // User variables can sit in the slot array, in the hash map, or in both places; the array is
    // listed first. Built-in variables are in neither walk and do not appear.
    if (object->m_slots != nullptr) {
        for (uint32_t slot = 0; slot < object->m_slotCount; ++slot) {
            AppendIfSet(result, &count, static_cast<int32_t>(slot), &object->m_slots[slot]);
        }
    }
    if (const CHashMap* map = object->m_pVariableMap) {
        for (int32_t i = 0; i < map->m_capacity; ++i) {
            const CHashMapEntry& e = map->m_elements[i];
            // A zero hash marks an unused cell of the map. The key of a used cell is the slot
            // number, which AppendIfSet turns back into a variable id.
            if (e.m_hash != 0) AppendIfSet(result, &count, e.m_key, e.m_pValue);
        }
    }
}
