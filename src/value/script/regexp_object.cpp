// RegExp objects: construction, toString, exec and test.
#include "value/script/regexp_object.h"

#include <cstring>
#include <pcre.h>
#include <string>

#include "foundation/console.h"
#include "value/garbage_collector.h"
#include "value/rvalue_convert.h"
#include "value/script/array_object.h"
#include "value/script/builtin_objects.h"
#include "value/script/conversions.h"
#include "value/script/exceptions.h"
#include "value/script/properties.h"
#include "value/script/runtime_state.h"
#include "value/script_object.h"

namespace {

// Bounds on backtracking and on the library's recursion (which runs on the
// C stack): a pathological pattern ends as "no match" instead of hanging or
// overflowing the stack.
constexpr unsigned long kMatchLimit = 10000000;
constexpr unsigned long kRecursionLimit = 5000;

// Gives pcre_free, a function pointer variable in PCRE, the plain signature that the release hook
// set in JS_InstallRegExp needs.
void FreePattern(void* p) { pcre_free(p); }

// Also receives the block that JS_NewRegExp allocates itself when studying yields nothing, which
// is why that block comes from pcre_malloc.
void FreeStudy(void* p) { pcre_free_study(static_cast<pcre_extra*>(p)); }

// The letters come out in the fixed order g, i, m, so a RegExp made with "mig" reads back as
// "gim".
std::string FlagsText(ZRObjectBase* regexp)
{
    std::string flags;
    if (JS_RegExpFlag(regexp, "global")) flags += 'g';
    if (JS_RegExpFlag(regexp, "ignoreCase")) flags += 'i';
    if (JS_RegExpFlag(regexp, "multiline")) flags += 'm';
    return flags;
}

std::string SourceText(ZRObjectBase* regexp)
{
    RValue source = JSV_Unset();
    JS_Get(regexp, &source, "source");
    // The text is copied before source is released, because the pointer from JSV_Text belongs to
    // that value. A source that is not a string counts as empty.
    std::string text = RValue_Kind(source) == KIND_STRING ? JSV_Text(source) : "";
    JSV_Release(&source);
    return text;
}

// Codes without a case of their own, the match and recursion limits among them, print the caller's
// unknownText.
void ReportLibraryError(int rc, const char* unknownText)
{
    switch (rc) {
    case PCRE_ERROR_NOMEMORY: DebugConsole->Output("PCRE_ERROR_NOMEMORY error\n"); break;
    case PCRE_ERROR_UNKNOWN_NODE: DebugConsole->Output("PCRE_ERROR_UNKNOWN_NODE error\n"); break;
    case PCRE_ERROR_BADMAGIC: DebugConsole->Output("PCRE_ERROR_BADMAGIC error\n"); break;
    case PCRE_ERROR_BADOPTION: DebugConsole->Output("PCRE_ERROR_BADOPTION error\n"); break;
    case PCRE_ERROR_NULL: DebugConsole->Output("PCRE_ERROR_NULL error\n"); break;
    default: DebugConsole->Output("%s", unknownText); break;
    }
}

// throwFlag decides whether a refused write raises a TypeError or passes silently.
void PutLastIndex(ZRObjectBase* regexp, double value, bool throwFlag)
{
    JS_Put(regexp, JSV_Real(value), "lastIndex", throwFlag);
}

int32_t LastIndex(ZRObjectBase* regexp)
{
    RValue v = JSV_Unset();
    JS_Get(regexp, &v, "lastIndex");
    RValue n = JSV_Real(0);
    // ToNumber gets undefined in place of unset when the property is missing. A result that is not
    // a real counts as 0 below.
    JS_ToNumber(&n, RValue_Kind(v) == KIND_UNSET ? JSV_Undefined() : v);
    JSV_Release(&v);
    return RealToInt32(RValue_Kind(n) == KIND_REAL ? n.val : 0);
}

ZRObjectBase* ThisRegExp(CInstance* self)
{
    ZRObjectBase* obj = JS_Self(self);
    // The class name alone is not enough: RegExp.prototype has the class too, but JS_InstallRegExp
    // gives it no compiled pattern, so exec and test called on it end in a TypeError.
    if (!JS_HasClass(obj, "RegExp") || obj->m_pRegExp == nullptr) {
        JS_ThrowTypeError("NoMessage");
        return nullptr;
    }
    return obj;
}

bool ArgumentText(int argc, RValue* args, RValue* out)
{
    const int status = JS_ToString(out, JSV_Arg(argc, args, 0));
    if (status == JS_OK) return true;
    // JS_THROWN means that an exception is already pending, so only JS_FAILED raises one here.
    if (status == JS_FAILED) JS_ThrowTypeError("Could not convert pattern argument to a string in new RegExp");
    return false;
}

// What exec and test start from: the RegExp, the text (a counted string) and
// its length, and the start ("lastIndex" of a global pattern, else 0).
bool ExecOperands(CInstance* self, int argc, RValue* args, ZRObjectBase** regexp, RValue* text, int32_t* length,
                  int32_t* start)
{
    *regexp = ThisRegExp(self);
    if (*regexp == nullptr) return false;
    *text = JSV_Undefined();
    // After a true return the caller owns text and has to release it. On false the callers return
    // at once and touch none of the operands.
    if (!ArgumentText(argc, args, text)) return false;
    *length = JSV_TextLength(*text);
    *start = JS_RegExpFlag(*regexp, "global") ? LastIndex(*regexp) : 0;
    return true;
}

// exec's array: index, input, length and the entries as strings.
RValue MatchArray(const JSRegExpMatch& match, int32_t captureCount, const RValue& text)
{
    ZRObjectBase* array = JS_NewArray(static_cast<uint32_t>(captureCount + 1));
    // Adding properties and making strings can allocate, so the array stays rooted until it is
    // filled.
    GCRoots_Push(array);
    AddRealProperty(array, "index", match.starts[0], JS_ATTR_ALL);
    AddValueProperty(array, "input", &text, JS_ATTR_ALL);
    const char* t = JSV_Text(text);
    ZRObjectBase* store = JS_ElementStore(array);
    for (int32_t k = 0; k <= captureCount; ++k) {
        RValue element;
        // PCRE reports entries only up to the highest group that took part. For (a)|(b) on "a" the
        // match has 2 entries while captureCount is 2, so k = 2 lies past the end and becomes
        // undefined.
        if (k < static_cast<int32_t>(match.starts.size())) {
            const int32_t s = match.starts[k];
            const int32_t e = match.ends[k];
            // A group below the highest one can still have start -1; the test keeps t + s from
            // pointing before the text.
            element = JSV_String(s >= 0 ? std::string(t + s, static_cast<size_t>(e - s)).c_str() : "");
        } else {
            element = JSV_Undefined();
        }
        JS_Array_SetElement(store, static_cast<uint32_t>(k), element);
        store->m_slots[k].flags = JS_ATTR_ALL;
        JSV_Release(&element);
    }
    GCRoots_Pop();
    return JSV_Object(array);
}

int32_t CaptureCount(ZRObjectBase* regexp)
{
    // Stays 0 if the query fails, which leaves room for the whole match alone.
    int count = 0;
    pcre_fullinfo(static_cast<const pcre*>(regexp->m_pRegExp), static_cast<const pcre_extra*>(regexp->m_pRegExpStudy),
                  PCRE_INFO_CAPTURECOUNT, &count);
    return count;
}

void RegExpConstruct(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue made = JSV_Undefined();
    // On failure the exception is already pending and result keeps its old value.
    if (!JS_NewRegExp(&made, JSV_Arg(argc, args, 0), JSV_Arg(argc, args, 1))) return;
    JSV_Release(&result);
    result = made;
}

void RegExpToString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    ZRObjectBase* regexp = JS_Self(self);
    if (!JS_HasClass(regexp, "RegExp")) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    // Built from the properties, not from the compiled pattern: source "a+b" with global set gives
    // "/a+b/g".
    const std::string text = "/" + SourceText(regexp) + "/" + FlagsText(regexp);
    JSV_Release(&result);
    result = JSV_String(text.c_str());
}

