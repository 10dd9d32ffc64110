// String objects and the String.prototype methods that count in UTF-16
// units (the pattern methods are in string_patterns.cpp).
#include "value/script/string_object.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utf8proc.h>

#include "foundation/memory_manager.h"
#include "value/garbage_collector.h"
#include "value/rvalue_convert.h"
#include "value/script/builtin_objects.h"
#include "value/script/conversions.h"
#include "value/script/exceptions.h"
#include "value/script/global_functions.h"
#include "value/script/properties.h"
#include "value/script/regexp_object.h"
#include "value/script/runtime_state.h"
#include "value/script/string_utf16.h"
#include "value/script/value_cells.h"
#include "value/script_object.h"

namespace {

// A canonical index name: digits without a leading zero, at most 2^31.
bool CanonicalIndex(const char* name, int64_t* index)
{
    if (!JS_IsDigitName(name, index)) return false;
    // "0" passes but "07" does not, so "07" stays an ordinary property name and does not reach
    // unit 7.
    if (name[0] == '0' && name[1] != '\0') return false;
    return *index <= 2147483648LL;
}

// An index outside the string, or missing units, gives an empty string. A character beyond U+FFFF
// takes two units, so an index picks one half of it.
RValue UnitAsString(C_UTF16String* units, int32_t i)
{
    if (units == nullptr || i < 0 || i >= units->m_count) return JSV_String("");
    return JS_Utf16RangeToString(units->m_units, i, 1);
}

void StringToString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    ZRObjectBase* obj = JS_Self(self);
    // The object must carry exactly this class name, the one JS_NewStringWrapper sets. Otherwise a
    // TypeError is raised and result is left as it was.
    if (!JS_HasClass(obj, "String")) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    const RValue* primitive = FindVariableByName(obj, "[[PrimitiveValue]]");
    JSV_SetResult(result, JSV_String(primitive != nullptr ? JSV_Text(*primitive) : ""));
}

void StringCall(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // An unset argument counts as no argument, but an undefined one goes on to the conversion
    // below.
    if (argc == 0 || RValue_Kind(args[0]) == KIND_UNSET) {
        JSV_SetResult(result, JSV_String(""));
        return;
    }
    RValue text = JSV_Undefined();
    if (!JS_MethodArgString(argc, args, 0, &text)) return;
    // The converted string moves into result, so it is not released here.
    JSV_SetResult(result, text);
}

void FromCharCode(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc <= 0) {
        JSV_SetResult(result, JSV_String(""));
        return;
    }
    // The early return above means the block holds at least one unit.
    auto* units = static_cast<uint16_t*>(MM_ALLOC(sizeof(uint16_t) * static_cast<uint64_t>(argc)));
    for (int i = 0; i < argc; ++i) {
        RValue n = JSV_Real(0);
        JS_ToNumber(&n, args[i]);
        const double d = RValue_Kind(n) == KIND_REAL ? n.val : 0;
        // Keeps the low 16 bits of the integer part: 65601 is 65536 + 65 and gives 65, "A", while
        // -1 gives 65535. NaN and the infinities are caught first and become 0, as they have no
        // integer value to wrap.
        units[i] = std::isnan(d) || std::isinf(d) ? 0 : static_cast<uint16_t>(static_cast<uint64_t>(RealToInt64(d)));
    }
    JSV_SetResult(result, JS_Utf16RangeToString(units, 0, argc));
    MM_FREE(units);
}

// A missing position is passed on as undefined, which JS_PositionArgument turns into 0, so the
// first unit is read.
void CharAt(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue s = JSV_Undefined();
    if (!JS_MethodThisString(self, &s)) return;
    const int32_t i = JS_PositionArgument(JSV_Arg(argc, args, 0));
    const uint16_t unit = JS_Utf16UnitAt(JSV_Text(s), JSV_TextLength(s), i);
    // The unit has been copied out by now. Text taken from s must not be used after this release.
    JSV_Release(&s);
    JSV_SetResult(result, JS_Utf16RangeToString(&unit, 0, 1));
}

