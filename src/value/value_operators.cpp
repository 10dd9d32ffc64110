/*
 * Does arithmetic on tagged values by switching on the kind of the left operand, which also
 * decides how the right one is converted. The compound forms hold the actual rules and change left
 * in place. The binary forms run a compound form on a temporary copy, so both sets give the same
 * answers. Kinds that cannot take part are reported through RuntimeError; when that call returns,
 * the operand is handed back unchanged.
 */
#include "value/value_operators.h"

#include <cmath>

#include "value/abi/runtime_error.h"
#include "foundation/memory_manager.h"
#include "value/rvalue_convert.h"

// An inclusive bound: ValueEqualsInt accepts a difference exactly as large as this.
double g_MathEpsilon = 1e-10;

namespace {

// Drops the bits outside KIND_MASK, so a value with extra marks is handled like a plain one of its
// kind. Functions that switch on v->kind directly do not get this and treat a marked value as no
// match.
uint32_t Kind(const RValue* v) { return v->kind & KIND_MASK; }

// A right operand that is already real is read straight from val; any other kind goes through the
// general conversion.
double RightAsReal(RValue* right)
{
    return Kind(right) == KIND_REAL ? right->val : RValue_ToReal(right);
}

// Wrapping integer arithmetic, without signed overflow.
int32_t Add32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t Sub32(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
// Only the low 32 bits of the product are kept, so 65536 times 65536 gives 0.
int32_t Mul32(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
int64_t Add64(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
int64_t Sub64(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }
int64_t Mul64(int64_t a, int64_t b) { return int64_t(uint64_t(a) * uint64_t(b)); }
// The smallest value divided by -1 wraps to itself instead of trapping.
int32_t Div32(int32_t a, int32_t b) { return b == -1 ? Sub32(0, a) : a / b; }
// As with Div32, b must not be 0. ValueDivAssign tests for that before it calls either one.
int64_t Div64(int64_t a, int64_t b) { return b == -1 ? Sub64(0, a) : a / b; }

// Returns the value's text in a buffer the caller must release with MM_FREE, or null when the
// first allocation fails.
char* PrintValue(const RValue* v)
{
    size_t capacity = 256;
    char* base = static_cast<char*>(MM_ALLOC(capacity));
    if (!base) return nullptr;
    base[0] = '\0';
    char* cursor = base;
    // The buffer, its size and the write position are passed by address so that the append can
    // replace them. Only base as it stands after this call may be returned.
    RValue_AppendText(&cursor, &base, &capacity, v);
    return base;
}

// Prints both operands before reporting. A text that could not be allocated is shown as empty, so
// the error is still raised with the two kind numbers.
void InvalidType(const char* op, const RValue* left, const RValue* right)
{
    char* l = PrintValue(left);
    char* r = PrintValue(right);
    RuntimeError("invalid type for %s lhs=%s (type=%d), rhs=%s (type=%d)", op, l ? l : "", int(Kind(left)),
                 r ? r : "", int(Kind(right)));
    MM_FREE(l);
    MM_FREE(r);
}

void DivideByZero() { RuntimeError("DoDiv :: Divide by zero"); }

// The joined text is built in its own buffer before left is touched, so tail may point into left's
// own string, as it does for s += s.
void Concat(RValue* left, const char* tail)
{
    char* joined = StrConcatTagged(RValue_StringText(*left), tail);
    RValue_SetString(left, joined);
    MM_FREE(joined);
}

// Replaces the whole kind word, marks included, and releases nothing. It is therefore only for
// values that own no storage; the callers here reach it from the integer cases.
void MakeReal(RValue* v, double d)
{
    v->val = d;
    v->kind = KIND_REAL;
}

void MakeInt64(RValue* v, int64_t n)
{
    v->v64 = n;
    v->kind = KIND_INT64;
}

// The binary forms: the compound operator applied to a copy of the left.
template <typename Right>
RValue* Binary(RValue* (*op)(RValue*, Right), RValue* result, const RValue* left, Right right)
{
    // Working on a copy keeps left unchanged and delays the write to result until the operator has
    // finished reading right. If the operator reports an error and returns, result receives a
    // plain copy of left.
    RValue temp;
    ValueCopy(&temp, left);
    op(&temp, right);
    ValueCopy(result, &temp);
    // The result has its copy by now, so what the temporary still holds, such as a concatenated
    // string, is given up here.
    if (RValue_NeedsFree(temp)) RValue_Free(&temp);
    return result;
}

}  // namespace

// The sum keeps the kind of left: real 2 plus int32 5 is real 7, while int32 5 plus real 2 is
// int32 7. A bool keeps its number in val and stays a bool, even when the sum is 2.
RValue* ValueAddAssign(RValue* left, RValue* right)
{
    switch (Kind(left)) {
    case KIND_REAL:
    case KIND_BOOL:
        left->val += RightAsReal(right);
        break;
    case KIND_STRING:
        // A string accepts only another string; numbers are not turned into text.
        if (Kind(right) == KIND_STRING) {
            Concat(left, RValue_StringText(*right));
        } else {
            InvalidType("+=", left, right);
        }
        break;
    case KIND_INT32:
        // Left is not widened, even for an int64 on the right: 2147483647 plus 1 becomes
        // -2147483648.
        left->v32 = Add32(left->v32, RValue_ToInt32(right));
        break;
    case KIND_INT64:
        left->v64 = Add64(left->v64, RValue_ToInt64(right));
        break;
    default:
        InvalidType("+=", left, right);
        break;
    }
    return left;
}

// Follows the same kind rules as addition, except that a string on the left is always an invalid
// type.
RValue* ValueSubAssign(RValue* left, RValue* right)
{
    switch (Kind(left)) {
    case KIND_REAL:
    case KIND_BOOL:
        left->val -= RightAsReal(right);
        break;
    case KIND_INT32:
        left->v32 = Sub32(left->v32, RValue_ToInt32(right));
        break;
    case KIND_INT64:
        left->v64 = Sub64(left->v64, RValue_ToInt64(right));
        break;
    default:
        InvalidType("-=", left, right);
        break;
    }
    return left;
}

// Unlike addition and subtraction, this can change the kind of left. An int32 becomes int64 when
// right is int64, and either integer kind becomes real when right is not an integer.
RValue* ValueMulAssign(RValue* left, RValue* right)
{
    switch (Kind(left)) {
    case KIND_REAL:
    case KIND_BOOL:
        left->val *= RightAsReal(right);
        break;
    case KIND_INT32:
        if (Kind(right) == KIND_INT32) {
            left->v32 = Mul32(left->v32, right->v32);
        } else if (Kind(right) == KIND_INT64) {
            // Left is widened before multiplying, so the product wraps at 64 bits and not at 32.
            MakeInt64(left, Mul64(left->v32, right->v64));
        } else {
            double r = RValue_ToReal(right);
            MakeReal(left, double(left->v32) * r);
        }
        break;
    case KIND_INT64:
        if (Kind(right) == KIND_INT64) {
            left->v64 = Mul64(left->v64, right->v64);
        } else if (Kind(right) == KIND_INT32) {
            left->v64 = Mul64(left->v64, right->v32);
        } else {
            double r = RValue_ToReal(right);
            MakeReal(left, double(left->v64) * r);
        }
        break;
    default:
        InvalidType("*=", left, right);
        break;
    }
    return left;
}

// The kinds decide between whole and real division: int32 7 by int32 2 gives 3, by int64 2 gives
// int64 3, and by real 2 gives real 3.5. Only integer division reports a zero divisor, and it
// leaves left as it was.
RValue* ValueDivAssign(RValue* left, RValue* right)
{
    switch (Kind(left)) {
    case KIND_REAL:
    case KIND_BOOL:
        // A zero divisor raises no error here; floating-point division yields an infinity or NaN.
        left->val /= RightAsReal(right);
        break;
    case KIND_INT32:
        if (Kind(right) == KIND_INT32) {
            if (right->v32 == 0) {
                DivideByZero();
                return left;
            }
            left->v32 = Div32(left->v32, right->v32);
        } else if (Kind(right) == KIND_INT64) {
            if (right->v64 == 0) {
                DivideByZero();
                return left;
            }
            MakeInt64(left, Div64(left->v32, right->v64));
        } else {
            double r = RValue_ToReal(right);
            MakeReal(left, double(left->v32) / r);
        }
        break;
    case KIND_INT64:
        if (Kind(right) == KIND_INT64 || Kind(right) == KIND_INT32) {
            // Both integer widths are brought to 64 bits, so one zero test and one division serve
            // them.
            int64_t r = Kind(right) == KIND_INT64 ? right->v64 : right->v32;
            if (r == 0) {
                DivideByZero();
                return left;
            }
            left->v64 = Div64(left->v64, r);
        } else {
            double r = RValue_ToReal(right);
            MakeReal(left, double(left->v64) / r);
        }
        break;
    default:
        InvalidType("/=", left, right);
        break;
    }
    return left;
}

// Steps the value without changing its kind; integers wrap at their own width. In the error case v
// is passed as both operands, so the message shows it twice.
RValue* ValueIncrement(RValue* v)
{
    switch (Kind(v)) {
    case KIND_REAL:
    case KIND_BOOL: v->val += 1.0; break;
    case KIND_INT32: v->v32 = Add32(v->v32, 1); break;
    case KIND_INT64: v->v64 = Add64(v->v64, 1); break;
    default: InvalidType("++", v, v); break;
    }
    return v;
}

RValue* ValueDecrement(RValue* v)
{
    switch (Kind(v)) {
    case KIND_REAL:
    case KIND_BOOL: v->val -= 1.0; break;
    case KIND_INT32: v->v32 = Sub32(v->v32, 1); break;
    case KIND_INT64: v->v64 = Sub64(v->v64, 1); break;
    default: InvalidType("--", v, v); break;
    }
    return v;
}

// Appends plain text to a string. Numeric kinds raise an error, and any other kind is left alone
// without one, unlike in ValueAddAssign.
RValue* ValueAddAssignCString(RValue* left, const char* text)
{
    switch (left->kind) {  // the whole kind word: marked values match nothing
    case KIND_STRING:
        Concat(left, text);
        break;
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL:
        RuntimeError("unable to add a string to a number");
        break;
    default:
        break;
    }
    return left;
}

// Adds n without building a value for it. The kind of left is kept, and kinds outside the listed
// cases pass through silently.
RValue* ValueAddAssignInt(RValue* left, int32_t n)
{
    switch (left->kind) {  // the whole kind word: marked values match nothing
    case KIND_REAL:
    case KIND_BOOL:
        left->val += n;
        break;
    case KIND_STRING:
        RuntimeError("unable to add a number to string");
        break;
    case KIND_INT32:
        left->v32 = Add32(left->v32, n);
        break;
    case KIND_INT64:
        left->v64 = Add64(left->v64, n);
        break;
    default:
        break;
    }
    return left;
}

RValue* ValueAdd(RValue* result, const RValue* left, RValue* right)
{
    return Binary(ValueAddAssign, result, left, right);
}

RValue* ValueAddInt(RValue* result, const RValue* left, int32_t n)
{
    return Binary(ValueAddAssignInt, result, left, n);
}

RValue* ValueSub(RValue* result, const RValue* left, RValue* right)
{
    return Binary(ValueSubAssign, result, left, right);
}

// The count travels as a real, which holds every int32 exactly. An integer left still gives an
// integer, because subtraction converts right to the kind of left.
RValue* ValueSubInt(RValue* result, const RValue* left, int32_t n)
{
    RValue r = RValue_Real(n);
    return Binary(ValueSubAssign, result, left, &r);
}

// Because n is passed as a real, an integer left gives a real product: int32 6 times 7 is real 42,
// not int32 42.
RValue* ValueMulInt(RValue* result, const RValue* left, int32_t n)
{
    RValue r = RValue_Real(n);
    return Binary(ValueMulAssign, result, left, &r);
}

RValue* ValueMulReal(RValue* result, const RValue* left, double d)
{
    RValue r = RValue_Real(d);
    return Binary(ValueMulAssign, result, left, &r);
}

RValue* ValueDiv(RValue* result, const RValue* left, RValue* right)
{
    return Binary(ValueDivAssign, result, left, right);
}

// Since the divisor is a real, integer operands also divide as reals and d equal to 0 reports no
// error.
RValue* ValueDivReal(RValue* result, const RValue* left, double d)
{
    RValue r = RValue_Real(d);
    return Binary(ValueDivAssign, result, left, &r);
}

// The old value must be copied out before the variable is stepped; for a variable holding 4,
// result gets 4 and the variable becomes 5.
RValue* ValuePostIncrement(RValue* result, RValue* variable)
{
    ValueCopy(result, variable);
    ValueIncrement(variable);
    return result;
}

RValue* ValuePostDecrement(RValue* result, RValue* variable)
{
    ValueCopy(result, variable);
    ValueDecrement(variable);
    return result;
}

bool ValueEqualsInt(RValue* v, int32_t n)
{
    switch (v->kind) {
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL: {
        double d = v->kind == KIND_REAL ? v->val : RValue_ToReal(v);
        // With the starting epsilon, 3.00000000005 equals 3, as the difference of about 5e-11 is
        // below 1e-10. A NaN compares false with every n.
        return std::fabs(d - double(n)) <= g_MathEpsilon;
    }
    default:
        return false;
    }
}
