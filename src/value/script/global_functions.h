// The global functions of the script runtime: isNaN, isFinite, parseInt,
// parseFloat, and the routine that stands for unimplemented functions.
#pragma once
#include <cstdint>

#include "value/abi/builtin.h"

void JS_IsNaN(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_IsFinite(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_ParseInt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_ParseFloat(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Throws a ReferenceError "unimplemented function".
void JS_Unimplemented(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// The index of c among the first base digits (letters in either case), or -1.
int32_t DigitIndex(int32_t c, int32_t base);
bool IsDigitOfBase(int32_t c, int32_t base);
// 9, 10, 12, 13, 32, 0xA0, 0x2028 and 0x2029.
bool JS_IsWhiteSpace(int32_t codePoint);
