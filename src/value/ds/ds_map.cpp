#include "value/ds/ds_map.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/crc32.h"
#include "value/ds/ds_map_number_index.h"
#include "value/ds/ds_map_real_keys.h"
#include "value/ds/ds_pool.h"
#include "value/ds/value_compare.h"
#include "value/rvalue_convert.h"

MapEntry::MapEntry()
{
    DsSetRealRaw(&key, 0.0);
    DsSetRealRaw(&value, 0.0);
}

MapEntry::~MapEntry()
{
    DsReleaseSlot(&key);
    DsReleaseSlot(&value);
}

namespace {

// A map's entry lives in its table node's block: one allocation an entry, and
// a lookup's key comparison reads the memory the node walk already brought in.
// Such nodes are never given to the table's CHASH_DELETE, which would delete
// the entry as a block of its own.
struct MapNode {
    CHashNode link;
    MapEntry entry;
};

constexpr int32_t kMapBuckets = 256;

}  // namespace

CDS_Map::CDS_Map() : CDS_Map(kMapBuckets) {}

CDS_Map::CDS_Map(int32_t bucketCount) : m_pTable(new CHash<MapEntry>(bucketCount, sizeof(MapNode))), m_clearing(false) {}

CDS_Map::~CDS_Map()
{
    Clear();
    delete m_pTable;
}

uint32_t CDS_Map::KeyHash(const RValue* key)
{
    // (the kind most keys have, ahead of the others' table of cases)
    if ((key->kind & KIND_MASK) == KIND_REAL) [[likely]]
        return CRC32_Eight(std::bit_cast<uint64_t>(key->val));
    switch (key->kind & KIND_MASK) {
    case KIND_ARRAY:
    case KIND_PTR:
    case KIND_VEC3:
    case KIND_OBJECT:
    case KIND_VEC4:
    case KIND_VEC44:
    case KIND_ACCESSOR:
        return CRC32_Eight(reinterpret_cast<uintptr_t>(key->ptr));
    case KIND_STRING:
        return CRC32_String(RValue_StringText(*key));
    case KIND_UNDEFINED:
    case KIND_UNSET:
        return 0;
    default: {
        RValue copy = *key;  // no array reaches here, so the conversion changes nothing
        return CRC32_Eight(std::bit_cast<uint64_t>(RValue_ToReal(&copy)));
    }
    }
}

MapEntry* CDS_Map::FindEntry(const RValue* key) const
{
    CHashNode* node = FindUnknown(key);
    return node != nullptr ? CHash<MapEntry>::ValueOf(node) : nullptr;
}

CHashNode* CDS_Map::FindNode(const RValue* key) const
{
    if (CHashNode* node = KnownNode(key)) return node;
    return FindUnknown(key);
}

CHashNode* CDS_Map::FindUnknown(const RValue* key) const
{
    const uint32_t kind = key->kind & KIND_MASK;
    if (kind == KIND_REAL)
        if (CHashNode* node = UndecidedRealNode(key, DsGetPrecision())) return node;
    // A string is its entry's key only, and so is a number when no two
    // number keys compare equal.
    if (CHashNode* node = CursorOf(key))
        if (kind == KIND_STRING || NumberKeysApart(DsGetPrecision())) return node;
    CHashNode* const node = FindNode(key, static_cast<int32_t>(KeyHash(key)));
    // (only string records are kept as recent)
    if (kind == KIND_STRING) KeepRecent(key, node);
    return node;
}

void CDS_Map::KeepRecent(const RValue* key, CHashNode* node) const
{
    // (only the node a look-up found: the first equal one, where keys went
    // in unchecked too)
    if (node == nullptr || (key->kind & KIND_MASK) != KIND_STRING || key->pRefString == nullptr ||
        !HoldsRecord(node, key))
        return;
    if (m_recentState != KeysState()) {
        for (CHashNode*& n : m_recent) n = nullptr;
        m_recentState = KeysState();
    }
    const int slot = RecentSlot(key->pRefString);
    // (the pair's free slot, else the second: the first keeps the older key)
    m_recent[m_recent[slot] == nullptr ? slot : slot + 1] = node;
}

