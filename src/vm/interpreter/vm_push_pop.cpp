// Push and pop: constants, strings and variables of every scope onto the VM
// stack, and stores from it.
#include <cstdio>
#include <cstring>

#include "vm/builtin_variables.h"
#include "value/abi/runtime_error.h"
#include "vm/variable_access.h"
#include "value/abi/variable_names.h"
#include "vm/interpreter/vm_frames.h"
#include "vm/interpreter/vm_elements.h"
#include "vm/interpreter/vm_handlers.h"
#include "vm/interpreter/vm_script_access.h"
#include "vm/interpreter/vm_stack_ops.h"
#include "vm/interpreter/vm_variables.h"
#include "foundation/memory_manager.h"
#include "world/code_chunks.h"
#include "world/running_game.h"
#include "value/script_object.h"
#include "value/garbage_collector.h"
#include "value/rvalue_array.h"
#include "value/rvalue_convert.h"
#include "value/script/exceptions.h"
#include "value/variable_map.h"

// Moves values between variables and the VM's operand stack. Each handler takes the stack pointer
// and returns the moved one; popping raises it, so sp points at the top entry. Variable access
// first decodes the operand into a VMVarRef, which may itself take an index and a target off the
// stack, and then switches on the target to that scope's read or write. Failures come back through
// shared state: ArrayError, and for reads g_VariableNotFound, are cleared before the access and
// turned into an error message after it. Values, containers and keys taken off the stack own their
// references and are dropped after use.
bool g_VMBadRefsIgnore = false;

static constexpr int32_t kNoIndex = ARRAY_NO_INDEX;

// Options bit 22: a variable read before it was set gives this number
// instead of an error.
static constexpr double kUnsetNumber = 12345678.9;
static bool UnsetReadsNumber() { return (g_Options.flags & OPTION_UNSET_IS_NUMBER) != 0; }

// Returns sp past the index and target it took, so the caller finds the container or value there.
// With operand bits 0xA0000005 the id is 5, there is no index, the target comes from the word and
// sp does not move. With 0x00000005 the index is read at sp, the target at sp + 4, and sp + 8 is
// returned.
uint8_t* VM_DecodeVarRef(uint32_t word, uint8_t* sp, const uint8_t* operand, VMVarRef* ref) {
    ref->clearDeletable = false;
    // Such a word names no variable: the operand is not read and nothing is taken off the stack.
    if (!VMWord_HasOperand(word)) {
        ref->id = -1;
        ref->index = kNoIndex;
        ref->target = VMWord_Short(word);
        return sp;
    }
    const uint32_t bits = VMS_Read<uint32_t>(operand);
    ref->id = static_cast<int32_t>(bits & 0x0FFFFFFF);
    // Only noted here. DoPop acts on it by clearing flag bit 1 of the value it stores.
    ref->clearDeletable = (bits & 0x10000000) != 0;
    ref->index = kNoIndex;
    // A clear top bit means an index is on the stack. It lies above the target, so it has to be
    // read first; in the other order the two would be taken for each other.
    if ((bits & 0x80000000u) == 0) {
        ref->index = VMS_Read<int32_t>(sp);
        sp += 4;
    }
    if ((bits & 0x20000000u) != 0) {
        ref->target = VMWord_Short(word);
    } else {
        ref->target = VMS_Read<int32_t>(sp);
        sp += 4;
    }
    // Applied wherever the target came from, the word or the stack: 3 becomes 100003.
    if ((bits & 0x40000000u) != 0) ref->target += 100000;
    return sp;
}

// Gives a name for error texts. The context is not left untouched despite its const: the frames
// are recorded first, because ctx->name is read right after.
const char* VM_VariableName(const VMExecContext* ctx, int32_t target, int32_t id) {
    // (the running code's name, which compact frames leave behind)
    if (ctx != nullptr) VM_RecordFrames(const_cast<VMExecContext*>(ctx));
    const char* code = ctx != nullptr ? ctx->name : nullptr;
    // The name tables know three scopes: global, local and instance names.
    switch (target) {
    case VM_TARGET_ARGUMENT: {
        // The id packs the argument number (bits 0-7) with a scope depth; it
        // names no variable of the tables.
        static thread_local char name[24];
        // The buffer is one per thread, so the returned text lasts until the next argument name is
        // asked for on that thread. An id of 0x203 gives "argument3", as only the low eight bits
        // are kept.
        std::snprintf(name, sizeof name, "argument%d", id & 0xFF);
        return name;
    }
    case TARGET_GLOBAL:
        return Code_Variable_GetName(code, TARGET_GLOBAL, id);
    case VM_TARGET_LOCAL:
    case VM_TARGET_LOCAL_SCOPE:
        return Code_Variable_GetName(code, VM_TARGET_LOCAL, id);
    case VM_TARGET_LOCAL_OR_SELF: {
        // A miss among the local names is recognised by this exact text, so the literal must stay
        // equal to what the lookup gives for an unknown id. Only then is the id looked up among
        // the instance names.
        const char* local = Code_Variable_GetName(code, VM_TARGET_LOCAL, id);
        if (std::strcmp(local, "<unknown variable>") != 0) return local;
        return Code_Variable_GetName(code, TARGET_SELF, id);
    }
    default:
        return Code_Variable_GetName(code, TARGET_SELF, id);
    }
}

