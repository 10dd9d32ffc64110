/*
 * Maps variable names to slots and back for globals, instance variables, names met in code and the
 * locals of each code entry. An id is a slot plus VARIABLE_ID_USER_BASE, and ids below that base
 * belong to built-ins, whose lookups are installed from outside. Globals and instance names sit in
 * arrays indexed by slot, each with a name map beside it: the global map is an index that can be
 * dropped and rebuilt, while the instance map may hold names its array lacks. Code_Variable_Init
 * empties these two kinds, and Code_Variable_Free drops all four but keeps the installed queries.
 */
#include "value/abi/variable_names.h"

#include <cstdio>
#include <cstring>

#include "value/name_map.h"
#include "foundation/memory_manager.h"

bool g_CodeFormatNew = false;
bool g_ScriptObjectRuntime = false;

namespace {

const char kUnknownVariable[] = "<unknown variable>";
const char kUnknownBuiltinVariable[] = "<unknown built-in variable>";
constexpr int32_t kArrayGrowth = 8;
constexpr int32_t kNameMapCapacity = 128;

// A growable array of owned name texts; a position may be empty.
struct NameArray {
    // Before items exists, this is the size its first allocation will have.
    int32_t capacity;
    int32_t count;  // used positions: one beyond the highest ever written
    // Least number of positions gained when NameArray_Add runs out of room.
    int32_t step;
    char** items;   // allocated on first use when capacity > 0
    int32_t filled;  // every position below this one holds a name
};

// The locals of one code entry; a name's position in names is its slot. During loading, count
// covers just the names read so far.
struct LocalNames {
    char* codeName;
    int32_t count;
    char** names;
};

NameArray s_globalNames{kArrayGrowth, 0, kArrayGrowth, nullptr, 0};
NameArray s_instanceNames{kArrayGrowth, 0, kArrayGrowth, nullptr, 0};
NameMap* s_instanceMap = nullptr;

// Allocated at exactly the needed size; a name's position is its slot, in a numbering separate
// from the global and instance slots.
char** s_codeNames = nullptr;
int32_t s_codeNameCount = 0;

LocalNames* s_locals = nullptr;
int32_t s_localsCount = 0;

int (*s_builtinFind)(const char*) = nullptr;
const char* (*s_builtinGetName)(int) = nullptr;
// Points to the variable that holds the global object. It is read at each check, so the object
// itself may change after this is set.
ZRObjectBase* const* s_globalObject = nullptr;
const char* (*s_runningCodeName)() = nullptr;
const char* (*s_scriptSharingCode)(const char*) = nullptr;

char* CopyText(const char* text) {
    size_t len = strlen(text);
    char* copy = static_cast<char*>(MM_ALLOC(len + 1));
    memcpy(copy, text, len + 1);
    return copy;
}

// Leaves capacity alone, so the next write allocates the same size again.
void NameArray_Clear(NameArray& a) {
    if (a.items != nullptr) {
        for (int32_t i = 0; i < a.count; ++i) MM_FREE(a.items[i]);
        MM_FREE(a.items);
    }
    a.items = nullptr;
    a.count = 0;
    a.filled = 0;
}

// Gives the array room for at least capacity positions; new positions are empty.
void NameArray_Reserve(NameArray& a, int32_t capacity) {
    // While items is null, asking for the present capacity still allocates. Store and Add use this
    // for their first allocation.
    if (a.items != nullptr && capacity <= a.capacity) return;
    if (capacity < a.capacity) capacity = a.capacity;
    if (capacity <= 0) return;
    char** items = static_cast<char**>(MM_ALLOC_CLEAR(sizeof(char*) * static_cast<uint64_t>(capacity)));
    if (a.items != nullptr) {
        // Positions from count on need no copying, as the new block starts cleared and null means
        // empty.
        memcpy(items, a.items, sizeof(char*) * static_cast<size_t>(a.count));
        MM_FREE(a.items);
    }
    a.items = items;
    a.capacity = capacity;
}

// The slot must lie within 0 to capacity - 1, which callers ensure. The name must not be the
// slot's own text, since that is freed before the copy is made.
void NameArray_Store(NameArray& a, int32_t slot, const char* name) {
    NameArray_Reserve(a, a.capacity);
    MM_FREE(a.items[slot]);
    a.items[slot] = CopyText(name);
    // Storing slot 5 in an empty array gives count 6 with slots 0 to 4 empty, and filled stays 0.
    // Storing slot 0 next moves filled to 1.
    if (a.count < slot + 1) a.count = slot + 1;
    while (a.filled < a.count && a.items[a.filled] != nullptr) ++a.filled;
}

// The first empty position, else a new one at the end. Growth is by half
// the capacity at least, so that scripts adding many names stay linear.
int32_t NameArray_Add(NameArray& a, const char* name) {
    NameArray_Reserve(a, a.capacity);
    // Positions below filled hold names, so the search for a hole can start there. With names in
    // 0, 1 and 3, the new one goes to 2 and filled moves on to 4.
    for (int32_t i = a.filled; i < a.count; ++i) {
        if (a.items[i] == nullptr) {
            a.items[i] = CopyText(name);
            a.filled = i + 1;
            while (a.filled < a.count && a.items[a.filled] != nullptr) ++a.filled;
            return i;
        }
    }
    if (a.count >= a.capacity) {
        // With a step of 8, capacity goes from 8 to 16, 24 and then 36, where half the size first
        // exceeds the step. A capacity of 0 grows to 8.
        const int32_t half = a.capacity / 2;
        NameArray_Reserve(a, a.capacity + (half > a.step ? half : a.step));
    }
    a.items[a.count] = CopyText(name);
    if (a.filled == a.count) ++a.filled;
    return a.count++;
}

// For a name held twice the lowest slot wins, a rule the global index has to match.
int32_t NameArray_Find(const NameArray& a, const char* name) {
    if (a.items == nullptr) return -1;
    for (int32_t i = 0; i < a.count; ++i) {
        if (a.items[i] != nullptr && strcmp(a.items[i], name) == 0) return i;
    }
    return -1;
}

// Null stands both for a slot out of range and for an empty position.
const char* NameArray_Get(const NameArray& a, int32_t slot) {
    if (a.items == nullptr || slot < 0 || slot >= a.count) return nullptr;
    return a.items[slot];
}

// Sizes an array as Code_Variable_Init does: emptied, with the given capacity.
void NameArray_Reset(NameArray& a, int32_t capacity) {
    // Frees the old texts before the size changes; no new block is allocated until a name is
    // written.
    NameArray_Clear(a);
    a.capacity = capacity > 0 ? capacity : 0;
}

void EnsureInstanceMap() {
    if (s_instanceMap == nullptr) s_instanceMap = NameMap_Create(kNameMapCapacity);
}

int32_t InstanceMapFind(const char* name) {
    int32_t slot;
    if (NameMap_Find(s_instanceMap, name, &slot)) return slot;
    return -1;
}

void InstanceMapInsert(const char* name, int32_t slot) {
    EnsureInstanceMap();
    // This map gets its own copy of the name as key, which is why it is freed with true and the
    // global index with false.
    NameMap_Insert(s_instanceMap, CopyText(name), slot);
}

// Beside the global names: each name's first slot, so that a look-up by name
// (variable_global_get/set/exists, the code's look-ups) does not compare every
// name. Made at the first look-up past a few names, kept by additions, dropped
// when a slot is named again or the names go. The array owns the texts.
NameMap* s_globalIndex = nullptr;
// Compared with count, which includes empty positions; with 15 or fewer the array is scanned
// directly.
constexpr int32_t kGlobalIndexFrom = 16;

void DropGlobalIndex() {
    // The keys are the array's own texts, so this has to run before any of those texts is freed.
    NameMap_Free(s_globalIndex, false);
    s_globalIndex = nullptr;
}

int32_t GlobalFind(const char* name) {
    if (s_globalNames.count < kGlobalIndexFrom) return NameArray_Find(s_globalNames, name);
    int32_t slot;
    if (s_globalIndex == nullptr) {
        s_globalIndex = NameMap_Create(kNameMapCapacity);
        for (int32_t i = 0; i < s_globalNames.count; ++i) {
            const char* text = NameArray_Get(s_globalNames, i);
            // Skipping names already entered keeps the first slot of a duplicate, as the plain
            // scan does.
            if (text != nullptr && !NameMap_Find(s_globalIndex, text, &slot)) NameMap_Insert(s_globalIndex, text, i);
        }
    }
    return NameMap_Find(s_globalIndex, name, &slot) ? slot : -1;
}

// A name no global slot has yet.
int32_t GlobalAdd(const char* name) {
    const int32_t slot = NameArray_Add(s_globalNames, name);
    // The key is the array's copy, because the caller's text need not outlive this call.
    if (s_globalIndex != nullptr) NameMap_Insert(s_globalIndex, NameArray_Get(s_globalNames, slot), slot);
    return slot;
}

int BuiltinFind(const char* name) { return s_builtinFind != nullptr ? s_builtinFind(name) : -1; }

bool IsGlobalObject(ZRObjectBase* object) {
    // The null test on object keeps a null argument from matching a global object that is itself
    // null.
    return object != nullptr && s_globalObject != nullptr && object == *s_globalObject;
}

const LocalNames* FindLocals(const char* codeName) {
    if (codeName == nullptr) return nullptr;
    for (int32_t i = 0; i < s_localsCount; ++i) {
        if (strcmp(s_locals[i].codeName, codeName) == 0) return &s_locals[i];
    }
    return nullptr;
}

// Frees by the counts, which cover just what was read, so it also clears a table whose loading
// broke off midway.
void FreeLocals() {
    for (int32_t i = 0; i < s_localsCount; ++i) {
        for (int32_t j = 0; j < s_locals[i].count; ++j) MM_FREE(s_locals[i].names[j]);
        MM_FREE(s_locals[i].names);
        MM_FREE(s_locals[i].codeName);
    }
    MM_FREE(s_locals);
    s_locals = nullptr;
    s_localsCount = 0;
}

bool ReadU32(const uint8_t* file, uint64_t end, uint64_t& pos, uint32_t& out) {
    // Testing pos > end first keeps the unsigned subtraction from wrapping. On failure pos and out
    // are unchanged.
    if (pos > end || end - pos < 4) return false;
    // Lowest byte first, whatever the host's byte order: 2C 01 00 00 reads as 300.
    out = static_cast<uint32_t>(file[pos]) | static_cast<uint32_t>(file[pos + 1]) << 8 |
          static_cast<uint32_t>(file[pos + 2]) << 16 | static_cast<uint32_t>(file[pos + 3]) << 24;
    pos += 4;
    return true;
}

// A copy of the zero-terminated text at a file offset, or null when the text
// does not end inside the file.
char* CopyFileText(const uint8_t* file, uint64_t fileSize, uint32_t offset) {
    // Offsets count from the start of the file and are checked against its size, so a text may lie
    // outside the section that names it.
    if (offset >= fileSize) return nullptr;
    const void* end = memchr(file + offset, 0, static_cast<size_t>(fileSize - offset));
    if (end == nullptr) return nullptr;
    return CopyText(reinterpret_cast<const char*>(file + offset));
}

}  // namespace

