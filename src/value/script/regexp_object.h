// RegExp objects over PCRE (byte mode, JavaScript compatibility) and the
// String.prototype methods that take patterns: match, replace, search and
// split. Positions are byte offsets into the UTF-8 text.
#pragma once
#include <cstdint>
#include <vector>

#include "value/rvalue.h"

class ZRObjectBase;

// One match: its entries (0 the whole match, k the k-th group); a group that
// did not take part has start and end -1.
struct JSRegExpMatch {
    std::vector<int32_t> starts;
    std::vector<int32_t> ends;
};

// The result of new RegExp(pattern, flags) into result; false when it threw.
bool JS_NewRegExp(RValue* result, const RValue& pattern, const RValue& flags);
bool JS_IsRegExp(const RValue& v);
// Runs the pattern on text[0, length) from start. 1 match, 0 none; library
// errors are written on the debug console and count as none.
int JS_RegExpRun(ZRObjectBase* regexp, const char* text, int32_t length, int32_t start, JSRegExpMatch* match,
                 const char* unknownErrorText);
// "global" of a RegExp, read through [[Get]].
bool JS_RegExpFlag(ZRObjectBase* regexp, const char* name);

void JS_InstallStringPatternMethods(ZRObjectBase* stringPrototype);
