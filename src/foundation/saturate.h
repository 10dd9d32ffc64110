// Float-to-integer conversions for values that come from data files or game
// code, defined for every input: NaN gives 0, values beyond the integer
// type's range give its nearest limit, the rest truncate toward zero.
#pragma once
#include <cstdint>
#include <limits>

template <typename Int>
constexpr Int SaturateTo(double d)
{
    // Both limits are exact powers of two as doubles (the maximum rounds up
    // to one past it), so the comparisons leave only values that convert.
    constexpr double lowest = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr double beyond = static_cast<double>(std::numeric_limits<Int>::max());
    if (d != d) return 0;
    if (d <= lowest) return std::numeric_limits<Int>::min();
    if (d >= beyond) return std::numeric_limits<Int>::max();
    return static_cast<Int>(d);
}

constexpr int32_t SaturateInt32(double d) { return SaturateTo<int32_t>(d); }
constexpr int64_t SaturateInt64(double d) { return SaturateTo<int64_t>(d); }
