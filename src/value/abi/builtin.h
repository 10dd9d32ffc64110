// The signature of every built-in function, and the registry's view of the
// built-in being called (read by the argument getters for their messages).
#pragma once
#include <cstddef>
#include <cstdint>

struct RValue;
class CInstance;

using BuiltinRoutine = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// A built-in's short form for its common case, called before the routine
// with the call's argc argument entries of 16 bytes in place (as many as the
// built-in declares, at least 1; only 4-byte aligned when the stack is). It
// either takes the arguments over (moving or releasing each) and leaves the
// result in the place of the last, answering true, or changes nothing and
// answers false, leaving the call to the routine. It never reports, raises,
// runs code or allocates, so that no call record, name or collector root is
// needed while it runs.
using BuiltinDirect = bool (*)(uint8_t* args, int argc);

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
