// The external-call built-ins of the misc group: define, call and release
// functions of native libraries by name (left out under "-steam").
#pragma once

// Forward declarations are enough, as the signatures use these types only through references and
// pointers.
struct RValue;
class CInstance;

// Arguments: library, function, a number passed through to ExternalDefine, result type, argument
// count n, then exactly n types. The result is the id, or -1 on failure.
void F_ExternalDefine(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Arguments: the id, then the values for the function. A missing or negative id gives -1.
void F_ExternalCall(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes the library's name and leaves the result as it was.
void F_ExternalFree(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// external_define0 .. external_define8 and external_call0 .. external_call8.
void F_ExternalDefine0(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Up to external_define4 the arguments are library, function, one type for each argument, then the
// result type: four in all here.
void F_ExternalDefine1(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalDefine2(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalDefine3(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalDefine4(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// From here to external_define8 the arguments are just library, function and result type, because
// each argument is a real.
void F_ExternalDefine5(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalDefine6(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalDefine7(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalDefine8(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Each numbered call takes the id first and then as many values as its number says.
void F_ExternalCall0(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalCall1(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalCall2(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalCall3(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalCall4(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalCall5(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalCall6(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalCall7(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalCall8(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