void Code_Variable_SetBuiltinLookups(int (*find)(const char*), const char* (*getName)(int)) {
    s_builtinFind = find;
    s_builtinGetName = getName;
}

void Code_Variable_SetGlobalObjectRef(ZRObjectBase* const* globalObject) { s_globalObject = globalObject; }

void Code_Variable_SetRunningCodeQuery(const char* (*runningCodeName)()) { s_runningCodeName = runningCodeName; }

void Code_Variable_SetScriptSharingCodeQuery(const char* (*scriptNameSharingCode)(const char*)) {
    s_scriptSharingCode = scriptNameSharingCode;
}

void Code_Variable_Init(int globalCount, int instanceCount, int /*localCount*/) {
    // Comes first, since the index points at texts that the reset below frees.
    DropGlobalIndex();
    NameArray_Reset(s_globalNames, globalCount);
    NameArray_Reset(s_instanceNames, instanceCount);
    NameMap_Free(s_instanceMap, true);
    s_instanceMap = NameMap_Create(kNameMapCapacity);
}

// Scopes -1 and -5 record an instance or global name under the slot given by the caller; -6
// records nothing and looks for an existing name. Slot 12 is answered as VARIABLE_ID_USER_BASE +
// 12.
int Code_Variable_Register(const char* name, int scope, int slot) {
    if (name == nullptr) return -1;
    switch (scope) {
        case -1:
            // A slot beyond the array is recorded in the map alone, where Code_Variable_GetName
            // can still find it by its value.
            if (slot >= 0 && slot < s_instanceNames.capacity) NameArray_Store(s_instanceNames, slot, name);
            InstanceMapInsert(name, slot);
            return VARIABLE_ID_USER_BASE + slot;
        case -5:
            if (slot >= 0) {
                // A slot beyond the size announced by the data still gets its name.
                if (slot >= s_globalNames.capacity) {
                    // Rounds up to the next multiple of 8 above the slot: slot 20 gives 24
                    // positions, slot 24 gives 32.
                    NameArray_Reserve(s_globalNames, (slot / kArrayGrowth + 1) * kArrayGrowth);
                }
                DropGlobalIndex();  // (the slot's old text goes)
                NameArray_Store(s_globalNames, slot, name);
            }
            return VARIABLE_ID_USER_BASE + slot;
        case -6: {
            int32_t found = GlobalFind(name);
            if (found >= 0) return VARIABLE_ID_USER_BASE + found;
            found = InstanceMapFind(name);
            if (found >= 0) return VARIABLE_ID_USER_BASE + found;
            // A built-in's id is passed on without the base, and -1 means the name is unknown
            // everywhere.
            return BuiltinFind(name);
        }
        default:
            return VARIABLE_ID_USER_BASE + slot;
    }
}

