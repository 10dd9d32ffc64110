// The threaded loop over the prepared instruction stream. The record index
// and the stack pointer live in registers; the context's pc, current offset
// and next index are written only when an instruction's prepared handler
// runs (it may raise an error, call, jump, read the line, or stop at a
// breakpoint), so everything that reads them sees what the handler-array
// loop showed. The fast forms do exactly what their handlers do for plain
// reals and plain variables; every other case goes to the handler. They
// leave the lookup flags (g_VariableNotFound, ArrayError) as they are: the
// handlers and the setter path that read them clear them first.
#include "vm/interpreter/vm_loop_support.h"

uint8_t* VM_RunPrepared(VMExecContext* ctx, uint8_t* sp) {
#define FAMILY12(name)                                                                                   \
    &&name##_1_0, &&name##_1_1, &&name##_2_0, &&name##_2_1, &&name##_3_0, &&name##_3_1, &&name##_4_0, \
        &&name##_4_1, &&name##_5_0, &&name##_5_1, &&name##_6_0, &&name##_6_1
#define FAMILY5(name) &&name##_0, &&name##_1, &&name##_2, &&name##_3, &&name##_4
    static const void* const kOps[VFO_COUNT] = {
        &&op_generic,  &&op_end,     &&op_push_int, &&op_push_wide, &&op_push_var,
        &&op_pop_var,  &&op_pop_builtin, &&op_conv_iv, &&op_arith,    &&op_cmp,       &&op_b,
        &&op_bt,       &&op_bf,      &&op_ret,      &&op_exit,      &&op_call_script,
        &&op_conv_vi,  &&op_push_stack_var, &&op_pop_stack_var,
        FAMILY12(op_var_cmpi_br), FAMILY5(op_var_arithi), FAMILY5(op_var_arithi_pop),
        FAMILY5(op_pushi_arith_pop), FAMILY5(op_pushi_arith),
        &&op_arith_pop, &&op_var_var_arith, &&op_var_vari_arith, &&op_var_vari_muladd, FAMILY12(op_step_test),
        &&op_push_arg_index, &&op_push_object_var, &&op_bitwise, &&op_neg_var, &&op_not_var, &&op_check_index,
        &&op_arith_ints, &&op_push_element, &&op_pop_element, &&op_call_builtin, &&op_popz_var,
        &&op_element_at, &&op_store_element_at, &&op_element_at2, &&op_store_element_at2, &&op_vars_cmp_br,
        &&op_push_argument, &&op_arguments_to_locals, &&op_array_set, &&op_array_set_at, &&op_array_set_2d,
        &&op_element_k, &&op_store_element_k, &&op_element_at_checked, &&op_store_element_at_checked,
        &&op_index_element, &&op_index_store_element, &&op_conv_vb, &&op_test_br, &&op_arith_left, &&op_cmp_left, &&op_push_real, &&op_conv_bv,
        &&op_push_var_arith, &&op_var_cmpi_join, &&op_const_br, &&op_const_var_arith, FAMILY12(op_cmpk_br),
        &&op_var_var_0, &&op_var_var_1, &&op_var_var_2, &&op_var_var_3, &&op_var_test_br, &&op_step_vars_test,
        &&op_vars_step_test, &&op_dup_int, &&op_conv_ib, &&op_repeat_step, &&op_push_var_cmp_br,
        &&op_not_b, &&op_not_br, &&op_generic, FAMILY12(op_cmpk_br), &&op_push_string, &&op_cmp_strings,
        &&op_locals_bitwise, &&op_const_local_bitwise, &&op_pushi_bitwise, &&op_cmpk_join,
        &&op_pop_element_above, &&op_pop_stack_var_above, &&op_element_at_keep, &&op_popenv_next,
        &&op_push_locals, &&op_ret_local, &&op_call_script_execute, &&op_var_cmps_br, &&op_map_at_key,
        &&op_map_write_at_key, &&op_local_target_var, &&op_local_target_store,
        &&op_const_target_var, &&op_const_target_store, &&op_pop_string, &&op_store_string,
        &&op_join_strings, FAMILY12(op_locals_cmp_br),
    };
    // Where a real an operation computed goes: the operation that takes its
    // left operand from the top of the stack gets it in a register (it never
    // lies on the stack); every other one finds it pushed. A whole number's
    // int form goes along (kTakesWhole) to those that use it.
#define TAKES(pop_var, conv_vi, pushi_arith_pop, pushi_arith, index_element, index_store_element)                  \
    {                                                                                                               \
        &&acc_push, &&acc_push, &&acc_push, &&acc_push, &&acc_push, &&pop_var, &&acc_pop_builtin, &&acc_push,       \
            &&acc_arith, &&acc_push, &&acc_push, &&acc_push, &&acc_push, &&acc_push, &&acc_push, &&acc_push,         \
            &&conv_vi, &&acc_push, &&acc_push, /* conv.v.i and the stack-target variables */                        \
            &&acc_push, &&acc_push, &&acc_push, &&acc_push, &&acc_push, &&acc_push, &&acc_push, &&acc_push,         \
            &&acc_push, &&acc_push, &&acc_push, &&acc_push,             /* VFO_VAR_CMPI_BR family */                \
            &&acc_push, &&acc_push, &&acc_push, &&acc_push, &&acc_push, /* VFO_VAR_ARITHI family */                 \
            &&acc_push, &&acc_push, &&acc_push, &&acc_push, &&acc_push, /* VFO_VAR_ARITHI_POP family */             \
            &&pushi_arith_pop##_0, &&pushi_arith_pop##_1, &&pushi_arith_pop##_2, &&pushi_arith_pop##_3,             \
            &&pushi_arith_pop##_4, &&pushi_arith##_0, &&pushi_arith##_1, &&pushi_arith##_2, &&pushi_arith##_3,      \
            &&pushi_arith##_4, &&acc_arith_pop, &&acc_push, &&acc_push, &&acc_push, &&acc_push,     \
            &&acc_push, &&acc_push, &&acc_push, &&acc_push, &&acc_push, /* VFO_STEP_TEST family */                  \
            &&acc_push, &&acc_push, &&acc_push, &&acc_push, &&acc_push, &&acc_push, &&acc_push,                     \
            &&acc_push, /* argument[], an object's instance's variable */                                           \
            &&acc_bitwise, &&acc_push, &&acc_push, &&acc_push, &&acc_push, &&acc_push, &&acc_push, &&acc_push,      \
            &&acc_push, /* bitwise, neg, not, index check, ints, elements, built-in call, popz */                   \
            &&acc_push, &&acc_push, &&acc_push, &&acc_push, &&acc_push, /* fused elements, two-variable test */      \
            &&acc_push, /* an argument pushed */                                                                    \
            &&acc_push, /* arguments into locals */                                                                 \
            &&acc_array_set, &&acc_push, &&acc_push, /* accessor stores */                                          \
            &&acc_push, &&acc_push, &&acc_push, &&acc_push, /* checked elements */                                  \
            &&index_element, &&index_store_element, &&acc_push, &&acc_test_br, &&acc_push, &&acc_push, &&acc_push, &&acc_push, \
            &&acc_push_var_arith,                                                                                   \
            &&acc_push, /* VFO_VAR_CMPI_JOIN */                                                                     \
            &&acc_push, &&acc_push, FAMILY12(acc_cmpk_br), /* constant branch and operands */                        \
            &&acc_push, &&acc_push, &&acc_push, &&acc_push, &&acc_push, &&acc_push, /* two variables, tests */       \
            &&acc_push, /* a step by a variable */                                                                  \
            &&acc_push, &&acc_push, &&acc_push, /* ints, repeat */                                                  \
            &&acc_push,                                                                                             \
            &&acc_push, &&acc_push, /* not.b */                                                                     \
            &&acc_push, /* dup.v */                                                                                 \
            &&acc_push, &&acc_push, &&acc_push, &&acc_push, &&acc_push, &&acc_push, /* VFO_CASE_BR family */        \
            &&acc_push, &&acc_push, &&acc_push, &&acc_push, &&acc_push, &&acc_push,                                 \
            &&acc_push, &&acc_push, /* string constants and compares */                                             \
            &&acc_push, &&acc_push, &&acc_pushi_bitwise, /* bitwise of locals, of a constant */                  \
            &&acc_cmpk_join,                                                                                        \
            &&acc_pop_element_above, &&acc_pop_stack_var_above, /* an update's store */                             \
            &&acc_push, /* an update's read */                                                                       \
            &&acc_push, /* a with-block's next visit */                                                              \
            &&acc_push, /* locals in a row */                                                                        \
            &&acc_push, /* a local returned */                                                                       \
            &&acc_push, /* script_execute */                                                                         \
            &&acc_push, /* a variable against a constant string */                                                   \
            &&acc_push, &&acc_push, /* a map read and write at a constant key */                                     \
            &&acc_push, &&acc_push, &&acc_push, &&acc_push, /* a variable of the instance a local or constant names */ \
            &&acc_push, &&acc_push, /* a string stored */                                                            \
            &&acc_push, /* a string joined */                                                                         \
            &&acc_push, &&acc_push, &&acc_push, &&acc_push, &&acc_push, &&acc_push, &&acc_push, &&acc_push,         \
            &&acc_push, &&acc_push, &&acc_push, &&acc_push, /* VFO_LOCALS_CMP_BR family */                          \
    }
    static const void* const kTakes[VFO_COUNT] =
        TAKES(acc_pop_var, acc_conv_vi, acc_pushi_arith_pop, acc_pushi_arith, acc_index_element,
              acc_index_store_element);
    static const void* const kTakesWhole[VFO_COUNT] =
        TAKES(whole_pop_var, whole_conv_vi, whole_pushi_arith_pop, whole_pushi_arith, whole_index_element,
              whole_index_store_element);
#undef TAKES
    static_assert(VFO_POP_VAR == 5 && VFO_POP_BUILTIN == 6 && VFO_CONV_V_I == 16 && VFO_VAR_CMPI_BR == 19 &&
                      VFO_PUSHI_ARITH_POP == 41 && VFO_PUSHI_ARITH == 46 && VFO_ARITH_POP == 51 && VFO_BITWISE == 69 && VFO_PUSH_VAR_ARITH == 100 &&
                      VFO_COUNT == 177,
                  "kTakes follows VMFastOp");
#undef FAMILY12
#undef FAMILY5
    // Only the record pointer, the stack pointer, the context and the
    // Locals key are kept across instructions; the record array's start and
    // the stack's low mark are read again where needed.
    // The records of the code the context stands in, linked to this loop.
#define RECORDS()                                                                  \
    ([&]() -> VMPreparedInsn* {                                                    \
        VMPreparedCode* code_ = VMPrepared_Mutable(ctx->buffer);                   \
        if (code_->linked != kOps) [[unlikely]] LinkRecords(code_, kOps);          \
        return code_->insns;                                                       \
    }())
    VMPreparedInsn* ip = RECORDS() + ctx->nextIndex;
    LocalsKey lkey(ctx);
    double acc = 0;  // a computed real on its way to the next operation
    int64_t acci = 0;  // its int form, for kTakesWhole
    int64_t whole = 0;  // the last whole number stored (LoadedWhole)
    RValue readValue;  // an element read's value on its way to read_result
    RValue* readCell = nullptr;  // the array's variable, element and index of a read on its way to read_other
    const RValue* readElement = nullptr;
    int32_t readIndex = 0;
    int32_t targetId = 0;  // the target a fused instance variable access takes on to its read or store

// The ordinary dispatch ends the life of `acc`: to the compiler a computed
// goto may reach any label, a taker among them, and without this `acc`
// would be kept in memory across every call the loop makes.
#define DISPATCH()       \
    do {                 \
        acc = 0;         \
        goto* ip->go;    \
    } while (0)
#define NEXT(n)    \
    do {           \
        ip += (n); \
        DISPATCH(); \
    } while (0)
#define JUMP()         \
    do {               \
        ip = reinterpret_cast<VMPreparedInsn*>(reinterpret_cast<char*>(ip) + ip->rel); \
        DISPATCH();    \
    } while (0)
#define SINGLE()            \
    do {                    \
        acc = 0;            \
        goto* kOps[ip->single]; \
    } while (0)
// A push's room, then on to the next instruction: where the stack must grow
// first, that is one place of the loop's own (room_grow; the loop is a
// function so large that every block it keeps out counts).
#define ROOM_NEXT1()                                                    \
    do {                                                                \
        if (sp < ctx->stackBlock + VM_STACK_MARGIN) [[unlikely]] {      \
            ctx->currentOffset = ip->offset;                            \
            ++ip;                                                       \
            goto room_grow;                                             \
        }                                                               \
        NEXT(1);                                                        \
    } while (0)
// The operation that computed `value` spans n instructions: the value goes
// on to the next one (kTakes). The stack is only looked at by a taker that
// pushes (acc_push, a conversion to an int), after its push, as every push
// is.
#define PRODUCE_VIA(n, takes)      \
    do {                           \
        ip += (n);                 \
        goto* takes[ip->op];       \
    } while (0)
#define PRODUCE(n, value)         \
    do {                          \
        acc = (value);            \
        PRODUCE_VIA(n, kTakes);   \
    } while (0)
// The same for a whole number x, which goes with its int form.
#define PRODUCE_WHOLE(n, x)             \
    do {                                \
        acci = (x);                     \
        acc = static_cast<double>(acci); \
        PRODUCE_VIA(n, kTakesWhole);    \
    } while (0)
// A whole number just stored: a later load of its bits takes x.
#define REMEMBER(x) (whole = (x))
#define INDEX() (ip->index)
// A push that went below the margin grows the stack as the loop does after
// every instruction.
#define ROOM()                                                  \
    do {                                                        \
        if (sp < ctx->stackBlock + VM_STACK_MARGIN) [[unlikely]] { \
            ctx->currentOffset = ip->offset;                    \
            sp = VM_EnsureStack(ctx, sp, 0);                    \
            if (ctx->stopped) return sp;                        \
            lkey = LocalsKey(ctx); /* (slots in a frame move) */ \
        }                                                       \
    } while (0)

    DISPATCH();

op_generic: {
    // (compact frames leave the context's code behind)
    if (ctx->handlers != VMBuffer_Handlers(ctx->buffer)) VM_SyncCode(ctx);
    const int32_t offset = ip->offset;
    const int32_t index = INDEX();
    uint32_t word = 0;
    if (ctx->codeLength - offset >= 4) std::memcpy(&word, ctx->code + offset, 4);
    ctx->currentOffset = offset;
    ctx->pc = offset + static_cast<int32_t>(VMWord_Size(word));
    ctx->nextIndex = index + 1;
    sp = ctx->handlers[index](word, sp, ctx->code + offset + 4, ctx);
    goto after_handler;
}

// What the loop does after a handler ran: it may have raised, stopped,
// called, returned or jumped.
after_handler: {
    // A script exception on its way: caught here, or this run ends.
    if (g_JSUnwinding) {
        // (through a copy: the stack pointer's address never escapes, so it
        // can stay in a register)
        uint8_t* at = sp;
        const bool caught = VM_TakeException(ctx, &at);
        sp = at;
        if (!caught) return sp;
    }
    if (static_cast<int64_t>(reinterpret_cast<uintptr_t>(sp) - reinterpret_cast<uintptr_t>(ctx->stackBlock)) <
        VM_STACK_MARGIN)
        sp = VM_EnsureStack(ctx, sp, 0);
    if (ctx->pc >= ctx->codeLength) return sp;
    lkey = LocalsKey(ctx);
    ip = RECORDS() + ctx->nextIndex;
    DISPATCH();
}

op_end:
    VM_RecordFrames(ctx);
    ctx->pc = ctx->codeLength;
    return sp;

op_push_int:
    sp -= 4;
    std::memcpy(sp, &ip->c, 4);
    ROOM_NEXT1();

op_push_wide:
    sp -= 8;
    std::memcpy(sp, &ip->k, 8);
    ROOM_NEXT1();

op_push_var: {
    // A Locals cell is copied straight onto the stack: through a value of
    // its own the 16 bytes went by way of the frame, a store and a load more
    // on the way of a number pushed, changed and stored back.
    if (ip->src == VVP_LOCAL) [[likely]] {
        const RValue* cell = lkey.Cell(ip->a);
        if (cell != nullptr && cell->kind == KIND_REAL) [[likely]] {
            sp -= 16;
            std::memcpy(sp, static_cast<const void*>(cell), 16);
            ROOM_NEXT1();
        }
        RValue held;
        if (cell != nullptr && VM_CopyPushed(cell, &held)) {
            sp -= 16;
            StoreValue(sp, held);
            ROOM_NEXT1();
        }
    }
    RValue v;
    if (!LoadSource(ip, ctx, &v, lkey)) {
        if (!PushHeldReference(ip, ctx, sp)) goto op_generic;
        sp -= 16;
        ROOM_NEXT1();
    }
    sp -= 16;
    StoreValue(sp, v);
    ROOM_NEXT1();
}

// Locals pushed in a row: while they hold plain reals, copied as
// op_push_var copies them, with one dispatch; the first that holds anything
// else is left to its own record (and the rest to theirs).
op_push_locals: {
    const int32_t n = ip->span;
    // (a2: the highest slot of the row)
    if (sp - 16 * int64_t(n) < ctx->stackBlock + VM_STACK_MARGIN || lkey.Cell(ip->a2) == nullptr) [[unlikely]]
        SINGLE();
    int32_t k = 0;
    for (; k < n; ++k) {
        const RValue* cell = lkey.slots + ip[k].a;
        if (cell->kind != KIND_REAL) [[unlikely]] break;
        sp -= 16;
        std::memcpy(sp, static_cast<const void*>(cell), 16);
    }
    if (k == 0) [[unlikely]] SINGLE();
    NEXT(k);
}

op_pop_var: {
    RValue v;
    int width;
    if (!StoredEntry(ip, sp, &v, &width)) {
        // (a string or an array into a local: its reference moves there)
        if (ip->rtype != VMT_VARIABLE) goto op_generic;
        if (ip->dst != VVP_LOCAL) {
            if (!StoreHeldReference(ip, ctx, sp)) goto op_generic;
            sp += 16;
            NEXT(1);
        }
        RValue* const cell = LocalCell(ip, ctx, ip->b, &ip->dstCell, lkey);
        if (cell == nullptr || !VM_MoveIntoLocal(cell, LoadValue(sp))) goto op_generic;
        sp += 16;
        NEXT(1);
    }
    if (!StoreReal(ip, ctx, v, lkey) && !StoreRealOverHeld(ip, ctx, v)) goto op_generic;
    sp += width;
    NEXT(1);
}

op_pop_builtin: {
    RValue v;
    int width;
    CInstance* const instance = InstanceOf(ctx, ip->dst);
    if (!StoredEntry(ip, sp, &v, &width) || instance == nullptr) goto op_generic;
    sp += width;
    if (StoreBuiltin(ip, ctx, instance, v)) goto after_handler;
    NEXT(1);
}

op_conv_iv: {
    const int32_t i = Load32(sp);
    sp -= 12;
    StoreValue(sp, PlainReal(i));
    ROOM_NEXT1();
}

op_conv_vi: {
    const RValue v = LoadValue(sp);
    if (v.kind != KIND_REAL && v.kind != KIND_BOOL) goto op_generic;
    const int32_t i = VM_TruncToInt32(v.val);
    sp += 12;
    std::memcpy(sp, &i, 4);
    NEXT(1);
}

// A variable of the instance whose target the stack holds: self, other, an
// instance id or, for a read, an object index; anything else (all, noone,
// the script-object forms, stores to an object's instances) is left to the
// handler.
op_push_stack_var: {
    RValue v;
    if (!LoadTargetVariable(ip, ctx, static_cast<int32_t>(Load32(sp)), &v)) goto op_generic;
    sp -= 12;
    StoreValue(sp, v);
    ROOM_NEXT1();
}

// o.v where local o holds an instance id (or an object index), and
// other.v, self.v (a constant target): the target taken from the local as
// conv.v.i takes it, or from the constant, the variable read as
// op_push_stack_var reads it, the target kept below it for an update
// (sense 1). Anything else runs the first instruction's handler and goes
// on with the next record.
op_local_target_var:
    if (!LocalTarget(ip, lkey, &targetId)) SINGLE();
    goto target_var;
op_const_target_var:
    targetId = ip->c;
target_var: {
    const VMPreparedInsn* const access = ip + (ip->span - 1);
    RValue v;
    if (!LoadTargetVariable(access, ctx, targetId, &v)) SINGLE();
    if (ip->sense != 0) {
        sp -= 4;
        std::memcpy(sp, &targetId, 4);
    }
    sp -= 16;
    StoreValue(sp, v);
    ip = const_cast<VMPreparedInsn*>(access);
    ROOM_NEXT1();
}

// o.v = value (other.v = value), the target as above: the value on top
// stored as op_pop_stack_var stores it, the target given in place of one
// pushed.
op_local_target_store:
    if (!LocalTarget(ip, lkey, &targetId)) SINGLE();
    goto target_store;
op_const_target_store:
    targetId = ip->c;
target_store: {
    uint8_t targetEntry[4];
    std::memcpy(targetEntry, &targetId, 4);
    if (!StoreStackVariable(ip + (ip->span - 1), ctx, targetEntry, LoadValue(sp))) SINGLE();
    sp += 16;
    NEXT(ip->span);
}

// obj.v: the variable of the instance the object index addresses, looked up
// as the handler looks it up; no instance, and every value but a plain real,
// are the handler's.
op_push_object_var: {
    CInstance* const instance = Variable_FirstAddressed(ip->c);
    RValue v;
    if (instance == nullptr || !LoadInstanceVariable(instance, ip->a, &v)) goto op_generic;
    sp -= 16;
    StoreValue(sp, v);
    ROOM_NEXT1();
}

// argument[i]: a real argument of the current block; an index outside it
// (the handler's error) and every other value are left to the handler.
op_push_arg_index: {
    if (ip->b == 8) {
        const int32_t target = static_cast<int32_t>(static_cast<uint32_t>(Load32(sp + 4)) + static_cast<uint32_t>(ip->c));
        if (target != TARGET_SELF && target != TARGET_OTHER) goto op_generic;
    }
    const int32_t n = Load32(sp);
    if (g_pArguments == nullptr || n < 0 || n >= g_ArgumentCount) goto op_generic;
    const RValue v = g_pArguments[n];
    if (v.kind != KIND_REAL) goto op_generic;
    sp += ip->b;
    // (a real with no flags is what a computed one pushed would be)
    if (v.flags == 0) PRODUCE(1, v.val);
    sp -= 16;
    StoreValue(sp, v);
    ROOM_NEXT1();
}

// Bitwise operations of whole numbers held as reals (or an int left, as
// `1 << n` compiles): the typed form's 64-bit work (32-bit for an int left
// shifted), as the handler does it, for numbers that truncate exactly.
op_bitwise: {
    int64_t r, l;
    uint8_t *left, *top;
    if (!BitwiseOperand(ip->rtype, sp, &r, &left) || !BitwiseOperand(ip->cmp, left, &l, &top)) goto op_generic;
    const double d = VM_Bitwise(ip->arith, ip->cmp == VMT_INT, ip->sense != 0, l, r);
    sp = top;
    PRODUCE(1, d);
}
// (the real just computed is the right operand: `1 << (row + c)`)
acc_bitwise: {
    int64_t l, r;
    uint8_t* top;
    if (ip->rtype != VMT_VARIABLE || !VM_WholePart(acc, &r) || !BitwiseOperand(ip->cmp, sp, &l, &top)) goto acc_push;
    const double d = VM_Bitwise(ip->arith, ip->cmp == VMT_INT, ip->sense != 0, l, r);
    sp = top;
    PRODUCE(1, d);
}

// (whole reals only, as the single form takes them)
op_locals_bitwise: {
    double l, r;
    int64_t wl, wr;
    if (!CachedLocalPair(ip, ctx, lkey, &l, &r) || !VM_WholePart(l, &wl) || !VM_WholePart(r, &wr)) SINGLE();
    PRODUCE(3, VM_Bitwise(ip->arith, false, ip->sense != 0, wl, wr));
}

op_const_local_bitwise: {
    const RValue* const cell = lkey.Cell(ip->a);
    int64_t r;
    if (cell == nullptr || cell->kind != KIND_REAL || !VM_WholePart(cell->val, &r)) SINGLE();
    PRODUCE(3, VM_Bitwise(ip->arith, true, ip->sense != 0, ip->c, r));
}

op_pushi_bitwise: {
    const RValue l = LoadValue(sp);
    int64_t wl;
    if (l.kind != KIND_REAL || !VM_WholePart(l.val, &wl)) SINGLE();
    sp += 16;
    PRODUCE(2, VM_Bitwise(ip->arith, false, ip->sense != 0, wl, ip->c));
}
acc_pushi_bitwise: {
    int64_t wl;
    if (!VM_WholePart(acc, &wl)) goto acc_push;
    PRODUCE(2, VM_Bitwise(ip->arith, false, ip->sense != 0, wl, ip->c));
}

op_neg_var: {
    RValue v = LoadValue(sp);
    if (v.kind != KIND_REAL) goto op_generic;
    v.v64 ^= int64_t(1) << 63;
    StoreValue(sp, v);
    NEXT(1);
}

op_not_var: {
    RValue v = LoadValue(sp);
    int64_t w;
    if (v.kind != KIND_REAL || !VM_WholePart(v.val, &w)) goto op_generic;
    v.val = static_cast<double>(~w);
    StoreValue(sp, v);
    NEXT(1);
}

op_check_index: {
    if (static_cast<uint32_t>(Load32(sp)) >= static_cast<uint32_t>(ARRAY_ROW_STRIDE)) goto op_generic;
    NEXT(1);
}

// (a copy of nothing on the stack is the handler's error; an update's
// `dup.i 1` copies an element's target and index)
op_dup_int: {
    if (4 * int64_t(ip->c) > ctx->stackBlock + ctx->stackSize - sp) goto op_generic;
    if (ip->c == 1) {
        sp -= 4;
        std::memcpy(sp, sp + 4, 4);
    } else {
        sp -= 8;
        std::memcpy(sp, sp + 8, 8);
    }
    ROOM_NEXT1();
}

op_push_string: {
    uint8_t* const pushed = VM_PushSharedString(static_cast<uint32_t>(ip->c), sp, ip->span == 2);
    if (pushed == nullptr) goto op_generic;
    sp = pushed;
    ROOM();
    NEXT(ip->span);
}

// A string entry stored into a plain variable of the Locals, self or other,
// and `state = "idle"` (the constant's push and the store in one): the
// reference moves into the cell as the handler's store moves it. A cell
// the loop does not reach, and an old value whose release may run code,
// are the handler's.
op_pop_string: {
    RefString* s;
    std::memcpy(&s, sp, sizeof s);
    RValue* const cell = StringStoreCell(ip, ctx, lkey);
    if (s == nullptr || cell == nullptr || !VM_ReleasesQuietly(*cell)) goto op_generic;
    MoveStringInto(cell, s);
    sp += 8;
    NEXT(1);
}

op_store_string: {
    // (anything else: the push alone through its handler, the store after it
    // as its own record runs it)
    RValue* const cell = StringStoreCell(ip, ctx, lkey);
    if (cell == nullptr || !VM_ReleasesQuietly(*cell)) goto op_generic;
    // (the constant's own reference, as its push takes one)
    RefString* const s = Strings_GetShared(static_cast<uint32_t>(ip->c));
    if (s == nullptr) goto op_generic;
    MoveStringInto(cell, s);
    NEXT(2);
}

// A string entry and a variable joined by an add, either on top (`name +
// ": "`, `"Score: " + string(n)`): the join's own path, the handler's for
// anything else.
op_join_strings: {
    uint8_t* const joined = VM_JoinStrings(ip->rtype, ip->cmp, sp, NextInstruction(ctx, ip), ctx);
    if (joined == nullptr) goto op_generic;
    sp = joined;
    NEXT(1);
}

// (the compare only lifts the stack: no room to make)
op_cmp_strings: {
    uint8_t* const after = VM_CompareStrings(static_cast<uint32_t>(ip->k), sp);
    if (after == nullptr) goto op_generic;
    sp = after;
    NEXT(1);
}

op_conv_ib: {
    const int32_t truth = Load32(sp) > 0 ? 1 : 0;
    std::memcpy(sp, &truth, 4);
    NEXT(1);
}

// The count lowered as sub.i.i wraps it; the copy tested is popped again.
op_repeat_step: {
    const auto left = static_cast<int32_t>(static_cast<uint32_t>(Load32(sp)) - static_cast<uint32_t>(ip->c));
    std::memcpy(sp, &left, 4);
    if ((left > 0) == (ip->sense != 0)) JUMP();
    NEXT(5);
}

op_arith_ints: {
    const auto y = static_cast<uint32_t>(Load32(sp));
    const auto x = static_cast<uint32_t>(Load32(sp + 4));
    const uint32_t v = ip->arith == VFA_ADD ? x + y : ip->arith == VFA_SUB ? x - y : x * y;
    sp += 4;
    std::memcpy(sp, &v, 4);
    NEXT(1);
}

// An element of an array variable: read or written in place where the
// handler would find it there (the element exists; a write may write the
// array in place and replaces a value that holds nothing to release).
op_push_element: {
    RValue* const cell = ElementCell(ip, ctx, sp, lkey);
    RValue v;
    if (cell == nullptr || !VM_ReadElement(cell, Load32(sp), &v)) goto op_generic;
    sp += ip->b - 16;
    StoreValue(sp, v);
    ROOM_NEXT1();
}

op_pop_element: {
    RValue* const cell = ElementCell(ip, ctx, sp, lkey);
    RValue v;
    int width;
    StoredValue(ip, sp + ip->b, &v, &width);
    if (cell == nullptr || !VM_WriteElement(cell, Load32(sp), v)) goto op_generic;
    sp += ip->b + width;
    NEXT(1);
}

// An update's store: the value on top, the element's index (and target),
// or the instance's target, below it.
op_pop_element_above:
op_pop_stack_var_above: {
    RValue v;
    int width;
    StoredValue(ip, sp, &v, &width);
    uint8_t* const past = StoreForUpdate(ip, ctx, sp + width, v, lkey);
    if (past == nullptr) goto op_generic;
    sp = past;
    NEXT(1);
}

// A with-block's next visit: where the visit's array holds another
// instance, it becomes self and the body runs again; the array's end and
// every other form are the handler's.
op_popenv_next: {
    intptr_t head;
    std::memcpy(&head, sp, sizeof head);
    if (head != -1) goto op_generic;
    CInstance** cursor;
    std::memcpy(&cursor, sp + 8, sizeof cursor);
    CInstance* const next = cursor[-1];
    if (next == nullptr) goto op_generic;
    --cursor;
    std::memcpy(sp + 8, &cursor, sizeof cursor);
    ctx->self = next;
    JUMP();
}

// A built-in call as its handler makes it, with this instruction current;
// the loop goes on here unless the call raised, stopped or moved the run.
op_call_builtin: {
    if (16 * int64_t(ip->c) > StackEnd(ctx) - sp) goto op_generic;
    // (a short form made here: it runs no code and raises nothing, so the
    // loop's state stands as it was)
    // (the site keeps its built-in's short form while the table stands)
    if (ip->cacheSerial != g_FunctionsSerial) [[unlikely]] {
        ip->k = reinterpret_cast<uint64_t>(VM_ShortFormOfEntry(ip->a, ip->c));
        ip->cacheSerial = g_FunctionsSerial;
    }
    if (const auto direct = reinterpret_cast<BuiltinDirect>(ip->k);
        direct != nullptr && !g_ProfilingActive && direct(sp, ip->c)) {
        sp += 16 * int64_t(ip->c - 1);
        NEXT(1);
    }
    ctx->currentOffset = ip->offset;
    ctx->pc = ip[1].offset;
    ctx->nextIndex = INDEX() + 1;
    sp = VM_CallBuiltinRoutine(ip->a, ip->c, sp, ctx);
    if (g_JSUnwinding || ctx->stopped || ctx->pc != ip[1].offset || ctx->nextIndex != INDEX() + 1 ||
        sp < ctx->stackBlock + VM_STACK_MARGIN)
        goto after_handler;
    // (a built-in may have made the Locals, or run code that replaced them)
    lkey = LocalsKey(ctx);
    ip = RECORDS() + ctx->nextIndex;
    DISPATCH();
}

op_popz_var: {
    RValue v = LoadValue(sp);
    if (RValue_Kind(v) == KIND_UNSET) goto op_generic;
    sp += 16;
    if (RValue_NeedsFree(v)) RValue_Free(&v);
    NEXT(1);
}

#include "vm/interpreter/vm_loop_elements.inc"

#define OP_LOCALS_CMP_BR(K, SENSE)                                                \
    op_locals_cmp_br_##K##_##SENSE : {                                            \
        double l, r;                                                              \
        if (!CachedLocalPair(ip, ctx, lkey, &l, &r)) goto op_vars_cmp_br;         \
        if (VM_EpsilonCompareOf<K>(l - r) == (SENSE != 0)) JUMP();               \
        NEXT(ip->span);                                                           \
    }
    OP_LOCALS_CMP_BR(1, 0)
    OP_LOCALS_CMP_BR(1, 1)
    OP_LOCALS_CMP_BR(2, 0)
    OP_LOCALS_CMP_BR(2, 1)
    OP_LOCALS_CMP_BR(3, 0)
    OP_LOCALS_CMP_BR(3, 1)
    OP_LOCALS_CMP_BR(4, 0)
    OP_LOCALS_CMP_BR(4, 1)
    OP_LOCALS_CMP_BR(5, 0)
    OP_LOCALS_CMP_BR(5, 1)
    OP_LOCALS_CMP_BR(6, 0)
    OP_LOCALS_CMP_BR(6, 1)
