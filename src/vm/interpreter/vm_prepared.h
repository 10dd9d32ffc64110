// The prepared instruction stream the threaded loop runs: one record per
// instruction, index-aligned with the prepared handler array, holding the
// decoded operands, branch targets as record indices and, where a frequent
// sequence starts, a fused operation over several instructions. Every record
// also knows what its own instruction alone does, so a jump into the middle
// of a fused sequence, or a fused operation whose fast case does not apply,
// runs the instructions one by one. Anything without a fast form calls the
// instruction's prepared handler, exactly as the handler array says (so an
// armed breakpoint is met there).
#pragma once
#include <cstdint>

#include "vm/interpreter/vm_bytecode.h"

struct RValue;

enum VMFastOp : uint8_t {
    VFO_GENERIC,        // the prepared handler of the instruction
    VFO_END,            // past the last instruction
    VFO_PUSH_INT,       // push a 4-byte int entry: c
    VFO_PUSH_WIDE,      // push an 8-byte entry: k
    VFO_PUSH_VAR,       // push.v of a plain variable: src, a
    VFO_POP_VAR,        // pop.v.v / .i / .d / .b into a plain variable: dst, b, clear; rtype the entry's type
    VFO_POP_BUILTIN,    // the same into a built-in variable of self or other through its setter: b
    VFO_CONV_I_V,       // int entry to a real variable entry
    VFO_ARITH,          // arith on a real variable left and a right entry of type rtype
    VFO_CMP,            // cmp kind `cmp` of a real variable left and a right entry of type rtype
    VFO_B,              // jump to target
    VFO_BT,
    VFO_BF,
    VFO_RET,            // ret of the run's own code (depth 0): the result type is type1
    VFO_EXIT,           // exit of the run's own code
    VFO_CALL_SCRIPT,    // call.i of script a with c arguments
    VFO_CONV_V_I,       // a variable entry holding a real to an int entry
    // push.v / pop.v.v of variable a of the instance whose target lies on the
    // stack (c is added to it): self, other or an instance id
    VFO_PUSH_STACK_VAR,
    VFO_POP_STACK_VAR,  // (clear as for VFO_POP_VAR; b below 0: a built-in field, -1 - its id)
    // Fused: each stands for `span` instructions and falls back to `single`.
    // The next five come as families, one member per comparison kind and
    // branch sense or per VMFastArith, so the loop runs each without a switch.
    VFO_VAR_CMPI_BR,    // push.v var; push.i c; cmp.i.v; bt/bf: (kind - 1) * 2 + sense
    VFO_VAR_ARITHI = VFO_VAR_CMPI_BR + 12,    // push.v var; push.i c; op.i.v
    VFO_VAR_ARITHI_POP = VFO_VAR_ARITHI + 5,  // push.v var; push.i c; op.i.v; pop.v.v var
    VFO_PUSHI_ARITH_POP = VFO_VAR_ARITHI_POP + 5,  // push.i c; op.i.v; pop.v.v var
    VFO_PUSHI_ARITH = VFO_PUSHI_ARITH_POP + 5,     // push.i c; op.i.v
    VFO_ARITH_POP = VFO_PUSHI_ARITH + 5,  // op; pop.v.v var
    VFO_VAR_VAR_ARITH,  // push.v var; push.v var2; op.v.v
    VFO_VAR_VARI_ARITH, // push.v var; push.v var2; push.i c; op.i.v; op2.v.v (x + y * c)
    VFO_VAR_VARI_MULADD,  // the same with mul and add, the common case
    // A loop's step and its test: push.v var; push.i c; add.i.v (or sub);
    // pop.v.v var; b top, where top is the loop's compare-and-branch on the
    // same variable (the test record is `rel` bytes away): the new value is
    // tested at once. A family like the compare-and-branch, by the test's kind
    // and sense.
    VFO_STEP_TEST,
    // push.v of argument[] (a built-in whose row reads the current argument
    // block by index): the index is the int entry on top; with `b` 8 the
    // target lies below it (c is added to it), else it is the word's own
    VFO_PUSH_ARG_INDEX = VFO_STEP_TEST + 12,
    // push.v of variable a of the instance an object index in the word
    // (c) addresses, found again at every read
    VFO_PUSH_OBJECT_VAR,
    // and, or, xor, shl, shr (VMFastBitwise in `arith`) of a real variable
    // or int left (its type in `cmp`) and a right entry of type rtype;
    // `sense` is shr's unsigned flag
    VFO_BITWISE,
    VFO_NEG_VAR,        // neg.v of a real
    VFO_NOT_VAR,        // not.v of a real (the bitwise complement of its whole part)
    VFO_CHECK_INDEX,    // break -1: the int on top must be an index of 0..31999
    VFO_ARITH_INTS,     // add, sub, mul (`arith`) of two int entries, wrapping
    // push.v / pop.v.v (pop.v.i: rtype int) of element [index] of the array in variable a of
    // place `src` (the index on top; with `b` 8 a target below it that must
    // name that place, which `c` holds)
    VFO_PUSH_ELEMENT,
    VFO_POP_ELEMENT,
    VFO_CALL_BUILTIN,   // call.i of built-in a with c arguments
    VFO_POPZ_VAR,       // popz.v
    // Fused element access as user code compiles `x[i]` and `x[i, j]`: the
    // target pushed (c), the index variables (src a; src2 a2) converted
    // (and for two, each checked, the row times 32000 plus the column), the
    // element of variable b read, or written with the value below
    VFO_ELEMENT_AT,     // pushi c; push.v i; conv.v.i; push.v stack.x[]
    VFO_STORE_ELEMENT_AT,  // pushi c; push.v i; conv.v.i; pop.v.v stack.x[]
    VFO_ELEMENT_AT2,    // pushi c; push.v i; conv.v.i; break -1; push.i 32000; mul.i.i;
                        // push.v j; conv.v.i; break -1; add.i.i; push.v stack.x[]
    VFO_STORE_ELEMENT_AT2,  // the same ending in pop.v.v stack.x[]
    // push.v a; push.v a2; cmp.v.v; bt/bf: two plain variables compared
    // (kind `cmp`) and the branch taken (`sense` as for VFO_VAR_CMPI_BR)
    VFO_VARS_CMP_BR,
    VFO_PUSH_ARGUMENT,  // push of argument a of the current block (argument0 ..), where nothing fuses it
    // A script's arguments taken into its locals (`var x = argument0, ...`):
    // span / 2 pairs of push of argument a; pop.v.v into local b, each pair's
    // numbers read from its own two records
    VFO_ARGUMENTS_TO_LOCALS,
    // The accessor store as user code compiles `x[@ i] = v`: push.v x;
    // call.i array_set(argc=3); popz.v, the index on top and the value below
    // it; x is variable a of place src, b the built-in's id
    VFO_ARRAY_SET,
    VFO_ARRAY_SET_AT,   // pushi c; conv.i.v; then the same with the index c
    VFO_ARRAY_SET_2D,   // push.v x; call.i array_set_2D(argc=4); popz.v: row, column, value
    // Element access with the index check user code compiles after an index
    // (the target pushed, c; element of variable b; a stored value of type
    // rtype below the target):
    VFO_ELEMENT_K,        // pushi c; pushi a2; break -1; push.v stack.x[]: a constant index a2
    VFO_STORE_ELEMENT_K,  // pushi c; pushi a2; break -1; pop.v.T stack.x[]
    VFO_ELEMENT_AT_CHECKED,        // pushi c; push.v i; conv.v.i; break -1; push.v stack.x[] (i: src a)
    VFO_STORE_ELEMENT_AT_CHECKED,  // pushi c; push.v i; conv.v.i; break -1; pop.v.T stack.x[]
    // conv.v.i; break -1; push.v / pop.v.T x[] of an index computed on the
    // stack (a as for VFO_PUSH_ELEMENT, b 8 with the target below it)
    VFO_INDEX_ELEMENT,
    VFO_INDEX_STORE_ELEMENT,
    VFO_CONV_V_B,  // conv.v.b: a real's truth as a bool entry
    // conv.v.b; bt/bf: a real's truth tested and the branch taken (sense)
    VFO_TEST_BR,
    // add, sub, mul, div (`arith`) of a raw double or int left (its type in
    // `cmp`) and a variable right: `2.0 * x` as compiled
    VFO_ARITH_LEFT,
    // cmp kind `cmp` of a raw double or int left (its type in rtype) and a
    // variable right: `0.0 <= x` as compiled
    VFO_CMP_LEFT,
    VFO_PUSH_REAL,  // pushi c; conv.i.v: the real c pushed
    VFO_CONV_B_V,   // conv.b.v: a bool entry to a bool variable
    // push.v var; op.v.v (`arith`): the variable is the right operand of the
    // real below it, or of the real the operation before computed
    VFO_PUSH_VAR_ARITH,
    // push.v var; push.i c; cmp.i.v; b L, where record L is a bt or bf: the
    // second test of `a && v < c` (or `||`) as compiled, whose bool goes
    // straight to L's branch, taken at once, else the run goes on past L
    // (`rel` reaches L; kind `cmp`, L's sense).
    VFO_VAR_CMPI_JOIN,
    // push.e c; bt/bf: a branch on a constant (a cut-short `&&` or `||`)
    VFO_CONST_BR,
    // push.d / push.i; push.v var; add, sub, mul, div .v.d / .v.i (`arith`):
    // `2.0 * x` with the constant as a real's bits in k
    VFO_CONST_VAR_ARITH,
    // push.d / push.i; cmp.d.v / cmp.i.v; bt/bf: the real below (or just
    // computed) compared with the constant (bits in k) and the branch
    // taken, the real popped (b bytes: 16). A family as VFO_VAR_CMPI_BR.
    VFO_CMPK_BR,
    // VFO_VAR_VAR_ARITH of add, sub, mul and div, one member each
    VFO_VAR_VAR_ADD = VFO_CMPK_BR + 12,
    // push.v var; conv.v.b; bt/bf: a variable's truth tested (sense)
    VFO_VAR_TEST_BR = VFO_VAR_VAR_ADD + 4,
    // A loop's step as VFO_STEP_TEST whose top is a test of two variables
    // (VFO_VARS_CMP_BR) with the stepped one first.
    VFO_STEP_VARS_TEST,
    // push.v var; push.v var2; add.v.v (or sub); pop.v.v var; b top, the
    // top as for VFO_STEP_VARS_TEST: a loop stepped by a variable
    VFO_VARS_STEP_TEST,
    VFO_DUP_INT,      // dup.i 0 or dup.i 1: the c ints on top (1 or 2) copied
    VFO_CONV_I_B,     // conv.i.b: an int's truth (above 0) as a bool entry
    // push.i c; sub.i.i; dup.i 0; conv.i.b; bt/bf: a `repeat` count on the
    // stack lowered by c and the branch taken on what is left (sense)
    VFO_REPEAT_STEP,
    // push.v var; cmp.v.v; bt/bf: the real below compared with a variable
    // (kind `cmp`) and the branch taken (sense)
    VFO_PUSH_VAR_CMP_BR,
    VFO_NOT_B,   // not.b of a bool entry
    VFO_NOT_BR,  // not.b; bt/bf: the branch of the other sense (sense as for bt/bf after the not)
    // dup.v 0 alone: the handler's (the first record of a `switch` case test)
    VFO_DUP_VAR,
    // dup.v 0; push.d / push.i; cmp.d.v / cmp.i.v; bt/bf: a `switch` case
    // test, VFO_CMPK_BR's own with the value left on the stack. A family as
    // VFO_CMPK_BR, which takes no computed real (it is pushed first).
    VFO_CASE_BR,
    // push.s: the string constant c of the code's table (its shared record)
    VFO_PUSH_STRING = VFO_CASE_BR + 12,  // push.s c (span 1), or push.s c; conv.s.v (span 2)
    // cmp of kind 1..6 with a string entry on either side (the word in k):
    // two strings compared as the handler compares them, else its own path
    VFO_CMP_STRINGS,
    // and, or, xor, shl, shr (`arith`; `sense` shr's unsigned flag) where
    // both operands are locals: push.v a; push.v a2; op.v.v, or an int
    // constant on the left: push.i c; push.v a; op.v.i
    VFO_LOCALS_BITWISE,
    VFO_CONST_LOCAL_BITWISE,
    // push.i c; op.i.v: the same of the real below (or just computed) and an
    // int constant on the right
    VFO_PUSHI_BITWISE,
    // push.d / push.i; cmp.d.v / cmp.i.v; b L, where record L is a bt or bf:
    // VFO_VAR_CMPI_JOIN's join of the real below (or just computed) and the
    // constant (bits in k)
    VFO_CMPK_JOIN,
    // The stores of an update (`x[i] += v`, `o.f -= v`, `x[i]++`), whose
    // value lies on top and the place it goes to below it (pop.i.v / pop.i.i,
    // the value of type rtype): VFO_POP_ELEMENT's and VFO_POP_STACK_VAR's
    // stores with the value above
    VFO_POP_ELEMENT_ABOVE,
    VFO_POP_STACK_VAR_ABOVE,
    // An update's read as user code compiles it: pushi c; push.v i; conv.v.i;
    // break -1; dup.i 1; push.v stack.x[]: VFO_ELEMENT_AT_CHECKED's read of
    // a plain real, the target and index left below it for the store
    VFO_ELEMENT_AT_KEEP,
    // popenv of a with-block (not its early leave): the next instance of
    // the visit's array taken as self and the body (target) run again;
    // every other case through the handler
    VFO_POPENV_NEXT,
    // push.v of `span` locals in a row (a call's arguments, mostly), each
    // slot in its own record's `a`: the reals among them pushed at once
    VFO_PUSH_LOCALS,
    // push.v of a local; ret.v: `return x` (from a compact frame, a real,
    // or a string or an array with its reference, goes straight to the caller)
    VFO_RET_LOCAL,
    // call.i script_execute with c arguments: the script of the index on top
    // entered as VFO_CALL_SCRIPT enters its callee (a: the index it kept
    // the callee of)
    VFO_CALL_SCRIPT_EXECUTE,
    // push.v var; push.s constant c; cmp.s.v; bt/bf: a plain variable (src,
    // a) holding a string against a constant of the code's table, kind cmp
    VFO_VAR_CMPS_BR,
    // push.s c; conv.s.v; push.v local a; call.i b (argc=2), where built-in
    // b is ds_map_find_value (sense 0) or ds_map_exists (sense 1): the map
    // read at the constant key without the key's push and release
    VFO_MAP_AT_KEY,
    // push.s c; conv.s.v; push.v local a; call.i b (argc=3), where built-in
    // b is ds_map_set (sense 0) or ds_map_replace (sense 1): the value below
    // stored at the constant key without the key's push and release
    VFO_MAP_WRITE_AT_KEY,
    // push.v local a; conv.v.i; [dup.i 0;] push.v stack.x: variable x of the
    // instance whose id (or object) local a holds, read as a plain real (the
    // access's own record, the last, names x); sense 1 keeps the id below it
    // as the dup does, for an update's store
    VFO_LOCAL_TARGET_VAR,
    // push.v local a; conv.v.i; pop.v.v stack.x: the value below stored so
    VFO_LOCAL_TARGET_STORE,
    // The same two with a constant target: push.i c (self, other, ..) in
    // place of the local's push and conversion
    VFO_CONST_TARGET_VAR,
    VFO_CONST_TARGET_STORE,
    // pop.v.s into a plain variable of the Locals, self or other (dst, b):
    // the string entry's reference moves into it
    VFO_POP_STRING,
    // push.s c; pop.v.s as VFO_POP_STRING stores it: the constant's record
    // stored without its push (`state = "idle"`)
    VFO_STORE_STRING,
    // add of a string entry and a variable entry, either on top (rtype the
    // right's type, cmp the left's): the two strings joined
    VFO_JOIN_STRINGS,
    // VFO_VARS_CMP_BR of two locals, a family as VFO_VAR_CMPI_BR: the
    // comparison without a switch on its kind
    VFO_LOCALS_CMP_BR,
    VFO_COUNT = VFO_LOCALS_CMP_BR + 12
};