int32_t Code_Variable_InstanceNameCount() { return s_instanceNames.count; }

void Code_Variable_ForEachGlobalName(void (*visit)(const char* name, int32_t slot, void* data), void* data) {
    // With the script object runtime on, global names are kept among the instance names, so the
    // instance map is walked instead, in the map's order and not by slot.
    if (!g_ScriptObjectRuntime) {
        for (int32_t i = 0; i < s_globalNames.count; ++i) {
            const char* name = NameArray_Get(s_globalNames, i);
            if (name != nullptr) visit(name, i, data);
        }
        return;
    }
    // The map holds every instance name, those beyond the array included.
    if (s_instanceMap == nullptr) return;
    for (int32_t i = 0; i < s_instanceMap->capacity; ++i) {
        const NameMapEntry& e = s_instanceMap->entries[i];
        // A hash of 0 marks an unused entry; a negative value is a name registered without a real
        // slot.
        if (e.hash != 0 && e.value >= 0) visit(e.key, e.value, data);
    }
}

const char* Code_Variable_InstanceName(int32_t slot) { return NameArray_Get(s_instanceNames, slot); }

int Code_Variable_FindOrAdd(const char* name) {
    if (name == nullptr) return -1;
    // Built-ins win over names met in code, so a built-in's name is not added to the list.
    int builtin = BuiltinFind(name);
    if (builtin >= 0) return builtin;
    int found = Code_Variable_FindCode(name);
    if (found >= 0) return found;
    char** names = static_cast<char**>(MM_ALLOC(sizeof(char*) * static_cast<uint64_t>(s_codeNameCount + 1)));
    // Copies only the pointers; the texts pass to the new array, and just the old pointer block is
    // freed.
    if (s_codeNameCount > 0) memcpy(names, s_codeNames, sizeof(char*) * static_cast<size_t>(s_codeNameCount));
    MM_FREE(s_codeNames);
    s_codeNames = names;
    s_codeNames[s_codeNameCount] = CopyText(name);
    return VARIABLE_ID_USER_BASE + s_codeNameCount++;
}