// Takes the same path as CharAt but answers the unit's number. U+1F600 is stored as the units
// 0xD83D and 0xDE00, so its two positions give 55357 and 56832.
void CharCodeAt(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue s = JSV_Undefined();
    if (!JS_MethodThisString(self, &s)) return;
    const int32_t i = JS_PositionArgument(JSV_Arg(argc, args, 0));
    const uint16_t unit = JS_Utf16UnitAt(JSV_Text(s), JSV_TextLength(s), i);
    JSV_Release(&s);
    JSV_SetResult(result, JSV_Real(unit));
}

// Converts the arguments from left to right and appends each at once. Result is written at the
// end, so a conversion that throws midway leaves it untouched.
void Concat(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue s = JSV_Undefined();
    if (!JS_MethodThisString(self, &s)) return;
    StringBuilder b;
    StringBuilderAppend(&b, JSV_Text(s));
    JSV_Release(&s);
    for (int i = 0; i < argc; ++i) {
        RValue part = JSV_Undefined();
        if (!JS_MethodArgString(argc, args, i, &part)) {
            // The failed argument left nothing to release, but the text gathered so far must be
            // freed before returning.
            StringBuilderFree(&b);
            return;
        }
        StringBuilderAppend(&b, JSV_Text(part));
        JSV_Release(&part);
    }
    JSV_SetResult(result, StringBuilderToString(&b));
}

// Zero units compare equal without touching the pointers, which is how LastIndexOf matches an
// empty search string at its starting position.
bool UnitsEqual(const uint16_t* a, const uint16_t* b, int32_t n)
{
    return n <= 0 || std::memcmp(a, b, sizeof(uint16_t) * static_cast<size_t>(n)) == 0;
}

// The UTF-16 forms of a search method's string and search string; false
// when the method must return.
bool SearchOperands(CInstance* self, int argc, RValue* args, std::unique_ptr<C_UTF16String>* S,
                    std::unique_ptr<C_UTF16String>* T)
{
    // The string of this is converted before the argument. Either conversion can run script code,
    // so the order is visible to scripts.
    RValue s = JSV_Undefined();
    RValue t = JSV_Undefined();
    if (!JS_MethodThisString(self, &s)) return false;
    if (!JS_MethodArgString(argc, args, 0, &t)) {
        // The first string is already held when the second conversion fails, so it is released
        // here.
        JSV_Release(&s);
        return false;
    }
    *S = std::make_unique<C_UTF16String>(JSV_Text(s), JSV_TextLength(s));
    *T = std::make_unique<C_UTF16String>(JSV_Text(t), JSV_TextLength(t));
    // Both callers read the units after this point, so the UTF-16 objects must not depend on these
    // two strings.
    JSV_Release(&s);
    JSV_Release(&t);
    return true;
}

// Searches forward from a start held between 0 and the unit count. For "banana", "an" and position
// 2, units 2 and 3 are "na" and do not match, units 3 and 4 do, and the answer is 3. No match
// gives -1.
void IndexOf(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    std::unique_ptr<C_UTF16String> sp, tp;
    if (!SearchOperands(self, argc, args, &sp, &tp)) return;
    const C_UTF16String& S = *sp;
    const C_UTF16String& T = *tp;
    int64_t p = argc >= 2 ? JS_PositionArgument(args[1]) : 0;
    if (p < 0) p = 0;
    const int64_t start = p < S.m_count ? p : S.m_count;
    int64_t found = -1;
    // An empty search string is found at the start itself: with "abc" and position 10, start is
    // cut to 3 and the answer is 3.
    if (T.m_count == 0) {
        found = start;
    } else {
        // The bound keeps the comparison inside S, and the loop does not run when T is longer than
        // what remains. The 64-bit k keeps the sum from overflowing.
        for (int64_t k = start; k + T.m_count <= S.m_count; ++k) {
            if (UnitsEqual(S.m_units + k, T.m_units, T.m_count)) {
                found = k;
                break;
            }
        }
    }
    JSV_SetResult(result, JSV_Real(static_cast<double>(found)));
}