// A member of the VFO_LOCALS_CMP_BR family (the last ops: one comparison).
static_assert(VFO_LOCALS_CMP_BR + 12 == VFO_COUNT, "the two-locals test family ends the ops");
inline bool VMFastOp_TestsTwoLocals(uint8_t op) { return op >= VFO_LOCALS_CMP_BR; }
// A test of two plain variables and its branch, of any form.
inline bool VMFastOp_TestsTwoVariables(uint8_t op) { return op == VFO_VARS_CMP_BR || VMFastOp_TestsTwoLocals(op); }

// Where a plain variable lives.
enum VMVarPlace : uint8_t {
    VVP_LOCAL,          // slot a of the Locals
    VVP_SELF,           // user slot a of self
    VVP_ARGUMENT,       // argument a of the running call
    VVP_SELF_BUILTIN,   // built-in a of self whose row names a field: read from it, written by the setter
    VVP_OTHER,          // user slot a of other
    VVP_OTHER_BUILTIN,  // built-in a of other, as for self
    VVP_GLOBAL,         // user slot a of the global object
    VVP_CURRENT_ARGUMENT,  // argument a of the current argument block (argument0 .. argument15)
};

// The arithmetic a record does (form 0 only). The families of fused records
// that add the arithmetic to their first op take VFA_ADD .. VFA_MOD only;
// VFA_IDIV (`div`) is done by the records that switch on it.
enum VMFastArith : uint8_t { VFA_ADD, VFA_SUB, VFA_MUL, VFA_DIV, VFA_MOD, VFA_IDIV };
enum VMFastBitwise : uint8_t { VFB_AND, VFB_OR, VFB_XOR, VFB_SHL, VFB_SHR };