// Only an instance has an object index: self may also be the global object
// (global initialisation runs with it), which reports as the global target,
// or a struct.
static int32_t SelfObjectIndex(const VMExecContext* ctx) {
    if (ctx->self == nullptr) return -1;
    const ZRObjectBase* self = AsObject(ctx->self);
    if (self == g_pGlobalObject) return TARGET_GLOBAL;
    // objectIndexOf is called only for a real instance and only once the link is set; every other
    // self gives -1.
    if (self->m_kind != OBJECT_KIND_INSTANCE || g_VariableInstanceLinks.objectIndexOf == nullptr) return -1;
    return g_VariableInstanceLinks.objectIndexOf(ctx->self);
}

const char* VM_TargetObjectName(const VMExecContext* ctx, int32_t target) {
    if (target == TARGET_SELF) {
        const int32_t index = SelfObjectIndex(ctx);
        // Tested before the sign check, which would otherwise claim a negative TARGET_GLOBAL as an
        // unknown object.
        if (index == TARGET_GLOBAL) return "global";
        if (index < 0) return "<unknown_object>";
        return Variable_GetTargetObjectName(index);
    }
    return Variable_GetTargetObjectName(target);
}

// A new string record holding a copy of the text (a null text gives a
// record without text).
static RefString* NewRefString(const char* text) {
    // The temporary gets a defined kind before it is handed over to be filled. It is never
    // released, so its reference passes to the caller with the returned record.
    RValue tmp;
    tmp.flags = 0;
    tmp.kind = KIND_UNDEFINED;
    RValue_MakeString(&tmp, text);
    return tmp.pRefString;
}

// Releases the value and leaves it undefined.
static void Drop(RValue* v) { VMS_ReleaseValue(v); }

// ------------------------------------------------------------- push

// The cell of local variable `slot` as the general path reaches it where the
// running code's Locals has a slot array: a slot the frame keeps, else the
// Locals object's (made now from the frame's slots for a slot past them);
// null without such Locals.
RValue* VM_LocalCell(VMExecContext* ctx, int32_t slot) {
    // The unsigned comparison also turns away negative slots: -1 becomes 4294967295, which is not
    // below any count.
    if (ctx->stackLocals != nullptr && static_cast<uint32_t>(slot) < static_cast<uint32_t>(ctx->stackLocalCount))
        return ctx->stackLocals + slot;
    ZRObjectBase* const locals = VM_CurrentLocals(ctx);
    // Locals without a slot array give null, and callers must test for it before they touch the
    // cell.
    return locals != nullptr && locals->m_slotCount > 0 ? Variable_SlotRef(locals, slot) : nullptr;
}