int Code_Variable_FindCode(const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < s_codeNameCount; ++i) {
        if (strcmp(s_codeNames[i], name) == 0) return VARIABLE_ID_USER_BASE + i;
    }
    return -1;
}

int Code_Variable_FindInstance(const char* name) {
    if (name == nullptr) return -1;
    // Answers a bare slot, without VARIABLE_ID_USER_BASE, as do FindSlot and FindOrAddSlot below.
    return InstanceMapFind(name);
}

int Code_Variable_FindSlot(ZRObjectBase* object, const char* name) {
    if (name == nullptr) return -1;
    // FindOrAddSlot repeats this test, and the two have to agree, or a name would be added to one
    // table and looked up in the other.
    if (IsGlobalObject(object) && !g_ScriptObjectRuntime) return GlobalFind(name);
    return InstanceMapFind(name);
}

int Code_Variable_FindOrAddSlot(ZRObjectBase* object, const char* name) {
    if (name == nullptr || name[0] == '\0') return -1;
    int slot = Code_Variable_FindSlot(object, name);
    if (slot >= 0) return slot;
    if (IsGlobalObject(object) && !g_ScriptObjectRuntime) return GlobalAdd(name);
    slot = NameArray_Add(s_instanceNames, name);
    // Without the map entry the next look-up would miss the name and add it a second time.
    InstanceMapInsert(name, slot);
    return slot;
}