#undef OP_LOCALS_CMP_BR

op_vars_cmp_br: {
    double l, r;
    if (!CachedLocalPair(ip, ctx, lkey, &l, &r) &&
        (!SourceNumber(ip, ctx, &l, lkey) || !LoadNumber(ip, ctx, ip->src2, ip->a2, &ip->src2Cell, &r, lkey)))
        SINGLE();
    if (VM_EpsilonCompare(ip->cmp, l - r) == (ip->sense != 0)) JUMP();
    NEXT(ip->span);
}

op_push_argument: {
    const int32_t n = ip->a;
    if (n >= g_ArgumentCount || g_pArguments == nullptr) goto op_push_var;
    const RValue* const cell = g_pArguments + n;
    if (cell->kind != KIND_REAL) {
        RValue held;
        if (!VM_CopyReference(cell, &held)) goto op_push_var;
        sp -= 16;
        StoreValue(sp, held);
        ROOM_NEXT1();
    }
    sp -= 16;
    std::memcpy(sp, static_cast<const void*>(cell), 16);
    ROOM_NEXT1();
}

// The current argument block's plain reals into plain cells of the Locals'
// slot array, and its strings and owned arrays into any of them, pair after
// pair; from the first pair without that case on, the instructions run one
// by one.
op_arguments_to_locals: {
    const int32_t pairs = ip->span / 2;
    // Every argument and slot in range (the record holds the highest of
    // each): one test for all the pairs.
    if (const RValue* const args = g_pArguments;
        args != nullptr && ip->a2 < g_ArgumentCount && static_cast<uint32_t>(ip->c) < lkey.count) [[likely]] {
        RValue* const slots = lkey.slots;
        for (VMPreparedInsn* push = ip; push != ip + 2 * pairs; push += 2) {
            RValue v = args[push->a];
            RValue* const cell = slots + push[1].b;
            if (v.kind == KIND_REAL && !RValue_NeedsFree(*cell)) [[likely]] {
                v.flags &= ~(uint32_t(push[1].clear) << 1);
                *cell = v;
            } else if (v.kind == KIND_REAL || !VM_CopyReference(args + push->a, &v) || !VM_MoveIntoLocal(cell, v)) {
                ip = push;
                SINGLE();
            }
        }
        NEXT(2 * pairs);
    }
    for (int32_t j = 0; j < pairs; ++j) {
        VMPreparedInsn* const push = ip + 2 * j;
        const int32_t n = push->a;
        RValue* const cell = lkey.Cell(push[1].b);
        if (n >= g_ArgumentCount || g_pArguments == nullptr || cell == nullptr) {
            ip = push;
            SINGLE();
        }
        RValue v = g_pArguments[n];
        if (v.kind == KIND_REAL && !RValue_NeedsFree(*cell)) {
            if (push[1].clear != 0) v.flags &= ~2u;
            *cell = v;
        } else if (v.kind == KIND_REAL || !VM_CopyReference(g_pArguments + n, &v) || !VM_MoveIntoLocal(cell, v)) {
            ip = push;
            SINGLE();
        }
    }
    NEXT(2 * pairs);
}