// Decodes the reference, tries the short path for a plain real local, and otherwise reads through
// the target's scope into `entry`. Whatever the outcome, one 16-byte entry is pushed, except when
// a property or member read throws.
static uint8_t* PushVariable(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* ctx) {
    VMVarRef ref;
    sp = VM_DecodeVarRef(word, sp, operand, &ref);
    // A plain real local without an index: the copy the general path makes,
    // without its array and reference handling.
    const RValue* cell = nullptr;
    if (ref.target == VM_TARGET_LOCAL && ref.index == kNoIndex && ref.id >= VARIABLE_ID_USER_BASE &&
        (cell = VM_LocalCell(ctx, ref.id - VARIABLE_ID_USER_BASE)) != nullptr) {
        // The kind is compared unmasked, so anything but a plain real goes on to the general path,
        // which handles references and unset values.
        if (cell->kind == KIND_REAL) {
            // The failure flags are cleared here as on the general path, so that a later check
            // does not see those of an earlier access.
            g_VariableNotFound = false;
            ArrayError.flag = 0;
            RValue entry;
            entry.v64 = cell->v64;
            entry.flags = cell->flags;
            entry.kind = KIND_REAL;
            return VMS_Push(sp, entry);
        }
    }
    // Starting from unset lets the check at the end catch a read that reports success without
    // giving a value.
    RValue entry = VMS_MakeUnset();
    g_VariableNotFound = false;
    ArrayError.flag = 0;
    bool ok = false;
    switch (ref.target) {
    case TARGET_SELF:
    case TARGET_OTHER:
    case VM_TARGET_GLOBAL_OR_SELF:  // no global set-flags: the self form
        ok = Variable_GetValue_Direct(ref.target == TARGET_OTHER ? ctx->other : ctx->self, ref.id, ref.index, &entry);
        break;
    case TARGET_NOONE:
        // No instance is looked up for this target. The flag alone selects the "Unable to find any
        // instance" message below.
        g_VariableNotFound = true;
        break;
    case TARGET_GLOBAL:
        ok = Variable_Global_GetValue(ref.id, ref.index, &entry);
        break;
    case VM_TARGET_SCOPE:
        ok = Variable_Scope_GetValue(ref.id, ref.index, &entry);
        break;
    case VM_TARGET_LOCAL:
        if (RValue* cell = ref.id >= VARIABLE_ID_USER_BASE ? VM_LocalCell(ctx, ref.id - VARIABLE_ID_USER_BASE) : nullptr)
            ok = RValue_GetIndexed(&entry, cell, ref.index);
        break;
    case VM_TARGET_LOCAL_OR_SELF:
        // The local wins only if it can be read and has been set. An unset local falls through to
        // self, whose read overwrites `entry`; without a self, `ok` stays false and the read is
        // reported.
        if (ref.id >= VARIABLE_ID_USER_BASE && VM_CurrentLocals(ctx) != nullptr &&
            RValue_GetIndexed(&entry, Variable_SlotRef(VM_CurrentLocals(ctx), ref.id - VARIABLE_ID_USER_BASE), ref.index) &&
            RValue_Kind(entry) != KIND_UNSET) {
            ok = true;
        } else if (ctx->self != nullptr) {
            ok = Variable_GetValue_Direct(ctx->self, ref.id, ref.index, &entry);
        }
        break;
    case VM_TARGET_OBJECT: {
        // The container lies below the index and target that decoding has already taken. It is off
        // the stack now, so this function has to release it, and does so only after the read that
        // uses it.
        RValue container = VMS_Read<RValue>(sp);
        sp += 16;
        VM_ObjectPropertyRead(ctx, container, ref, &entry);
        ok = true;
        Drop(&container);
        // A read that threw has no value to give, so nothing is pushed; the container is already
        // gone from the stack.
        if (g_JSUnwinding) return sp;
        break;
    }
    case VM_TARGET_MEMBER: {
        RValue container = VMS_Read<RValue>(sp);
        // The container is on top and the key 16 bytes below it, which makes 32 bytes to take.
        RValue key = VMS_Read<RValue>(sp + 16);
        sp += 32;
        VM_MemberRead(ctx, container, key, ref, &entry);
        ok = true;
        Drop(&container);
        Drop(&key);
        if (g_JSUnwinding) return sp;
        break;
    }
    case VM_TARGET_LOCAL_SCOPE:
        ok = VM_LocalScopeRead(ctx, ref.id, ref.index, &entry);
        break;
    case VM_TARGET_ARGUMENT:
        ok = VM_ArgumentRead(ctx, ref.id, &entry);
        break;
    case VM_TARGET_NONE:
        // Counts as a successful read of an unset value, so the unset checks below decide what is
        // pushed.
        ok = true;
        break;
    default:
        if (ref.target >= 0 || ref.target == TARGET_ALL) {
            ok = Variable_GetValue_Target(ref.target, ref.id, ref.index, &entry);
            if (!ok && g_VariableNotFound && !ArrayError.flag) {
                VM_Error(ctx, "Unable to find any instance for object index '%d' name '%s'", ref.target,
                         VM_TargetObjectName(ctx, ref.target));
            }
        }
        break;
    }

    // Skipped once the context is stopped. An index out of range is tested first, because its
    // message carries the bounds that the other two lack.
    if (!ok && !ctx->stopped) {
        const char* name = VM_VariableName(ctx, ref.target, ref.id);
        if (ArrayError.flag) {
            VM_Error(ctx, "Push :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)",
                     ArrayError.row, ArrayError.column, ArrayError.rowCount, ArrayError.rowLength, ref.target, name,
                     ref.id, ref.index);
        } else if (g_VariableNotFound) {
            VM_Error(ctx, "Unable to find any instance for object index '%d' name '%s'", ref.target,
                     VM_TargetObjectName(ctx, ref.target));
        } else {
            VM_Error(ctx, "Push :: Execution Error - Variable Get %d.%s(%d, %d)",
                     ref.target == TARGET_SELF ? SelfObjectIndex(ctx) : ref.target, name, ref.id, ref.index);
        }
    } else if (RValue_Kind(entry) == KIND_UNSET && UnsetReadsNumber()) {
        entry = VMS_MakeReal(kUnsetNumber);
    } else if (RValue_Kind(entry) == KIND_UNSET && !g_GCEnabled && !ctx->stopped) {
        // Reached only without g_GCEnabled; with it an unset entry is pushed as it is.
        VM_Error(ctx, "Variable %s.%s(%d, %d) not set before reading it.", VM_TargetObjectName(ctx, ref.target),
                 VM_VariableName(ctx, ref.target, ref.id), ref.id, ref.index);
    }
    // Pushed even after an error was raised, so the stack keeps the depth the instruction stands
    // for.
    return VMS_Push(sp, entry);
}

