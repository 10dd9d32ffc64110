/*
 * Makes string_char_at, alone or followed by ord, directly on the VM stack. A failed check returns
 * sp unchanged with done false, before anything is released or written.
 */
#include "vm/interpreter/vm_text_calls.h"

#include "vm/interpreter/vm_frames.h"
#include "vm/interpreter/vm_intrinsics.h"
#include "vm/interpreter/vm_prepared.h"

namespace {

// (the work itself compiled as any other code; VM_TextCall only passes it on)
[[gnu::noinline]] VMTextCallResult Make(const VMPreparedInsn* ip, uint8_t* sp, VMExecContext* ctx) {
    RefString* s;
    const char* at;
    if (StackEnd(ctx) - sp < 32 || !VM_IntrinsicHolds(ip->a, g_VMIntrinsicLinks.stringCharAt) ||
        !VM_CharAtPlace(sp, &s, &at))
        return {sp, false};
    if (ip->arith == VTC_ORD_CHAR_AT) {
        if (!VM_IntrinsicHolds(ip[1].a, g_VMIntrinsicLinks.ord)) return {sp, false};
        const RValue code = RValue_Real(Text_CharacterCodeAt(at));
        // The pointer at leads into the text of s, so the release waits until the code is read;
        // the result then overwrites the position at sp + 16, leaving one entry where two lay.
        RefStringRelease(s);
        std::memcpy(sp + 16, static_cast<const void*>(&code), sizeof code);
        return {sp + 16, true};
    }
    RValue v;
    v.kind = KIND_UNDEFINED;
    RValue_SetCharacterAt(&v, at);
    RefStringRelease(s);
    std::memcpy(sp + 16, static_cast<const void*>(&v), sizeof v);
    return {sp + 16, true};
}

}  // namespace

VMTextCallResult VM_TextCall(const VMPreparedInsn* ip, uint8_t* sp, VMExecContext* ctx) { return Make(ip, sp, ctx); }
