// String objects: the wrapper that new String and the wrapping of string
// values make, its get-own hook that reads code units by index, and
// String.prototype.
#pragma once
#include <cstdint>

#include "value/rvalue.h"

class C_UTF16String;
class ZRObjectBase;

// A new String object for a string value.
ZRObjectBase* JS_NewStringWrapper(const RValue& text);
// The UTF-16 length of a String object's text.
int32_t JS_StringWrapperLength(ZRObjectBase* obj);
// The UTF-16 form of a String object's text, made on first use and kept.
C_UTF16String* JS_StringWrapperUnits(ZRObjectBase* obj);
void JS_String_GetOwnProperty(ZRObjectBase* obj, RValue* out, const char* name);

class CInstance;
// The string of a string method's this, and ToString of its argument i; false
// when the method must return (an exception propagates, or a TypeError
// "NoMessage" was thrown).
bool JS_MethodThisString(CInstance* self, RValue* out);
bool JS_MethodArgString(int argc, RValue* args, int i, RValue* out);

// The position conversion of the string methods: ToInteger, then a signed
// 32-bit position (infinities and magnitudes of 2^31 or more become
// INT32_MIN).
int32_t JS_PositionArgument(const RValue& value);