// Null means that the table has no shared record for the index and nothing was pushed, so the
// caller can go on with its old sp. The plain form is an 8-byte pointer entry, the variable form a
// 16-byte RValue.
uint8_t* VM_PushSharedString(uint32_t index, uint8_t* sp, bool asVariable) {
    RefString* shared = Strings_GetShared(index);
    if (shared == nullptr) return nullptr;
    if (!asVariable) return VMS_Push(sp, shared);
    // (as conv.s.v makes it of the pushed record)
    return VMS_Push(sp, RValue_OfRecord(shared));
}

// The size of the entry follows from the word's first type: 8 bytes for double, long and string, 4
// for float, int, bool and short, 16 for a variable. Whatever pops it must use the same type.
VM_HANDLER(DoPush) {
    switch (VMWord_Type1(word)) {
    case VMT_DOUBLE:
    case VMT_LONG:
        // The bits are copied unread, so doubles and longs share one path.
        return VMS_Push(sp, VMS_Read<uint64_t>(operand));
    case VMT_FLOAT:  // a 4-byte entry, as every other instruction reads it
    case VMT_INT:
    case VMT_BOOL:
        return VMS_Push(sp, VMS_Read<uint32_t>(operand));
    case VMT_STRING: {
        // A constant of the file's table is one record shared by every push.
        const uint32_t index = VMS_Read<uint32_t>(operand);
        if (uint8_t* const pushed = VM_PushSharedString(index, sp)) return pushed;
        const char* text = Strings_Get(index);
        // A missing text still pushes a pointer-sized null, which keeps the entry at 8 bytes. The
        // cast gives the push that type.
        return VMS_Push(sp, text != nullptr ? NewRefString(text) : static_cast<RefString*>(nullptr));
    }
    case VMT_DEBUG_STRING:
        // Debugger-compiled code has its own string table; none exists here.
        return VMS_Push(sp, static_cast<RefString*>(nullptr));
    case VMT_SHORT:
        return VMS_Push(sp, static_cast<int32_t>(VMWord_Short(word)));
    case VMT_VARIABLE:
        return PushVariable(word, sp, operand, ctx);
    default:
        return sp;
    }
}

// A copy of a variable's value for the stack. An array without an owner
// gets none that is a variable (not the copy's own address here, which a
// later value at the same place could be taken for).
static RValue StackCopy(const RValue& cell) {
    RValue entry;
    ValueCopy(&entry, &cell);
    // Only an array whose owner became this temporary is changed; one that already had an owner
    // keeps it.
    if (RValue_Kind(entry) == KIND_ARRAY && entry.pArray != nullptr && entry.pArray->owner == &entry)
        entry.pArray->owner = &g_VMNoVariable;
    return entry;
}

// Reads a whole local without an index or a stack target, so only the id bits of the operand
// matter.
VM_HANDLER(DoPushLoc) {
    const int32_t id = static_cast<int32_t>(VMS_Read<uint32_t>(operand) & 0x0FFFFFFF);
    RValue entry = VMS_MakeUnset();
    if (VM_CurrentLocals(ctx) != nullptr && id >= VARIABLE_ID_USER_BASE) entry = StackCopy(*Variable_SlotRef(VM_CurrentLocals(ctx), id - VARIABLE_ID_USER_BASE));
    if (RValue_Kind(entry) == KIND_UNSET) {
        // The instruction has no index, so the text prints -2147483648 in its place. The option
        // that turns unset reads into a number is not asked here, unlike in DoPushGlb.
        VM_Error(ctx, "local variable %s(%d, %d) not set before reading it.",
                 VM_VariableName(ctx, VM_TARGET_LOCAL, id), id, static_cast<int32_t>(0x80000000u));
    }
    (void)word;
    return VMS_Push(sp, entry);
}