// conv.v.b: a real (or bool) is true above 0.5, and NaN is true.
op_conv_vb: {
    const RValue v = LoadValue(sp);
    const uint32_t kind = v.kind & KIND_MASK;
    if (kind != KIND_REAL && kind != KIND_BOOL) goto op_generic;
    const int32_t truth = !(v.val <= 0.5) ? 1 : 0;
    sp += 12;
    std::memcpy(sp, &truth, 4);
    NEXT(1);
}

op_test_br: {
    const RValue v = LoadValue(sp);
    const uint32_t kind = v.kind & KIND_MASK;
    if (kind != KIND_REAL && kind != KIND_BOOL) SINGLE();
    sp += 16;
    if (!(v.val <= 0.5) == (ip->sense != 0)) JUMP();
    NEXT(ip->span);
}

// not.b of a bool entry: 1 for 0, else 0.
op_not_b: {
    const int32_t v = Load32(sp) == 0 ? 1 : 0;
    std::memcpy(sp, &v, 4);
    NEXT(1);
}

// not.b; bt/bf: the bool tested as it was, the branch of the other sense.
op_not_br: {
    const int32_t v = Load32(sp);
    sp += 4;
    if ((v != 0) == (ip->sense != 0)) JUMP();
    NEXT(2);
}

// A raw double or int left and a plain real variable right: a real, as the
// handler computes it for any real operand.
op_arith_left: {
    const RValue r = LoadValue(sp);
    if (r.kind != KIND_REAL) goto op_generic;
    double x;
    uint8_t* end;
    if (ip->cmp == VMT_DOUBLE) {
        std::memcpy(&x, sp + 16, 8);
        end = sp + 24;
    } else {
        x = static_cast<double>(Load32(sp + 16));
        end = sp + 20;
    }
    const double d = BasicArith(ip->arith, x, r.val);
    sp = end - 16;
    StoreValue(sp, PlainReal(d));
    NEXT(1);
}

