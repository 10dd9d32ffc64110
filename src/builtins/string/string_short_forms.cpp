// Short forms of the text built-ins that game code calls a character at a
// time: a string's own text and a real position. Any other argument (which
// the routine converts, or reports) is left to the routine. The string's
// reference is released as the call releases it, after its text is read.
#include <cstring>

#include "builtins/string/string_builtins.h"
#include "value/abi/builtin_direct.h"
#include "value/abi/function_registry.h"
#include "value/ref_string_chars.h"
#include "value/string_positions.h"

namespace {

// Argument i as a string with a text of its own.
bool StringOf(const uint8_t* args, int i, RefString** out)
{
    const RValue a = DirectArg(args, i);
    if ((a.kind & KIND_MASK) != KIND_STRING || a.pRefString == nullptr || a.pRefString->text == nullptr) return false;
    *out = a.pRefString;
    return true;
}

// Where character `position` (counted from 1, as the game counts) of the
// string at 0 starts, for a real position the routine's getter takes as it
// is (a real beyond the 32-bit range, or NaN, is the routine's).
bool CharacterPlace(const uint8_t* args, RefString** s, const char** at)
{
    int32_t position;
    if (!StringOf(args, 0, s) || !DirectInt32Of(args, 1, &position)) return false;
    *at = (*s)->text + StringPositions_Offset(*s, int64_t(position) - 1);
    return true;
}

bool CharAt(uint8_t* args, int)
{
    RefString* s;
    const char* at;
    if (!CharacterPlace(args, &s, &at)) return false;
    RValue result;
    result.kind = KIND_UNDEFINED;
    RValue_SetCharacterAt(&result, at);
    RefStringRelease(s);
    DirectPut(args, 1, result);
    return true;
}

bool Ord(uint8_t* args, int)
{
    RefString* s;
    if (!StringOf(args, 0, &s)) return false;
    const double code = Text_CharacterCodeAt(s->text);
    RefStringRelease(s);
    DirectPut(args, 0, RValue_Real(code));
    return true;
}

bool Length(uint8_t* args, int)
{
    RefString* s;
    if (!StringOf(args, 0, &s)) return false;
    const double count = StringPositions_Count(s);
    RefStringRelease(s);
    DirectPut(args, 0, RValue_Real(count));
    return true;
}

}  // namespace

void SetStringShortForms()
{
    Function_SetDirect("string_char_at", CharAt);
    Function_SetDirect("ord", Ord);
    Function_SetDirect("string_length", Length);
}