VM_HANDLER(DoPushGlb) {
    const int32_t id = static_cast<int32_t>(VMS_Read<uint32_t>(operand) & 0x0FFFFFFF);
    RValue entry = VMS_MakeUnset();
    if (g_pGlobalObject != nullptr && id >= VARIABLE_ID_USER_BASE)
        entry = StackCopy(*Variable_SlotRef(g_pGlobalObject, id - VARIABLE_ID_USER_BASE));
    // The option has to be asked first, since the branch after it raises an error for the same
    // unset value.
    if (RValue_Kind(entry) == KIND_UNSET && UnsetReadsNumber()) {
        entry = VMS_MakeReal(kUnsetNumber);
    } else if (RValue_Kind(entry) == KIND_UNSET) {
        VM_Error(ctx, "global variable name '%s' index (%d) not set before reading it.",
                 VM_VariableName(ctx, TARGET_GLOBAL, id), id);
    }
    (void)word;
    return VMS_Push(sp, entry);
}

VM_HANDLER(DoPushBuiltin) {
    (void)word;
    const int32_t id = static_cast<int32_t>(VMS_Read<uint32_t>(operand) & 0x0FFFFFFF);
    // Zero is what gets pushed when the built-in has no getter or the id is out of range.
    RValue entry = VMS_MakeReal(0.0);
    // The mask leaves 28 bits, so the id cannot be negative and the upper bound is test enough.
    if (id < g_BuiltinVariableCount) {
        // The getter is called without an instance, so this form suits only built-ins that can be
        // read without one.
        if (g_BuiltinVariables[id].getter != nullptr) g_BuiltinVariables[id].getter(nullptr, kNoIndex, &entry);
    } else {
        VM_Error(ctx, "DoPushBuiltin :: variable index is out of range %d max is %d", id, g_BuiltinVariableCount);
    }
    return VMS_Push(sp, entry);
}

// The constant sits in the word itself; it is widened to a 4-byte int entry and no operand is
// read.
VM_HANDLER(DoPushI) {
    (void)operand;
    (void)ctx;
    return VMS_Push(sp, static_cast<int32_t>(VMWord_Short(word)));
}

// ------------------------------------------------------------- pop

// The value a store takes from a raw entry of type `type`; false for a type
// no store takes. `underInt`: the word's first type is int.
static bool PopStoreValue(uint32_t type, bool underInt, uint8_t** sp, RValue* value) {
    // The stack pointer and the value are changed only on success, so after a false return the
    // caller still has both as they were. A string's or variable's reference moves into the value,
    // which the caller must then release.
    uint8_t* p = *sp;
    switch (type) {
    case VMT_DOUBLE:
        *value = VMS_MakeReal(VMS_Read<double>(p));
        *sp = p + 8;
        return true;
    case VMT_INT:
        *value = VMS_MakeReal(VMS_Read<int32_t>(p));
        *sp = p + 4;
        return true;
    case VMT_LONG: {
        const int64_t n = VMS_Read<int64_t>(p);
        // Under an int first type a long becomes a real, which is exact only up to 2^53:
        // 9007199254740993 is stored as 9007199254740992. Otherwise all 64 bits are kept as an
        // int64.
        if (underInt) {
            *value = VMS_MakeReal(static_cast<double>(n));
        } else {
            *value = VMS_MakeUndefined();
            value->v64 = n;
            value->kind = KIND_INT64;
        }
        *sp = p + 8;
        return true;
    }
    // Any non-zero entry is stored as 1.0, so 5 and 1 give the same bool.
    case VMT_BOOL:
        *value = VMS_MakeReal(VMS_Read<int32_t>(p) != 0 ? 1.0 : 0.0);
        value->kind = KIND_BOOL;
        *sp = p + 4;
        return true;
    case VMT_VARIABLE:
        *value = VMS_Read<RValue>(p);
        // An entry of no known kind is replaced, so that neither the store nor the later release
        // treats its bits as a reference.
        if (!VMS_KindIsValid(value->kind)) *value = VMS_MakeUndefined();
        *sp = p + 16;
        return true;
    case VMT_STRING:
        *value = VMS_MakeUndefined();
        // No reference is added: the one the entry held now belongs to the value.
        value->pRefString = VMS_Read<RefString*>(p);
        value->kind = KIND_STRING;
        *sp = p + 8;
        return true;
    default:
        return false;
    }
}

// Used for the result of a delete: a full 16-byte variable entry of bool kind, not the 4-byte raw
// bool.
static uint8_t* PushBool(uint8_t* sp, bool b) {
    RValue v = VMS_MakeReal(b ? 1.0 : 0.0);
    v.kind = KIND_BOOL;
    return VMS_Push(sp, v);
}

