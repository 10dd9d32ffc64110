// The threaded loop's own small helpers: operand loads, real arithmetic with
// the interpreter's rules, the Locals cache key, variable reads and stores of
// the fast forms. Kept apart so the loop file holds only the loop; included
// by vm_loop.cpp alone (everything here is internal to that file).
#pragma once

#include <bit>
#include <cmath>
#include <cstring>

#include "value/ds/builtins/ds_builtins.h"
#include "value/rvalue_array.h"
#include "value/rvalue_convert.h"
#include "vm/builtin_variables.h"
#include "vm/script.h"
#include "value/abi/variable_names.h"
#include "vm/variable_access.h"
#include "vm/interpreter/vm_call.h"
#include "vm/interpreter/vm_context.h"
#include "vm/interpreter/vm_exceptions.h"
#include "vm/interpreter/vm_frames.h"
#include "vm/interpreter/vm_elements.h"
#include "vm/interpreter/vm_global_cells.h"
#include "vm/interpreter/vm_handlers.h"
#include "vm/interpreter/vm_intrinsics.h"
#include "vm/interpreter/vm_loop.h"
#include "vm/interpreter/vm_prepared.h"
#include "vm/interpreter/vm_stack_ops.h"
#include "world/code_chunks.h"
#include "vm/interpreter/vm_variables.h"
#include "world/instance/instance.h"
#include "world/instance/instance_iterator.h"
#include "value/script/exceptions.h"
#include "value/value_operators.h"
#include "value/variable_map.h"
#include "value/script_object.h"

