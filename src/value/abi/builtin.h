// The signature of every built-in function, and the registry's view of the
// built-in being called (read by the argument getters for their messages).
#pragma once
#include <cstddef>
#include <cstdint>

struct RValue;
class CInstance;

using BuiltinRoutine = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Registered name of the built-in being called; set by the call paths.
extern const char* CurrentBuiltinName;

// One row of a built-in group's registration table. The row order fixes the
// ids; a row whose routine is still null at registration (a tile name whose
// routine the rooms did not supply) is registered with F_NotAvailable.
struct BuiltinEntry {
    const char* name;
    BuiltinRoutine routine;  // null: F_NotAvailable stands in
    int argc;                // -1: any number of arguments
    uint8_t flag = 0;
};

// Registers the rows in order.
void Function_AddTable(const BuiltinEntry* rows, size_t count);
template <size_t N>
inline void Function_AddTable(const BuiltinEntry (&rows)[N]) { Function_AddTable(rows, N); }

// The one stand-in for a name registered without a routine: writes
// "<name> is not available" on the debug console and leaves the result alone.
void F_NotAvailable(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
