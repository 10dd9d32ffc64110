// The shape every compiled unit of the game shares: its frame on the
// call-stack chain, its scratch value, constants, variable access, calls to
// built-ins and scripts, the epsilon comparisons, with-blocks and clean-up on
// every way out. A unit reads as
//
//   GAME_EVENT(qnl_Object_obj_block_Create_0) {
//       UNIT_EVENT_ENTER(qnl_Object_obj_block_Create_0);
//       LN(2); SetSlot(self, IV_hp, K<2>());
//       ...
//   }
//
// The frame, locals and temporaries are objects of the unit's activation:
// their destructors unlink the frame and release the values on a normal
// return and on an exception alike.
#pragma once
#include <cstdint>

#include "foundation/saturate.h"
#include "game/game_tables.h"
#include "game/units.h"
#include "value/abi/call_stack.h"
#include "value/rvalue.h"
#include "value/rvalue_array.h"
#include "value/rvalue_convert.h"
#include "value/value_operators.h"
#include "vm/interpreter/vm_with.h"

class CInstance;

// ---------------------------------------------------------------- frames

// Links a frame in front of the chain on entry and puts the previous head
// back on every exit. The name is the unit's own constant text.
class UnitFrame {
public:
    explicit UnitFrame(const char* name) : m_frame{*g_ppCallStackAnchor, name, 0} { *g_ppCallStackAnchor = &m_frame; }
    ~UnitFrame() { *g_ppCallStackAnchor = m_frame.previous; }
    UnitFrame(const UnitFrame&) = delete;
    UnitFrame& operator=(const UnitFrame&) = delete;
    void Line(int32_t line) { m_frame.line = line; }
    const CallStackFrame& Frame() const { return m_frame; }

private:
    CallStackFrame m_frame;
};

// ---------------------------------------------------------------- values

// A local or temporary: undefined at the start, released at scope exit.
struct UValue : RValue {
    UValue() { RValue_SetUndefined(this); }
    ~UValue() {
        if (RValue_NeedsFree(*this)) RValue_Free(this);
    }
    UValue(const UValue&) = delete;
    UValue& operator=(const UValue&) = delete;
};

// A unit's scratch value: undefined between uses, released when the process
// exits (static destruction runs with the exit handlers).
struct UnitScratch {
    RValue value;
    UnitScratch() { RValue_SetUndefined(&value); }
    ~UnitScratch() { ValueReleaseAtExit(&value); }
};

// A number passed as an argument: one static record per constant, never
// written.
template <auto N>
inline RValue* K() {
    static RValue v = RValue_Real(static_cast<double>(N));
    return &v;
}
// A constant that is not a whole number: num / den (not every compiler
// takes a floating-point template argument).
template <long long Num, long long Den>
inline RValue* KFrac() {
    static RValue v = RValue_Real(static_cast<double>(Num) / static_cast<double>(Den));
    return &v;
}

// Value stores of constants: the destination is released, then written.
inline void SetReal(RValue* dst, double d) {
    if (RValue_NeedsFree(*dst)) RValue_Free(dst);
    dst->val = d;
    dst->flags = 0;
    dst->kind = KIND_REAL;
}
inline void SetString(RValue* dst, const char* text) { ValueSetConstString(dst, text); }
inline void SetBool(RValue* dst, bool b) { SetReal(dst, b ? 1.0 : 0.0); }
// A string temporary made from a constant text for a call.
inline RValue* Str(UValue& tmp, const char* text) {
    SetString(&tmp, text);
    return &tmp;
}

// ---------------------------------------------------------------- numbers

inline double Num(RValue* v) { return (v->kind & KIND_MASK) == KIND_REAL ? v->val : RValue_ToReal(v); }
inline int32_t NumInt(RValue* v) { return SaturateInt32(Num(v)); }
inline bool Truth(double d) { return d > 0.5; }
inline bool Truth(RValue* v) { return Num(v) > 0.5; }
// Truth of && and || operands in the object events: truncated, then positive.
inline bool TruthInt(RValue* v) { return NumInt(v) > 0; }
inline bool Gt(double d, double c) { return d - c > g_MathEpsilon; }
inline bool Lt(double d, double c) { return d - c < -g_MathEpsilon; }
inline bool Ge(double d, double c) { return d - c >= -g_MathEpsilon; }
inline bool Le(double d, double c) { return d - c <= g_MathEpsilon; }
inline bool Gt(RValue* v, double c) { return Gt(Num(v), c); }
inline bool Lt(RValue* v, double c) { return Lt(Num(v), c); }
inline bool Ge(RValue* v, double c) { return Ge(Num(v), c); }
inline bool Le(RValue* v, double c) { return Le(Num(v), c); }
inline bool EqI(RValue* v, int32_t n) { return ValueEqualsInt(v, n); }
// Order of two values: RValue_Compare with the epsilon.
int32_t UnitCompare(RValue* a, RValue* b);

// ---------------------------------------------------------------- variables

// User variables by slot: globals on the global object, instance variables on
// self (or any holder). Dense slot when there is one, else the variable map.
RValue* GlobalSlot(int32_t slot);
RValue* InstanceSlot(CInstance* holder, int32_t slot);

// Built-in variables of self through the ids the loader bound.
void GetBuiltin(CInstance* self, GameVariable var, RValue* out, int32_t index = INT32_MIN);
void SetBuiltin(CInstance* self, GameVariable var, RValue* value, int32_t index = INT32_MIN);
void SetBuiltinReal(CInstance* self, GameVariable var, double d, int32_t index = INT32_MIN);
// var += 1 on a built-in variable: reals and bools gain 1.0, integers 1, a
// string is a run-time error, other kinds stay.
void IncBuiltin(CInstance* self, GameVariable var);

