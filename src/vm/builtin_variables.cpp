/*
 * Keeps the table of built-in variables and the map from their names to table positions. Start-up
 * empties the registry and then runs the installed group functions, which append records through
 * Variable_BuiltIn_Add. A position is the variable's id, so the order of registration fixes the
 * ids. The map borrows its keys from the records, which is why both are torn down together.
 */
#include "vm/builtin_variables.h"

#include <cstdio>
#include <cstring>

#include "vm/global_saved_game.h"

#include "value/abi/error_report.h"
#include "value/name_map.h"
#include "value/abi/variable_names.h"
#include "foundation/memory_manager.h"
#include "value/rvalue.h"
#include "vm/global_saved_game.h"

SBuiltinVariable g_BuiltinVariables[BUILTIN_VARIABLE_MAX];
int32_t g_BuiltinVariableCount = 0;
int32_t g_FirstGlobalBuiltinVariable = 0;

namespace {

constexpr int32_t kMapCapacity = 128;
const char kUnknownName[] = "<unknown built-in variable>";

NameMap* s_map = nullptr;
void (*s_instanceGroup)() = nullptr;
void (*s_globalGroup)() = nullptr;
void (*s_platformGroup)() = nullptr;

// The map entry whose key text equals name, or null.
NameMapEntry* FindEntry(const char* name) {
    if (s_map == nullptr) return nullptr;
    int32_t index;
    // The lookup yields only the stored id, while a repeated registration has to change the entry
    // itself. The scan over the slots then finds that entry by its text.
    if (!NameMap_Find(s_map, name, &index)) return nullptr;
    for (int32_t i = 0; i < s_map->capacity; ++i) {
        NameMapEntry& e = s_map->entries[i];
        if (e.hash != 0 && strcmp(e.key, name) == 0) return &e;
    }
    return nullptr;
}

}  // namespace

void Variable_BuiltIn_SetGroups(void (*instanceGroup)(), void (*globalGroup)()) {
    s_instanceGroup = instanceGroup;
    s_globalGroup = globalGroup;
    // Forgetting the platform group means it has to be set after this call, not before.
    s_platformGroup = nullptr;
}

void Variable_BuiltIn_SetPlatformGroup(void (*platformGroup)()) { s_platformGroup = platformGroup; }

void Variable_BuiltIn_Init() {
    // A second start-up must not strand the names of the first.
    Variable_BuiltIn_Free();
    s_map = NameMap_Create(kMapCapacity);
    Code_Variable_SetBuiltinLookups(Variable_BuiltIn_Find, Variable_BuiltIn_GetName);
    if (s_instanceGroup != nullptr) s_instanceGroup();
    // The count at this moment divides the ids: after 3 instance variables it is 3, so ids 0 to 2
    // belong to instances and later ones are global.
    g_FirstGlobalBuiltinVariable = g_BuiltinVariableCount;
    if (s_globalGroup != nullptr) s_globalGroup();
    if (s_platformGroup != nullptr) s_platformGroup();
}

void Variable_BuiltIn_Add(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter,
                          BuiltinVariableField field) {
    // A full table drops the new variable; the window is shown only if its link has been
    // installed.
    if (g_BuiltinVariableCount >= BUILTIN_VARIABLE_MAX) {
        if (g_ErrorPathLinks.showErrorWindow != nullptr) {
            g_ErrorPathLinks.showErrorWindow("INTERNAL ERROR: Adding too many variables");
        }
        return;
    }
    if (name == nullptr) name = "";
    // Allows a variable to be added before Variable_BuiltIn_Init has run, though that call clears
    // the registry and discards it.
    if (s_map == nullptr) s_map = NameMap_Create(kMapCapacity);
    SBuiltinVariable& record = g_BuiltinVariables[g_BuiltinVariableCount];
    MM_FREE(record.name);
    record.name = StrDupTagged(name);
    record.getter = getter;
    record.setter = setter;
    record.writable = setter != nullptr;
    record.field = field;
    // The map keys on the record's own copy, which lives as long as the
    // registry; a name registered again points its entry at the later record.
    if (NameMapEntry* existing = FindEntry(name)) {
        existing->value = g_BuiltinVariableCount;
    } else {
        NameMap_Insert(s_map, record.name, g_BuiltinVariableCount);
    }
    // Raised even for a repeated name: the earlier record keeps its id and can still be reached by
    // it, while the name now leads to the new one.
    ++g_BuiltinVariableCount;
}

void Variable_BuiltIn_AddTable(const BuiltinVariableDef* table, int count) {
    for (int i = 0; i < count; ++i) {
        Variable_BuiltIn_Add(table[i].name, table[i].getter, table[i].setter, table[i].field);
    }
}

int Variable_BuiltIn_Find(const char* name) {
    int32_t index;
    if (s_map == nullptr || name == nullptr || !NameMap_Find(s_map, name, &index)) return -1;
    return index;
}

// Never returns null, so the result can be printed directly.
const char* Variable_BuiltIn_GetName(int index) {
    if (index < 0 || index >= g_BuiltinVariableCount) return kUnknownName;
    const char* name = g_BuiltinVariables[index].name;
    return name != nullptr ? name : kUnknownName;
}

// Clears all slots of the table, not just the used ones. The group functions stay installed, so
// Variable_BuiltIn_Init can fill the registry again.
void Variable_BuiltIn_Free() {
    for (SBuiltinVariable& record : g_BuiltinVariables) {
        MM_FREE(record.name);
        record = SBuiltinVariable{};
    }
    g_BuiltinVariableCount = 0;
    g_FirstGlobalBuiltinVariable = 0;
    // The keys are the records' names, freed above: the map cannot outlive them.
    NameMap_Free(s_map, false);
    // With no map, lookups answer -1 and the next Variable_BuiltIn_Add makes a new one.
    s_map = nullptr;
    Variable_Global_FreeSetFlags();
}

void Variable_BuiltIn_WriteNames() {
    FILE* file = fopen("vnames.txt", "wt");
    if (file == nullptr) return;
    for (int32_t i = 0; i < g_BuiltinVariableCount; ++i) {
        const SBuiltinVariable& record = g_BuiltinVariables[i];
        // The name is an argument and not part of the format, so a percent sign in it is printed
        // as it stands.
        fprintf(file, record.writable ? "%s\n" : "%s*\n", record.name != nullptr ? record.name : "");
    }
    fclose(file);
}