// Searches backward from the last place where T still fits. For "banana" and "an" the limit is 6 -
// 2 = 4. Position 4 holds "na", position 3 matches, and the answer is 3.
void LastIndexOf(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    std::unique_ptr<C_UTF16String> sp, tp;
    if (!SearchOperands(self, argc, args, &sp, &tp)) return;
    const C_UTF16String& S = *sp;
    const C_UTF16String& T = *tp;
    const int64_t p = argc >= 2 ? JS_PositionArgument(args[1]) : S.m_count;
    const int64_t limit = int64_t(S.m_count) - T.m_count;
    // When T is longer than S the limit is negative, so the loop below is skipped and the answer
    // stays -1.
    const int64_t start = p < limit ? p : limit;
    int64_t found = -1;
    for (int64_t k = start; k >= 0; --k) {
        if (UnitsEqual(S.m_units + k, T.m_units, T.m_count)) {
            found = k;
            break;
        }
    }
    JSV_SetResult(result, JSV_Real(static_cast<double>(found)));
}

void LocaleCompare(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue s = JSV_Undefined();
    RValue t = JSV_Undefined();
    if (!JS_MethodThisString(self, &s)) return;
    if (!JS_MethodArgString(argc, args, 0, &t)) {
        JSV_Release(&s);
        return;
    }
    // Compares UTF-8 bytes and consults no locale, so "B" (0x42) sorts before "a" (0x61). The
    // result is then reduced to -1, 0 or 1, because strcmp promises just the sign.
    const int c = std::strcmp(JSV_Text(s), JSV_Text(t));
    JSV_Release(&s);
    JSV_Release(&t);
    JSV_SetResult(result, JSV_Real(c < 0 ? -1 : (c > 0 ? 1 : 0)));
}

// Turns a position that may count from the end into one between 0 and n. With n = 5, -2 gives 3,
// -9 gives 0 and 9 gives 5.
int32_t Relative(int64_t v, int32_t n)
{
    if (v < 0) return static_cast<int32_t>(n + v > 0 ? n + v : 0);
    return static_cast<int32_t>(v < n ? v : n);
}

// For "abcdef" with -3 and -1, start becomes 3 and end 5, so two units are taken: "de".
void Slice(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue s = JSV_Undefined();
    if (!JS_MethodThisString(self, &s)) return;
    C_UTF16String S(JSV_Text(s), JSV_TextLength(s));
    JSV_Release(&s);
    const int32_t n = S.m_count;
    const int32_t start = Relative(JS_PositionArgument(JSV_Arg(argc, args, 0)), n);
    const RValue endArg = JSV_Arg(argc, args, 1);
    // A missing end and an explicit undefined both mean the end of the string.
    const int32_t end = endArg.kind == KIND_UNDEFINED ? n : Relative(JS_PositionArgument(endArg), n);
    // An end before the start gives an empty string. Substring swaps the two instead.
    JSV_SetResult(result, JS_Utf16RangeToString(S.m_units, start, end > start ? end - start : 0));
}

// Negative positions become 0 here rather than counting from the end as in Slice, and the two
// bounds may come in either order. For "abcdef" with 4 and 1, lo is 1 and hi is 4, which gives
// "bcd".
void Substring(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue s = JSV_Undefined();
    if (!JS_MethodThisString(self, &s)) return;
    C_UTF16String S(JSV_Text(s), JSV_TextLength(s));
    JSV_Release(&s);
    const int32_t n = S.m_count;
    auto clamp = [n](int64_t v) { return static_cast<int32_t>(v < 0 ? 0 : (v > n ? n : v)); };
    const int32_t a = clamp(JS_PositionArgument(JSV_Arg(argc, args, 0)));
    const RValue endArg = JSV_Arg(argc, args, 1);
    const int32_t b = endArg.kind == KIND_UNDEFINED ? n : clamp(JS_PositionArgument(endArg));
    const int32_t lo = a < b ? a : b;
    const int32_t hi = a < b ? b : a;
    JSV_SetResult(result, JS_Utf16RangeToString(S.m_units, lo, hi - lo));
}