// os_type compared with a number, read anew at each test.
bool OsTypeIs(CInstance* self, int32_t n);

// Variables of other instances through a target (object index or id).
void GetTargetBuiltin(int32_t target, GameVariable var, RValue* out, int32_t index = INT32_MIN);
void SetTargetBuiltin(int32_t target, GameVariable var, RValue* value, int32_t index = INT32_MIN);
void GetTargetSlot(int32_t target, int32_t slot, RValue* out, int32_t index = INT32_MIN);
void SetTargetSlot(int32_t target, int32_t slot, RValue* value, int32_t index = INT32_MIN);

// Array elements: a read copies the element into tmp (run-time error for a
// bad index or a non-array); a write stores into the element, made private.
// Indices saturate from the real.
RValue* ElementRead(UValue& tmp, RValue* array, double index);
void ElementWrite(RValue* array, double index, RValue* value);
void ElementWriteReal(RValue* array, double index, double d);

// A counting loop's step (i++ / i--) through the value operation, the old
// value released at once.
inline void StepUp(RValue* i) {
    UValue old;
    ValuePostIncrement(&old, i);
}
inline void StepDown(RValue* i) {
    UValue old;
    ValuePostDecrement(&old, i);
}

// ---------------------------------------------------------------- calls

// A built-in through the registry by its function-table record.
RValue* CallFn(CInstance* self, CInstance* other, RValue* result, GameFunction fn, int argc, RValue** args);
template <class... A>
inline RValue* Fn(CInstance* self, CInstance* other, RValue* result, GameFunction fn, A*... a) {
    RValue* args[] = {a..., nullptr};
    return CallFn(self, other, result, fn, static_cast<int>(sizeof...(a)), args);
}
// The value is discarded: the result goes to the scratch value, which is
// released and left undefined at once.
inline void DropValue(RValue* scratch) {
    if (RValue_NeedsFree(*scratch)) RValue_Free(scratch);
    RValue_SetUndefined(scratch);
}
template <class... A>
inline void FnDrop(CInstance* self, CInstance* other, RValue* scratch, GameFunction fn, A*... a) {
    Fn(self, other, scratch, fn, a...);
    DropValue(scratch);
}

// result := a copy of the built-in's answer to the given arguments: the
// wrapper scripts that forward to their built-in.
RValue& ForwardToBuiltin(CInstance* self, CInstance* other, RValue& result, GameFunction fn, int argc, RValue** args);

// A script unit called directly.
template <class... A>
inline RValue* Sc(CompiledScriptFunction script, CInstance* self, CInstance* other, RValue* result, A*... a) {
    RValue* args[] = {a..., nullptr};
    return &script(self, other, *result, static_cast<int>(sizeof...(a)), args);
}
template <class... A>
inline void ScDrop(CompiledScriptFunction script, CInstance* self, CInstance* other, RValue* scratch, A*... a) {
    Sc(script, self, other, scratch, a...);
    DropValue(scratch);
}

// ---------------------------------------------------------------- with

// One with-block: Begin selects the instances and makes the first self; the
// body runs while More(); Next moves on. The destructor ends the iteration
// (list freed, self and other restored) on every way out of the block.
class UnitWith {
public:
    UnitWith(CInstance** self, CInstance** other, int32_t target) : m_self(self), m_other(other) {
        m_count = WithIterator_Begin(&m_it, self, other, target);
        m_more = m_count > 0;
    }
    ~UnitWith() { WithIterator_End(&m_it, m_self, m_other); }
    UnitWith(const UnitWith&) = delete;
    UnitWith& operator=(const UnitWith&) = delete;
    bool More() const { return m_more; }
    void Next() { m_more = WithIterator_Next(&m_it, m_self); }

private:
    WithIterator m_it{};
    CInstance** m_self;
    CInstance** m_other;
    int32_t m_count;
    bool m_more;
};

// A script's truth answer as its result, real 1 or 0.
inline RValue& ReturnBool(RValue& result, bool b) {
    SetBool(&result, b);
    return result;
}
inline RValue& ReturnValue(RValue& result, RValue* v) {
    ValueAssign(&result, v);
    return result;
}

// ---------------------------------------------------------------- unit shape

#define GAME_EVENT(name)               \
    static UnitScratch name##_scratch; \
    void name(CInstance* self, CInstance* other)

#define GAME_SCRIPT(name)              \
    static UnitScratch name##_scratch; \
    RValue& name(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)

// First statement of an event: the frame and the scratch value.
#define UNIT_EVENT_ENTER(name)                    \
    UnitFrame unit_frame_(#name);                 \
    RValue* const scratch = &name##_scratch.value; \
    (void)scratch;                                \
    (void)self;                                   \
    (void)other

// First statement of a script: as an event, and the result starts as real 0.
#define UNIT_SCRIPT_ENTER(name)  \
    UNIT_EVENT_ENTER(name);      \
    (void)argc;                  \
    (void)args;                  \
    SetReal(&result, 0.0)

// Each statement first stores its source line.
#define LN(n) unit_frame_.Line(n)

// with (target) { body }: self and other are the unit's own variables.
#define WITH(target) for (UnitWith unit_with_(&self, &other, (target)); unit_with_.More(); unit_with_.Next())

// Calls with the unit's self and other.
#define FN(result, fn, ...) Fn(self, other, (result), (fn), ##__VA_ARGS__)
#define FN_DROP(fn, ...) FnDrop(self, other, scratch, (fn), ##__VA_ARGS__)
#define SC(result, script, ...) Sc(&(script), self, other, (result), ##__VA_ARGS__)
#define SC_DROP(script, ...) ScDrop(&(script), self, other, scratch, ##__VA_ARGS__)
