// The script runtime's conversions and comparisons: ToNumber, ToString,
// ToInt32/ToUint32/ToInteger, ToBoolean, ToPrimitive, ToObject and the
// wrapper objects, loose and strict equality, less-than and the standard
// instanceof test. Conversions that can run script code answer a JSStatus.
#pragma once
#include <cstdint>

#include "value/abi/builtin.h"
#include "value/rvalue.h"
#include "value/script/script_values.h"

class CScriptRef;
class ZRObjectBase;

int JS_ToNumber(RValue* result, const RValue& value);
// Result: a new string value the caller releases.
int JS_ToString(RValue* result, const RValue& value);
int JS_ToInt32(RValue* result, const RValue& value);
int JS_ToUint32(RValue* result, const RValue& value);
int JS_ToInteger(RValue* result, const RValue& value);
bool JS_ToBoolean(const RValue& value);
bool JS_IsCallable(const RValue& value);
bool JS_IsNonFinite(const RValue& value);

// Number forms used by the operators: the real ToNumber gives (NaN for a
// value that is not a number); ToInt32 and ToUint32 of a real.
double JS_RealToInt32(double n);
uint32_t JS_RealToUint32(double n);
// Text of a string for ToNumber (a null text is 0).
double JS_StringToNumber(const char* text);
// The shortest text that reads back as the same double, in the runtime's
// form ("0.1", "1e+21", "NaN", "Infinity", "0" for either zero). The buffer
// holds at least 32 bytes.
const char* JS_NumberToText(double d, char* buffer);

// Hint 1 asks for a string; 0, 7 and 10 for a number; others: a string for
// a Date, else a number. The result is a counted value.
int F_JS_ToPrimitive(RValue* result, const RValue& value, int hint);
int JS_Object_DefaultValue(ZRObjectBase* obj, RValue* result, int hint);
int F_JS_ToObject(RValue* result, const RValue& value);
int JS_ToObjectForConstructor(RValue* result, const RValue& value);

// Construct routines of Number, String and Boolean.
void NewNumberObject(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void NewStringObject(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void NewBooleanObject(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Loose equality sets result's payload to 1.0 or 0.0 (the caller sets the
// kind); status.
int JS_LooseEquals(RValue* result, const RValue& x, const RValue& y);
bool JS_StrictEquals(const RValue& x, const RValue& y);
bool JS_SameKindEquals(const RValue& x, const RValue& y);
bool JS_KindsDiffer(uint32_t a, uint32_t b);
// x < y: the real 1.0 or 0.0, or undefined (NaN involved). Status.
int JS_LessThan(RValue* result, const RValue& x, const RValue& y, bool leftFirst);
// 0 false, 1 true, 2 the function's prototype is not an object.
int JS_StandardHasInstance(CScriptRef* function, RValue* value);

// UTF-8 walk of JS_LessThan, kept for its own users.
struct Utf8Iterator {
    const uint8_t* start;
    const uint8_t* position;
    int32_t length;
};
void Utf8Iterator_Init(Utf8Iterator* it, const char* text, int32_t length);
// The next code point, -1 at the end.
int32_t Utf8Iterator_Next(Utf8Iterator* it);