// Maps one code point to one code point, so the number of characters stays the same while the byte
// length may change, which is why the text is built in a second buffer.
template <bool Upper>
void ChangeCase(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    RValue s = JSV_Undefined();
    if (!JS_MethodThisString(self, &s)) return;
    const int32_t bytes = JSV_TextLength(s);
    const auto* p = reinterpret_cast<const uint8_t*>(JSV_Text(s));
    const uint8_t* end = p + bytes;
    // Room for four bytes, the longest UTF-8 form of a code point, for each source byte, plus the
    // closing zero. Even if each byte decoded to a character of its own, the output would fit.
    char* out = static_cast<char*>(MM_ALLOC_CLEAR(static_cast<uint64_t>(bytes) * 4 + 1));
    char* o = out;
    while (p < end) {
        int32_t n;
        int32_t cp = JS_Utf8Decode(p, end, &n);
        // A decoded zero ends the text.
        if (cp == 0) break;
        p += n;
        // Sharp s has no simple uppercase letter; this library's table gives it
        // the capital sharp s, which the simple mapping does not.
        if (cp <= 0x10FFFF && !(Upper && cp == 0xDF)) {
            // The test above also keeps values beyond the last Unicode code point away from the
            // library. They are encoded again unchanged.
            const utf8proc_int32_t mapped = Upper ? utf8proc_toupper(cp) : utf8proc_tolower(cp);
            if (mapped >= 0) cp = mapped;
        }
        o += JS_Utf8Encode(static_cast<uint32_t>(cp), o);
    }
    *o = '\0';
    JSV_Release(&s);
    JSV_SetResult(result, JSV_String(out));
    // JSV_String has made its own copy, so the work buffer can go.
    MM_FREE(out);
}

// 0xA0, 0x2028 and 0x2029 take more than one byte in UTF-8, so the argument must be a decoded code
// point, not a byte.
bool TrimmedSpace(int32_t cp)
{
    return cp == 9 || cp == 10 || cp == 12 || cp == 13 || cp == 32 || cp == 0xA0 || cp == 0x2028 || cp == 0x2029;
}

void Trim(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    RValue s = JSV_Undefined();
    if (!JS_MethodThisString(self, &s)) return;
    const char* text = JSV_Text(s);
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* end = p + JSV_TextLength(s);
    int32_t n = 0;
    while (p < end && TrimmedSpace(JS_Utf8Decode(p, end, &n))) p += n;
    // Marks the place just after the last character to keep. Starting at p means that a string of
    // nothing but spaces leaves a length of 0.
    const uint8_t* last = p;
    for (const uint8_t* q = p; q < end;) {
        const int32_t cp = JS_Utf8Decode(q, end, &n);
        if (cp == 0) break;
        q += n;
        // Inner spaces are kept because last jumps past them at the next other character. In " a b
        // " last moves to offset 2 after "a", then to 4 after "b", and bytes 1 to 3 remain: "a b".
        if (!TrimmedSpace(cp)) last = q;
    }
    // p and last point into the text of s, so the copy has to be made before s is released.
    const std::string kept(reinterpret_cast<const char*>(p), static_cast<size_t>(last - p));
    JSV_Release(&s);
    JSV_SetResult(result, JSV_String(kept.c_str()));
}

}  // namespace

// On true the caller owns the string in out and must release it or move it on. On false an
// exception is pending, and the caller returns without touching out.
bool JS_MethodThisString(CInstance* self, RValue* out)
{
    const int status = JS_StringOfThis(out, self);
    if (status == JS_OK) return true;
    // A status of JS_THROWN means a script exception is already on its way, so no second one is
    // raised over it.
    if (status == JS_FAILED) JS_ThrowTypeError("NoMessage");
    return false;
}