// The swap form: moves entries on top of the stack without a store.
static uint8_t* PopSwap(uint32_t word, uint8_t* sp) {
    const uint32_t type2 = VMWord_Type2(word);
    // The bound keeps the table lookup in range; a type past it gives size 0 and so no swap.
    const int32_t n = type2 <= 6 ? g_VMStackSize[type2] : 0;
    // The low byte is a signed count of 4-byte units.
    const int32_t d = 4 * static_cast<int8_t>(word & 0xFF);
    // Requiring d to be at least n keeps the move from writing above the top at sp. With n and d
    // both 4, the top int is saved, the second is moved to sp and the saved one is written to sp +
    // 4, so the two trade places.
    if (n > 0 && d >= n) {
        uint8_t saved[16];
        std::memcpy(saved, sp, static_cast<size_t>(n));
        std::memmove(sp + d - n, sp + d, static_cast<size_t>(d));
        std::memcpy(sp + d, saved, static_cast<size_t>(n));
    }
    // The second byte, also signed and in units of 4, then moves sp, whether or not a swap took
    // place.
    return sp + 4 * static_cast<int8_t>((word >> 8) & 0xFF);
}

void VM_ReportStoreFailure(VMExecContext* ctx, int32_t target, int32_t id, int32_t index, bool ok) {
    // A store that returned true is still reported if it left an array error. A stopped context or
    // an exception under way already has its own report.
    if (ctx->stopped || g_JSUnwinding || (ok && !ArrayError.flag)) return;
    const char* name = VM_VariableName(ctx, target, id);
    if (ArrayError.flag) {
        VM_Error(ctx, "Pop :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)",
                 ArrayError.row, ArrayError.column, ArrayError.rowCount, ArrayError.rowLength, target, name, id,
                 index);
    } else {
        VM_Error(ctx, "Pop :: Execution Error - Variable set failed %s - read only variable?", name);
    }
}

