// The arguments of the running script call and the constant-like rows that
// follow them: argument_relative, argument[], argument0 to argument15,
// argument_count, debug_mode, pointer_invalid, pointer_null and undefined.
#include "vm/builtin_vars/builtin_var_values.h"
#include "value/abi/runtime_error.h"
#include "vm/script.h"
#include "world/header_chunk.h"
#include "value/code_main.h"
#include "value/rvalue_array.h"

using namespace builtin_vars;

namespace {

constexpr int32_t kArgumentSlots = 16;

// The block handed to the running call holds exactly its count of values:
// nothing outside it may be read or written.
int32_t ArgumentsInBlock() { return g_pArguments != nullptr && g_ArgumentCount > 0 ? g_ArgumentCount : 0; }

bool GetArgumentRelative(CInstance*, int, RValue* result) {
    SetResultReal(result, static_cast<int8_t>(g_ActionRelative ? 1 : 0));
    return true;
}

bool GetArgument(CInstance*, int index, RValue* result) {
    if (index < 0 || index >= ArgumentsInBlock()) {
        RuntimeError("illegal access of argument, argument is not provided to script");
        // Reached only while errors are caught: the read gives nothing.
        SetResultUndefined(result);
        return true;
    }
    ValueAssign(result, &g_pArguments[index]);
    return true;
}

bool SetArgument(CInstance*, int index, RValue* value) {
    const int32_t slot = static_cast<uint32_t>(index) < static_cast<uint32_t>(kArgumentSlots) ? index : 0;
    // A slot past the block is one no read can see (argumentN reads undefined
    // and argument[] refuses it there): the write is dropped.
    if (slot < ArgumentsInBlock()) ValueAssign(&g_pArguments[slot], value);
    return true;
}

template <int N>
bool GetArgumentN(CInstance*, int index, RValue* result) {
    if (ArgumentsInBlock() <= N) {
        SetResultUndefined(result);
        return true;
    }
    return RValue_GetIndexed(result, &g_pArguments[N], index);
}

template <int N>
bool SetArgumentN(CInstance*, int index, RValue* value) {
    if (N < ArgumentsInBlock()) RValue_SetIndexed(&g_pArguments[N], value, index);
    return true;
}

bool GetArgumentCount(CInstance*, int, RValue* result) {
    SetResultReal(result, g_ArgumentCount);
    return true;
}

bool GetDebugMode(CInstance*, int, RValue* result) {
    const GameHeaderInfo& h = g_GameHeader;
    const bool debugBitSet = h.header != nullptr && h.headerSize > 0 && (h.header[0] & 1) != 0;
    // Before a game is loaded there is no header: debug mode is off.
    SetResultReal(result, h.header != nullptr && h.headerSize > 0 && !debugBitSet ? 1.0 : 0.0);
    return true;
}

void SetResultPointer(RValue* result, void* p) {
    ReleaseResult(result);
    result->ptr = p;
    result->flags = 0;
    result->kind = KIND_PTR;
}

bool GetPointerInvalid(CInstance*, int, RValue* result) {
    SetResultPointer(result, reinterpret_cast<void*>(intptr_t{-1}));
    return true;
}

bool GetPointerNull(CInstance*, int, RValue* result) {
    SetResultPointer(result, nullptr);
    return true;
}

bool GetUndefined(CInstance*, int, RValue* result) {
    SetResultUndefined(result);
    return true;
}

}  // namespace

const BuiltinVariableDef g_ArgumentVariableRows[] = {
    {"argument_relative", GetArgumentRelative, nullptr},
    {"argument", GetArgument, SetArgument, BuiltinVariableField::ArgumentByIndex()},
    {"argument0", GetArgumentN<0>, SetArgumentN<0>, BuiltinVariableField::Argument(0)},
    {"argument1", GetArgumentN<1>, SetArgumentN<1>, BuiltinVariableField::Argument(1)},
    {"argument2", GetArgumentN<2>, SetArgumentN<2>, BuiltinVariableField::Argument(2)},
    {"argument3", GetArgumentN<3>, SetArgumentN<3>, BuiltinVariableField::Argument(3)},
    {"argument4", GetArgumentN<4>, SetArgumentN<4>, BuiltinVariableField::Argument(4)},
    {"argument5", GetArgumentN<5>, SetArgumentN<5>, BuiltinVariableField::Argument(5)},
    {"argument6", GetArgumentN<6>, SetArgumentN<6>, BuiltinVariableField::Argument(6)},
    {"argument7", GetArgumentN<7>, SetArgumentN<7>, BuiltinVariableField::Argument(7)},
    {"argument8", GetArgumentN<8>, SetArgumentN<8>, BuiltinVariableField::Argument(8)},
    {"argument9", GetArgumentN<9>, SetArgumentN<9>, BuiltinVariableField::Argument(9)},
    {"argument10", GetArgumentN<10>, SetArgumentN<10>, BuiltinVariableField::Argument(10)},
    {"argument11", GetArgumentN<11>, SetArgumentN<11>, BuiltinVariableField::Argument(11)},
    {"argument12", GetArgumentN<12>, SetArgumentN<12>, BuiltinVariableField::Argument(12)},
    {"argument13", GetArgumentN<13>, SetArgumentN<13>, BuiltinVariableField::Argument(13)},
    {"argument14", GetArgumentN<14>, SetArgumentN<14>, BuiltinVariableField::Argument(14)},
    {"argument15", GetArgumentN<15>, SetArgumentN<15>, BuiltinVariableField::Argument(15)},
    {"argument_count", GetArgumentCount, nullptr},
    {"debug_mode", GetDebugMode, nullptr},
    {"pointer_invalid", GetPointerInvalid, nullptr},
    {"pointer_null", GetPointerNull, nullptr},
    {"undefined", GetUndefined, nullptr},
};
const int g_ArgumentVariableRowCount = sizeof(g_ArgumentVariableRows) / sizeof(g_ArgumentVariableRows[0]);
