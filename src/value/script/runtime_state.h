// The script object runtime's process-wide state: the well-known objects that
// set-up creates, the makers of plain and function objects, and the links
// through which it reaches the floors above it (the interpreter, the
// constants and built-in variable tables, the resource tables, the JSON
// writer). Each link is installed by its owner; an unset link knows nothing.
#pragma once
#include <cstdint>

#include "value/abi/builtin.h"
#include "value/rvalue.h"

class CScript;
class CScriptRef;
class ZRObjectBase;

// Error types, in the order their constructors are made.
enum JSErrorType : int32_t {
    JS_ERROR = 0,
    JS_EVAL_ERROR,
    JS_RANGE_ERROR,
    JS_REFERENCE_ERROR,
    JS_SYNTAX_ERROR,
    JS_TYPE_ERROR,
    JS_URI_ERROR,
    JS_ERROR_TYPE_COUNT
};

struct JSWellKnownObjects {
    ZRObjectBase* builtins;
    ZRObjectBase* objectPrototype;
    ZRObjectBase* functionPrototype;
    ZRObjectBase* objectConstructor;
    ZRObjectBase* arrayPrototype;
    ZRObjectBase* stringPrototype;
    ZRObjectBase* booleanPrototype;
    ZRObjectBase* numberPrototype;
    ZRObjectBase* datePrototype;
    ZRObjectBase* regexpPrototype;
    ZRObjectBase* errorPrototypes[JS_ERROR_TYPE_COUNT];
    // The accessor pair every Array's "length" shares.
    ZRObjectBase* arrayLengthAccessor;
};
extern JSWellKnownObjects g_JS;
// True once the runtime's objects exist (object mode).
extern bool g_JSInitialised;

// What the runtime needs of the floors above it.
struct JSRuntimeLinks {
    // The interpreter. Runs a function object's script with the given self;
    // the arguments are padded up to the function's "length" and the code
    // gets its Locals (enclosing scope = the captured scope) and, when it asks,
    // an arguments object.
    void (*callScriptFunction)(CScriptRef* function, ZRObjectBase* self, RValue* result, int argc, RValue* args);
    // A script's name, declared argument count, and the script of an index
    // (null when none).
    const char* (*scriptName)(CScript* script);
    int32_t (*scriptArgumentCount)(CScript* script);
    CScript* (*scriptByIndex)(int32_t index);
    // The innermost bytecode run's Locals, kept alive from now on by the run
    // (a function value captures it); null outside bytecode.
    ZRObjectBase* (*captureLocals)();
    // Whether a script's code asks for an arguments object.
    bool (*scriptWantsArguments)(CScript* script);

    // Constants, in table order.
    int32_t (*constantCount)();
    const char* (*constantName)(int32_t index);
    const RValue* (*constantValue)(int32_t index);
    // Built-in variables, in registry order, with their engine routines.
    int32_t (*builtinVariableCount)();
    const char* (*builtinVariableName)(int32_t index);
    void* (*builtinVariableGetter)(int32_t index);
    void* (*builtinVariableSetter)(int32_t index);
    // Calls an engine getter or setter stored by MakeBuiltinVariableAccessor.
    void (*callVariableGetter)(void* getter, ZRObjectBase* self, RValue* result);
    void (*callVariableSetter)(void* setter, ZRObjectBase* self, RValue* value);

    // The resource tables of the "resource" object, kind by kind.
    int32_t (*resourceCount)(int32_t kind);
    const char* (*resourceName)(int32_t kind, int32_t index);  // null: no resource there
};
extern JSRuntimeLinks g_JSLinks;

// Kinds of the "resource" object, in the order its names are added.
enum JSResourceKind : int32_t {
    JS_RESOURCE_OBJECT,
    JS_RESOURCE_SPRITE,
    JS_RESOURCE_SOUND,
    JS_RESOURCE_AUDIO,
    JS_RESOURCE_BACKGROUND,
    JS_RESOURCE_PATH,
    JS_RESOURCE_FONT,
    JS_RESOURCE_TIMELINE,
    JS_RESOURCE_SCRIPT,
    JS_RESOURCE_ROOM,
    JS_RESOURCE_SHADER,
    JS_RESOURCE_KIND_COUNT
};

// Builds the runtime (object mode). Called by the header reader.
void JS_Init();
// Builds global."resource"; called after all chunks are read, in object mode.
void JS_BuildResourceObject();
// Forgets every well-known object (the objects themselves go with the
// collector's free-all at game end).
void JS_Reset();
// Gives the value layer's getters and text form the runtime's conversions;
// every game gets them, object mode or not.
struct ValueConvertLinks;
void JS_LinkConversions(ValueConvertLinks& links);

// A new plain object: the Object prototype, class "Object", extensible,
// default hooks.
ZRObjectBase* JS_NewPlainObject();
// A new plain object with the given prototype and class name.
ZRObjectBase* JS_NewObject(ZRObjectBase* prototype, const char* className);
// A new function object: the Function prototype, class "Function",
// extensible, default hooks, the given routine and the standard has-instance
// test, and "length" (flags 0). Not added anywhere.
CScriptRef* MakeNativeFunction(BuiltinRoutine routine, int32_t length, bool constructible);
// Adds a standard function object to holder under name with the flags.
CScriptRef* JS_AddMethod(ZRObjectBase* holder, const char* name, BuiltinRoutine routine, int32_t length,
                         uint32_t flags);
// A function object carrying an engine routine in "[[Call_Cpp_Builtin]]".
CScriptRef* MakeCppBuiltinFunction(BuiltinRoutine routine, int32_t length);
void NewStandardFunctionObject(RValue* result);
// Accessor pairs (object kind 2): native getter and setter wrapped as
// function objects of "length" 0; engine built-in variable routines.
ZRObjectBase* MakeAccessorPair(BuiltinRoutine getter, BuiltinRoutine setter);
ZRObjectBase* MakeBuiltinVariableAccessor(void* getter, void* setter);
// A new, empty accessor pair (two unset slots).
ZRObjectBase* JS_NewAccessorPair();
// The construct routine that makes a new plain object.
void NewPlainObjectConstruct(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// One of the 127 global built-in variable names.
bool IsGlobalBuiltinVariable(const char* name);
// Gives an instance the accessor properties of the per-instance built-in
// variables (object mode).
void JS_AddInstanceAccessors(ZRObjectBase* instance);

// Internal slots 0 and 1 of an object (the first two variable ids): a
// function's prototype object, an Array's element store, an accessor pair's
// getter and setter. Null when the object has no such variable.
RValue* JS_InternalSlot(ZRObjectBase* obj, int32_t slot);
RValue* JS_InternalSlotForWrite(ZRObjectBase* obj, int32_t slot);

// Routines and self: the engine passes script objects where instances go.
inline ZRObjectBase* JS_Self(CInstance* self) { return reinterpret_cast<ZRObjectBase*>(self); }
inline CInstance* JS_AsInstance(ZRObjectBase* obj) { return reinterpret_cast<CInstance*>(obj); }

// The class name test the methods make of their this object.
bool JS_HasClass(const ZRObjectBase* obj, const char* className);