// The first type says where the value lies. Under int it is on top: for pop.i.v with an index and
// a stack target, the value is at sp, the index at sp + 16 and the target at sp + 20. Under
// variable it is below them: index at sp, target at sp + 4, value at sp + 8. The two short paths
// work on a pointer of their own, so when they give up, the general path starts again from an
// unchanged sp.
VM_HANDLER(DoPop) {
    const uint32_t type1 = VMWord_Type1(word);
    const uint32_t type2 = VMWord_Type2(word);
    if (type1 == VMT_SHORT) return PopSwap(word, sp);
    if (type1 != VMT_INT && type1 != VMT_VARIABLE) {
        VM_Error(ctx, "Pop :: Execution Error - Instruction malformed");
        return sp;
    }

    // A plain real stored into a local without an index, over a value that
    // holds no reference: what the general store does, without its copy and
    // release steps.
    if (type1 == VMT_VARIABLE && type2 == VMT_VARIABLE) {
        VMVarRef fast;
        uint8_t* p = VM_DecodeVarRef(word, sp, operand, &fast);
        RValue* const fastCell = fast.target == VM_TARGET_LOCAL && fast.index == kNoIndex &&
                                         fast.id >= VARIABLE_ID_USER_BASE
                                     ? VM_LocalCell(ctx, fast.id - VARIABLE_ID_USER_BASE)
                                     : nullptr;
        if (fastCell != nullptr) {
            RValue value = VMS_Read<RValue>(p);
            if (value.kind == KIND_REAL) {
                RValue* cell = fastCell;
                // A cell that holds a reference is left to the general store, which has to release
                // the old value.
                if (!RValue_NeedsFree(*cell)) {
                    // Flag bit 1 is cleared, so flags of 3 are stored as 1.
                    if (fast.clearDeletable) value.flags &= ~2u;
                    ArrayError.flag = 0;
                    cell->v64 = value.v64;
                    cell->flags = value.flags;
                    cell->kind = KIND_REAL;
                    return p + 16;
                }
            }
        }
    }

    // A string entry (a constant's record, mostly: `state = "idle"`) stored
    // into a local or into a variable of self's or other's slots, without an
    // index: its reference moves into the cell, as the general store's copy
    // and the entry's release leave it.
    if (type1 == VMT_VARIABLE && type2 == VMT_STRING) {
        VMVarRef fast;
        uint8_t* p = VM_DecodeVarRef(word, sp, operand, &fast);
        RValue* fastCell = nullptr;
        if (fast.index == kNoIndex && fast.id >= VARIABLE_ID_USER_BASE) {
            const int32_t slot = fast.id - VARIABLE_ID_USER_BASE;
            if (fast.target == VM_TARGET_LOCAL) {
                fastCell = VM_LocalCell(ctx, slot);
            } else if (fast.target == TARGET_SELF || fast.target == VM_TARGET_GLOBAL_OR_SELF ||
                       fast.target == TARGET_OTHER) {
                fastCell = Variable_DenseSlot(AsObject(fast.target == TARGET_OTHER ? ctx->other : ctx->self), slot);
            }
        }
        // The entry is only looked at here and its reference still belongs to the stack. It
        // changes hands only if the move succeeds; otherwise the general path below takes it.
        const RValue entry = RValue_OfRecord(VMS_Read<RefString*>(p));
        if (fastCell != nullptr && entry.pRefString != nullptr) {
            ArrayError.flag = 0;
            if (VM_MoveIntoLocal(fastCell, entry)) return p + 8;
        }
    }

    RValue value = VMS_MakeUndefined();
    bool deleteMode = false;
    bool declare = false;
    // Has to run before the reference is decoded, because in this form the value lies above the
    // index and target.
    if (type1 == VMT_INT && !PopStoreValue(type2, true, &sp, &value)) {
        VM_Error(ctx, "Pop :: Execution Engine");
        return sp;
    }
    VMVarRef ref;
    sp = VM_DecodeVarRef(word, sp, operand, &ref);
    RValue container = VMS_MakeUndefined();
    RValue key = VMS_MakeUndefined();
    if (ref.target == VM_TARGET_OBJECT) {
        container = VMS_Read<RValue>(sp);
        sp += 16;
    } else if (ref.target == VM_TARGET_MEMBER) {
        container = VMS_Read<RValue>(sp);
        key = VMS_Read<RValue>(sp + 16);
        sp += 32;
    }
    // In this form the value is reached only now, after the index, target, container and key above
    // it have been taken. A delete or a declaration has no value on the stack.
    if (type1 == VMT_VARIABLE) {
        if (type2 == VMT_DELETE) {
            deleteMode = true;
        } else if (type2 == VMT_UNDEFINED) {
            declare = true;
        } else if (!PopStoreValue(type2, false, &sp, &value)) {
            VM_Error(ctx, "Pop :: Execution Engine");
            // The container and key are already off the stack, so each early return from here on
            // has to release them.
            Drop(&container);
            Drop(&key);
            return sp;
        }
    }

    if (declare) {
        // A declaration only releases the local's old value and leaves it undefined, and nothing
        // is pushed. The first user slot is passed over.
        const int32_t slot = ref.id - VARIABLE_ID_USER_BASE;
        if (ref.target == VM_TARGET_LOCAL_SCOPE && ref.id != VARIABLE_ID_USER_BASE && slot > 0 &&
            VM_CurrentLocals(ctx) != nullptr && VM_CurrentLocals(ctx)->m_slotCount > 0) {
            RValue* cell = Variable_SlotRef(VM_CurrentLocals(ctx), slot);
            Drop(cell);
        }
        return sp;
    }
    if (ref.clearDeletable) value.flags &= ~2u;

    const char* name = nullptr;
    if (!deleteMode && g_GCEnabled && RValue_Kind(value) == KIND_UNSET) {
        VM_Error(ctx, "Attempting to set variable %s to an invalid value", VM_VariableName(ctx, ref.target, ref.id));
        Drop(&container);
        Drop(&key);
        return sp;
    }

    // Cleared right before the store so that only its own array error is reported. `ok` starts
    // true, so targets whose store returns no result can fail only through that flag.
    ArrayError.flag = 0;
    bool ok = true;
    switch (ref.target) {
    case TARGET_SELF:
    case TARGET_OTHER:
    case VM_TARGET_GLOBAL_OR_SELF:  // no global set-flags: the self form
    case VM_TARGET_LOCAL_OR_SELF:
        if (deleteMode) {
            // A delete answers with a bool entry in place of a stored value; for these targets the
            // answer is false and the variable stays.
            sp = PushBool(sp, false);
        } else {
            ok = Variable_SetValue_Direct(ref.target == TARGET_OTHER ? ctx->other : ctx->self, ref.id, ref.index,
                                          &value);
        }
        break;
    case TARGET_GLOBAL:
        if (deleteMode) {
            sp = PushBool(sp, false);
        } else {
            Variable_Global_SetValue(ref.id, ref.index, &value);
        }
        break;
    case VM_TARGET_SCOPE:
        if (deleteMode) {
            sp = PushBool(sp, Variable_Scope_Delete(ref.id, ref.index));
        } else {
            Variable_Scope_SetValue(ref.id, ref.index, &value);
        }
        break;
    case VM_TARGET_LOCAL:
        if (RValue* cell = ref.id >= VARIABLE_ID_USER_BASE ? VM_LocalCell(ctx, ref.id - VARIABLE_ID_USER_BASE) : nullptr) {
            if (deleteMode) {
                // The cell is not changed: the answer is whether it already holds undefined.
                sp = PushBool(sp, RValue_Kind(*cell) == KIND_UNDEFINED);
            } else {
                RValue_SetIndexed(cell, &value, ref.index);
            }
        } else if (deleteMode) {
            sp = PushBool(sp, false);
        }
        break;
    case VM_TARGET_OBJECT:
        if (RValue_Kind(container) == KIND_UNSET && deleteMode) {
            // Breaks out instead of returning, so that the releases at the end still run. No store
            // error is added, since the report is skipped while an exception unwinds.
            JS_ThrowReferenceError("Cannot find variable to delete");
            break;
        }
        // The stack pointer goes along by address because a delete's answer has to be pushed onto
        // the same stack.
        ok = VM_ObjectPropertyWrite(ctx, container, ref, &value, deleteMode, &sp);
        break;
    case VM_TARGET_MEMBER:
        if (RValue_Kind(container) == KIND_UNSET && deleteMode) {
            JS_ThrowReferenceError("Cannot find variable to delete");
            break;
        }
        ok = VM_MemberWrite(ctx, &container, key, ref, &value, deleteMode, &sp);
        break;
    case VM_TARGET_LOCAL_SCOPE:
        if (deleteMode) {
            sp = PushBool(sp, VM_LocalScopeDelete(ctx, ref.id));
        } else {
            ok = VM_LocalScopeWrite(ctx, ref.id, ref.index, &value);
        }
        break;
    case VM_TARGET_ARGUMENT:
        if (deleteMode) {
            sp = PushBool(sp, false);
        } else {
            ok = VM_ArgumentWrite(ctx, ref.id, &value);
        }
        break;
    default:
        if (ref.target >= 0) {
            if (deleteMode) {
                sp = PushBool(sp, false);
            } else {
                ok = Variable_SetValue_Target(ref.target, ref.id, ref.index, &value);
            }
        } else {
            // A negative target that no case above took names neither a scope nor an instance, so
            // there is nothing to store into.
            VM_Error(ctx, "Pop :: Execution Error - Variable references invalid object (%d).%s", ref.target,
                     VM_VariableName(ctx, ref.target, ref.id));
        }
        break;
    }

    (void)name;
    VM_ReportStoreFailure(ctx, ref.target, ref.id, ref.index, ok);
    // The store keeps a copy of its own, so the reference taken from the stack is released here
    // whether or not it succeeded. After a delete the value is still undefined and this does
    // nothing.
    Drop(&value);
    Drop(&container);
    Drop(&key);
    return sp;
}

