#include "value/ds/ds_priority_values.h"

#include <climits>
#include <cmath>

#include "value/rvalue_convert.h"
#include "value/ds/value_compare.h"

namespace {

// 2^62 and 2^31: below them truncation and single precision behave.
constexpr double kWideLimit = 4611686018427387904.0;
constexpr double kNarrowLimit = 2147483648.0;
// Keys looked at in one window before the walk is cheaper to trust.
constexpr int32_t kWindowKeys = 256;
// Wild entries compared on every look-up before the walk is.
constexpr size_t kWildLimit = 64;

// The reach of the comparison of two reals: the rounded difference within
// eps holds the exact one within eps and a hair.
double RealReach(double eps) { return eps + eps * 0x1p-40 + 1e-300; }
// The reach of an int32 against a real, both narrowed to single precision
// (each rounding moves a number by at most 2^-24 of it).
double FloatReach(double x, double eps) { return eps + eps * 0x1p-20 + std::fabs(x) * 0x1p-21 + 1e-40; }

}  // namespace

DsPriorityValues::DsPriorityValues(const RValue* values, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) Apply(values[i], i, true);
}

bool DsPriorityValues::Wild(const RValue& value)
{
    const double x = value.val;
    if (x != x) return true;
    return std::fabs(x) >= ((value.kind & KIND_MASK) == KIND_BOOL ? kNarrowLimit : kWideLimit);
}

void DsPriorityValues::Apply(const RValue& value, int32_t index, bool add)
{
    const auto change = [add, index](auto& set, const auto& key) {
        if (add) set.emplace(key, index);
        else set.erase({key, index});
    };
    const auto changeIndex = [add, index](std::set<int32_t>& set) {
        if (add) set.insert(index);
        else set.erase(index);
    };
    switch (value.kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_BOOL:
        if (Wild(value)) changeIndex(m_wild);
        else change(m_numbers[(value.kind & KIND_MASK) == KIND_REAL ? kReals : kBools], value.val);
        break;
    case KIND_INT32: change(m_numbers[kInts], static_cast<double>(value.v32)); break;
    case KIND_INT64: change(m_longs, value.v64); break;
    case KIND_STRING:
        // (a record without text equals the empty string; none at all equals nothing)
        if (value.pRefString != nullptr)
            change(m_strings, std::string(value.pRefString->text != nullptr ? value.pRefString->text : ""));
        break;
    case KIND_ARRAY:
        if (value.pArray != nullptr) change(m_arrays, reinterpret_cast<uintptr_t>(value.pArray));
        break;
    case KIND_PTR: change(m_pointers, reinterpret_cast<uintptr_t>(value.ptr)); break;
    case KIND_UNDEFINED: changeIndex(m_undefined); break;
    default: break;  // kinds that compare equal to nothing
    }
}

void DsPriorityValues::Insert(const RValue& value, int32_t index) { Apply(value, index, true); }

void DsPriorityValues::Erase(const RValue& value, int32_t index) { Apply(value, index, false); }

void DsPriorityValues::Renumber(const RValue& value, int32_t from, int32_t to)
{
    Apply(value, from, false);
    Apply(value, to, true);
}

template <typename Key>
void DsPriorityValues::Exact(const Keyed<Key>& set, const Key& key, int32_t* best)
{
    const auto it = set.lower_bound({key, INT32_MIN});
    if (it != set.end() && it->first == key && it->second < *best) *best = it->second;
}

bool DsPriorityValues::Window(const Keyed<double>& set, double lo, double hi, const RValue* values,
                              const RValue& value, double eps, int32_t* best) const
{
    int32_t keys = 0;
    for (auto it = set.lower_bound({lo, INT32_MIN}); it != set.end() && it->first <= hi;
         it = set.upper_bound({it->first, INT32_MAX})) {
        if (++keys > kWindowKeys) return false;
        // Entries of one key and kind compare alike: the first stands for all.
        if (it->second < *best && RValue_Compare(&values[it->second], &value, eps) == 0) *best = it->second;
    }
    return true;
}

int32_t DsPriorityValues::First(const RValue* values, const RValue& value, double eps) const
{
    const uint32_t kind = value.kind & KIND_MASK;
    int32_t best = INT32_MAX;
    const auto answer = [&best]() { return best == INT32_MAX ? -1 : best; };
    switch (kind) {
    case KIND_STRING:
        if (value.pRefString == nullptr) return -1;
        Exact(m_strings, std::string(value.pRefString->text != nullptr ? value.pRefString->text : ""), &best);
        return answer();
    case KIND_ARRAY:
        if (value.pArray == nullptr) return -1;
        Exact(m_arrays, reinterpret_cast<uintptr_t>(value.pArray), &best);
        return answer();
    case KIND_PTR: Exact(m_pointers, reinterpret_cast<uintptr_t>(value.ptr), &best); return answer();
    case KIND_UNDEFINED: return m_undefined.empty() ? -1 : *m_undefined.begin();
    case KIND_REAL:
    case KIND_BOOL:
    case KIND_INT32:
    case KIND_INT64: break;
    default: return -1;
    }

    // Numbers.
    if (!std::isfinite(eps)) return kUnknown;
    double x;
    if (kind == KIND_INT32) x = value.v32;
    else if (kind == KIND_INT64) x = static_cast<double>(value.v64);
    else x = value.val;
    if (!(std::fabs(x) < kWideLimit)) return kUnknown;
    if (m_wild.size() > kWildLimit) return kUnknown;
    for (const int32_t i : m_wild)
        if (i < best && RValue_Compare(&values[i], &value, eps) == 0) best = i;

    const Keyed<double>& reals = m_numbers[kReals];
    const Keyed<double>& bools = m_numbers[kBools];
    const Keyed<double>& ints = m_numbers[kInts];
    bool told = true;
    switch (kind) {
    case KIND_REAL:
    case KIND_BOOL: {
        const double reach = RealReach(eps);
        told = Window(reals, x - reach, x + reach, values, value, eps, &best) &&
               Window(bools, x - reach, x + reach, values, value, eps, &best);
        if (kind == KIND_REAL) {
            const double floatReach = FloatReach(x, eps);
            told = told && Window(ints, x - floatReach, x + floatReach, values, value, eps, &best);
        } else {
            // a boolean against an int32 truncates
            if (!(std::fabs(x) < kNarrowLimit)) return kUnknown;
            told = told && Window(ints, x - 1, x + 1, values, value, eps, &best);
        }
        Exact(m_longs, RealToInt64(x), &best);
        break;
    }
    case KIND_INT32: {
        const double floatReach = FloatReach(x, eps);
        told = Window(reals, x - floatReach, x + floatReach, values, value, eps, &best) &&
               Window(bools, x - 1, x + 1, values, value, eps, &best);
        Exact(ints, x, &best);
        Exact(m_longs, static_cast<int64_t>(value.v32), &best);
        break;
    }
    default: {  // int64: everything compares with it truncated to an integer
        const double reach = 2 + std::fabs(x) * 0x1p-50;
        told = Window(reals, x - reach, x + reach, values, value, eps, &best) &&
               Window(bools, x - reach, x + reach, values, value, eps, &best);
        if (value.v64 >= INT32_MIN && value.v64 <= INT32_MAX) Exact(ints, x, &best);
        Exact(m_longs, value.v64, &best);
        break;
    }
    }
    return told ? answer() : kUnknown;
}