// Scope 0 searches globals, 1 instance names, 2 the running code's locals, and 3 all of them in
// the order instance, global, local. Built-ins come first whatever the scope.
int Code_Variable_Find(const char* name, int scope) {
    if (name == nullptr) return -1;
    int builtin = BuiltinFind(name);
    if (builtin >= 0) return builtin;
    if (scope == 1 || scope == 3) {
        int slot = InstanceMapFind(name);
        if (slot >= 0) return VARIABLE_ID_USER_BASE + slot;
    }
    if (scope == 0 || scope == 3) {
        int slot = GlobalFind(name);
        if (slot >= 0) return VARIABLE_ID_USER_BASE + slot;
    }
    if ((scope == 2 || scope == 3) && s_runningCodeName != nullptr) {
        const LocalNames* locals = FindLocals(s_runningCodeName());
        if (locals != nullptr) {
            for (int32_t i = 0; i < locals->count; ++i) {
                if (strcmp(locals->names[i], name) == 0) return VARIABLE_ID_USER_BASE + i;
            }
        }
    }
    return -1;
}

// Reads a count of code entries, then for each its number of locals and the offset of its name,
// followed by an index and a name offset per local. The previous table goes first, so a failed
// load leaves no locals at all.
bool Code_Variable_LoadLocals(const uint8_t* file, uint64_t fileSize, uint64_t sectionOffset, uint64_t sectionSize) {
    FreeLocals();
    // Comparing with fileSize - sectionOffset, once the offset is known to fit, avoids a sum that
    // could wrap.
    if (file == nullptr || sectionOffset > fileSize || sectionSize > fileSize - sectionOffset) return false;
    const uint64_t end = sectionOffset + sectionSize;
    uint64_t pos = sectionOffset;
    uint32_t count;
    if (!ReadU32(file, end, pos, count)) return false;
    // Every code entry takes at least 8 bytes, which bounds the allocation.
    if (count > (end - pos) / 8) return false;
    if (count == 0) return true;
    s_locals = static_cast<LocalNames*>(MM_ALLOC_CLEAR(sizeof(LocalNames) * static_cast<uint64_t>(count)));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t localCount, codeNameOffset;
        // Each local takes 8 bytes, so with 40 bytes left a count above 5 is refused before
        // anything is allocated for it.
        if (!ReadU32(file, end, pos, localCount) || !ReadU32(file, end, pos, codeNameOffset) ||
            localCount > (end - pos) / 8) {
            FreeLocals();
            return false;
        }
        LocalNames& entry = s_locals[s_localsCount];
        entry.codeName = CopyFileText(file, fileSize, codeNameOffset);
        if (entry.codeName == nullptr) {
            FreeLocals();
            return false;
        }
        // Counted before its locals are read, so that FreeLocals releases this entry too if one of
        // them fails.
        s_localsCount += 1;
        if (localCount > 0) {
            entry.names = static_cast<char**>(MM_ALLOC_CLEAR(sizeof(char*) * static_cast<uint64_t>(localCount)));
        }
        for (uint32_t j = 0; j < localCount; ++j) {
            // Both words fit: the count was checked against the bytes left.
            uint32_t index = 0, nameOffset = 0;
            ReadU32(file, end, pos, index);  // not used: the slot is the position in the list
            ReadU32(file, end, pos, nameOffset);
            char* name = CopyFileText(file, fileSize, nameOffset);
            if (name == nullptr) {
                FreeLocals();
                return false;
            }
            // The count grows name by name, which keeps it right for FreeLocals at every point of
            // the loop.
            entry.names[entry.count++] = name;
        }
    }
    return true;
}

