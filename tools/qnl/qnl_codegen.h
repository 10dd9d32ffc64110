// Turns a parsed unit into bytecode assembly (datafile/assembler.h) in the
// instruction forms compiled user code has: small whole numbers as pushi.e,
// locals through pushloc and globals through pushglb, built-in variables of
// no instance through pushbltn, array accesses with the instance and the
// index on the stack (the index converted to an int and checked), call
// arguments converted to variables and pushed last first, a call's unused
// result dropped with popz.v, `repeat` counted on the stack. Nothing is
// folded or inlined: each operator in the source is one instruction.
#pragma once
#include <map>
#include <string>

#include "qnl/qnl_ast.h"

namespace qnl {

// Built-in variables the compiler knows: those of the instance (x, id, ...),
// read and written through self, and the game-wide ones (argument0,
// argument_count, ...) read with pushbltn.
bool IsInstanceBuiltin(const std::string& name);
bool IsGameBuiltin(const std::string& name);
// Every built-in variable name above, for the data file writer.
const char* const* BuiltinVariableNames();

// The unit's assembly; throws CompileError (file:line: message) on misuse
// such as a break outside a loop. A script's name used as a value is its
// index in `scripts` (for script_execute), as resource names are.
std::string GenerateAssembly(const Unit& unit, const std::map<std::string, int>& scripts);

}  // namespace qnl