op_cmp_left: {
    RValue r = LoadValue(sp);
    if (r.kind != KIND_REAL && r.kind != KIND_BOOL) {
        // An int against an array (noone against a record) or a 64-bit int:
        // the bits as a whole number, the value's reference dropped.
        if (ip->rtype != VMT_INT || (r.kind != KIND_ARRAY && r.kind != KIND_INT64)) goto op_generic;
        const auto diff = static_cast<int64_t>(static_cast<uint64_t>(int64_t(Load32(sp + 16))) - r.v64);
        const int32_t result = VM_EpsilonCompare(ip->cmp, static_cast<double>(diff)) ? 1 : 0;
        if (r.kind == KIND_ARRAY && r.pArray != nullptr) Array_ReleaseRef(&r);
        sp += 16;
        std::memcpy(sp, &result, 4);
        NEXT(1);
    }
    double x;
    uint8_t* end;
    if (ip->rtype == VMT_DOUBLE) {
        std::memcpy(&x, sp + 16, 8);
        end = sp + 24;
    } else {
        x = static_cast<double>(Load32(sp + 16));
        end = sp + 20;
    }
    const int32_t result = VM_EpsilonCompare(ip->cmp, x - r.val) ? 1 : 0;
    sp = end - 4;
    std::memcpy(sp, &result, 4);
    NEXT(1);
}

