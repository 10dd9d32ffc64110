// Error objects: the seven error constructors, their prototypes and the maker
// of error objects that scripts and the runtime's own throws share.
#pragma once
#include <cstdint>

#include "value/abi/builtin.h"
#include "value/script/runtime_state.h"

// The name of an error type ("TypeError", ...).
const char* JS_ErrorTypeName(JSErrorType type);
// Builds one prototype (stored in g_JS.errorPrototypes) and its constructor.
ZRObjectBase* MakeErrorConstructor(JSErrorType type, ZRObjectBase* parentPrototype);
// A new error object of the type into result: "message" is the first
// argument's text (empty without one), "name" and "callstack" as set up.
void CreateErrorObject(JSErrorType type, RValue* result, int argc, RValue* args);
// Installs the seven constructors on the global object.
void JS_InstallErrors();