// The reverse of the look-ups: from an id back to a name, with a placeholder text where none is
// known. A name from the tables still belongs to them, so callers must not free it.
const char* Code_Variable_GetName(const char* codeName, int scope, int id) {
    if (id < VARIABLE_ID_USER_BASE) {
        if (s_builtinGetName == nullptr) return kUnknownBuiltinVariable;
        return s_builtinGetName(id);
    }
    const int32_t n = id - VARIABLE_ID_USER_BASE;
    // In the old format the list of code names serves every scope, so scope and codeName play no
    // part.
    if (!g_CodeFormatNew) {
        if (n < s_codeNameCount) return s_codeNames[n];
        return kUnknownVariable;
    }
    if (scope == -7 || scope == -12) {
        const LocalNames* locals = FindLocals(codeName);
        // Code without locals of its own may share a script's: for a script named foo, the locals
        // are looked up again under qnl_Script_foo.
        if (locals == nullptr && g_ScriptObjectRuntime && s_scriptSharingCode != nullptr && codeName != nullptr) {
            const char* scriptName = s_scriptSharingCode(codeName);
            if (scriptName != nullptr) {
                char formed[1024];
                snprintf(formed, sizeof(formed), "qnl_Script_%s", scriptName);
                locals = FindLocals(formed);
            }
        }
        if (locals == nullptr || n >= locals->count) return kUnknownVariable;
        return locals->names[n];
    }
    if (scope == -5) {
        const char* name = NameArray_Get(s_globalNames, n);
        return name != nullptr ? name : kUnknownVariable;
    }
    if (scope == -1 || scope == -9 || scope == -11 || scope > 100000) {
        const char* name = NameArray_Get(s_instanceNames, n);
        // Inside the array's used range an empty position is final; the map is asked only about
        // slots beyond it.
        if (n < s_instanceNames.count) return name != nullptr ? name : kUnknownVariable;
        if (s_instanceMap != nullptr) {
            // The map is keyed by name, so finding a slot means walking its entries. If instance
            // names were announced as 10 and slot 12 was registered, its name turns up here.
            for (int32_t i = 0; i < s_instanceMap->capacity; ++i) {
                const NameMapEntry& e = s_instanceMap->entries[i];
                if (e.hash != 0 && e.value == n) return e.key;
            }
        }
        return kUnknownVariable;
    }
    return kUnknownVariable;
}

void Code_Variable_Free() {
    // As in Code_Variable_Init, the index goes before the texts it points to.
    DropGlobalIndex();
    NameArray_Clear(s_globalNames);
    NameArray_Clear(s_instanceNames);
    // Back to the starting size, since clearing keeps the capacity and a later write would
    // otherwise allocate the old one.
    s_globalNames.capacity = kArrayGrowth;
    s_instanceNames.capacity = kArrayGrowth;
    NameMap_Free(s_instanceMap, true);
    s_instanceMap = nullptr;
    for (int32_t i = 0; i < s_codeNameCount; ++i) MM_FREE(s_codeNames[i]);
    MM_FREE(s_codeNames);
    s_codeNames = nullptr;
    s_codeNameCount = 0;
    FreeLocals();
}