// Stores into the local the operand names, whatever target lies on the stack. With both an index
// and a target there, the value is at sp + 8 and the handler returns sp + 24.
VM_HANDLER(DoPopLocal) {
    (void)word;
    const uint32_t bits = VMS_Read<uint32_t>(operand);
    int32_t index = kNoIndex;
    if ((bits & 0x80000000u) == 0) {
        index = VMS_Read<int32_t>(sp);
        sp += 4;
    }
    // The target is stepped over unread, but its 4 bytes must be counted or the value would be
    // read from the wrong place.
    if ((bits & 0x20000000u) == 0) sp += 4;
    RValue value = VMS_Read<RValue>(sp);
    if (!VMS_KindIsValid(value.kind)) value = VMS_MakeUndefined();
    const int32_t id = static_cast<int32_t>(bits & 0x0FFFFFFF);
    if (RValue* const cell = id >= VARIABLE_ID_USER_BASE ? VM_LocalCell(ctx, id - VARIABLE_ID_USER_BASE) : nullptr) {
        ArrayError.flag = 0;
        RValue_SetIndexed(cell, &value, index);
    }
    // Released also when there is no cell to store into, as the entry leaves the stack either way.
    Drop(&value);
    return sp + 16;
}

// Discards the top entry. The word's type has to match the entry, since it decides both how far sp
// moves and whether a reference is released.
VM_HANDLER(DoPopNull) {
    // Words with a top byte of 0xFF arrive here too and are passed on before their type bits are
    // read as a pop's.
    if ((word >> 24) == 0xFF) return DoBreak(word, sp, operand, ctx);
    switch (VMWord_Type1(word)) {
    case VMT_DOUBLE:
    case VMT_LONG:
        return sp + 8;
    case VMT_FLOAT:
    case VMT_INT:
    case VMT_BOOL:
        return sp + 4;
    case VMT_VARIABLE: {
        RValue v = VMS_Read<RValue>(sp);
        if (RValue_Kind(v) == KIND_UNSET) {
            VM_Error(ctx, "DoPopNull : Could not find variable");
        } else if (VMS_KindIsValid(v.kind)) {
            // Only a valid kind is released; an entry with any other kind is just stepped over.
            Drop(&v);
        }
        return sp + 16;
    }
    case VMT_STRING: {
        RefString* s = VMS_Read<RefString*>(sp);
        // DoPush can push a null string pointer, so null is an ordinary entry here.
        if (s != nullptr) RefStringRelease(s);
        return sp + 8;
    }
    default:
        return sp;
    }
}
