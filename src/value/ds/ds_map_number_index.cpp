#include "value/ds/ds_map_number_index.h"

#include <algorithm>
#include <cmath>

#include "value/ds/ds_map.h"
#include "value/ds/value_compare.h"

namespace {

// Keys in one window past which the walk is left to find the entry: a map
// of many keys within the precision of one another finds its first equal
// entry early in the walk, where the window would compare them all.
constexpr size_t kMostCandidates = 64;
constexpr double kInt32Range = 2147483648.0;

bool IsReal(uint32_t kind) { return kind == KIND_REAL || kind == KIND_BOOL; }
bool IsWhole(uint32_t kind) { return kind == KIND_INT32 || kind == KIND_INT64; }

double NumberOf(const RValue& v, uint32_t kind)
{
    switch (kind) {
    case KIND_INT32: return v.v32;
    case KIND_INT64: return static_cast<double>(v.v64);
    default: return v.val;
    }
}

}  // namespace

MapNumberIndex::MapNumberIndex(const CHash<MapEntry>& table, double eps) : m_eps(eps)
{
    if (!std::isfinite(eps)) {
        m_usable = false;
        return;
    }
    int32_t place = 0;
    for (CHashNode* node = table.First(); node != nullptr; node = table.Next(node), ++place) {
        const RValue& key = CHash<MapEntry>::ValueOf(node)->key;
        const uint32_t kind = key.kind & KIND_MASK;
        if (IsReal(kind)) {
            // (a NaN compares equal to every real: no window holds that)
            if (std::isnan(key.val)) {
                m_usable = false;
                return;
            }
            if (!(std::fabs(key.val) < kInt32Range)) m_realsNarrow = false;
            m_reals.push_back(Item{key.val, place, node});
        } else if (IsWhole(kind)) {
            m_wholes.push_back(Item{NumberOf(key, kind), place, node});
        }
    }
    const auto byValue = [](const Item& a, const Item& b) { return a.value < b.value; };
    std::sort(m_reals.begin(), m_reals.end(), byValue);
    std::sort(m_wholes.begin(), m_wholes.end(), byValue);
}

bool MapNumberIndex::Answers(uint32_t kind, double v) const
{
    if (!m_usable || !std::isfinite(v)) return false;
    // A real or bool compares with an int64 truncated (saturated beyond its
    // range), a bool with an int32 truncated (wrapped beyond its range), a
    // real with an int32 through floats: the windows hold those where the
    // reals and bools on either side lie within the int32 range.
    if (IsReal(kind)) return m_wholes.empty() || std::fabs(v) < kInt32Range;
    return m_realsNarrow;
}

bool MapNumberIndex::Scan(const std::vector<Item>& items, double v, double reach, const RValue* key,
                          const Item** best) const
{
    auto at = std::lower_bound(items.begin(), items.end(), v - reach,
                               [](const Item& item, double low) { return item.value < low; });
    size_t seen = 0;
    for (; at != items.end() && at->value <= v + reach; ++at) {
        if (++seen > kMostCandidates) return false;
        if ((*best == nullptr || at->place < (*best)->place) &&
            RValue_Compare(key, &CHash<MapEntry>::ValueOf(at->node)->key, m_eps) == 0)
            *best = &*at;
    }
    return true;
}

bool MapNumberIndex::FirstEqual(const RValue* key, CHashNode** node) const
{
    const uint32_t kind = key->kind & KIND_MASK;
    if (!IsReal(kind) && !IsWhole(kind)) return false;
    const double v = NumberOf(*key, kind);
    if (!Answers(kind, v)) return false;
    // The reaches: the precision (with room for the rounding of the
    // difference), the float rounding of the int32-real comparison (a
    // relative 2^-24 each side), and 1 where one side is truncated.
    const double magnitude = std::fabs(v);
    const double precise = m_eps * 1.0001;
    const double realReach = IsReal(kind) ? precise + magnitude * 0x1p-40 + 1e-300 : 1 + precise + magnitude * 0x1p-20;
    const double wholeReach = IsReal(kind) ? 1 + precise + magnitude * 0x1p-20 : 0.5 + magnitude * 0x1p-40;
    const Item* best = nullptr;
    if (!Scan(m_reals, v, realReach, key, &best) || !Scan(m_wholes, v, wholeReach, key, &best)) return false;
    *node = best != nullptr ? best->node : nullptr;
    return true;
}