struct VMPreparedInsn {
    const void* go;  // the loop's own address of `op`, once the code is linked to the loop
    uint8_t op;      // what the loop runs here
    uint8_t single;  // what this instruction alone runs
    uint8_t span;    // instructions `op` covers
    uint8_t arith;   // VMFastArith
    uint8_t rtype;   // VMType of the right operand (arith, cmp) or of the stored entry (pop)
    uint8_t cmp;     // comparison kind 1..6
    uint8_t src;     // VMVarPlace of the pushed variable
    uint8_t dst;     // VMVarPlace of the stored variable
    uint8_t clear;   // the store clears flag bit 1 of the value
    uint8_t sense;   // fused branch: 1 branches when true (bt), 0 when false (bf);
                     // a fused element read: 1 when a plain store into a local follows
    uint8_t src2;    // VMVarPlace of the second pushed variable
    uint8_t arith2;  // VMFastArith of a second arithmetic
    int32_t a;       // source slot / argument / built-in id
    int32_t a2;      // second source slot
    int32_t b;       // destination slot
    int32_t c;       // int constant
    int32_t target;  // branch target record
    int32_t rel;     // bytes from this record to the target record
    int32_t index;   // this record's own index
    int32_t offset;  // byte offset of the instruction
    // A push of a plain variable holding an array without an owner makes the
    // variable its owner (push.v, an argument's row) or no variable at all
    // (pushloc.v, pushglb.v, whose copy names a value of their own).
    uint8_t claims;
    // The local store form of an element store (`pop.v.v local.x[]`, whose
    // handler stores into local x whatever target lies on the stack): run
    // alone by its handler, fused only where the target pushed is the local
    // one (a, b, c and rtype as for VFO_POP_ELEMENT).
    uint8_t localElementStore;
    // A two-variable operation's: the higher of slots a and a2 plus one
    // where both variables are locals (a slot array of at least that many
    // holds both), else 0.
    uint16_t pairLimit;
    uint64_t k;      // 8-byte constant (a script call's: the stack its callee's frame needs;
                     // a built-in call's: its short form, kept with cacheSerial as below)
    double cd;       // c as a real
    // A remainder by c (not 0) as a multiplication: for n below 2^53,
    // n / |c| = ((n * divMagic) >> 64) >> divShift, or a mask when |c| is a
    // power of two and divMagic 0 (vm_prepared.cpp says why).
    uint64_t divMagic;
    uint32_t divShift;
    uint32_t divisor;  // |c|
    uint64_t modMagic;  // the remainder of n below 2^32 by |c| (not a power of two), as vm_prepared.cpp says
    // The site's cache of the cells of Locals that keep their variables in a
    // map (whose cells stay where they are while the map lives): valid for
    // the map of that serial only (no two maps share one). Cells are only
    // ever set with a serial, never with 0. Slot arrays need no cache.
    // A script call's record (which reads no variable) keeps its callee in
    // the same words: the code object as it was when g_VMCodeGeneration held
    // calleeGeneration (0: nothing kept). A built-in call's keeps in
    // cacheSerial the g_FunctionsSerial its short form in k was read at. A record stays 128 bytes, two
    // whole cache lines.
    union {
        uint64_t cacheSerial;
        uint64_t calleeGeneration;
    };
    union {
        RValue* srcCell;
        class CCode* callee;
    };
    RValue* dstCell;
    RValue* src2Cell;
};
static_assert(sizeof(VMPreparedInsn) == 128, "records fill whole cache lines");

