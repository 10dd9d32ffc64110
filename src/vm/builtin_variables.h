// The registry of built-in variables: a fixed table whose positions are the
// variables' ids (below 10000), with a name map for binding names to ids.
// The instance group registers first, then the global group.
#pragma once
#include <cstdint>

class CInstance;
struct RValue;

// A getter overwrites the result; a setter takes the new value. Both report
// success. Global variables ignore the instance.
using BuiltinVariableGetter = bool (*)(CInstance* instance, int arrayIndex, RValue* result);
using BuiltinVariableSetter = bool (*)(CInstance* instance, int arrayIndex, RValue* value);

// What a variable's getter reads when that is a plain place the interpreter
// may read itself, with the same result and nothing else happening: a field
// of the instance (as a real; only a real instance has it), or an argument
// of the current argument block (whatever the instance): a fixed one, or the
// one the read's index names. A float field may also say what its setter
// does with a real, so that the interpreter can write it the same way
// itself; any other write goes through the setter.
struct BuiltinVariableField {
    enum Kind : uint8_t { NONE, FLOAT, INT32, FLAG, ARGUMENT, ARGUMENT_BY_INDEX };
    enum Write : uint8_t {
        BY_SETTER,   // only the setter
        STORE,       // the real as a float, nothing else
        POSITION_X,  // the instance's SetPosition with this as x, its y kept
        POSITION_Y,  // the same with this as y
        SHAPE,       // a new value is stored and marks the box dirty; an equal one changes nothing
    };
    Kind kind = NONE;
    Write write = BY_SETTER;
    union {
        float CInstance::*f;
        int32_t CInstance::*i;
        bool CInstance::*b;
        int32_t argument;
    };
    constexpr BuiltinVariableField() : argument(0) {}
    constexpr explicit BuiltinVariableField(float CInstance::*field) : kind(FLOAT), f(field) {}
    constexpr explicit BuiltinVariableField(int32_t CInstance::*field) : kind(INT32), i(field) {}
    constexpr explicit BuiltinVariableField(bool CInstance::*field) : kind(FLAG), b(field) {}
    constexpr BuiltinVariableField(float CInstance::*field, Write how) : kind(FLOAT), write(how), f(field) {}
    static constexpr BuiltinVariableField Argument(int32_t n) {
        BuiltinVariableField a;
        a.kind = ARGUMENT;
        a.argument = n;
        return a;
    }
    static constexpr BuiltinVariableField ArgumentByIndex() {
        BuiltinVariableField a;
        a.kind = ARGUMENT_BY_INDEX;
        return a;
    }
};

struct SBuiltinVariable {
    char* name;  // the registry's own copy
    BuiltinVariableGetter getter;
    BuiltinVariableSetter setter;  // null: read-only
    bool writable;
    BuiltinVariableField field;
};

constexpr int32_t BUILTIN_VARIABLE_MAX = 500;
// Ids up to this are built-in variables, whatever the registry holds.
constexpr int32_t BUILTIN_VARIABLE_ID_LIMIT = 9999;

extern SBuiltinVariable g_BuiltinVariables[BUILTIN_VARIABLE_MAX];
extern int32_t g_BuiltinVariableCount;
// The count when the global group started registering: ids below it belong
// to instances.
extern int32_t g_FirstGlobalBuiltinVariable;

// One row of a registration table.
struct BuiltinVariableDef {
    const char* name;
    BuiltinVariableGetter getter;
    BuiltinVariableSetter setter;
    BuiltinVariableField field{};
};

// The registration functions of the two groups, installed by their owners
// before module initialisation; an unset group registers nothing.
void Variable_BuiltIn_SetGroups(void (*instanceGroup)(), void (*globalGroup)());
// The platform's own variables (os_type and its neighbours), registered after
// the global group. Setting the groups forgets it.
void Variable_BuiltIn_SetPlatformGroup(void (*platformGroup)());

// A new name map, every record cleared, then the instance group, the
// first-global index and the global group. Installs the registry's lookups in
// the variable name tables.
void Variable_BuiltIn_Init();
// Appends a record; the 501st and later are refused with an error window.
void Variable_BuiltIn_Add(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter,
                          BuiltinVariableField field = {});
void Variable_BuiltIn_AddTable(const BuiltinVariableDef* table, int count);
// The id of the name, -1 when none; of equal names the later registration.
int Variable_BuiltIn_Find(const char* name);
// The name of an id, "<unknown built-in variable>" outside the registry.
const char* Variable_BuiltIn_GetName(int index);
// Frees every name and the name map (the registry is empty) and the global
// set-flags.
void Variable_BuiltIn_Free();
// Writes "vnames.txt" in the working directory: one line per registered
// variable in id order, its name, with "*" after a read-only one. Nothing
// when the file cannot be opened.
void Variable_BuiltIn_WriteNames();
