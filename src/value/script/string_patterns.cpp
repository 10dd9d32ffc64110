// The String.prototype methods that take patterns: match, replace, search
// and split.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/text_helpers.h"
#include "value/garbage_collector.h"
#include "value/rvalue_convert.h"
#include "value/script/array_object.h"
#include "value/script/conversions.h"
#include "value/script/exceptions.h"
#include "value/script/properties.h"
#include "value/script/regexp_object.h"
#include "value/script/runtime_state.h"
#include "value/script/string_object.h"
#include "value/script/string_utf16.h"
#include "value/script_object.h"

namespace {

// The argument as a RegExp: itself, or new RegExp(argument). False when none
// could be made (an exception is then pending).
bool AsRegExp(const RValue& arg, RValue* out)
{
    // A value that is already a RegExp is passed through by plain assignment, so out then refers
    // to the caller's own object and the method works on that object's flags and lastIndex.
    if (JS_IsRegExp(arg)) {
        *out = arg;
        return true;
    }
    return JS_NewRegExp(out, arg, JSV_Undefined());
}

// Makes a new string from the half-open range [start, end) of text. Equal bounds give an empty
// string, and the caller must release the result or hand it on.
RValue Piece(const char* text, int32_t start, int32_t end) { return JSV_StringN(text + start, end - start); }

// The replacement value's text: a string, or the text form of what a
// function returns.
bool ReplacementText(const RValue& replaceValue, RValue* out)
{
    const uint32_t kind = RValue_Kind(replaceValue);
    if (kind != KIND_OBJECT && kind != KIND_UNSET) JS_IsCallable(replaceValue);  // reports unclassifiable kinds
    const int status = JS_ToString(out, replaceValue);
    // The two unsuccessful outcomes differ. JS_FAILED means that nothing has been thrown yet, so
    // the TypeError is raised here, while any other status returns without a second throw.
    if (status == JS_OK) return true;
    if (status == JS_FAILED) JS_ThrowTypeError("NoMessage");
    return false;
}

// Calls a replacement function with (entries..., offset, string) and appends
// the text form of its result.
bool AppendCallResult(StringBuilder* b, CScriptRef* fn, std::vector<RValue>& args)
{
    RValue called = JSV_Undefined();
    const int status = JS_CallFunction(g_pGlobalObject, &called, fn, static_cast<int>(args.size()), args.data());
    // The arguments are released here whether the call succeeded or threw, so a caller must put
    // owned values or copies into args and must not release them again afterwards.
    for (RValue& a : args) JSV_Release(&a);
    if (status == JS_THROWN) {
        JSV_Release(&called);
        return false;
    }
    StringBuilderAppendValue(b, &called);
    JSV_Release(&called);
    return true;
}

// Expands a replacement text for one match of a pattern with entryCount
// entries.
void ExpandPattern(StringBuilder* b, const char* replacement, const char* text, int32_t length,
                   const JSRegExpMatch& m)
{
    // Entry 0 is the whole match and the later ones are the capture groups, so a pattern with two
    // groups has three entries.
    const int32_t entries = static_cast<int32_t>(m.starts.size());
    auto entry = [&](int32_t d) {
        // A group that took no part in the match has a negative start. Such a group, like a number
        // beyond the last entry, adds nothing to the output.
        if (d < entries && m.starts[d] >= 0) StringBuilderAppendBytes(b, text + m.starts[d], m.ends[d] - m.starts[d]);
    };
    for (const char* p = replacement; *p != '\0'; ++p) {
        if (*p != '$') {
            StringBuilderAppendChar(b, *p);
            continue;
        }
        const char c = p[1];
        if (c == '\0') {
            // A dollar sign at the very end stays literal. p is not advanced here, because
            // stepping onto the terminator would make the loop's own ++p run past the end of the
            // text.
            StringBuilderAppendChar(b, '$');
        } else if (c == '$') {
            StringBuilderAppendChar(b, '$');
            ++p;
        } else if (c == '&') {
            entry(0);
            ++p;
        } else if (c == '`') {
            StringBuilderAppendBytes(b, text, m.starts[0]);
            ++p;
        } else if (c == '\'') {
            StringBuilderAppendBytes(b, text + m.ends[0], length - m.ends[0]);
            ++p;
        } else if (c >= '0' && c <= '9') {
            int32_t d = c - '0';
            ++p;
            // A second digit is read only when the pattern has at least ten entries. With 13
            // entries "$12" means group 12; with 5 entries it means group 1, and the "2" is then
            // copied as ordinary text.
            if (entries >= 10 && p[1] >= '0' && p[1] <= '9') {
                d = d * 10 + (p[1] - '0');
                ++p;
            }
            entry(d);
        } else {
            StringBuilderAppendChar(b, '$');
            StringBuilderAppendChar(b, c);
            ++p;
        }
    }
}

// Works in two passes: it first collects the matches, then builds the output from the stored
// positions. A replacement function that uses the same regexp therefore cannot disturb the search.
// s stays owned by the caller, and result is left untouched when a conversion or call fails.
void RegExpReplace(RValue& result, ZRObjectBase* regexp, const RValue& s, const RValue& replaceValue)
{
    const bool global = JS_RegExpFlag(regexp, "global");
    CScriptRef* fn = JS_FunctionOf(replaceValue);
    RValue replacement = JSV_Undefined();
    // The replacement is converted to text once, before the search, and only when it is not a
    // function. With a function, replacement stays undefined and each match makes its own call.
    if (fn == nullptr && !ReplacementText(replaceValue, &replacement)) return;
    const char* text = JSV_Text(s);
    const int32_t length = JSV_TextLength(s);
    std::vector<JSRegExpMatch> matches;
    if (!global) {
        JSRegExpMatch m;
        if (JS_RegExpRun(regexp, text, length, 0, &m, "unkown error\n") == 1) matches.push_back(m);
    } else {
        JS_Put(regexp, JSV_Real(0), "lastIndex", false);
        int32_t start = 0;
        // Every match is replaced; an empty match moves the search on by one.
        while (start <= length) {
            JSRegExpMatch m;
            if (JS_RegExpRun(regexp, text, length, start, &m, "unkown error\n") != 1) break;
            const int32_t end = m.ends[0];
            start = end == m.starts[0] ? end + 1 : end;
            matches.push_back(std::move(m));
        }
        JS_Put(regexp, JSV_Real(0), "lastIndex", false);
    }
    if (matches.empty()) {
        JSV_Release(&replacement);
        // With no match the result is the input string. It has to be a copy, because the caller
        // still releases s after this function returns.
        RValue copy;
        ValueCopy(&copy, &s);
        JSV_SetResult(result, copy);
        return;
    }
    StringBuilder b;
    int32_t previous = 0;
    for (const JSRegExpMatch& m : matches) {
        // previous is the end of the text already written. For "aXbX" with matches [1,2) and
        // [3,4), this adds "a" before the first replacement and "b" before the second, and nothing
        // remains for the tail.
        if (m.starts[0] > previous) StringBuilderAppendBytes(&b, text + previous, m.starts[0] - previous);
        if (fn != nullptr) {
            std::vector<RValue> args;
            for (size_t k = 0; k < m.starts.size(); ++k) {
                // The function receives one argument for each entry, and groups that did not match
                // are passed as empty strings, so the offset and the whole string keep their
                // places behind them.
                args.push_back(m.starts[k] >= 0 ? Piece(text, m.starts[k], m.ends[k]) : JSV_String(""));
            }
            args.push_back(JSV_Real(m.starts[0]));
            RValue copy;
            ValueCopy(&copy, &s);
            args.push_back(copy);
            if (!AppendCallResult(&b, fn, args)) {
                StringBuilderFree(&b);
                return;
            }
        } else {
            ExpandPattern(&b, JSV_Text(replacement), text, length, m);
        }
        if (m.ends[0] > previous) previous = m.ends[0];
    }
    if (previous < length) StringBuilderAppendBytes(&b, text + previous, length - previous);
    JSV_Release(&replacement);
    JSV_SetResult(result, StringBuilderToString(&b));
}

void StringReplace(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue s = JSV_Undefined();
    if (!JS_MethodThisString(self, &s)) return;
    const RValue search = JSV_Arg(argc, args, 0);
    const RValue replaceValue = JSV_Arg(argc, args, 1);
    if (JS_IsRegExp(search)) {
        // The regexp is held as a collector root because converting the replacement or calling a
        // replacement function can run script and allocate. The pop must follow on the same path,
        // before the return.
        GCRoots_Push(search.pObj);
        RegExpReplace(result, search.pObj, s, replaceValue);
        GCRoots_Pop();
        JSV_Release(&s);
        return;
    }
    RValue t = JSV_Undefined();
    const int status = JS_ToString(&t, search);
    if (status != JS_OK) {
        if (status == JS_FAILED) JS_ThrowTypeError("NoMessage");
        JSV_Release(&s);
        return;
    }
    const char* text = JSV_Text(s);
    const char* needle = JSV_Text(t);
    const int32_t length = JSV_TextLength(s);
    // An empty search text matches at the start, so the replacement is put in front of the string.
    // Only the first occurrence is handled on this path.
    const char* at = needle[0] == '\0' ? text : std::strstr(text, needle);
    if (at == nullptr) {
        JSV_Release(&t);
        // Ownership of s passes to result here, which is why this path releases t but not s.
        JSV_SetResult(result, s);
        return;
    }
    const auto offset = static_cast<int32_t>(at - text);
    // The output is made of text[0, offset), the replacement and text[after, length). Replacing
    // "b" in "abc" gives offset 1 and after 2.
    const int32_t after = offset + JSV_TextLength(t);
    StringBuilder b;
    StringBuilderAppendBytes(&b, text, offset);
    CScriptRef* fn = JS_FunctionOf(replaceValue);
    if (fn != nullptr) {
        std::vector<RValue> callArgs;
        RValue copy;
        // AppendCallResult releases what it is given, so the matched text and the subject go in as
        // copies. t and s themselves are still needed for the tail and are released below.
        ValueCopy(&copy, &t);
        callArgs.push_back(copy);
        callArgs.push_back(JSV_Real(offset));
        ValueCopy(&copy, &s);
        callArgs.push_back(copy);
        if (!AppendCallResult(&b, fn, callArgs)) {
            StringBuilderFree(&b);
            JSV_Release(&t);
            JSV_Release(&s);
            return;
        }
    } else {
        RValue replacement = JSV_Undefined();
        if (!ReplacementText(replaceValue, &replacement)) {
            StringBuilderFree(&b);
            JSV_Release(&t);
            JSV_Release(&s);
            return;
        }
        // Expands the same dollar forms as ExpandPattern except the digits, since a plain search
        // text has no groups: "$1" falls to the last branch and is written out unchanged.
        // replacement must stay alive until the loop ends, as p points into its text.
        for (const char* p = JSV_Text(replacement); *p != '\0'; ++p) {
            if (*p != '$' || p[1] == '\0') {
                StringBuilderAppendChar(&b, *p);
                continue;
            }
            const char c = p[1];
            if (c == '$') {
                StringBuilderAppendChar(&b, '$');
            } else if (c == '&') {
                StringBuilderAppend(&b, needle);
            } else if (c == '\'') {
                StringBuilderAppendBytes(&b, text + after, length - after);
            } else if (c == '`') {
                StringBuilderAppendBytes(&b, text, offset);
            } else {
                StringBuilderAppendChar(&b, '$');
                StringBuilderAppendChar(&b, c);
            }
            ++p;
        }
        JSV_Release(&replacement);
    }
    StringBuilderAppendBytes(&b, text + after, length - after);
    JSV_Release(&t);
    JSV_Release(&s);
    JSV_SetResult(result, StringBuilderToString(&b));
}

void StringSearch(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue s = JSV_Undefined();
    if (!JS_MethodThisString(self, &s)) return;
    RValue regexp = JSV_Undefined();
    // The result stays -1 when nothing matches. The search starts at position 0 and does not read
    // or write lastIndex here.
    double found = -1;
    if (AsRegExp(JSV_Arg(argc, args, 0), &regexp) && JSV_IsObject(regexp)) {
        JSRegExpMatch m;
        if (JS_RegExpRun(regexp.pObj, JSV_Text(s), JSV_TextLength(s), 0, &m, "unknown error\n") == 1) found = m.starts[0];
    }
    JSV_Release(&s);
    // If an exception is pending, perhaps from building the RegExp, result must not be set to a
    // number that script would take for an answer.
    if (g_JSUnwinding) return;
    JSV_SetResult(result, JSV_Real(found));
}

void StringMatch(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue s = JSV_Undefined();
    if (!JS_MethodThisString(self, &s)) return;
    RValue regexpValue = JSV_Undefined();
    if (!AsRegExp(JSV_Arg(argc, args, 0), &regexpValue)) {
        JSV_Release(&s);
        return;
    }
    ZRObjectBase* regexp = regexpValue.pObj;
    GCRoots_Push(regexp);
    RValue exec = JSV_Unset();
    // exec is looked up as a property instead of calling the matcher directly, so an exec that
    // script has put on the object is the one that runs.
    JS_Get(regexp, &exec, "exec");
    CScriptRef* execFn = JS_FunctionOf(exec);
    JSV_Release(&exec);
    if (execFn == nullptr) {
        GCRoots_Pop();
        JSV_Release(&s);
        return;
    }
    if (!JS_RegExpFlag(regexp, "global")) {
        // Without the global flag the answer is whatever exec returns. arg is a plain assignment
        // and not a ValueCopy, so s is the one value to release after the call.
        RValue arg = s;
        JS_CallFunction(regexp, &result, execFn, 1, &arg);
        GCRoots_Pop();
        JSV_Release(&s);
        return;
    }
    JS_Put(regexp, JSV_Real(0), "lastIndex", false);
    ZRObjectBase* array = JS_NewArray(0);
    // The array is rooted on top of the regexp because the exec calls below can allocate before
    // result refers to it. Both roots are popped together after the loop.
    GCRoots_Push(array);
    int32_t previous = 0;
    bool any = false;
    for (;;) {
        RValue found = JSV_Undefined();
        RValue arg = s;
        if (JS_CallFunction(regexp, &found, execFn, 1, &arg) == JS_THROWN) {
            JSV_Release(&found);
            break;
        }
        if (!JSV_IsObject(found)) {
            JSV_Release(&found);
            break;
        }
        RValue lastIndex = JSV_Unset();
        JS_Get(regexp, &lastIndex, "lastIndex");
        const int32_t index = RValue_Kind(lastIndex) == KIND_REAL ? RealToInt32(lastIndex.val) : 0;
        JSV_Release(&lastIndex);
        // A match that leaves lastIndex where the last round ended was empty, so the index is
        // pushed on by one; otherwise exec would find it forever. With lastIndex 0 and previous 0,
        // both become 1, and the next exec starts there.
        if (index == previous) JS_Put(regexp, JSV_Real(index + 1), "lastIndex", false);
        previous = index == previous ? index + 1 : index;
        RValue first = JSV_Unset();
        RValue zero = JSV_Real(0);
        ArrayElementRead(found, zero, &first);
        JSV_Release(&found);
        JS_ArrayPush(array, first);
        // JS_ArrayPush has just added the slot, so it sits at length - 1. Its flags are set after
        // the push, which must therefore come first.
        JS_ElementStore(array)->m_slots[JS_ArrayLength(array) - 1].flags = JS_ATTR_ALL;
        JSV_Release(&first);
        any = true;
    }
    GCRoots_Pop();
    GCRoots_Pop();
    JSV_Release(&s);
    if (g_JSUnwinding) return;
    // The loop also ends when exec throws, but that case has returned above, so null here means
    // that the search ended without a single match.
    JSV_SetResult(result, any ? JSV_Object(array) : JSV_Null());
}

void Append(ZRObjectBase* array, const RValue& v)
{
    JS_ArrayPush(array, v);
}

void StringSplit(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue s = JSV_Undefined();
    if (!JS_MethodThisString(self, &s)) return;
    ZRObjectBase* array = JS_NewArray(0);
    GCRoots_Push(array);
    int64_t limit = -1;  // none
    // An explicit undefined counts as no limit, the same as leaving the argument out.
    if (argc >= 2 && args[1].kind != KIND_UNDEFINED) {
        RValue n = JSV_Real(0);
        JS_ToNumber(&n, args[1]);
        const double d = RValue_Kind(n) == KIND_REAL ? n.val : 0;
        if (std::isnan(d) || std::isinf(d) || d == 0) {
            limit = 0;
        } else {
            // The limit is reduced modulo 2^32 and then read as signed. 4294967297 becomes 1,
            // while -1 becomes 4294967295 and reads as -1 again.
            limit = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(RealToInt64(d))));
            // Values of 2^31 and more show up as negative and are treated as no limit, since an
            // array cannot be expected to reach them.
            if (limit < 0) limit = -1;
        }
    }
    const char* text = JSV_Text(s);
    const int32_t n = JSV_TextLength(s);
    const RValue separator = JSV_Arg(argc, args, 0);
    // Tells whether count has reached the limit. With limit at -1 it is never true, so the loops
    // below need no separate case for an unlimited split.
    auto full = [&](int64_t count) { return limit >= 0 && count >= limit; };
    if (argc == 0 || separator.kind == KIND_UNDEFINED) {
        Append(array, s);
    } else if (JS_IsRegExp(separator)) {
        ZRObjectBase* regexp = separator.pObj;
        if (limit != 0) {
            JSRegExpMatch m;
            if (n == 0) {
                // Empty text gives an empty array if the pattern matches it, and otherwise an
                // array holding the empty string.
                if (JS_RegExpRun(regexp, text, 0, 0, &m, "unkown error\n") != 1) Append(array, s);
            } else {
                int32_t p = 0;
                int32_t q = 0;
                int64_t count = 0;
                bool stopped = false;
                while (q < n && !stopped) {
                    // p is where the current piece starts and q is where the search starts. A
                    // match that begins at the end of the text is ignored, so it adds no empty
                    // last piece.
                    if (JS_RegExpRun(regexp, text, n, q, &m, "unkown error\n") != 1 || m.starts[0] >= n) break;
                    // A match ending where the piece starts does not split.
                    if (m.ends[0] == p) {
                        // Only q moves, so the piece keeps growing. Splitting "ab" by an empty
                        // pattern skips the match at 0, cuts "a" at 1, skips the match at 1 and
                        // leaves "b" as the tail.
                        ++q;
                        continue;
                    }
                    RValue piece = Piece(text, p, m.starts[0]);
                    Append(array, piece);
                    JSV_Release(&piece);
                    stopped = full(++count);
                    // Captured groups go into the array between the pieces and count towards the
                    // limit. "a1b" split by a captured digit gives "a", "1", "b", and with a limit
                    // of 2 it stops after "1".
                    for (size_t k = 1; k < m.starts.size() && !stopped; ++k) {
                        RValue group = m.starts[k] >= 0 ? Piece(text, m.starts[k], m.ends[k]) : JSV_String("");
                        Append(array, group);
                        JSV_Release(&group);
                        stopped = full(++count);
                    }
                    p = q = m.ends[0];
                }
                // The tail is added only if the limit was not reached. It may be empty, as when a
                // separator ends the text.
                if (!stopped) {
                    RValue piece = Piece(text, p, n);
                    Append(array, piece);
                    JSV_Release(&piece);
                }
            }
        }
    } else {
        RValue sep = JSV_Undefined();
        const int status = JS_ToString(&sep, separator);
        if (status != JS_OK) {
            if (status == JS_FAILED) JS_ThrowTypeError("NoMessage");
            GCRoots_Pop();
            JSV_Release(&s);
            return;
        }
        const char* needle = JSV_Text(sep);
        const int32_t m = JSV_TextLength(sep);
        if (limit != 0) {
            if (n == 0) {
                // Empty text yields no pieces for an empty separator, but one empty string for any
                // other.
                if (m != 0) Append(array, s);
            } else {
                // Room for every piece up front.
                int64_t pieces = 1;
                if (m == 0) {
                    pieces = n;
                } else {
                    for (const char* at = text; (at = static_cast<const char*>(memmem(at, static_cast<size_t>(text + n - at), needle, static_cast<size_t>(m)))) != nullptr; at += m) ++pieces;
                }
                // The estimate is cut to the limit, and below also to JS_MAX_ARRAY_ELEMENTS, so
                // that a small limit on a long text does not reserve slots that will not be
                // filled.
                if (limit > 0 && pieces > limit) pieces = limit;
                JS_ElementStoreReserve(JS_ElementStore(array), static_cast<uint32_t>(pieces < JS_MAX_ARRAY_ELEMENTS ? pieces : JS_MAX_ARRAY_ELEMENTS));
                int32_t p = 0;
                int64_t count = 0;
                for (;;) {
                    int32_t e = -1;
                    if (m == 0) {
                        if (p + 1 < n) e = p + 1;
                    } else {
                        // The check on p keeps the search from starting where the separator no
                        // longer fits. For "a,b," p ends at 4 while n - m is 3, so e stays -1 and
                        // an empty last piece is added.
                        const char* at = p <= n - m ? static_cast<const char*>(memmem(text + p, static_cast<size_t>(n - p), needle, static_cast<size_t>(m))) : nullptr;
                        if (at != nullptr) e = static_cast<int32_t>(at - text);
                    }
                    if (e < 0) {
                        RValue piece = Piece(text, p, n);
                        Append(array, piece);
                        JSV_Release(&piece);
                        break;
                    }
                    RValue piece = Piece(text, p, e);
                    Append(array, piece);
                    JSV_Release(&piece);
                    // Reaching the limit leaves the loop before the tail is added: "a,b,c" with a
                    // limit of 2 gives "a" and "b", and the rest is dropped.
                    if (full(++count)) break;
                    p = e + m;
                }
            }
        }
        JSV_Release(&sep);
    }
    GCRoots_Pop();
    JSV_Release(&s);
    if (g_JSUnwinding) return;
    JSV_SetResult(result, JSV_Object(array));
}

}  // namespace

// The handlers above have internal linkage, so other source files can reach them only through the
// prototype filled here.
void JS_InstallStringPatternMethods(ZRObjectBase* prototype)
{
    JS_AddMethod(prototype, "match", StringMatch, 1, JS_ATTR_METHOD);
    JS_AddMethod(prototype, "replace", StringReplace, 2, JS_ATTR_METHOD);
    JS_AddMethod(prototype, "search", StringSearch, 1, JS_ATTR_METHOD);
    JS_AddMethod(prototype, "split", StringSplit, 2, JS_ATTR_METHOD);
}