// Follows the same contract as JS_MethodThisString. An argument beyond the count is converted as
// undefined rather than treated as an error.
bool JS_MethodArgString(int argc, RValue* args, int i, RValue* out)
{
    const int status = JS_ToString(out, JSV_Arg(argc, args, i));
    if (status == JS_OK) return true;
    if (status == JS_FAILED) JS_ThrowTypeError("NoMessage");
    return false;
}

int32_t JS_PositionArgument(const RValue& value)
{
    RValue n = JSV_Real(0);
    JS_ToNumber(&n, value);
    const double d = RValue_Kind(n) == KIND_REAL ? n.val : 0;
    // NaN becomes position 0, as does a value that did not turn into a real number.
    if (std::isnan(d) || d == 0) return 0;
    // Casting a double outside the int32 range has no defined result, so such values are caught
    // before the cast.
    if (std::isinf(d) || std::fabs(d) >= 2147483648.0) return INT32_MIN;
    // Drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<int32_t>(std::trunc(d));
}

// Builds the UTF-16 form at the first request and keeps it in a property of the wrapper, so that
// reading a string index by index converts it once. The wrapper owns the units, so callers must
// not delete them. The cached form is not rebuilt if the primitive value is changed later.
C_UTF16String* JS_StringWrapperUnits(ZRObjectBase* obj)
{
    RValue* cell = FindOrAddVariableByName(obj, "[[PrimitiveValue_UTF16]]");
    if (cell == nullptr) return nullptr;
    // The pointer was stored as a COwnedObject, so it must be cast back through that base before
    // reaching the derived class. A direct cast from the untyped pointer could give a wrong
    // address.
    if (RValue_Kind(*cell) == KIND_PTR && cell->ptr != nullptr) return static_cast<C_UTF16String*>(static_cast<COwnedObject*>(cell->ptr));
    const RValue* primitive = FindVariableByName(obj, "[[PrimitiveValue]]");
    auto* units = new C_UTF16String(primitive != nullptr ? JSV_Text(*primitive) : "",
                                    primitive != nullptr ? JSV_TextLength(*primitive) : 0);
    JSV_Release(cell);
    cell->ptr = static_cast<COwnedObject*>(units);
    // Marks the cell as owner of the units, so that releasing the value also disposes of them.
    cell->flags = RVALUE_FLAG_OWNED;
    cell->kind = KIND_PTR;
    return units;
}

// Reads the stored property instead of counting again. A missing or non-real "length" counts as 0,
// which leaves no index in range.
int32_t JS_StringWrapperLength(ZRObjectBase* obj)
{
    const RValue* length = FindVariableByName(obj, "length");
    return length != nullptr && RValue_Kind(*length) == KIND_REAL ? static_cast<int32_t>(length->val) : 0;
}

ZRObjectBase* JS_NewStringWrapper(const RValue& text)
{
    ZRObjectBase* obj = JS_NewPlainObject();
    obj->m_pClassName = "String";
    obj->m_pPrototype = g_JS.stringPrototype;
    // Replaces the default hook so that names such as "0" reach single units of the text.
    obj->m_getOwnProperty = JS_String_GetOwnProperty;
    GCRoots_Push(obj);
    AddStringProperty(obj, "[[PrimitiveValue]]", JSV_Text(text), 0);
    // Counts UTF-16 units, not bytes, to agree with the indexes that JS_String_GetOwnProperty
    // accepts.
    AddRealProperty(obj, "length", JS_Utf16Length(JSV_Text(text), JSV_TextLength(text)), 0);
    GCRoots_Pop();
    return obj;
}