CHashNode* CDS_Map::WalkedNode(const RValue* key) const
{
    if (m_cursor == nullptr) return nullptr;
    const RValue& own = CHash<MapEntry>::ValueOf(m_cursor)->key;
    const uint32_t kind = key->kind & KIND_MASK;
    if ((own.kind & KIND_MASK) != kind) return nullptr;
    switch (kind) {
    // (a string without a record equals nothing, itself included)
    case KIND_STRING: return own.pRefString == key->pRefString && own.pRefString != nullptr ? m_cursor : nullptr;
    case KIND_INT32: return own.v32 == key->v32 ? m_cursor : nullptr;
    case KIND_REAL:
    case KIND_BOOL:
    case KIND_INT64: return own.v64 == key->v64 ? m_cursor : nullptr;
    default: return nullptr;
    }
}

void CDS_Map::KeepCursor(CHashNode* node, bool withNext) const
{
    m_cursor = node;
    m_cursorState = KeysState();
    m_cursorNextKnown = withNext && node != nullptr;
    if (!m_cursorNextKnown) return;
    m_cursorNext = m_pTable->Next(node);
    if (m_cursorNext != nullptr) __builtin_prefetch(m_cursorNext->m_pValue);
}

CHashNode* CDS_Map::FindNode(const RValue* key, int32_t h) const
{
    const double eps = DsGetPrecision();
    return m_pTable->FindWithKey(h, [key, eps](const CHashNode* node) {
        const RValue& own = CHash<MapEntry>::ValueOf(node)->key;
        const uint32_t kinds = (key->kind & KIND_MASK) | (own.kind & KIND_MASK) << 16;
        // (the key a map was given is most often the one it is asked with;
        // two reals compare as the general comparison compares them)
        if (kinds == (KIND_STRING | KIND_STRING << 16) && own.pRefString == key->pRefString &&
            own.pRefString != nullptr)
            return true;
        if (kinds == (KIND_REAL | KIND_REAL << 16)) return !(std::fabs(own.val - key->val) > eps);
        return RValue_Compare(&own, key, eps) == 0;
    });
}

MapEntry* CDS_Map::InsertEntry(const RValue* key, const RValue* value)
{
    m_uncheckedKeys = true;
    return InsertEntry(key, value, static_cast<int32_t>(KeyHash(key)));
}

namespace {

// A node holding copies of key and value, not yet in the table; null when
// there is no memory for it.
MapNode* MakeNode(CHash<MapEntry>* table, const RValue* key, const RValue* value)
{
    auto* node = reinterpret_cast<MapNode*>(table->NewNode());
    if (node == nullptr) return nullptr;
    MapEntry* entry = new (&node->entry) MapEntry();
    DsStoreSlot(&entry->key, key);
    DsStoreSlot(&entry->value, value);
    return node;
}

}  // namespace

// The stored key shares the given key's payload, so its hash is the same.
MapEntry* CDS_Map::InsertEntry(const RValue* key, const RValue* value, int32_t h)
{
    MapNode* node = MakeNode(m_pTable, key, value);
    if (node == nullptr) return nullptr;
    m_pTable->InsertNode(&node->link, h, &node->entry);
    return &node->entry;
}

void CDS_Map::DropEntries()
{
    m_pTable->ForEachUnordered([](CHashNode* node) { CHash<MapEntry>::ValueOf(node)->~MapEntry(); });
    m_pTable->Clear(CHASH_KEEP);
    m_cursor = nullptr;
    m_uncheckedKeys = false;
    m_numberIndex.reset();
    m_realKeys.reset();
}

bool CDS_Map::Add(const RValue* key, const RValue* value)
{
    const int32_t h = static_cast<int32_t>(KeyHash(key));
    // Most adds bring new keys: the entry is made while the key's index slot
    // comes in from memory (a large map's slots are seldom in the cache),
    // and undone when the key turns out to be there already.
    m_pTable->PrefetchKey(h);
    MapNode* node = MakeNode(m_pTable, key, value);
    if (FindNode(key, h) != nullptr) {
        if (node != nullptr) {
            node->entry.~MapEntry();
            m_pTable->FreeNode(&node->link);
        }
        return false;
    }
    if (node == nullptr) return false;
    m_pTable->InsertNode(&node->link, h, &node->entry);
    return true;
}