// For /a/g on "aXa", the first call starts at 0 and stores lastIndex 1, the second matches at 2
// and stores 3, and the third starts at 3, finds nothing, stores 0 and returns null.
void RegExpExec(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ZRObjectBase* regexp;
    RValue text;
    int32_t length, start;
    if (!ExecOperands(self, argc, args, &regexp, &text, &length, &start)) return;
    JSV_Release(&result);
    result = JSV_Null();
    // A start equal to length is allowed, since an empty match can still succeed at the end of the
    // text. Beyond that PCRE is not called; lastIndex is reset and the answer is null.
    if (start < 0 || start > length) {
        PutLastIndex(regexp, 0, false);
        JSV_Release(&text);
        return;
    }
    JSRegExpMatch match;
    if (JS_RegExpRun(regexp, JSV_Text(text), length, start, &match, "unkown error\n") == 1) {
        PutLastIndex(regexp, match.ends[0], true);
        // The write of lastIndex above may have thrown; then no array is built and result stays
        // null.
        if (!g_JSUnwinding) result = MatchArray(match, CaptureCount(regexp), text);
    } else {
        PutLastIndex(regexp, 0, false);
    }
    JSV_Release(&text);
}

void RegExpTest(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ZRObjectBase* regexp;
    RValue text;
    int32_t length, start;
    if (!ExecOperands(self, argc, args, &regexp, &text, &length, &start)) return;
    bool matched = false;
    // The same range as in exec; a start outside it answers false without running the pattern.
    if (start >= 0 && start <= length) {
        JSRegExpMatch match;
        matched = JS_RegExpRun(regexp, JSV_Text(text), length, start, &match, "unkown error\n") == 1;
    }
    JSV_Release(&text);
    JSV_Release(&result);
    result = JSV_Bool(matched);
}

}  // namespace