op_conv_bv: {
    RValue v = PlainReal(Load32(sp) != 0 ? 1.0 : 0.0);
    v.kind = KIND_BOOL;
    sp -= 12;
    StoreValue(sp, v);
    ROOM_NEXT1();
}

// A whole number's real pushed: it goes on in the register.
op_push_real:
    PRODUCE_WHOLE(2, ip->c);

op_pop_stack_var:
    if (!StoreStackVariable(ip, ctx, sp, LoadValue(sp + 4))) goto op_generic;
    sp += 20;
    NEXT(1);

op_arith: {
    double y, d;
    uint8_t* left;
    if (!RightOperand(ip->rtype, sp, &y, &left)) goto op_arith_other;
    const RValue l = LoadValue(left);
    if (l.kind != KIND_REAL || !Arith(ip->arith, ip->rtype, l.val, y, &d)) goto op_generic;
    StoreValue(left, PlainReal(d));
    sp = left;
    NEXT(1);
}

// Text joined by an add (the general add's own join, without the handler's
// call), every other operand the handler's.
op_arith_other: {
    if (ip->arith != VFA_ADD) goto op_generic;
    uint8_t* const joined = VM_JoinStrings(ip->rtype, VMT_VARIABLE, sp, NextInstruction(ctx, ip), ctx);
    if (joined == nullptr) goto op_generic;
    sp = joined;
    NEXT(1);
}

op_cmp: {
    double y;
    uint8_t* left;
    if (!RightOperand(ip->rtype, sp, &y, &left)) goto op_cmp_other;
    RValue l = LoadValue(left);
    int32_t result;
    if (l.kind == KIND_REAL) [[likely]] {
        result = VM_EpsilonCompare(ip->cmp, l.val - y) ? 1 : 0;
    } else {
        // An array (a record against noone) or a 64-bit int against an
        // int: its bits as a whole number, the value's reference dropped.
        if (ip->rtype != VMT_INT || (l.kind != KIND_ARRAY && l.kind != KIND_INT64)) goto op_cmp_other;
        const auto diff = static_cast<int64_t>(l.v64 - static_cast<uint64_t>(int64_t(Load32(sp))));
        result = VM_EpsilonCompare(ip->cmp, static_cast<double>(diff)) ? 1 : 0;
        if (l.kind == KIND_ARRAY && l.pArray != nullptr) Array_ReleaseRef(&l);
    }
    sp = left + 12;
    std::memcpy(sp, &result, 4);
    NEXT(1);
}

// Two strings (`state == "idle"`); every other pair is the handler's.
op_cmp_other: {
    uint8_t* const after = VM_CompareStringsOf(ip->cmp, ip->rtype, VMT_VARIABLE, sp);
    if (after == nullptr) goto op_generic;
    sp = after;
    NEXT(1);
}

op_b:
    JUMP();

op_bt: {
    const int32_t v = Load32(sp);
    sp += 4;
    if (v != 0) JUMP();
    NEXT(1);
}

op_bf: {
    const int32_t v = Load32(sp);
    sp += 4;
    if (v == 0) JUMP();
    NEXT(1);
}

// A script call, and a return from one, as their handlers make them (with
// this instruction current); the loop goes on in the code they enter.
#define STAND_ON_INSN()                    \
    do {                                   \
        ctx->currentOffset = ip->offset;   \
        ctx->pc = ip[1].offset;            \
        ctx->nextIndex = INDEX() + 1;      \
    } while (0)
#define ENTERED()                                                                     \
    do {                                                                              \
        if (ctx->stopped || g_JSUnwinding || ctx->pc >= ctx->codeLength ||           \
            sp < ctx->stackBlock + VM_STACK_MARGIN)                                   \
            goto after_handler;                                                       \
        lkey = LocalsKey(ctx);                                                        \
        ip = RECORDS() + ctx->nextIndex;                                              \
        DISPATCH();                                                                   \
    } while (0)

op_call_script: {
    // The site keeps the callee it found last, and the stack its frame
    // needs, until any code is replaced or freed: no script lookup and no
    // test of the callee's code then.
    CCode* code = ip->callee;
    if (ip->calleeGeneration != g_VMCodeGeneration) [[unlikely]] {
        code = PlainCalleeCode(Script_Data(ip->a));
        ip->callee = code;
        ip->k = code != nullptr ? static_cast<uint64_t>(CompactCallRoom(code)) : 0;
        ip->calleeGeneration = g_VMCodeGeneration;
    }
    if (code != nullptr && CompactCallFitsIn(static_cast<int64_t>(ip->k), ip->c, sp, ctx)) [[likely]] {
        // (nothing here can stop the run, raise or leave the code empty)
        int32_t start;
        sp = VM_EnterCompactScript(code, ip->c, sp, INDEX() + 1, ctx, &start);
        lkey = LocalsKey(ctx);
        ip = RECORDS() + start;
        DISPATCH();
    }
    CScript* const script = Script_Data(ip->a);
    VM_RecordFrames(ctx);
    STAND_ON_INSN();
    if (16 * int64_t(ip->c) > ctx->stackBlock + ctx->stackSize - sp && !VM_ArgumentsFit(ctx, sp, 16 * int64_t(ip->c)))
        goto after_handler;
    sp = VM_EnterScript(script, ip->c, sp, ctx, nullptr, nullptr);
    ENTERED();
}

// `if (state == "idle")`: no push and no reference taken.
op_var_cmps_br: {
    const int32_t truth = VarStringTest(ip, ctx, ip->src == VVP_LOCAL ? lkey.Cell(ip->a) : nullptr);
    if (truth < 0) SINGLE();
    if (truth == ip->sense) JUMP();
    NEXT(ip->span);
}

// ds_map_find_value(m, "key") or ds_map_exists(m, "key") of a local m: the
// entry read without the key's push and release.
op_map_at_key: {
    const RValue* const cell = lkey.Cell(ip->a);
    RValue value;
    if (cell == nullptr || (cell->kind & KIND_MASK) != KIND_REAL || !VM_MapReadHolds(ip->b, ip->sense != 0) ||
        !DsMap_ReadAtStringKey(cell->val, Strings_PeekShared(static_cast<uint32_t>(ip->c)), ip->sense != 0,
                               &value))
        goto map_key_push;
    sp -= 16;
    std::memcpy(sp, static_cast<const void*>(&value), 16);
    ROOM();
    NEXT(ip->span);
}

// The fused map accesses' other cases: the key's push (with its conv.s.v),
// the run going on at the map's push.
map_key_push: {
    uint8_t* const pushed = VM_PushSharedString(static_cast<uint32_t>(ip->c), sp, true);
    if (pushed == nullptr) goto op_generic;
    sp = pushed;
    ROOM();
    NEXT(2);
}

// ds_map_replace(m, "key", v) or ds_map_set of a local m, v on top: stored
// without the key's push and release or the call, the call's answer in v's
// place.
op_map_write_at_key: {
    const RValue* const cell = lkey.Cell(ip->a);
    RValue value;
    std::memcpy(static_cast<void*>(&value), sp, 16);
    double answer;
    if (cell == nullptr || (cell->kind & KIND_MASK) != KIND_REAL || !VM_MapWriteHolds(ip->b, ip->sense != 0) ||
        !DsMap_WriteAtStringKey(cell->val, Strings_PeekShared(static_cast<uint32_t>(ip->c)), value, ip->sense != 0,
                                &answer))
        goto map_key_push;
    // (the map keeps its own copy: the entry's reference goes)
    if (RValue_NeedsFree(value)) RValue_Free(&value);
    const RValue result = VMS_MakeReal(answer);
    std::memcpy(sp, static_cast<const void*>(&result), 16);
    NEXT(ip->span);
}