namespace {

inline int32_t Load32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline RValue LoadValue(const uint8_t* p) {
    RValue v;
    std::memcpy(static_cast<void*>(&v), p, 16);
    return v;
}

inline void StoreValue(uint8_t* p, const RValue& v) { std::memcpy(p, static_cast<const void*>(&v), 16); }

// An operand of a bitwise operation lying at `at`: an int entry (type VMT_INT),
// or a variable entry holding a real that truncates exactly; its whole value
// and where the stack goes on past it. False for anything else.
[[gnu::always_inline]] inline bool BitwiseOperand(uint8_t type, uint8_t* at, int64_t* value, uint8_t** past) {
    if (type == VMT_INT) {
        *value = Load32(at);
        *past = at + 4;
        return true;
    }
    const RValue v = LoadValue(at);
    if (v.kind != KIND_REAL || !VM_WholePart(v.val, value)) return false;
    *past = at + 16;
    return true;
}

inline RValue PlainReal(double d) {
    RValue v;
    v.val = d;
    v.flags = 0;
    v.kind = KIND_REAL;
    return v;
}

// fmod of two reals; whole numbers of less than 2^53 take the integer
// remainder, which is exact and so the same value (with the dividend's sign
// on a zero result, as fmod gives it).
inline double Remainder(double x, double y) {
    if (std::fabs(x) < 9007199254740992.0 && std::fabs(y) < 9007199254740992.0) {
        const auto xi = static_cast<int64_t>(x);
        const auto yi = static_cast<int64_t>(y);
        if (static_cast<double>(xi) == x && static_cast<double>(yi) == y && yi != 0) {
            const int64_t r = xi % yi;
            if (r == 0) return std::signbit(x) ? -0.0 : 0.0;
            return static_cast<double>(r);
        }
    }
    return std::fmod(x, y);
}

// Remainder by a whole number of int range (not zero).
inline double RemainderByInt(double x, double y) {
    if (std::fabs(x) < 9007199254740992.0) {
        const auto xi = static_cast<int64_t>(x);
        if (static_cast<double>(xi) == x) {
            const int64_t r = xi % static_cast<int64_t>(y);
            if (r == 0) return std::signbit(x) ? -0.0 : 0.0;
            return static_cast<double>(r);
        }
    }
    return std::fmod(x, y);
}

// fmod(x, c) for the record's int constant c (not 0): for a whole x below
// 2^53 in size the remainder of its magnitude by |c| through the record's
// multiplier (no division), with the sign of x as fmod gives it.
// The remainder of n (below 2^53) by the record's divisor.
[[gnu::always_inline]] inline uint64_t RemainderOfWhole(const VMPreparedInsn* ip, uint64_t n) {
    if (ip->divMagic != 0) [[likely]] {
        if (n >> 32 == 0) [[likely]]
            return static_cast<uint64_t>((static_cast<unsigned __int128>(ip->modMagic * n) * ip->divisor) >> 64);
        const auto high = static_cast<uint64_t>((static_cast<unsigned __int128>(n) * ip->divMagic) >> 64);
        return n - (high >> ip->divShift) * ip->divisor;
    }
    return n & (ip->divisor - 1);
}

inline double RemainderByConstant(const VMPreparedInsn* ip, double x) {
    if (std::fabs(x) < 9007199254740992.0) {
        const auto xi = static_cast<int64_t>(x);
        if (static_cast<double>(xi) == x) {
            // A branch on the sign, not a select: the common non-negative
            // dividend then waits for nothing.
            if (xi >= 0) [[likely]] {
                const uint64_t r = RemainderOfWhole(ip, static_cast<uint64_t>(xi));
                return r == 0 ? (std::signbit(x) ? -0.0 : 0.0) : static_cast<double>(static_cast<int64_t>(r));
            }
            const uint64_t r = RemainderOfWhole(ip, uint64_t(0) - static_cast<uint64_t>(xi));
            return r == 0 ? -0.0 : -static_cast<double>(static_cast<int64_t>(r));
        }
    }
    return std::fmod(x, ip->cd);
}

// A whole number below 2^53 in size travels with its int form, so arithmetic
// on it, and its use as an index, need no conversion. -0 has none (its int
// form would lose the sign), so a real with an int form is exactly the
// conversion of that int.
constexpr int64_t kWholeLimit = int64_t(1) << 53;

[[gnu::always_inline]] inline bool WholeOf(double d, int64_t* out) {
    if (!(std::fabs(d) < 9007199254740992.0)) return false;
    const auto i = static_cast<int64_t>(d);
    if (std::bit_cast<uint64_t>(static_cast<double>(i)) != std::bit_cast<uint64_t>(d)) return false;
    *out = i;
    return true;
}

// The int form of a loaded real: the loop remembers the last whole number it
// stored, and a load of its real's bits takes that int with no conversion
// (the conversion of the remembered int to compare with is off the way of
// the number); the check is of the bits read, so nothing can make it stale.
[[gnu::always_inline]] inline bool LoadedWhole(double d, int64_t remembered, int64_t* out) {
    if (std::bit_cast<uint64_t>(d) == std::bit_cast<uint64_t>(static_cast<double>(remembered))) [[likely]] {
        *out = remembered;
        return true;
    }
    return WholeOf(d, out);
}

// fmod(x, c) of a whole x by the record's constant (not 0), where the
// result has an int form (a negative dividend leaving nothing gives -0).
[[gnu::always_inline]] inline bool RemainderWhole(const VMPreparedInsn* ip, int64_t x, int64_t* out) {
    if (x >= 0) [[likely]] {
        *out = static_cast<int64_t>(RemainderOfWhole(ip, static_cast<uint64_t>(x)));
        return true;
    }
    const uint64_t r = RemainderOfWhole(ip, uint64_t(0) - static_cast<uint64_t>(x));
    *out = -static_cast<int64_t>(r);
    return r != 0;
}

// l + r * c of whole numbers where every step is exact in reals, so the
// result is the reals' own (l has no -0, so neither has the sum).
[[gnu::always_inline]] inline bool MulAddWhole(int64_t l, int64_t r, int32_t c, int64_t* out) {
    int64_t p;
    if (__builtin_mul_overflow(r, int64_t(c), &p) || p <= -kWholeLimit || p >= kWholeLimit) return false;
    const int64_t x = l + p;
    if (x <= -kWholeLimit || x >= kWholeLimit) return false;
    *out = x;
    return true;
}

// A whole x with the record's int constant, where the result is whole too
// and the reals give exactly it: no -0 (a product of 0 and a negative is
// one), nothing reaching 2^53, no remainder by 0.
template <int A>
[[gnu::always_inline]] inline bool ArithWhole(const VMPreparedInsn* ip, int64_t x, int64_t* out) {
    int64_t r;
    switch (A) {
    case VFA_ADD: r = x + ip->c; break;
    case VFA_SUB: r = x - ip->c; break;
    case VFA_MUL:
        if (__builtin_mul_overflow(x, int64_t(ip->c), &r) || (r == 0 && (x < 0 || ip->c < 0))) return false;
        break;
    case VFA_MOD: return ip->c != 0 && RemainderWhole(ip, x, out);
    default: return false;
    }
    if (r <= -kWholeLimit || r >= kWholeLimit) return false;
    *out = r;
    return true;
}

// The int a whole number converts to as conv.v.i truncates its real.
inline int32_t WholeToInt32(int64_t x) {
    return x >= INT32_MIN && x <= INT32_MAX ? static_cast<int32_t>(x) : INT32_MIN;
}

// The arithmetic of a plain real left operand and right operand; false where
// the handler's own path must run (a divisor its checks reject).
template <int A>
inline bool ArithT(uint8_t rightType, double x, double y, double* out) {
    switch (A) {
    case VFA_ADD: *out = x + y; return true;
    case VFA_SUB: *out = x - y; return true;
    case VFA_MUL: *out = x * y; return true;
    case VFA_DIV: *out = x / y; return true;
    case VFA_IDIV: {
        // `div`: both sides truncated to 64-bit ints; a divisor that
        // truncates to 0 is the handler's error.
        if (rightType == VMT_INT ? y == 0 : !(std::fabs(y) >= 1.0)) return false;
        const int64_t a = RealToInt64(x), b = RealToInt64(y);
        *out = static_cast<double>(b == -1 ? static_cast<int64_t>(0 - static_cast<uint64_t>(a)) : a / b);
        return true;
    }
    default:
        if (rightType == VMT_INT ? y == 0 : !(std::fabs(y) >= 1e-10)) return false;
        *out = rightType == VMT_INT ? RemainderByInt(x, y) : Remainder(x, y);
        return true;
    }
}

// The arithmetic of a plain real and the record's int constant. Without
// `mayCall` a remainder of a number that is not whole, or too large, is left
// to the handler (fmod is a call).
template <int A, bool mayCall = true>
[[gnu::always_inline]] inline bool ArithC(const VMPreparedInsn* ip, double x, double* out) {
    if constexpr (A == VFA_MOD) {
        if (ip->c == 0) return false;
        if constexpr (!mayCall) {
            if (!(std::fabs(x) < 9007199254740992.0) || static_cast<double>(static_cast<int64_t>(x)) != x) return false;
        }
        *out = RemainderByConstant(ip, x);
        return true;
    } else {
        return ArithT<A>(VMT_INT, x, ip->cd, out);
    }
}

// x op y of plain reals for add, sub, mul and div, the operations no check
// of the divisor stops (the forms that take only these four).
[[gnu::always_inline]] inline double BasicArith(uint8_t a, double x, double y) {
    return a == VFA_ADD ? x + y : a == VFA_SUB ? x - y : a == VFA_MUL ? x * y : x / y;
}

inline bool Arith(uint8_t arith, uint8_t rightType, double x, double y, double* out) {
    switch (arith) {
    case VFA_ADD: return ArithT<VFA_ADD>(rightType, x, y, out);
    case VFA_SUB: return ArithT<VFA_SUB>(rightType, x, y, out);
    case VFA_MUL: return ArithT<VFA_MUL>(rightType, x, y, out);
    case VFA_DIV: return ArithT<VFA_DIV>(rightType, x, y, out);
    case VFA_IDIV: return ArithT<VFA_IDIV>(rightType, x, y, out);
    default: return ArithT<VFA_MOD>(rightType, x, y, out);
    }
}

// How the loop reaches the running code's Locals. A slot array (the
// interpreter's own calls and events) is reached by index: its base and
// count are kept in registers, so a local costs the same at every depth of a
// recursion (each call has a Locals of its own). Locals that keep their
// variables in a map (made by a function value or the debugger) have a count
// of 0 here and go through each site's cache of map cells.
struct LocalsKey {
    RValue* slots;
    uint32_t count;
    explicit LocalsKey(const VMExecContext* ctx) {
        const ZRObjectBase* l = ctx->locals;
        if (ctx->stackLocals != nullptr) {
            slots = ctx->stackLocals;
            count = static_cast<uint32_t>(ctx->stackLocalCount);
        } else if (l != nullptr && l->m_slots != nullptr) [[likely]] {
            slots = l->m_slots;
            count = l->m_slotCount;
        } else {
            slots = nullptr;
            count = 0;
        }
    }
    [[gnu::always_inline]] RValue* Cell(int32_t slot) const {
        return static_cast<uint32_t>(slot) < count ? slots + slot : nullptr;
    }
};

// The serial of the map that holds map Locals' variables (0 for none): a
// site's cache of cells is valid for that map only.
inline uint64_t MapSerial(const VMExecContext* ctx) {
    const ZRObjectBase* l = ctx->locals;
    const CHashMap* map = l != nullptr && l->m_slots == nullptr ? l->m_pVariableMap : nullptr;
    return map != nullptr ? map->m_serial : 0;
}

// The cell of a Locals variable that no slot array holds, as the handlers
// reach it (Variable_SlotRef, which makes a variable kept in the map when it
// is missing), through the site's cache; null where the handlers take no
// cell. A site's cells belong to the map of serial cacheSerial (serials are
// never reused, and a map's cells stay where they are while it lives).
[[gnu::noinline]] RValue* LocalCellSlow(VMPreparedInsn* ip, VMExecContext* ctx, int32_t slot, RValue** cache) {
    ZRObjectBase* l = ctx->locals;
    if (l == nullptr || l->m_slotCount == 0) return nullptr;
    // (a slot past a slot array's count: the handlers find no cell either)
    if (l->m_slots != nullptr) return nullptr;
    const uint64_t serial = MapSerial(ctx);
    if (serial != 0 && ip->cacheSerial == serial) {
        if (RValue* cell = *cache) return cell;
    }
    RValue* cell = Variable_SlotRef(l, slot);
    const CHashMap* map = l->m_pVariableMap;
    if (map == nullptr) return cell;
    if (map->m_serial != ip->cacheSerial) {
        ip->cacheSerial = map->m_serial;
        ip->srcCell = nullptr;
        ip->dstCell = nullptr;
        ip->src2Cell = nullptr;
    }
    *cache = cell;
    return cell;
}

// The cell of a Locals variable: by index in a slot array, else as
// LocalCellSlow finds it. The key is taken again after a cache fill (which
// may have made the map).
[[gnu::always_inline]] inline RValue* LocalCell(VMPreparedInsn* ip, VMExecContext* ctx, int32_t slot, RValue** cache,
                                                LocalsKey& key) {
    if (RValue* cell = key.Cell(slot)) [[likely]] return cell;
    RValue* cell = LocalCellSlow(ip, ctx, slot, cache);
    key = LocalsKey(ctx);
    return cell;
}

// Self or other, for the places of either.
inline CInstance* InstanceOf(const VMExecContext* ctx, uint8_t place) {
    return place == VVP_SELF || place == VVP_SELF_BUILTIN ? ctx->self : ctx->other;
}

// The cell of the pushed variable (src, a) where it is self's, other's or a
// global variable; null for any other place or none.
inline RValue* InstanceOrGlobalCell(const VMPreparedInsn* ip, VMExecContext* ctx) {
    switch (ip->src) {
    case VVP_SELF: return Variable_DenseSlot(AsObject(ctx->self), ip->a);
    case VVP_OTHER: return Variable_DenseSlot(AsObject(ctx->other), ip->a);
    case VVP_GLOBAL: return VM_GlobalCell(ip->a);
    default: return nullptr;
    }
}

// A push of self's, other's or a global variable holding a bool, or a
// string or an array that has its owner (a record kept in an instance
// variable): the bool, or the reference, copied to the entry below `top`,
// as the push's handler copies it. False, with nothing done, for any other
// case.
[[gnu::noinline]] bool PushHeldReference(const VMPreparedInsn* ip, VMExecContext* ctx, uint8_t* top) {
    RValue* const cell = InstanceOrGlobalCell(ip, ctx);
    RValue held;
    if (cell == nullptr || !VM_CopyPushed(cell, &held)) return false;
    StoreValue(top - 16, held);
    return true;
}

// The store of a string or an array entry into self's or other's variable,
// as into a local (the handler's store into the instance's slot is the
// local's): its reference moves there. False, with nothing done, for any
// other case.

// The cell of argument n of the current argument block, or null outside it.
[[gnu::always_inline]] inline RValue* CurrentArgument(int32_t n) {
    return g_pArguments != nullptr && n < g_ArgumentCount ? &g_pArguments[n] : nullptr;
}

// The field a built-in's row names, read from a real instance as its getter
// reads it; false where the getter must run.
[[gnu::always_inline]] inline bool LoadBuiltinField(const CInstance* instance, int32_t a, double* d) {
    if (instance == nullptr || instance->m_kind != OBJECT_KIND_INSTANCE) return false;
    const BuiltinVariableField& f = g_BuiltinVariables[a].field;
    switch (f.kind) {
    case BuiltinVariableField::FLOAT: *d = instance->*f.f; return true;
    case BuiltinVariableField::INT32: *d = instance->*f.i; return true;
    case BuiltinVariableField::FLAG: *d = instance->*f.b ? 1.0 : 0.0; return true;
    default: return false;
    }
}

// The target on top of the stack, with the record's offset added (wrapping
// as the handler's 32-bit target does).
inline int32_t StackTarget(const VMPreparedInsn* ip, const uint8_t* sp) {
    return static_cast<int32_t>(static_cast<uint32_t>(Load32(sp)) + static_cast<uint32_t>(ip->c));
}

// The instance a target taken from the stack addresses when it is self,
// other or an instance id; null for every other target.
inline CInstance* StackTargetInstance(const VMExecContext* ctx, int32_t target) {
    if (target == TARGET_SELF) return ctx->self;
    if (target == TARGET_OTHER) return ctx->other;
    if (target < TARGET_INSTANCE_BASE) return nullptr;
    // (the id look-up's memory of its last answer read in place when the
    // links are the world's own: one instance addressed again and again)
    CInstance* found;
    if (g_VariableInstanceLinks.findInstance == &Instance_Find && g_VariableInstanceLinks.isMarked == &Variable_MarkedFlag &&
        Instance_FindRemembered(target, &found) && found != nullptr)
        return found->i_marked ? nullptr : found;
    return Variable_InstanceById(target);
}

// A variable of an instance holding a plain real: a user slot, or a
// built-in whose row names a field or an argument.
inline bool LoadInstanceVariable(CInstance* instance, int32_t id, RValue* v) {
    const RValue* cell = nullptr;
    if (id >= VARIABLE_ID_USER_BASE) {
        cell = Variable_DenseSlot(AsObject(instance), id - VARIABLE_ID_USER_BASE);
    } else if (id >= 0 && id < g_BuiltinVariableCount) {
        const BuiltinVariableField& f = g_BuiltinVariables[id].field;
        if (f.kind == BuiltinVariableField::ARGUMENT) {
            cell = CurrentArgument(f.argument);
        } else {
            double d;
            if (!LoadBuiltinField(instance, id, &d)) return false;
            *v = PlainReal(d);
            return true;
        }
    }
    if (cell == nullptr || cell->kind != KIND_REAL) return false;
    *v = *cell;
    return true;
}

// The plain real variable `access` (a push.v stack.x) names of the instance
// a target addresses, the access's c added to `pushed`: an object index's
// first instance, self, other or an instance id. False where there is no
// such instance or the variable holds anything else.
[[gnu::always_inline]] inline bool LoadTargetVariable(const VMPreparedInsn* access, const VMExecContext* ctx,
                                                      int32_t pushed, RValue* v) {
    const int32_t target = static_cast<int32_t>(static_cast<uint32_t>(pushed) + static_cast<uint32_t>(access->c));
    // (a read of an object's variable reads its first instance; a store
    // writes all of them, which is the handler's)
    CInstance* const instance = target >= 0 && target < TARGET_INSTANCE_BASE ? Variable_FirstAddressed(target)
                                                                             : StackTargetInstance(ctx, target);
    return instance != nullptr && LoadInstanceVariable(instance, access->a, v);
}

// The target local a (of record ip) holds, taken as conv.v.i takes a plain
// real; false for anything else.
[[gnu::always_inline]] inline bool LocalTarget(const VMPreparedInsn* ip, const LocalsKey& key, int32_t* id) {
    const RValue* const local = key.Cell(ip->a);
    if (local == nullptr || local->kind != KIND_REAL) return false;
    *id = VM_TruncToInt32(local->val);
    return true;
}

// Reads a plain variable that holds a plain real: the whole value (RValue)
// or the number alone (double).
template <typename Out>
[[gnu::always_inline]] inline bool LoadPlain(VMPreparedInsn* ip, VMExecContext* ctx, uint8_t place, int32_t a,
                                              RValue** cache, Out* out, LocalsKey& key) {
    // One value's 16 bytes at p, kind checked (maybe only 4-byte aligned).
    auto take = [out](const void* at) {
        const auto* p = static_cast<const uint8_t*>(at);
        if (p == nullptr || static_cast<uint32_t>(Load32(p + 12)) != KIND_REAL) return false;
        if constexpr (sizeof(Out) == sizeof(RValue)) {
            *out = LoadValue(p);
        } else {
            // (through a double: copied straight into the caller's number, it
            // went through the stack on its way to a register)
            double d;
            std::memcpy(&d, p, 8);
            *out = d;
        }
        return true;
    };
    // The commonest places first: locals, then self's variables.
    if (place == VVP_LOCAL) [[likely]]
        return take(LocalCell(ip, ctx, a, cache, key));
    if (place == VVP_SELF) return take(Variable_DenseSlot(AsObject(ctx->self), a));
    if (place == VVP_ARGUMENT) {
        if (ctx->args == nullptr || a >= ctx->argCount) return false;
        return take(reinterpret_cast<const uint8_t*>(ctx->args) + 16 * a);
    }
    if (place == VVP_CURRENT_ARGUMENT) return take(CurrentArgument(a));
    if (place == VVP_OTHER) return take(Variable_DenseSlot(AsObject(ctx->other), a));
    if (place == VVP_GLOBAL) return take(VM_GlobalCell(a));
    double d;
    if (!LoadBuiltinField(InstanceOf(ctx, place), a, &d)) return false;
    if constexpr (sizeof(Out) == sizeof(RValue)) {
        *out = PlainReal(d);
    } else {
        *out = d;
    }
    return true;
}

[[gnu::always_inline]] inline bool LoadReal(VMPreparedInsn* ip, VMExecContext* ctx, uint8_t place, int32_t a,
                                             RValue** cache, RValue* v, LocalsKey& key) {
    return LoadPlain(ip, ctx, place, a, cache, v, key);
}

// LoadReal for the fused operations, which take the number alone.
[[gnu::always_inline]] inline bool LoadNumber(VMPreparedInsn* ip, VMExecContext* ctx, uint8_t place, int32_t a,
                                               RValue** cache, double* d, LocalsKey& key) {
    return LoadPlain(ip, ctx, place, a, cache, d, key);
}

[[gnu::always_inline]] inline bool SourceNumber(VMPreparedInsn* ip, VMExecContext* ctx, double* d, LocalsKey& key) {
    return LoadNumber(ip, ctx, ip->src, ip->a, &ip->srcCell, d, key);
}

[[gnu::always_inline]] inline bool LoadSource(VMPreparedInsn* ip, VMExecContext* ctx, RValue* v, LocalsKey& key) {
    return LoadReal(ip, ctx, ip->src, ip->a, &ip->srcCell, v, key);
}

[[gnu::always_inline]] inline bool IndexOf(VMPreparedInsn* ip, VMExecContext* ctx, uint8_t place, int32_t slot,
                                           RValue** cache, int32_t* index, LocalsKey& key) {
    double d;
    if (!LoadNumber(ip, ctx, place, slot, cache, &d, key)) return false;
    *index = VM_TruncToInt32(d);
    return true;
}

// The cell a store of a place other than the Locals writes, or null; a
// global keeps its flags (`flags` becomes them), and one never set is left
// to the handler, which gives it its first ones.
[[gnu::always_inline]] inline RValue* OtherStoreCell(const VMPreparedInsn* ip, VMExecContext* ctx, uint32_t* flags) {
    const int32_t b = ip->b;
    const uint8_t dst = ip->dst;
    if (dst == VVP_SELF) return Variable_DenseSlot(AsObject(ctx->self), b);
    if (dst == VVP_OTHER) return Variable_DenseSlot(AsObject(ctx->other), b);
    if (dst == VVP_CURRENT_ARGUMENT) return CurrentArgument(b);
    if (dst == VVP_GLOBAL) {
        RValue* cell = VM_GlobalCell(b);
        if (cell == nullptr || cell->kind == KIND_UNSET) return nullptr;
        *flags = cell->flags;
        return cell;
    }
    return nullptr;
}

// Stores a plain real (or a bool) into a plain variable whose cell holds
// nothing to release; false (nothing stored) for any other case. Without `mayFill`
// (stores of a real held in a register, which must not be kept across a
// call) a Locals cell outside a slot array is such a case.
template <bool mayFill = true>
[[gnu::always_inline]] inline bool StoreReal(VMPreparedInsn* ip, VMExecContext* ctx, RValue v, LocalsKey& key) {
    uint32_t flags = ip->clear != 0 ? v.flags & ~2u : v.flags;
    RValue* cell;
    if (ip->dst == VVP_LOCAL) [[likely]] {
        if constexpr (mayFill) {
            cell = LocalCell(ip, ctx, ip->b, &ip->dstCell, key);
        } else {
            cell = key.Cell(ip->b);
        }
    } else {
        cell = OtherStoreCell(ip, ctx, &flags);
    }
    if (cell == nullptr || RValue_NeedsFree(*cell)) return false;
    cell->val = v.val;
    cell->flags = flags;
    cell->kind = v.kind;
    return true;
}

// A loop step's variable (the step fuses only where it stores into the
// variable it reads) when it is a local holding a real: its cell, which the
// step updates in place (a real stored there has no flags), else null for
// the read and the store of their own.
[[gnu::always_inline]] inline RValue* SteppedLocal(const VMPreparedInsn* ip, const LocalsKey& key) {
    if (ip->src != VVP_LOCAL) return nullptr;
    RValue* const cell = key.Cell(ip->a);
    return cell != nullptr && cell->kind == KIND_REAL ? cell : nullptr;
}

// A loop's step `v = v + by` (or -) made: the new value in *d, stored in
// place where the variable is a local holding a real, else read and stored
// as plain variables are; false, with nothing stored, where the
// instructions must run one by one.
[[gnu::always_inline]] inline bool StepVariable(VMPreparedInsn* ip, VMExecContext* ctx, LocalsKey& key, double by,
                                                double* d) {
    if (RValue* const cell = SteppedLocal(ip, key)) [[likely]] {
        *d = ip->arith == VFA_ADD ? cell->val + by : cell->val - by;
        cell->val = *d;
        cell->flags = 0;
        return true;
    }
    double v;
    if (!SourceNumber(ip, ctx, &v, key)) return false;
    *d = ip->arith == VFA_ADD ? v + by : v - by;
    return StoreReal(ip, ctx, PlainReal(*d), key);
}

// StoreReal into a local, self's or other's variable that holds a string, or
// an array something else holds too: the store releases that first, as the
// handler's assignment does (`node = node[NEXT]` at a list's end). False,
// with nothing done, for any other case (a last reference, whose release
// may run game code, among them).
[[gnu::noinline]] bool StoreRealOverHeld(VMPreparedInsn* ip, VMExecContext* ctx, RValue v) {
    uint32_t flags = ip->clear != 0 ? v.flags & ~2u : v.flags;
    RValue* cell;
    if (ip->dst == VVP_LOCAL) {
        cell = LocalsKey(ctx).Cell(ip->b);
    } else if (ip->dst == VVP_SELF || ip->dst == VVP_OTHER) {
        cell = OtherStoreCell(ip, ctx, &flags);
    } else {
        return false;
    }
    if (cell == nullptr || !RValue_NeedsFree(*cell) || !VM_ReleasesQuietly(*cell)) return false;
    RValue_Free(cell);
    cell->val = v.val;
    cell->flags = flags;
    cell->kind = v.kind;
    return true;
}

// The store of a string or an array entry into self's or other's variable,
// as into a local (the handler's store into the instance's slot is the
// local's): its reference moves there. False, with nothing done, for any
// other case.
[[gnu::noinline]] bool StoreHeldReference(const VMPreparedInsn* ip, VMExecContext* ctx, const uint8_t* top) {
    if (ip->dst != VVP_SELF && ip->dst != VVP_OTHER) return false;
    uint32_t flags;
    RValue* const cell = OtherStoreCell(ip, ctx, &flags);
    return cell != nullptr && VM_MoveIntoLocal(cell, LoadValue(top));
}

// The cell a string store (VFO_POP_STRING, VFO_STORE_STRING) writes: a
// local's, or user slot b of self or other; null where there is none.
[[gnu::always_inline]] inline RValue* StringStoreCell(VMPreparedInsn* ip, VMExecContext* ctx, LocalsKey& key) {
    if (ip->dst == VVP_LOCAL) return LocalCell(ip, ctx, ip->b, &ip->dstCell, key);
    return Variable_DenseSlot(AsObject(ip->dst == VVP_SELF ? ctx->self : ctx->other), ip->b);
}

// Moves string record s (its reference the cell's from now on) into a cell
// whose old value releases quietly.
inline void MoveStringInto(RValue* cell, RefString* s) { VM_MoveIntoLocal(cell, RValue_OfRecord(s)); }

// The bytes of the instruction after record ip, in the code the context
// runs (a compact frame leaves its caller's code in the context until
// something syncs it).
inline const uint8_t* NextInstruction(VMExecContext* ctx, const VMPreparedInsn* ip) {
    if (ctx->handlers != VMBuffer_Handlers(ctx->buffer)) VM_SyncCode(ctx);
    return ctx->code + ip[1].offset;
}

// The truth (1 or 0) of a plain variable (src, a; its cell `local` where it
// is a local of a slot array) holding a string, compared by kind cmp with
// constant c of the code's table, as the compare of the two strings gives
// it; -1 for anything else (a variable holding no string, a constant whose
// record is not made yet), which the instructions then do one by one.
[[gnu::noinline]] int32_t VarStringTest(const VMPreparedInsn* ip, VMExecContext* ctx, const RValue* local) {
    const RValue* const cell = ip->src == VVP_LOCAL ? local : InstanceOrGlobalCell(ip, ctx);
    if (cell == nullptr || cell->kind != KIND_STRING) return -1;
    const RefString* const constant = Strings_PeekShared(static_cast<uint32_t>(ip->c));
    if (constant == nullptr) return -1;
    return VM_StringOrder(ip->cmp, cell->pRefString, constant) ? 1 : 0;
}

// The value a store takes from the entry on top (an int, a double, a bool,
// or a variable that holds a plain real) and the entry's size.
inline bool StoredEntry(const VMPreparedInsn* ip, const uint8_t* sp, RValue* v, int* width) {
    if (ip->rtype == VMT_INT) {
        *v = PlainReal(Load32(sp));
        *width = 4;
        return true;
    }
    if (ip->rtype == VMT_DOUBLE) {
        double d;
        std::memcpy(&d, sp, 8);
        *v = PlainReal(d);
        *width = 8;
        return true;
    }
    if (ip->rtype == VMT_BOOL) {
        *v = PlainReal(Load32(sp) != 0 ? 1.0 : 0.0);
        v->kind = KIND_BOOL;
        *width = 4;
        return true;
    }
    *v = LoadValue(sp);
    *width = 16;
    return v->kind == KIND_REAL;
}

// The value an element store takes from the entry at p (an int, or a
// variable's value) with the store's flag cleared, and the entry's size.
inline void StoredValue(const VMPreparedInsn* ip, const uint8_t* p, RValue* v, int* width) {
    if (ip->rtype == VMT_INT) {
        *v = PlainReal(Load32(p));
        *width = 4;
    } else {
        *v = LoadValue(p);
        *width = 16;
    }
    if (ip->clear != 0) v->flags &= ~2u;
}

// The right operand of an arithmetic or comparison at sp; false when it is
// a variable that is not a plain real.
inline bool RightOperand(uint8_t type, uint8_t* sp, double* y, uint8_t** left) {
    switch (type) {
    case VMT_INT:
        *y = static_cast<double>(Load32(sp));
        *left = sp + 4;
        return true;
    case VMT_DOUBLE: {
        double d;
        std::memcpy(&d, sp, 8);
        *y = d;
        *left = sp + 8;
        return true;
    }
    default: {
        const RValue r = LoadValue(sp);
        if (r.kind != KIND_REAL) return false;
        *y = r.val;
        *left = sp + 16;
        return true;
    }
    }
}

// Both variables of a two-variable operation when both are cells of a slot
// array of Locals and both hold plain reals: read with no call in between,
// so neither number has to be kept across one.
[[gnu::always_inline]] inline bool CachedLocalPair(const VMPreparedInsn* ip, const VMExecContext* ctx,
                                                    const LocalsKey& key, double* l, double* r) {
    (void)ctx;
    // (both locals and both slots within the array in one test: a limit of
    // 0, no pair, wraps to the highest)
    if (static_cast<uint32_t>(ip->pairLimit) - 1 >= key.count) return false;
    const RValue* a = key.slots + ip->a;
    const RValue* b = key.slots + ip->a2;
    if (a->kind != KIND_REAL || b->kind != KIND_REAL) return false;
    *l = a->val;
    *r = b->val;
    return true;
}

// Stores a real through a built-in's setter as the store's handler would,
// with this instruction current (the setter may raise an error); true when
// the loop must look at what happened (the run stopped, an exception, or
// the variables moved out of the frame's slots).
inline bool StoreThroughSetter(const VMPreparedInsn* ip, VMExecContext* ctx, CInstance* instance, RValue v) {
    ctx->currentOffset = ip->offset;
    ctx->pc = ip[1].offset;
    ctx->nextIndex = ip->index + 1;
    if (ip->clear != 0) v.flags &= ~2u;
    ArrayError.flag = 0;
    // (a setter is code outside the loop; variables a frame kept in its
    // slots go into an object then, so the loop looks at them again)
    const bool slotsMoved = ctx->stackLocals != nullptr;
    VM_RecordFrames(ctx);
    const bool ok = g_BuiltinVariables[ip->b].setter(instance, ARRAY_NO_INDEX, &v);
    if (!ok || ArrayError.flag) {
        VM_ReportStoreFailure(ctx, ip->dst == VVP_SELF_BUILTIN ? TARGET_SELF : TARGET_OTHER, ip->b, ARRAY_NO_INDEX, ok);
    }
    return ctx->stopped || g_JSUnwinding || slotsMoved;
}

// Writes a real to a built-in float field of a real instance as the row says
// its setter would (nothing there can fail or raise); false where only the
// setter knows the write.
inline bool WriteBuiltinField(CInstance* instance, int32_t id, double d) {
    if (instance->m_kind != OBJECT_KIND_INSTANCE) return false;
    const BuiltinVariableField& f = g_BuiltinVariables[id].field;
    if (f.kind != BuiltinVariableField::FLOAT) return false;
    const auto v = static_cast<float>(d);
    switch (f.write) {
    case BuiltinVariableField::STORE: instance->*f.f = v; return true;
    case BuiltinVariableField::POSITION_X: instance->SetPosition(v, instance->i_y); return true;
    case BuiltinVariableField::POSITION_Y: instance->SetPosition(instance->i_x, v); return true;
    case BuiltinVariableField::SHAPE:
        if (!(v == instance->*f.f)) {
            instance->*f.f = v;
            instance->MarkDirty();
        }
        return true;
    default: return false;
    }
}

// A store of a real into a built-in of self or other: written here where
// the row allows it, else through the setter (StoreThroughSetter's result).
inline bool StoreBuiltin(const VMPreparedInsn* ip, VMExecContext* ctx, CInstance* instance, RValue v) {
    if (WriteBuiltinField(instance, ip->b, v.val)) {
        return false;
    }
    return StoreThroughSetter(ip, ctx, instance, v);
}

// The cell of the plain variable a record names (src, a), whatever it
// holds; null where it has none the loop can reach.
[[gnu::always_inline]] inline RValue* StorePlaceCell(VMPreparedInsn* ip, VMExecContext* ctx, LocalsKey& key) {
    const int32_t a = ip->a;
    switch (ip->src) {
    case VVP_LOCAL: return LocalCell(ip, ctx, a, &ip->srcCell, key);
    case VVP_SELF: return Variable_DenseSlot(AsObject(ctx->self), a);
    case VVP_OTHER: return Variable_DenseSlot(AsObject(ctx->other), a);
    case VVP_GLOBAL: return VM_GlobalCell(a);
    case VVP_CURRENT_ARGUMENT: return CurrentArgument(a);
    default: return nullptr;
    }
}

// What an array without an owner in the record's variable takes for its
// owner when the variable is pushed.
inline RValue* PushedOwner(const VMPreparedInsn* ip, RValue* cell) { return ip->claims != 0 ? cell : &g_VMNoVariable; }

// `v == c` of a plain variable holding no real and the record's int, as the
// push and the compare make it, for the kinds whose answer is plain: an
// array or a 64-bit int compares its bits as a whole number (within the
// epsilon, as the compare does), undefined and a string equal no number.
// False for every other kind (the instructions' own).
// The bits of an array or 64-bit int compared as a whole number with `c`.
inline bool BitsEqualInt(uint64_t bits, int32_t c) {
    const auto diff = static_cast<int64_t>(bits - static_cast<uint64_t>(int64_t(c)));
    return VM_EpsilonCompareOf<3>(static_cast<double>(diff));
}

[[gnu::noinline]] bool OtherEqualsInt(VMPreparedInsn* ip, VMExecContext* ctx, LocalsKey key, bool* equal) {
    RValue* const cell = StorePlaceCell(ip, ctx, key);
    if (cell == nullptr) return false;
    switch (cell->kind) {
    case KIND_ARRAY:
        // (the push's copy: an array without an owner gets one)
        if (RValueArray* const a = cell->pArray; a != nullptr && a->owner == nullptr) a->owner = PushedOwner(ip, cell);
        [[fallthrough]];
    case KIND_INT64: {
        *equal = BitsEqualInt(cell->v64, ip->c);
        return true;
    }
    case KIND_UNDEFINED:
    case KIND_STRING:
        *equal = false;
        return true;
    default:
        return false;
    }
}

// OtherEqualsInt's commonest case, inline: a local holding an array that
// has its owner (`x != noone` of a record), where the push changes nothing.
[[gnu::always_inline]] inline bool LocalArrayEqualsInt(const VMPreparedInsn* ip, const LocalsKey& key, bool* equal) {
    if (ip->src != VVP_LOCAL) return false;
    const RValue* const cell = key.Cell(ip->a);
    if (cell == nullptr || cell->kind != KIND_ARRAY || cell->pArray == nullptr || cell->pArray->owner == nullptr)
        return false;
    *equal = BitsEqualInt(cell->v64, ip->c);
    return true;
}

// The array variable `slot` of self, other or the global object, as an
// element's target names it; null for any other target.
[[gnu::always_inline]] inline RValue* InstanceElementCell(const VMExecContext* ctx, int32_t target, int32_t slot) {
    switch (target) {
    case TARGET_SELF: return Variable_DenseSlot(AsObject(ctx->self), slot);
    case TARGET_OTHER: return Variable_DenseSlot(AsObject(ctx->other), slot);
    case TARGET_GLOBAL: return VM_GlobalCell(slot);
    default: return nullptr;
    }
}

// The variable cell an element reference names: its target (in the word,
// or the int below the index) must be a local, self's or other's user
// variable, or a global; null for every other case (the handler's).
[[gnu::always_inline]] inline RValue* ElementCellOf(VMPreparedInsn* ip, VMExecContext* ctx, int32_t target,
                                                    int32_t slot, RValue** cache, LocalsKey& key) {
    // (a local first: most element access is of a script's own arrays)
    if (target == VM_TARGET_LOCAL) [[likely]] {
        if (RValue* cell = key.Cell(slot)) [[likely]] return cell;
        if (ctx->locals == nullptr || ctx->locals->m_slotCount == 0) return nullptr;
        return LocalCell(ip, ctx, slot, cache, key);
    }
    return InstanceElementCell(ctx, target, slot);
}

[[gnu::always_inline]] inline RValue* ElementCell(VMPreparedInsn* ip, VMExecContext* ctx, const uint8_t* sp,
                                                  LocalsKey& key) {
    return ElementCellOf(ip, ctx, ip->b == 8 ? Load32(sp + 4) : ip->c, ip->a, &ip->srcCell, key);
}

// The index `x[i]` names, i a plain variable holding a real (as conv.v.i
// converts it); false where the instructions must run one by one.
[[gnu::always_inline]] inline bool IndexOf(VMPreparedInsn* ip, VMExecContext* ctx, uint8_t place, int32_t slot,
                                           RValue** cache, int32_t* index, LocalsKey& key);

// A built-in's field (`o.x = v`, its slot -1 - the id) written as its setter
// would; false where only the setter knows the write.
[[gnu::noinline]] inline bool StoreStackBuiltin(const VMPreparedInsn* ip, VMExecContext* ctx, const uint8_t* targetAt,
                                               RValue v) {
    CInstance* const instance = StackTargetInstance(ctx, StackTarget(ip, targetAt));
    if (v.kind != KIND_REAL || instance == nullptr || !WriteBuiltinField(instance, -1 - ip->b, v.val)) return false;
    return true;
}

// Stores a plain real into user variable b of the instance whose target lies
// at `targetAt` (c added to it), over a value holding nothing to release, or
// into the built-in field b names; false, with nothing done, for any other
// case.
[[gnu::always_inline]] inline bool StoreStackVariable(const VMPreparedInsn* ip, VMExecContext* ctx,
                                                      const uint8_t* targetAt, RValue v) {
    if (ip->b < 0) [[unlikely]] return StoreStackBuiltin(ip, ctx, targetAt, v);
    CInstance* const instance = StackTargetInstance(ctx, StackTarget(ip, targetAt));
    RValue* const cell = instance != nullptr ? Variable_DenseSlot(AsObject(instance), ip->b) : nullptr;
    if (v.kind != KIND_REAL || cell == nullptr || RValue_NeedsFree(*cell)) return false;
    if (ip->clear != 0) v.flags &= ~2u;
    *cell = v;
    return true;
}

// An update's parts (`x[i] += v`, `o.f -= v`, `x[i]++`), kept out of the
// loop: its registers are worth more there than a call here. The Locals key
// comes by value (its address taken would keep it in memory throughout the
// loop), so only a slot array's locals are reached; anything else answers
// no and the record's instructions run through their handlers.

// The array variable of an element the record names, its target `target`.
inline RValue* UpdatedArray(const VMExecContext* ctx, int32_t target, int32_t slot, const LocalsKey& key) {
    return target == VM_TARGET_LOCAL ? key.Cell(slot) : InstanceElementCell(ctx, target, slot);
}

// The read: the element's value when it is a plain real, with the element's
// target and index written in the 8 bytes below sp for the store.
[[gnu::noinline]] bool ReadForUpdate(VMPreparedInsn* ip, VMExecContext* ctx, uint8_t* sp, const LocalsKey key,
                                     double* d) {
    LocalsKey k = key;
    int32_t index;
    if (!IndexOf(ip, ctx, ip->src, ip->a, &ip->srcCell, &index, k) || k.slots != key.slots ||
        static_cast<uint32_t>(index) >= static_cast<uint32_t>(ARRAY_ROW_STRIDE))
        return false;
    RValue* const cell = UpdatedArray(ctx, ip->c, ip->b, key);
    const RValue* const e = cell != nullptr ? VM_ExistingElementInRow(cell, index) : nullptr;
    if (e == nullptr || !VM_ReadPlainReal(cell, e, d)) return false;
    const int32_t target = ip->c;
    std::memcpy(sp - 4, &target, 4);
    std::memcpy(sp - 8, &index, 4);
    return true;
}

// The store: value v into the element whose index (and target) lie at
// `at`, or into the variable of the instance whose target lies there; the
// stack past them, or null.
[[gnu::noinline]] uint8_t* StoreForUpdate(const VMPreparedInsn* ip, VMExecContext* ctx, uint8_t* at, RValue v,
                                          const LocalsKey key) {
    if (ip->op == VFO_POP_ELEMENT_ABOVE) {
        RValue* const cell = UpdatedArray(ctx, ip->b == 8 ? Load32(at + 4) : ip->c, ip->a, key);
        if (cell == nullptr || !VM_WriteElement(cell, Load32(at), v)) return nullptr;
        return at + ip->b;
    }
    return StoreStackVariable(ip, ctx, at, v) ? at + 4 : nullptr;
}

// Gives every record of the code the loop's address of its operation.
[[gnu::noinline]] void LinkRecords(VMPreparedCode* code, const void* const* table) {
    for (int32_t i = 0; i <= code->count; ++i) code->insns[i].go = table[code->insns[i].op];
    code->linked = table;
}

}  // namespace