bool JS_RegExpFlag(ZRObjectBase* regexp, const char* name)
{
    RValue v = JSV_Unset();
    JS_Get(regexp, &v, name);
    // Only a boolean or a real can set a flag; a string or object under that name counts as false.
    const bool set = (RValue_Kind(v) == KIND_BOOL || RValue_Kind(v) == KIND_REAL) && v.val != 0;
    JSV_Release(&v);
    return set;
}

bool JS_IsRegExp(const RValue& v) { return JSV_IsObject(v) && JS_HasClass(v.pObj, "RegExp") && v.pObj->m_pRegExp != nullptr; }

// Works in stages: settle the source and flag texts, parse the flags, compile, study, and only
// then make the object. A failure in any of the earlier stages thus leaves no half-built RegExp
// behind, and result is written only on success.
bool JS_NewRegExp(RValue* result, const RValue& pattern, const RValue& flagsArg)
{
    std::string source;
    std::string flags;
    bool flagsTaken = false;
    if (RValue_Kind(pattern) == KIND_UNDEFINED) {
        source.clear();
    } else if (JS_IsRegExp(pattern)) {
        // A RegExp as pattern brings its own flags, so giving others with it is an error. Its
        // source is compiled anew, so the two objects share no PCRE data.
        if (RValue_Kind(flagsArg) != KIND_UNDEFINED) {
            JS_ThrowTypeError("flags is not undefined at RegExp construction");
            return false;
        }
        source = SourceText(pattern.pObj);
        flags = FlagsText(pattern.pObj);
        flagsTaken = true;
    } else {
        RValue text = JSV_Undefined();
        const int status = JS_ToString(&text, pattern);
        // The conversion has already raised its own exception; a second throw would replace it.
        if (status == JS_THROWN) return false;
        if (status != JS_OK) {
            JS_ThrowTypeError("Could not convert pattern argument to a string in new RegExp");
            return false;
        }
        source = JSV_Text(text);
        JSV_Release(&text);
    }
    if (!flagsTaken && RValue_Kind(flagsArg) != KIND_UNDEFINED) {
        RValue text = JSV_Undefined();
        const int status = JS_ToString(&text, flagsArg);
        if (status == JS_THROWN) return false;
        if (status != JS_OK) {
            JS_ThrowTypeError("Could not convert flags argument to a string in new RegExp");
            return false;
        }
        flags = JSV_Text(text);
        JSV_Release(&text);
    }
    bool global = false, ignoreCase = false, multiline = false;
    for (char c : flags) {
        // Each letter is allowed once. In "gg" the second g finds global already set, and in "gx"
        // the x maps to no flag; both are syntax errors.
        bool* flag = c == 'g' ? &global : c == 'i' ? &ignoreCase : c == 'm' ? &multiline : nullptr;
        if (flag == nullptr || *flag) {
            JS_ThrowSyntaxError("malformed flags in RegExp");
            return false;
        }
        *flag = true;
    }
    // global has no PCRE option. It only makes exec and test start at lastIndex.
    int options = PCRE_JAVASCRIPT_COMPAT;
    if (ignoreCase) options |= PCRE_CASELESS;
    if (multiline) options |= PCRE_MULTILINE;
    const char* error = nullptr;
    int errorOffset = 0;
    pcre* compiled = pcre_compile(source.c_str(), options, &error, &errorOffset, nullptr);
    if (compiled == nullptr) {
        JS_ThrowSyntaxError(error != nullptr ? error : "NoMessage");
        return false;
    }
    pcre_extra* study = pcre_study(compiled, 0, &error);
    // pcre_study returns null also when it has nothing useful to record, which is not an error.
    // The limits can be passed only through a pcre_extra, so an empty one is made; zeroing it
    // leaves no stray flag bits.
    if (study == nullptr) {
        study = static_cast<pcre_extra*>(pcre_malloc(sizeof(pcre_extra)));
        std::memset(study, 0, sizeof(pcre_extra));
    }
    // PCRE ignores the two limit fields unless these bits are set. They are added with |= to keep
    // the bit that marks the study data as present.
    study->flags |= PCRE_EXTRA_MATCH_LIMIT | PCRE_EXTRA_MATCH_LIMIT_RECURSION;
    study->match_limit = kMatchLimit;
    study->match_limit_recursion = kRecursionLimit;

    ZRObjectBase* regexp = JS_NewObject(g_JS.regexpPrototype, "RegExp");
    // From here on the object holds both PCRE blocks, which are meant for the release hooks set in
    // JS_InstallRegExp.
    regexp->m_pRegExp = compiled;
    regexp->m_pRegExpStudy = study;
    GCRoots_Push(regexp);
    // Attributes 0 make source and the flags read-only, so the texts read back later keep matching
    // the compiled pattern. lastIndex alone is writable, because exec has to store it.
    AddStringProperty(regexp, "source", source.c_str(), 0);
    AddBoolProperty(regexp, "global", global, 0);
    AddBoolProperty(regexp, "ignoreCase", ignoreCase, 0);
    AddBoolProperty(regexp, "multiline", multiline, 0);
    AddRealProperty(regexp, "lastIndex", 0, JS_WRITABLE);
    GCRoots_Pop();
    *result = JSV_Object(regexp);
    return true;
}