// script_execute(s, ...) of a real index s: its script entered as
// op_call_script enters its callee, the index's entry (which holds nothing)
// dropped first; the site keeps the callee of the index it saw last. Any
// other index, a script the loop does not enter, or too little room: the
// handler.
op_call_script_execute: {
    if (16 * int64_t(ip->c) > StackEnd(ctx) - sp) goto op_generic;
    const RValue first = LoadValue(sp);
    if (first.kind != KIND_REAL) goto op_generic;
    const int32_t index = Real_TruncToInt32(first.val);
    if (static_cast<double>(index) != first.val) goto op_generic;
    CCode* code = ip->callee;
    if (ip->calleeGeneration != g_VMCodeGeneration || ip->a != index) [[unlikely]] {
        int64_t room = 0;
        code = EnterableCode(Script_Data(index), &room);
        ip->a = index;
        ip->callee = code;
        ip->k = static_cast<uint64_t>(room);
        ip->calleeGeneration = g_VMCodeGeneration;
    }
    if (code == nullptr || !CompactCallFitsIn(static_cast<int64_t>(ip->k), ip->c - 1, sp + 16, ctx)) goto op_generic;
    int32_t start;
    sp = VM_EnterCompactScript(code, ip->c - 1, sp + 16, INDEX() + 1, ctx, &start);
    lkey = LocalsKey(ctx);
    ip = RECORDS() + start;
    DISPATCH();
}

op_ret:
    if (ctx->callDepth > 0) {
        if ((ctx->frame->spare & 1) != 0) {
            // (a compact frame returns into the code of this loop, at its
            // caller's next instruction)
            const int32_t next = ctx->frame->savedIndex;
            sp = VM_LeaveCompactFrame(ctx, ip->rtype, sp);
            lkey = LocalsKey(ctx);
            ip = RECORDS() + next;
            DISPATCH();
        }
        STAND_ON_INSN();
        sp = VM_LeaveFrameWithValue(ctx, ip->rtype, sp);
        // (leaving a frame raises nothing and only lifts the stack)
        if (ctx->pc >= ctx->codeLength || ctx->stopped) goto after_handler;
        lkey = LocalsKey(ctx);
        ip = RECORDS() + ctx->nextIndex;
        DISPATCH();
    }
    ctx->resultType = ip->rtype;
    ctx->pc = ctx->codeLength;
    ctx->nextIndex = 0;
    return sp;

// `return x` of a local from a compact frame: a real, or the reference the
// push would copy, goes to the caller without the stack (elsewhere the
// push, then the ret).
op_ret_local: {
    const RValue* const cell = lkey.Cell(ip->a);
    if (ctx->callDepth <= 0 || (ctx->frame->spare & 1) == 0 || cell == nullptr) [[unlikely]]
        SINGLE();
    RValue value;
    if (cell->kind == KIND_REAL) [[likely]]
        value = *cell;
    else if (!VM_CopyReference(cell, &value))
        SINGLE();
    const int32_t next = ctx->frame->savedIndex;
    sp = VM_LeaveCompactFrameWith(ctx, value);
    lkey = LocalsKey(ctx);
    ip = RECORDS() + next;
    DISPATCH();
}

op_exit:
    if (ctx->callDepth > 0) {
        // (a script's end, as its return of nothing: 0 for the caller)
        if ((ctx->frame->spare & 1) == 0) goto op_generic;
        const int32_t next = ctx->frame->savedIndex;
        sp = VM_LeaveCompactFrameWith(ctx, VMS_MakeReal(0.0));
        lkey = LocalsKey(ctx);
        ip = RECORDS() + next;
        DISPATCH();
    }
    ctx->resultType = -1;
    ctx->pc = ctx->codeLength;
    return sp;

#define OP_VAR_CMPI_BR(K, SENSE)                                                  \
    op_var_cmpi_br_##K##_##SENSE : {                                              \
        double v;                                                                 \
        if (!SourceNumber(ip, ctx, &v, lkey)) [[unlikely]] {                      \
            bool equal;                                                           \
            if (!(K == 3 || K == 4)) SINGLE();                                    \
            if (!LocalArrayEqualsInt(ip, lkey, &equal)) {                         \
                if (!OtherEqualsInt(ip, ctx, lkey, &equal)) SINGLE();             \
                lkey = LocalsKey(ctx);                                            \
            }                                                                     \
            if ((K == 3 ? equal : !equal) == (SENSE != 0)) JUMP();                \
            NEXT(4);                                                              \
        }                                                                         \
        if (VM_EpsilonCompareOf<K>(v - ip->cd) == (SENSE != 0)) JUMP();           \
        NEXT(4);                                                                  \
    }
    OP_VAR_CMPI_BR(1, 0)
    OP_VAR_CMPI_BR(1, 1)
    OP_VAR_CMPI_BR(2, 0)
    OP_VAR_CMPI_BR(2, 1)
    OP_VAR_CMPI_BR(3, 0)
    OP_VAR_CMPI_BR(3, 1)
    OP_VAR_CMPI_BR(4, 0)
    OP_VAR_CMPI_BR(4, 1)
    OP_VAR_CMPI_BR(5, 0)
    OP_VAR_CMPI_BR(5, 1)
    OP_VAR_CMPI_BR(6, 0)
    OP_VAR_CMPI_BR(6, 1)
#undef OP_VAR_CMPI_BR

#define OP_VAR_ARITHI(A)                                                                                  \
    op_var_arithi_##A : {                                                                                 \
        double v, d;                                                                                      \
        if (!SourceNumber(ip, ctx, &v, lkey)) SINGLE();                                                   \
        if constexpr (A == VFA_MOD) {                                                                     \
            int64_t x, r;                                                                                 \
            if (ip->c != 0 && LoadedWhole(v, whole, &x) && RemainderWhole(ip, x, &r)) PRODUCE_WHOLE(3, r); \
        } else if constexpr (A != VFA_DIV) {                                                              \
            /* (only the remembered whole number: a conversion would cost more */                         \
            /* than an add saves where the next operation wants the real) */                              \
            int64_t r;                                                                                    \
            if (std::bit_cast<uint64_t>(v) == std::bit_cast<uint64_t>(static_cast<double>(whole)) &&      \
                ArithWhole<A>(ip, whole, &r))                                                             \
                PRODUCE_WHOLE(3, r);                                                                      \
        }                                                                                                 \
        if (!ArithC<A>(ip, v, &d)) SINGLE();                                                              \
        PRODUCE(3, d);                                                                                    \
    }
    OP_VAR_ARITHI(0)
    OP_VAR_ARITHI(1)
    OP_VAR_ARITHI(2)
    OP_VAR_ARITHI(3)
    OP_VAR_ARITHI(4)
#undef OP_VAR_ARITHI

#define OP_VAR_ARITHI_POP(A)                                                                             \
    op_var_arithi_pop_##A : {                                                                            \
        double v, d;                                                                                     \
        if (!SourceNumber(ip, ctx, &v, lkey)) SINGLE();                                                  \
        if constexpr (A == VFA_MOD) {                                                                    \
            int64_t x, r;                                                                                \
            if (ip->c != 0 && LoadedWhole(v, whole, &x) && RemainderWhole(ip, x, &r)) {                  \
                d = static_cast<double>(r);                                                              \
                if (!StoreReal(ip, ctx, PlainReal(d), lkey)) SINGLE();                                   \
                REMEMBER(r);                                                                          \
                NEXT(4);                                                                                 \
            }                                                                                            \
        }                                                                                                \
        if (!ArithC<A>(ip, v, &d) || !StoreReal(ip, ctx, PlainReal(d), lkey)) SINGLE();                 \
        NEXT(4);                                                                                         \
    }
    OP_VAR_ARITHI_POP(0)
    OP_VAR_ARITHI_POP(1)
    OP_VAR_ARITHI_POP(2)
    OP_VAR_ARITHI_POP(3)
    OP_VAR_ARITHI_POP(4)
#undef OP_VAR_ARITHI_POP

#define OP_PUSHI_ARITH(A)                                                                                  \
    op_pushi_arith_##A : {                                                                                 \
        const RValue l = LoadValue(sp);                                                                    \
        double d;                                                                                          \
        if (l.kind != KIND_REAL) SINGLE();                                                                 \
        if constexpr (A == VFA_MOD) {                                                                      \
            int64_t x, r;                                                                                  \
            if (ip->c != 0 && LoadedWhole(l.val, whole, &x) && RemainderWhole(ip, x, &r)) {                \
                sp += 16;                                                                                  \
                PRODUCE_WHOLE(2, r);                                                                       \
            }                                                                                              \
        }                                                                                                  \
        if (!ArithC<A>(ip, l.val, &d)) SINGLE();                                                           \
        sp += 16;                                                                                          \
        PRODUCE(2, d);                                                                                     \
    }
    OP_PUSHI_ARITH(0)
    OP_PUSHI_ARITH(1)
    OP_PUSHI_ARITH(2)
    OP_PUSHI_ARITH(3)
    OP_PUSHI_ARITH(4)
#undef OP_PUSHI_ARITH

#define OP_PUSHI_ARITH_POP(A)                                                                            \
    op_pushi_arith_pop_##A : {                                                                           \
        const RValue l = LoadValue(sp);                                                                  \
        double d;                                                                                        \
        if (l.kind != KIND_REAL || !ArithC<A>(ip, l.val, &d) ||         \
            !StoreReal(ip, ctx, PlainReal(d), lkey))                                                     \
            SINGLE();                                                                                    \
        sp += 16;                                                                                        \
        NEXT(3);                                                                                         \
    }
    OP_PUSHI_ARITH_POP(0)
    OP_PUSHI_ARITH_POP(1)
    OP_PUSHI_ARITH_POP(2)
    OP_PUSHI_ARITH_POP(3)
    OP_PUSHI_ARITH_POP(4)
#undef OP_PUSHI_ARITH_POP

