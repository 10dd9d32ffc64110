// The "@@" hook built-ins through which bytecode reaches the object world
// (literals, new, delete, typeof, instanceof, for-in, try/catch, script
// references) and the test-support names, registered as one group.
#pragma once
#include <cstdint>

#include "value/abi/builtin.h"

class CScriptRef;
class ZRObjectBase;

// Registers the 26 names, in their fixed order.
void RegisterRuntimeHooks();

// The construct routine of function objects made from scripts.
void JS_ScriptConstruct(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// A function object for the script of an index (null when there is none),
// capturing the given scope.
CScriptRef* JS_NewScriptFunction(int32_t scriptIndex, ZRObjectBase* scope);