CHashNode* CDS_Map::LocateByHash(const RValue* key, int32_t* hash) const
{
    if ((key->kind & KIND_MASK) == KIND_REAL)
        if (CHashNode* node = UndecidedRealNode(key, DsGetPrecision())) return node;
    *hash = static_cast<int32_t>(KeyHash(key));
    CHashNode* const node = FindNode(key, *hash);
    KeepRecent(key, node);
    return node;
}

void CDS_Map::SetAt(CHashNode* node, int32_t hash, const RValue* key, const RValue* value, RValue* result)
{
    if (node != nullptr) {
        MapEntry* entry = CHash<MapEntry>::ValueOf(node);
        if (result != nullptr) DsStoreSlot(result, &entry->value);
        // (the very key it holds, as a set of a present key mostly gives,
        // changes nothing: the look-ups' knowledge of the keys stays good)
        if (std::memcmp(&entry->key, key, sizeof(RValue)) != 0) {
            DsStoreSlot(&entry->key, key);
            ++m_keyStores;
        }
        DsStoreSlot(&entry->value, value);
        return;
    }
    if (result != nullptr) DsStoreSlot(result, value);
    InsertEntry(key, value, hash);
}

void CDS_Map::DeleteNode(CHashNode* node)
{
    if (node == m_cursor) m_cursor = nullptr;
    CHash<MapEntry>::ValueOf(node)->~MapEntry();
    m_pTable->Remove(node);
}

void CDS_Map::Set(const RValue* key, const RValue* value, RValue* result)
{
    int32_t h;
    CHashNode* node = Locate(key, &h);
    SetAt(node, h, key, value, result);
}

bool CDS_Map::Replace(const RValue* key, const RValue* value)
{
    int32_t h;
    CHashNode* node = Locate(key, &h);
    return ReplaceAt(node, h, key, value);
}

void CDS_Map::Delete(const RValue* key)
{
    // The node whose entry's key compares equal goes, not merely the first
    // node of the bucket with the same hash.
    if (CHashNode* node = FindNode(key)) DeleteNode(node);
}

RValue* CDS_Map::FindFirst() const
{
    CHashNode* node = m_pTable->First();
    KeepCursor(node, true);
    return node ? &CHash<MapEntry>::ValueOf(node)->key : nullptr;
}

RValue* CDS_Map::FindLast() const
{
    CHashNode* last = m_pTable->Last();
    KeepCursor(last, false);
    return last ? &CHash<MapEntry>::ValueOf(last)->key : nullptr;
}

bool CDS_Map::NumberKeysApart(double eps) const
{
    const uint64_t state = KeysState();
    if (state == m_apartState && eps == m_apartEps) return m_apart;
    if (state != m_apartAskedState) {
        m_apartAskedState = state;
        return false;
    }
    // Reals (and bools) compare within the precision. Whole-number keys
    // (int32, int64) compare exactly among themselves, and equal ones hash
    // alike, so the look-up finds the oldest of them first as for strings;
    // but a real compares with one by a conversion (truncated), so a map
    // with both kinds counts as not apart.
    std::vector<double> numbers;
    bool apart = true, wholes = false;
    m_pTable->ForEachUnordered([&numbers, &apart, &wholes](CHashNode* node) {
        const RValue& k = CHash<MapEntry>::ValueOf(node)->key;
        const uint32_t kind = k.kind & KIND_MASK;
        if (kind == KIND_REAL || kind == KIND_BOOL) {
            if (k.val != k.val) apart = false;
            numbers.push_back(k.val);
        } else if (kind == KIND_INT32 || kind == KIND_INT64) {
            wholes = true;
        }
    });
    if (!numbers.empty() && wholes) apart = false;
    if (apart) {
        std::sort(numbers.begin(), numbers.end());
        // (rounded differences keep the order of the exact ones, so neighbours
        // apart means every pair apart)
        for (size_t i = 1; i < numbers.size() && apart; ++i) apart = numbers[i] - numbers[i - 1] > eps;
    }
    m_apartState = state;
    m_apartEps = eps;
    m_apart = apart;
    return apart;
}

CHashNode* CDS_Map::UndecidedRealNode(const RValue* key, double eps) const
{
    // (decided for this state and precision: KnownNode has asked the index)
    if (KeysState() == m_realKeysState && eps == m_realKeysEps) [[likely]]
        return nullptr;
    return DecideRealKeys(key, eps);
}