op_arith_pop: {
    double y, d;
    uint8_t* left;
    if (!RightOperand(ip->rtype, sp, &y, &left)) SINGLE();
    const RValue l = LoadValue(left);
    if (l.kind != KIND_REAL || !Arith(ip->arith, ip->rtype, l.val, y, &d) || !StoreReal(ip, ctx, PlainReal(d), lkey))
        SINGLE();
    sp = left + 16;
    NEXT(2);
}

op_var_var_arith: {
    double l, r, d;
    if (!CachedLocalPair(ip, ctx, lkey, &l, &r) &&
        (!SourceNumber(ip, ctx, &l, lkey) || !LoadNumber(ip, ctx, ip->src2, ip->a2, &ip->src2Cell, &r, lkey)))
        SINGLE();
    if (!Arith(ip->arith, VMT_VARIABLE, l, r, &d)) SINGLE();
    PRODUCE(3, d);
}

op_push_var_arith: {
    const RValue l = LoadValue(sp);
    double r, d;
    if (l.kind != KIND_REAL || !SourceNumber(ip, ctx, &r, lkey) || !Arith(ip->arith, VMT_VARIABLE, l.val, r, &d))
        SINGLE();
    sp += 16;
    PRODUCE(2, d);
}

op_var_vari_arith: {
    double l, r, y, d;
    if (!CachedLocalPair(ip, ctx, lkey, &l, &r) &&
        (!SourceNumber(ip, ctx, &l, lkey) || !LoadNumber(ip, ctx, ip->src2, ip->a2, &ip->src2Cell, &r, lkey)))
        SINGLE();
    if (!Arith(ip->arith, VMT_INT, r, ip->cd, &y) || !Arith(ip->arith2, VMT_VARIABLE, l, y, &d)) SINGLE();
    PRODUCE(5, d);
}

op_var_vari_muladd: {
    double l, r;
    // (the cached pair on a path of its own: joined with the general reads,
    // both numbers went through the stack)
#define MULADD_PRODUCE()                                                                                     \
    do {                                                                                                     \
        int64_t li, ri, x;                                                                                   \
        if (LoadedWhole(l, whole, &li) && WholeOf(r, &ri) && MulAddWhole(li, ri, ip->c, &x)) PRODUCE_WHOLE(5, x); \
        PRODUCE(5, l + r * ip->cd);                                                                          \
    } while (0)
    if (CachedLocalPair(ip, ctx, lkey, &l, &r)) MULADD_PRODUCE();
    if (!SourceNumber(ip, ctx, &l, lkey) || !LoadNumber(ip, ctx, ip->src2, ip->a2, &ip->src2Cell, &r, lkey)) SINGLE();
    MULADD_PRODUCE();
#undef MULADD_PRODUCE
}

// (the test record as it stands now: a breakpoint in it makes it another
// operation, and then the step jumps to it; its instructions, and so its
// variable, are what the preparation saw)
#define OP_STEP_TEST(K, SENSE)                                                                              \
    op_step_test_##K##_##SENSE : {                                                                          \
        double d;                                                                                           \
        if (!StepVariable(ip, ctx, lkey, ip->cd, &d)) SINGLE();                                             \
        VMPreparedInsn* test = reinterpret_cast<VMPreparedInsn*>(reinterpret_cast<char*>(ip) + ip->rel);    \
        if (test->op != VFO_VAR_CMPI_BR + (K - 1) * 2 + SENSE) NEXT(4);                                   \
        ip = test;                                                                                          \
        if (VM_EpsilonCompareOf<K>(d - test->cd) == (SENSE != 0)) JUMP();                                   \
        NEXT(4);                                                                                            \
    }
    OP_STEP_TEST(1, 0)
    OP_STEP_TEST(1, 1)
    OP_STEP_TEST(2, 0)
    OP_STEP_TEST(2, 1)
    OP_STEP_TEST(3, 0)
    OP_STEP_TEST(3, 1)
    OP_STEP_TEST(4, 0)
    OP_STEP_TEST(4, 1)
    OP_STEP_TEST(5, 0)
    OP_STEP_TEST(5, 1)
    OP_STEP_TEST(6, 0)
    OP_STEP_TEST(6, 1)
#undef OP_STEP_TEST

// The second test of `a && v < c` (or `||`): the compare's bool goes to
// the branch the `b` after it reaches (as it stands now: a breakpoint there
// makes it another operation, and then the instructions run one by one).
op_var_cmpi_join: {
    double v;
    if (!SourceNumber(ip, ctx, &v, lkey)) SINGLE();
    const bool taken = VM_EpsilonCompare(ip->cmp, v - ip->cd) == (ip->sense != 0);
    VMPreparedInsn* const test = reinterpret_cast<VMPreparedInsn*>(reinterpret_cast<char*>(ip) + ip->rel);
    if (test->op != (ip->sense != 0 ? VFO_BT : VFO_BF)) SINGLE();
    ip = test;
    if (taken) JUMP();
    NEXT(1);
}

op_const_br:
    if ((ip->c != 0) == (ip->sense != 0)) JUMP();
    NEXT(2);

// (the branch at the join taken or passed as for op_var_cmpi_join)
op_cmpk_join: {
    const RValue l = LoadValue(sp);
    VMPreparedInsn* const test = reinterpret_cast<VMPreparedInsn*>(reinterpret_cast<char*>(ip) + ip->rel);
    if (l.kind != KIND_REAL || test->op != (ip->sense != 0 ? VFO_BT : VFO_BF)) SINGLE();
    sp += 16;
    const bool taken = VM_EpsilonCompare(ip->cmp, l.val - std::bit_cast<double>(ip->k)) == (ip->sense != 0);
    ip = test;
    if (taken) JUMP();
    NEXT(1);
}
acc_cmpk_join: {
    VMPreparedInsn* const test = reinterpret_cast<VMPreparedInsn*>(reinterpret_cast<char*>(ip) + ip->rel);
    if (test->op != (ip->sense != 0 ? VFO_BT : VFO_BF)) goto acc_push;
    const bool taken = VM_EpsilonCompare(ip->cmp, acc - std::bit_cast<double>(ip->k)) == (ip->sense != 0);
    ip = test;
    if (taken) JUMP();
    NEXT(1);
}

// (the variable not a plain real: the push's and the operation's handlers)
op_const_var_arith: {
    double r;
    if (!SourceNumber(ip, ctx, &r, lkey)) SINGLE();
    const double x = std::bit_cast<double>(ip->k);
    const uint8_t a = ip->arith;
    // (a multiply tested first: a constant on the left is mostly a factor)
    PRODUCE(3, a == VFA_MUL ? x * r : BasicArith(a, x, r));
}

// The real below, or the one just computed, against the constant.
#define OP_CMPK_BR(K, SENSE)                                                                      \
    op_cmpk_br_##K##_##SENSE : {                                                                  \
        const RValue l = LoadValue(sp);                                                           \
        if (l.kind != KIND_REAL) SINGLE();                                                        \
        sp += ip->b;                                                                              \
        if (VM_EpsilonCompareOf<K>(l.val - std::bit_cast<double>(ip->k)) == (SENSE != 0)) JUMP(); \
        NEXT(ip->span);                                                                           \
    }                                                                                             \
    acc_cmpk_br_##K##_##SENSE:                                                                    \
    if (VM_EpsilonCompareOf<K>(acc - std::bit_cast<double>(ip->k)) == (SENSE != 0)) JUMP();       \
    NEXT(3);
    OP_CMPK_BR(1, 0)
    OP_CMPK_BR(1, 1)
    OP_CMPK_BR(2, 0)
    OP_CMPK_BR(2, 1)
    OP_CMPK_BR(3, 0)
    OP_CMPK_BR(3, 1)
    OP_CMPK_BR(4, 0)
    OP_CMPK_BR(4, 1)
    OP_CMPK_BR(5, 0)
    OP_CMPK_BR(5, 1)
    OP_CMPK_BR(6, 0)
    OP_CMPK_BR(6, 1)
#undef OP_CMPK_BR

// Two variables into one operation, a member per operation (no switch on
// it); the cached pair on a path of its own, as for the multiply-add.
#define OP_VAR_VAR(A)                                                                                          \
    op_var_var_##A : {                                                                                         \
        {                                                                                                      \
            double l, r;                                                                                       \
            if (CachedLocalPair(ip, ctx, lkey, &l, &r))                                                        \
                PRODUCE(3, BasicArith(A, l, r));                                                               \
        }                                                                                                      \
        double l, r;                                                                                           \
        if (!SourceNumber(ip, ctx, &l, lkey) || !LoadNumber(ip, ctx, ip->src2, ip->a2, &ip->src2Cell, &r, lkey)) \
            SINGLE();                                                                                          \
        PRODUCE(3, BasicArith(A, l, r));                                                                       \
    }
    OP_VAR_VAR(0)
    OP_VAR_VAR(1)
    OP_VAR_VAR(2)
    OP_VAR_VAR(3)
#undef OP_VAR_VAR

// A real variable's truth, as conv.v.b gives it (a bool variable, and any
// other value, go through the push).
op_var_test_br: {
    double v;
    if (!SourceNumber(ip, ctx, &v, lkey)) SINGLE();
    if (!(v <= 0.5) == (ip->sense != 0)) JUMP();
    NEXT(3);
}

// The step of a loop whose test compares the stepped variable with another
// one: the new value tested at once (the test record as it stands now, as
// for VFO_STEP_TEST; the other variable not a plain real: the test's own).
op_step_vars_test: {
    double d;
    if (!StepVariable(ip, ctx, lkey, ip->cd, &d)) SINGLE();
    acc = d;
    goto stepped_vars_test;
}

// The same stepped by a variable (`k += i`).
op_vars_step_test: {
    double r, d;
    if (!LoadNumber(ip, ctx, ip->src2, ip->a2, &ip->src2Cell, &r, lkey) || !StepVariable(ip, ctx, lkey, r, &d))
        SINGLE();
    acc = d;
    goto stepped_vars_test;
}