// One argument copied into a local by the copies a script starts with.
struct VMEntryBind {
    uint32_t slotOffset;  // the local's slot, in bytes from the first
    uint16_t argOffset;   // the argument, in bytes from the first
    uint16_t keepFlags;   // the flags the store keeps (it may clear bit 1)
};
constexpr int32_t kVMMaxEntryBinds = 16;

struct VMPreparedCode {
    int32_t count;     // instructions; record `count` is the end
    int32_t length;    // the code's length in bytes as a run sees it
    bool usesLocals;   // some instruction may reach the Locals object
    // The copies of arguments into locals the code starts with (`var x =
    // argument0, ...`), as fused records 0 .. entryBindEnd - 1 make them:
    // a call that enters the code in a frame of its own makes them itself
    // and goes on at entryBindEnd. None (0) while a breakpoint or anything
    // else makes those records other operations.
    uint8_t entryBindCount;
    uint8_t entryBindMaxArg;
    // The copies read arguments 0 .. count - 1 into locals 0 .., the code's
    // only locals, and nothing the code runs afterwards stores into those
    // locals or into an argument: the arguments can be those locals, each
    // read as the copy would read it. entryAliasClear is 2 where a copy
    // clears flag bit 1.
    bool entryAliasable;
    uint8_t entryAliasClear;
    int32_t entryBindEnd;
    VMEntryBind entryBinds[kVMMaxEntryBinds];
    // The loop's table the records' `go` were taken from; null until the
    // loop first enters the code, and again whenever a record changes.
    const void* const* linked;
    VMPreparedInsn insns[1];
};

// Builds the stream of a buffer whose handler array is prepared (called by
// VMBuffer_Prepare).
void VMPrepared_Build(VMBuffer* buffer);
inline const VMPreparedCode* VMPrepared_Of(const VMBuffer* b) {
    return static_cast<const VMPreparedCode*>(b->m_pPrepared);
}
// The stream as the loop uses it (its sites fill their caches).
inline VMPreparedCode* VMPrepared_Mutable(VMBuffer* b) { return static_cast<VMPreparedCode*>(b->m_pPrepared); }
// The most instructions a fused operation covers beyond its first.
constexpr int32_t kVMFuseReach = 10;
// Rebuilds the records in place after the prepared handler of instruction
// `index` changed (breakpoints arm and disarm while runs are live): all of
// them, as a jump anywhere may lead past that instruction.
void VMPrepared_Refresh(VMBuffer* buffer, int64_t index);
// False only for prepared code that can never reach its Locals object.
inline bool VMPrepared_UsesLocals(const VMBuffer* buffer) {
    const VMPreparedCode* code = buffer != nullptr ? VMPrepared_Of(buffer) : nullptr;
    return code == nullptr || code->usesLocals;
}
