// The string built-ins the loop makes itself while the function table still
// holds them (vm_intrinsics.h): string_char_at of a string and a real, alone
// or as the argument of ord. They do exactly what the routines do: the
// character string_char_at would make (a shared one for ASCII,
// value/ref_string_chars.h), or ord's code of it without making it; every
// other case is the call.
#pragma once
#include <cstdint>
#include <cstring>

#include "value/ref_string_chars.h"
#include "value/rvalue.h"
#include "value/string_positions.h"

struct VMExecContext;
struct VMPreparedInsn;

// What a VFO_TEXT_CALL record makes (its `arith`).
enum VMTextCall : uint8_t {
    VTC_CHAR_AT,      // call.i string_char_at(argc=2)
    VTC_ORD_CHAR_AT,  // call.i string_char_at(argc=2); call.i ord(argc=1)
};

// Where the character string_char_at(s, i) reads starts, for its arguments
// as they lie at sp (s first, then i; entries only 4-byte aligned): false
// where the text is not a string's own or the position not a real in the
// 32-bit range, which the routine's getters convert.
[[gnu::always_inline]] inline bool VM_CharAtPlace(const uint8_t* sp, RefString** s, const char** at) {
    RValue str, pos;
    std::memcpy(static_cast<void*>(&str), sp, sizeof str);
    std::memcpy(static_cast<void*>(&pos), sp + 16, sizeof pos);
    if (str.kind != KIND_STRING || str.pRefString == nullptr || str.pRefString->text == nullptr) return false;
    if (pos.kind != KIND_REAL || !(pos.val > -2147483649.0 && pos.val < 2147483648.0)) return false;
    RefString* const rec = str.pRefString;
    *s = rec;
    *at = rec->text + StringPositions_Offset(rec, int64_t(static_cast<int32_t>(pos.val)) - 1);
    return true;
}

// The fast case of a VFO_TEXT_CALL record at sp: done, with what it made
// pushed in place of the arguments (string_char_at's string, or ord's code
// of it); else not done, sp as it was, and the calls must be made.
// (Declared cold, as seldom run beside the rest of the loop's work: the loop
// then keeps its registers for the forms that run all the time, instead of
// keeping them across this call.)
struct VMTextCallResult {
    uint8_t* sp;
    bool done;
};
[[gnu::cold]] VMTextCallResult VM_TextCall(const VMPreparedInsn* ip, uint8_t* sp, VMExecContext* ctx);