// (the new value stored, in `acc`)
stepped_vars_test: {
    double w;
    VMPreparedInsn* test = reinterpret_cast<VMPreparedInsn*>(reinterpret_cast<char*>(ip) + ip->rel);
    // (a test of two locals reads the value stored again, and compares
    // without a switch on the kind)
    if (VMFastOp_TestsTwoLocals(test->op)) {
        ip = test;
        DISPATCH();
    }
    if (test->op != VFO_VARS_CMP_BR) NEXT(4);
    ip = test;
    if (!LoadNumber(ip, ctx, ip->src2, ip->a2, &ip->src2Cell, &w, lkey)) DISPATCH();
    if (VM_EpsilonCompare(ip->cmp, acc - w) == (ip->sense != 0)) JUMP();
    // (the test's own span: a negated test covers its not as well)
    NEXT(ip->span);
}

// The real below against a variable pushed for it; any other value on
// either side goes through the push and the compare's handler.
op_push_var_cmp_br: {
    const RValue l = LoadValue(sp);
    double r;
    if (l.kind != KIND_REAL) SINGLE();
    if (!SourceNumber(ip, ctx, &r, lkey)) SINGLE();
    sp += 16;
    if (VM_EpsilonCompare(ip->cmp, l.val - r) == (ip->sense != 0)) JUMP();
    NEXT(3);
}

// A computed real pushed where the stack must grow first (PRODUCE_VIA; ip
// at the next operation, the offset the producer's), then on as a push's.
// The stack grown under a push (ROOM_NEXT1, ip at the next instruction;
// acc_push, ip at the taker; the offset the push's).
room_grow:
    sp = VM_EnsureStack(ctx, sp, 0);
    if (ctx->stopped) return sp;
    lkey = LocalsKey(ctx);
    DISPATCH();

// The takers of a computed real (PRODUCE). Any case without a fast form
// pushes it (the stack grown where that went below its margin) and runs the
// operation as it stands.
acc_push:
    sp -= 16;
    StoreValue(sp, PlainReal(acc));
    if (sp < ctx->stackBlock + VM_STACK_MARGIN) [[unlikely]] {
        // (the instruction that computed it: the last of the operation's)
        ctx->currentOffset = ip[-1].offset;
        goto room_grow;
    }
    DISPATCH();

// An update's store of the real just computed (of a variable entry; an int
// entry is pushed and stored by the record).
acc_pop_element_above:
acc_pop_stack_var_above: {
    if (ip->rtype != VMT_VARIABLE) goto acc_push;
    uint8_t* const past = StoreForUpdate(ip, ctx, sp, PlainReal(acc), lkey);
    if (past == nullptr) goto acc_push;
    sp = past;
    NEXT(1);
}

// A computed index (argument[i mod n], a[i + 1]) becomes its int entry
// without going through the stack as a real first.
acc_conv_vi: {
    const int32_t i = VM_TruncToInt32(acc);
    sp -= 4;
    std::memcpy(sp, &i, 4);
    ROOM_NEXT1();
}

// An operation on two variable entries takes its right operand in the
// register, the left one from the stack.
acc_arith: {
    const RValue l = LoadValue(sp);
    double d;
    if (ip->rtype != VMT_VARIABLE || l.kind != KIND_REAL || !Arith(ip->arith, VMT_VARIABLE, l.val, acc, &d))
        goto acc_push;
    sp += 16;
    PRODUCE(1, d);
}

acc_arith_pop: {
    const RValue l = LoadValue(sp);
    double d;
    if (ip->rtype != VMT_VARIABLE || l.kind != KIND_REAL || !Arith(ip->arith, VMT_VARIABLE, l.val, acc, &d) ||
        !StoreReal<false>(ip, ctx, PlainReal(d), lkey))
        goto acc_push;
    sp += 16;
    NEXT(2);
}

// (the computed real is the left operand: it never goes on the stack)
acc_push_var_arith: {
    double r, d;
    if (!SourceNumber(ip, ctx, &r, lkey) || !Arith(ip->arith, VMT_VARIABLE, acc, r, &d)) goto acc_push;
    PRODUCE(2, d);
}

acc_pop_var:
    if (ip->rtype != VMT_VARIABLE || !StoreReal<false>(ip, ctx, PlainReal(acc), lkey)) goto acc_push;
    NEXT(1);

acc_pop_builtin: {
    CInstance* const instance = InstanceOf(ctx, ip->dst);
    if (ip->rtype != VMT_VARIABLE || instance == nullptr) goto acc_push;
    if (StoreBuiltin(ip, ctx, instance, PlainReal(acc))) goto after_handler;
    NEXT(1);
}

acc_index_element:
    INDEX_ELEMENT(VM_TruncToInt32(acc), sp, goto acc_push);

acc_index_store_element:
    INDEX_STORE_ELEMENT(VM_TruncToInt32(acc), sp, goto acc_push);

acc_test_br:
    if (!(acc <= 0.5) == (ip->sense != 0)) JUMP();
    NEXT(ip->span);

// An accessor store whose index was computed (a[@ k - 1] = v): the value
// lies on top.
acc_array_set: {
    RValue* const cell = StorePlaceCell(ip, ctx, lkey);
    const int32_t index = acc >= 0 && acc < 2147483648.0 ? static_cast<int32_t>(acc) : -1;
    if (!VM_IntrinsicHolds(ip->b, g_VMIntrinsicLinks.arraySet) ||
        !VM_AccessorStore(cell, index, sp, PushedOwner(ip, cell)))
        goto acc_push;
    sp += 16;
    NEXT(3);
}

// The takers of a whole number: where they have no use for its int form
// they are the plain ones.
whole_conv_vi: {
    const int32_t i = WholeToInt32(acci);
    sp -= 4;
    std::memcpy(sp, &i, 4);
    ROOM_NEXT1();
}

whole_index_element:
    INDEX_ELEMENT(WholeToInt32(acci), sp, goto acc_push);

whole_index_store_element:
    INDEX_STORE_ELEMENT(WholeToInt32(acci), sp, goto acc_push);

whole_pop_var:
    if (ip->rtype != VMT_VARIABLE || !StoreReal<false>(ip, ctx, PlainReal(acc), lkey)) goto acc_push;
    REMEMBER(acci);
    NEXT(1);

// (a division is the reals' own: its result is seldom whole)
#define WHOLE_PUSHI_ARITH_POP(A)                                                        \
    whole_pushi_arith_pop_##A : {                                                       \
        int64_t r;                                                                      \
        if (!ArithWhole<A>(ip, acci, &r)) goto acc_pushi_arith_pop_##A;                 \
        const auto d = static_cast<double>(r);                                          \
        if (!StoreReal<false>(ip, ctx, PlainReal(d), lkey)) goto acc_push;              \
        REMEMBER(r);                                                                    \
        NEXT(3);                                                                        \
    }
    WHOLE_PUSHI_ARITH_POP(0)
    WHOLE_PUSHI_ARITH_POP(1)
    WHOLE_PUSHI_ARITH_POP(2)
    WHOLE_PUSHI_ARITH_POP(3)
    WHOLE_PUSHI_ARITH_POP(4)
#undef WHOLE_PUSHI_ARITH_POP

#define WHOLE_PUSHI_ARITH(A)                                                            \
    whole_pushi_arith_##A : {                                                           \
        int64_t r;                                                                      \
        if (!ArithWhole<A>(ip, acci, &r)) goto acc_pushi_arith_##A;                     \
        PRODUCE_WHOLE(2, r);                                                            \
    }
    WHOLE_PUSHI_ARITH(0)
    WHOLE_PUSHI_ARITH(1)
    WHOLE_PUSHI_ARITH(2)
    WHOLE_PUSHI_ARITH(3)
    WHOLE_PUSHI_ARITH(4)
#undef WHOLE_PUSHI_ARITH

#define ACC_PUSHI_ARITH_POP(A)                                                                      \
    acc_pushi_arith_pop_##A : {                                                                     \
        double d;                                                                                   \
        if (!ArithC<A, false>(ip, acc, &d) || !StoreReal<false>(ip, ctx, PlainReal(d), lkey)) goto acc_push; \
        NEXT(3);                                                                                    \
    }
    ACC_PUSHI_ARITH_POP(0)
    ACC_PUSHI_ARITH_POP(1)
    ACC_PUSHI_ARITH_POP(2)
    ACC_PUSHI_ARITH_POP(3)
    ACC_PUSHI_ARITH_POP(4)
#undef ACC_PUSHI_ARITH_POP

#define ACC_PUSHI_ARITH(A)                                          \
    acc_pushi_arith_##A : {                                         \
        double d;                                                   \
        if (!ArithC<A, false>(ip, acc, &d)) goto acc_push; \
        PRODUCE(2, d);                                              \
    }
    ACC_PUSHI_ARITH(0)
    ACC_PUSHI_ARITH(1)
    ACC_PUSHI_ARITH(2)
    ACC_PUSHI_ARITH(3)
    ACC_PUSHI_ARITH(4)
#undef ACC_PUSHI_ARITH

#undef INDEX_ELEMENT
#undef FINISH_INDEX
#undef FINISH_ACCESS
#undef INDEX_STORE_ELEMENT
#undef READ_RESULT
#undef DISPATCH
#undef NEXT
#undef JUMP
#undef SINGLE
#undef RECORDS
#undef STAND_ON_INSN
#undef ENTERED
#undef PRODUCE
#undef PRODUCE_WHOLE
#undef PRODUCE_VIA
#undef REMEMBER
#undef INDEX
#undef ROOM
#undef ROOM_NEXT1
}