CHashNode* CDS_Map::DecideRealKeys(const RValue* key, double eps) const
{
    // (a NaN precision equals no precision kept, so nothing decided for it
    // would ever be found again)
    if (std::isnan(eps)) return nullptr;
    const uint64_t state = KeysState();
    if (state != m_realLooksState) {
        m_realLooksState = state;
        m_realLooks = 0;
    }
    // (the index costs about a look-up a key: it waits for twice as many
    // look-ups, and a precision changed back and forth pays for it again
    // only after as many once more)
    if (++m_realLooks <= 2 * static_cast<uint64_t>(Size()) + 16) return nullptr;
    m_realLooks = 0;
    m_realKeys.reset();
    uint64_t reals = 0;
    m_pTable->ForEachUnordered([&reals](CHashNode* node) {
        if ((CHash<MapEntry>::ValueOf(node)->key.kind & KIND_MASK) == KIND_REAL) ++reals;
    });
    m_realKeys = MapRealKeys::WithRoom(reals);
    if (m_realKeys != nullptr) {
        m_pTable->ForEachUnordered([this](CHashNode* node) {
            const RValue& own = CHash<MapEntry>::ValueOf(node)->key;
            if ((own.kind & KIND_MASK) != KIND_REAL) return;
            // (the table's own answer: an older key of the same hash within
            // the precision, where there is one, else this one)
            if (CHashNode* answer = FindNode(&own, static_cast<int32_t>(KeyHash(&own))))
                m_realKeys->Put(own.v64, answer);
        });
    }
    m_realKeysState = state;
    m_realKeysEps = eps;
    return m_realKeys != nullptr ? m_realKeys->Find(key->v64) : nullptr;
}