// Tries a stored property first and an index into the text second. Three answers are possible: a
// value, undefined for an index past the end, and unset for a name that is neither stored nor an
// index.
void JS_String_GetOwnProperty(ZRObjectBase* obj, RValue* out, const char* name)
{
    *out = JSV_Unset();
    const RValue* cell = FindVariableByName(obj, name);
    // A stored cell that is unset or undefined does not count as found, so the name is still tried
    // as an index.
    if (cell != nullptr && RValue_Kind(*cell) != KIND_UNSET && RValue_Kind(*cell) != KIND_UNDEFINED) {
        JS_CopyOut(out, cell);
        return;
    }
    int64_t index;
    if (!CanonicalIndex(name, &index)) return;
    // For a wrapper of "abc" the name "1" gives "b", while "3" is not below the length 3 and gives
    // undefined.
    if (index < JS_StringWrapperLength(obj)) {
        *out = UnitAsString(JS_StringWrapperUnits(obj), static_cast<int32_t>(index));
        // Enumerable alone: a unit of the text is neither writable nor configurable.
        out->flags = JS_ENUMERABLE;
    } else {
        *out = JSV_Undefined();
    }
}

void JS_InstallString()
{
    ZRObjectBase* prototype = JS_NewObject(g_JS.objectPrototype, "[[String]]");
    g_JS.stringPrototype = prototype;
    // Stays a root until the constructor, whose slot 0 points to it, hangs off the global object.
    GCRoots_Push(prototype);
    CScriptRef* toString = JS_AddMethod(prototype, "toString", StringToString, 0, JS_ATTR_METHOD);
    // valueOf is the same function object as toString, so a property set on one shows on the
    // other.
    AddObjectProperty(prototype, "valueOf", toString, JS_ATTR_METHOD);
    JS_AddMethod(prototype, "charAt", CharAt, 1, JS_ATTR_METHOD);
    JS_AddMethod(prototype, "charCodeAt", CharCodeAt, 1, JS_ATTR_METHOD);
    JS_AddMethod(prototype, "concat", Concat, 1, JS_ATTR_METHOD);
    JS_AddMethod(prototype, "indexOf", IndexOf, 1, JS_ATTR_METHOD);
    JS_AddMethod(prototype, "lastIndexOf", LastIndexOf, 1, JS_ATTR_METHOD);
    JS_AddMethod(prototype, "localeCompare", LocaleCompare, 1, JS_ATTR_METHOD);
    JS_InstallStringPatternMethods(prototype);
    JS_AddMethod(prototype, "slice", Slice, 2, JS_ATTR_METHOD);
    JS_AddMethod(prototype, "substring", Substring, 2, JS_ATTR_METHOD);
    JS_AddMethod(prototype, "toLowerCase", ChangeCase<false>, 0, JS_ATTR_METHOD);
    JS_AddMethod(prototype, "toLocaleLowerCase", JS_Unimplemented, 0, JS_ATTR_METHOD);
    JS_AddMethod(prototype, "toUpperCase", ChangeCase<true>, 0, JS_ATTR_METHOD);
    JS_AddMethod(prototype, "toLocaleUpperCase", JS_Unimplemented, 0, JS_ATTR_METHOD);
    JS_AddMethod(prototype, "trim", Trim, 0, JS_ATTR_METHOD);
    AddRealProperty(prototype, "length", 0, 0);
    AddStringProperty(prototype, "[[PrimitiveValue]]", "", 0);
    CScriptRef* ctor = MakeNativeFunction(StringCall, 1, false);
    // A plain call runs StringCall and gives a string value, while new goes through this routine.
    // MakeNativeFunction was told not to set a construct routine, so it is set here.
    ctor->m_pConstruct = NewStringObject;
    // Belongs to the constructor rather than the prototype, so scripts reach it as
    // String.fromCharCode.
    AddObjectProperty(ctor, "fromCharCode", MakeNativeFunction(FromCharCode, 1, false), 0);
    // Links the two both ways: the prototype names its constructor here, and the next statement
    // puts the prototype in the constructor's slot 0, the id that ReserveInternalNames keeps for
    // "prototype".
    AddObjectProperty(prototype, "constructor", ctor, 0);
    *JS_InternalSlotForWrite(ctor, 0) = JSV_Object(prototype);
    AddObjectProperty(g_pGlobalObject, "String", ctor, 0);
    GCRoots_Pop();
}
