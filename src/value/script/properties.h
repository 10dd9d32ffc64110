// Properties of script-runtime objects: the three per-object hooks and their
// defaults, lookups along the prototype chain, property descriptors,
// accessor properties, the generic get and put, the arguments object and
// the call of a function object.
//
// Every read below hands out a counted copy (strings and arrays gain a
// reference): the caller releases it with JSV_Release. A value read from an
// object therefore stays valid whatever the object does meanwhile.
#pragma once
#include <cstdint>

#include "value/rvalue.h"
#include "value/script/script_values.h"

class CScriptRef;
class ZRObjectBase;

// ---- hooks and their defaults
void JS_GetOwnPropertyDefault(ZRObjectBase* obj, RValue* out, const char* name);
int JS_DeletePropertyDefault(ZRObjectBase* obj, RValue* outBool, const char* name, bool strict);
// 1 accepted; when rejected 2 if throwFlag is set, else 0.
int JS_DefineOwnPropertyDefault(ZRObjectBase* obj, const char* name, RValue* descriptor, bool throwFlag);
// Gives an object the three default hooks.
void JS_SetDefaultHooks(ZRObjectBase* obj);

// The object's inherited hooks applied to the object itself.
void JS_GetOwnProperty(ZRObjectBase* obj, RValue* out, const char* name);
int JS_DefineOwnPropertyByName(ZRObjectBase* obj, const char* name, RValue* descriptor, bool throwFlag);
int JS_DeleteProperty(ZRObjectBase* obj, RValue* outBool, const char* name, bool strict);
// The first present own property along the chain, raw (an accessor property
// yields its accessor pair).
void JS_GetProperty(ZRObjectBase* obj, RValue* out, const char* name);
bool JS_HasProperty(ZRObjectBase* obj, const char* name);

// ---- descriptors and accessors
bool JS_IsAccessorPair(const RValue& v);  // an object value of object kind 2
bool JS_IsDataDescriptor(const RValue& v);
bool JS_IsAccessorDescriptor(const RValue& v);
bool JS_IsGenericDescriptor(const RValue& v);
// 0 success, 1 failure (not an object, or inconsistent fields).
int JS_ToPropertyDescriptor(RValue* out, const RValue& value);
void JS_FromPropertyDescriptor(RValue* result, const RValue& descriptor);
// Read and write through an accessor property with self as this. Status.
int JS_AccessorGet(ZRObjectBase* self, RValue* result, const RValue& property);
int JS_AccessorSet(ZRObjectBase* self, const RValue& value, const RValue& property);

// ---- [[Get]], [[CanPut]], [[Put]]
// R: the value, the getter's result, or unset when no object on the chain has
// the name. Status (a getter may throw).
int JS_Get(ZRObjectBase* obj, RValue* result, const char* name);
bool JS_CanPut(ZRObjectBase* obj, const char* name);
// Status; with throwFlag a refused write throws a TypeError.
int JS_Put(ZRObjectBase* obj, const RValue& value, const char* name, bool throwFlag);
void ArrayPutByName(ZRObjectBase* obj, const RValue& descriptor, const char* name);
void ArgumentsPutByName(ZRObjectBase* obj, const RValue& descriptor, const char* name);

// ---- calls
// Status: 0, or 2 when an exception propagates out of the call.
int JS_CallFunction(ZRObjectBase* self, RValue* result, CScriptRef* function, int argc, RValue* args);
// 1 when the value is not a function object, else as JS_CallFunction.
int JS_CallMethod(ZRObjectBase* self, RValue* result, const RValue& value, int argc, RValue* args);
// Freeing a plain object: its "dispose" property, found along the prototype
// chain, is called with the object as this when it is callable; the result
// is dropped. The object model's dispose hook (g_pObjectDispose).
void JS_CallDispose(ZRObjectBase* obj);
bool JS_IsFunctionObject(const ZRObjectBase* obj);
// The function object a value holds, or null.
CScriptRef* JS_FunctionOf(const RValue& v);
void JS_MakeArgumentsObject(RValue* result, CScriptRef* function, int argc, RValue* args, bool strict);
// The variable slot of the name "length".
int32_t JS_LengthSlot();
// A function object's "length" as an integer (0 when missing).
int32_t JS_FunctionLength(ZRObjectBase* function);

// ---- names
// True for a non-empty name of ASCII digits only; *index gets its decimal
// value, saturated at INT64_MAX.
bool JS_IsDigitName(const char* name, int64_t* index);
// Decimal text of an index into a buffer of at least 24 bytes.
const char* JS_IndexName(char* buffer, int64_t index);