const MapNumberIndex* CDS_Map::NumberIndex(double eps) const
{
    const uint64_t state = KeysState();
    if (m_numberIndex != nullptr && state == m_numberIndexState && eps == m_numberIndexEps) return m_numberIndex.get();
    m_numberIndex.reset();
    const uint64_t size = static_cast<uint64_t>(Size());
    if (state != m_walkedState || m_walkedEntries < size * std::bit_width(size)) return nullptr;
    try {
        m_numberIndex = std::make_unique<MapNumberIndex>(*m_pTable, eps);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    m_numberIndexState = state;
    m_numberIndexEps = eps;
    return m_numberIndex.get();
}

CHashNode* CDS_Map::FirstEqualNode(const RValue* key, double eps) const
{
    // Only strings of the same text compare equal to a string, and those all
    // hash alike, so lie in one bucket in the order they came: the oldest of
    // them the look-up finds is the first in iteration order (a key a walk
    // hands back is found by the cursor, FindNode's first test).
    if ((key->kind & KIND_MASK) == KIND_STRING) return FindNode(key);
    // A number that is some entry's own key compares equal to no other entry
    // when no two number keys compare equal: that entry is the one.
    const uint32_t kind = key->kind & KIND_MASK;
    if ((kind == KIND_REAL && key->val == key->val) || kind == KIND_INT32 || kind == KIND_INT64) {
        CHashNode* node = FindNode(key);
        if (node != nullptr) {
            const RValue& own = CHash<MapEntry>::ValueOf(node)->key;
            const uint32_t ownKind = own.kind & KIND_MASK;
            bool same;
            if (kind == KIND_INT32) same = ownKind == KIND_INT32 && own.v32 == key->v32;
            else if (kind == KIND_INT64) same = ownKind == KIND_INT64 && own.v64 == key->v64;
            else same = (ownKind == KIND_REAL || ownKind == KIND_BOOL) && own.v64 == key->v64;
            if (same && NumberKeysApart(eps)) return node;
        }
    }
    const bool number = kind == KIND_REAL || kind == KIND_BOOL || kind == KIND_INT32 || kind == KIND_INT64;
    if (const MapNumberIndex* index = number ? NumberIndex(eps) : nullptr) {
        CHashNode* node;
        if (index->FirstEqual(key, &node)) return node;
    }
    if (KeysState() != m_walkedState) {
        m_walkedState = KeysState();
        m_walkedEntries = 0;
    }
    for (CHashNode* node = m_pTable->First(); node != nullptr; node = m_pTable->Next(node)) {
        ++m_walkedEntries;
        if (RValue_Compare(key, &CHash<MapEntry>::ValueOf(node)->key, eps) == 0) return node;
    }
    return nullptr;
}

// A walk hands back the key it was given last: it goes on from the entry it
// stands on. The first entry that compares equal would do everywhere else,
// but where keys compare equal to one another (reals within the precision,
// 0 beside -0, keys repeated in a text read in) it sends the walk back to an
// earlier entry, round the same entries for ever.
const CHashNode* CDS_Map::WalkFrom(const RValue* key) const
{
    if (const CHashNode* node = WalkedNode(key)) return node;
    return FirstEqualNode(key, DsGetPrecision());
}

RValue* CDS_Map::FindNext(const RValue* key) const
{
    const CHashNode* node = WalkFrom(key);
    if (node == nullptr) return nullptr;
    CHashNode* next = node == m_cursor && m_cursorNextKnown && m_cursorState == KeysState() ? m_cursorNext
                                                                                              : m_pTable->Next(node);
    KeepCursor(next, true);
    return next ? &CHash<MapEntry>::ValueOf(next)->key : nullptr;
}

RValue* CDS_Map::FindPrevious(const RValue* key) const
{
    const CHashNode* node = WalkFrom(key);
    if (node == nullptr) return nullptr;
    CHashNode* previous = m_pTable->Previous(node);
    KeepCursor(previous, false);
    return previous ? &CHash<MapEntry>::ValueOf(previous)->key : nullptr;
}

void CDS_Map::Clear()
{
    DsMutexLockScoped lock;
    const bool wasClearing = m_clearing;
    m_clearing = true;
    // Plain entries go in any order, which reads a large table fastest; the
    // structures that marked values name are destroyed in iteration order.
    int32_t marked = 0;
    m_pTable->ForEachUnordered([&marked](CHashNode* node) {
        MapEntry* entry = CHash<MapEntry>::ValueOf(node);
        if (DsHasMark(entry->value))
            ++marked;
        else
            entry->~MapEntry();
    });
    for (CHashNode* node = m_pTable->First(); marked > 0 && node != nullptr; node = m_pTable->Next(node)) {
        MapEntry* entry = CHash<MapEntry>::ValueOf(node);
        if (!DsHasMark(entry->value)) continue;
        DsDestroyMarked(&entry->value);
        entry->~MapEntry();
        --marked;
    }
    m_pTable->Clear(CHASH_KEEP);
    m_cursor = nullptr;
    m_uncheckedKeys = false;
    m_realKeys.reset();
    m_clearing = wasClearing;
}

void CDS_Map::Copy(const CDS_Map* other)
{
    if (other == this) return;
    DropEntries();
    if (other == nullptr) return;
    const bool unchecked = other->m_uncheckedKeys;
    for (CHashNode* node = other->m_pTable->First(); node != nullptr; node = other->m_pTable->Next(node)) {
        const MapEntry* source = CHash<MapEntry>::ValueOf(node);
        MapEntry* copy = InsertEntry(&source->key, &source->value);
        if (copy == nullptr) break;  // no memory: the entries copied so far stay
        copy->value.kind &= ~(KIND_MARK_DS_LIST | KIND_MARK_DS_MAP);
    }
    m_uncheckedKeys = unchecked;  // (the other's keys, so checked as well as those were)
}

bool CDS_Map::AddStringKey(const char* key, const char* valueText, double real)
{
    RValue k;
    RValue_SetUndefined(&k);
    RValue_MakeString(&k, key);
    RValue v;
    RValue_SetUndefined(&v);
    if (valueText != nullptr)
        RValue_MakeString(&v, valueText);
    else
        DsSetRealRaw(&v, real);
    const bool added = Add(&k, &v);
    DsReleaseSlot(&k);
    DsReleaseSlot(&v);
    return added;
}

void CDS_Map::GCMark(DsMarkValueFn mark, uint32_t* bitmap, int32_t capacity)
{
    for (CHashNode* node = m_pTable->First(); node != nullptr; node = m_pTable->Next(node)) {
        MapEntry* entry = CHash<MapEntry>::ValueOf(node);
        mark(&entry->key, bitmap, capacity);
        mark(&entry->value, bitmap, capacity);
    }
}
