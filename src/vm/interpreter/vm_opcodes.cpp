// The opcode table that preparation resolves instructions through, and the
// handlers of its special forms.
#include "vm/interpreter/vm_handlers.h"

const VMHandlerTable g_VMHandlers = {
    {
        DoPush,         // 0 Push
        DoPushLoc,      // 1 PushLoc
        DoPushGlb,      // 2 PushGlb
        DoPushBuiltin,  // 3 PushBltn
        DoPushI,        // 4 PushI
        DoPop,          // 5 Pop
        DoDup,          // 6 Dup
        DoConv,         // 7 Conv
        DoMul,          // 8 Mul
        DoDiv,          // 9 Div
        DoRem,          // 10 Rem
        DoMod,          // 11 Mod
        DoAdd,          // 12 Add
        DoSub,          // 13 Sub
        DoAnd,          // 14 And
        DoOr,           // 15 Or
        DoXor,          // 16 Xor
        DoNeg,          // 17 Neg
        DoNot,          // 18 Not
        DoShl,          // 19 Shl
        DoShr,          // 20 Shr
        DoCmp,          // 21 Cmp
        DoB,            // 22 B
        DoBT,           // 23 BT
        DoBF,           // 24 BF
        DoCall,         // 25 Call
        DoPushEnv,      // 26 PushEnv
        DoPopEnv,       // 27 PopEnv
        DoRet,          // 28 Ret
        DoExit,         // 29 Exit
        DoPopNull,      // 30 Popz
        DoPopNull,      // 31 Popz, Break
    },
    DoPopLocal,
    DoConvIntToVariable,
    VM_CallBuiltin,     // Call of a built-in by constant id
    VM_CallScriptById,  // Call of a script by constant id
};