int JS_RegExpRun(ZRObjectBase* regexp, const char* text, int32_t length, int32_t start, JSRegExpMatch* match,
                 const char* unknownErrorText)
{
    const auto* compiled = static_cast<const pcre*>(regexp->m_pRegExp);
    const auto* study = static_cast<const pcre_extra*>(regexp->m_pRegExpStudy);
    if (compiled == nullptr || start < 0 || start > length) return 0;
    const int32_t captures = CaptureCount(regexp);
    // Room for every group, however many the pattern has.
    std::vector<int> offsets(static_cast<size_t>(captures + 1) * 3);
    // PCRE wants three ints per entry: two for start and end, and a last third as its own
    // workspace, so 2 groups need 9. The whole text is passed with an offset, not a pointer to
    // start, so that ^ and lookbehind still see what comes before.
    const int rc = pcre_exec(compiled, study, text, length, start, 0, offsets.data(), static_cast<int>(offsets.size()));
    // -1 is PCRE's plain "no match" and is not reported; lower codes are real errors.
    if (rc < -1) ReportLibraryError(rc, unknownErrorText);
    if (rc < 0) return 0;
    // A positive rc is the highest group that matched plus one. Zero means that the offsets did
    // not fit, in which case every entry is taken.
    const int32_t entries = rc == 0 ? captures + 1 : rc;
    match->starts.assign(static_cast<size_t>(entries), -1);
    match->ends.assign(static_cast<size_t>(entries), -1);
    for (int32_t k = 0; k < entries; ++k) {
        match->starts[k] = offsets[2 * k];
        match->ends[k] = offsets[2 * k + 1];
    }
    return 1;
}

// Needs g_JS.objectPrototype and g_pGlobalObject to exist already. The release hooks and
// g_JS.regexpPrototype are set before the constructor becomes reachable, because JS_NewRegExp
// relies on them.
void JS_InstallRegExp()
{
    g_pRegExpFree = FreePattern;
    g_pRegExpStudyFree = FreeStudy;
    ZRObjectBase* prototype = JS_NewObject(g_JS.objectPrototype, "RegExp");
    g_JS.regexpPrototype = prototype;
    GCRoots_Push(prototype);
    JS_AddMethod(prototype, "toString", RegExpToString, 0, JS_ATTR_METHOD);
    JS_AddMethod(prototype, "exec", RegExpExec, 1, JS_ATTR_METHOD);
    JS_AddMethod(prototype, "test", RegExpTest, 1, JS_ATTR_METHOD);
    CScriptRef* ctor = MakeNativeFunction(RegExpConstruct, 2, false);
    // Called or used with new, the same function runs, so RegExp("a") also makes a new object.
    ctor->m_pConstruct = RegExpConstruct;
    // Prototype and constructor refer to each other: the property here leads back to ctor, and
    // internal slot 0 of ctor holds the prototype.
    AddObjectProperty(prototype, "constructor", ctor, 0);
    *JS_InternalSlotForWrite(ctor, 0) = JSV_Object(prototype, JS_ATTR_METHOD);
    AddObjectProperty(g_pGlobalObject, "RegExp", ctor, 0);
    GCRoots_Pop();
}
