// Runs the lua5.4 program beside our own in the benchmarks that compare the
// two on the same work.
#pragma once
#include <string>

struct RValue;

// Whether lua5.4 can be run.
bool LuaInstalled();
// Runs lua5.4 on `source` (written to a temporary file that is removed
// afterwards); returns the wall time in seconds around the process, its
// start-up included, or a negative time when it could not run or failed.
// `printed` gets the first line it printed.
double RunLua(const std::string& source, std::string* printed);
// Our result as Lua prints the same: a whole number, or a string's length.
std::string AsLuaPrints(const RValue& r);
