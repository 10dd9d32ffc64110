// ds_map: a dictionary from any value to any value over the chained hash
// table. Keys are found by a CRC-32 of their value and confirmed with the
// value comparison at the data-structure precision. Callers hold "DsMutex".
#pragma once
#include <cstdint>
#include <memory>

#include "value/chash.h"
#include "value/ds/ds_common.h"
#include "value/ds/ds_map_real_keys.h"
#include "value/ds/value_compare.h"

class MapNumberIndex;

struct MapEntry {
    RValue key;
    RValue value;

    MapEntry();
    ~MapEntry();  // both values released and left undefined
    MapEntry(const MapEntry&) = delete;
    MapEntry& operator=(const MapEntry&) = delete;
};

class CDS_Map {
public:
    CDS_Map();
    explicit CDS_Map(int32_t bucketCount);
    // Clear, then the table and its entries go.
    ~CDS_Map();
    CDS_Map(const CDS_Map&) = delete;
    CDS_Map& operator=(const CDS_Map&) = delete;

    static uint32_t KeyHash(const RValue* key);

    MapEntry* Find(const RValue* key) const
    {
        if (CHashNode* node = KnownNode(key)) return CHash<MapEntry>::ValueOf(node);
        return FindEntry(key);
    }
    // The table's node of the entry that Find gives.
    CHashNode* FindNode(const RValue* key) const;
    bool Exists(const RValue* key) const { return Find(key) != nullptr; }
    // False, changing nothing, when the key is present.
    bool Add(const RValue* key, const RValue* value);
    // `result`, when given, receives the old value of a present key, else
    // the new value.
    void Set(const RValue* key, const RValue* value, RValue* result = nullptr);
    // True when the key was present; otherwise the pair is added.
    bool Replace(const RValue* key, const RValue* value);
    // Removes the entry whose key compares equal; nested structures that its
    // value names are left alone.
    void Delete(const RValue* key);
    // Set, Replace and Delete in two steps, for a writer that looks at what
    // a write would release before making it: the key's node (null when
    // absent) and hash, then the write at that place, with nothing changed
    // in between.
    CHashNode* Locate(const RValue* key, int32_t* hash) const
    {
        // (a node found needs no hash: only an insert uses it)
        *hash = 0;
        if (CHashNode* node = KnownNode(key)) return node;
        return LocateByHash(key, hash);
    }
    void SetAt(CHashNode* node, int32_t hash, const RValue* key, const RValue* value, RValue* result = nullptr);
    bool ReplaceAt(CHashNode* node, int32_t hash, const RValue* key, const RValue* value)
    {
        if (node != nullptr) {
            RValue* slot = &CHash<MapEntry>::ValueOf(node)->value;
            // (a real over a value that holds nothing, as counters and
            // scores are stored: its 16 bytes, as the store copies them)
            if ((value->kind & KIND_MASK) == KIND_REAL && !RValue_NeedsFree(*slot))
                *slot = *value;
            else
                DsStoreSlot(slot, value);
            return true;
        }
        InsertEntry(key, value, hash);
        return false;
    }
    void DeleteNode(CHashNode* node);
    int32_t Size() const { return m_pTable->m_count; }
    bool Empty() const { return m_pTable->m_count == 0; }
    RValue* FindFirst() const;
    RValue* FindLast() const;
    RValue* FindNext(const RValue* key) const;
    RValue* FindPrevious(const RValue* key) const;
    // Under "DsMutex": destroys the lists and maps that marked values name,
    // then drops every entry.
    void Clear();
    // The other map's entries, in its iteration order; this map's entries go
    // first (without destroying what they name). A copy never owns what the
    // other's marked values name: it holds those indices as plain reals.
    void Copy(const CDS_Map* other);
    bool AddStringKey(const char* key, const char* valueText, double real);
    char* WriteToString() const;
    bool ReadFromString(const char* text);
    void GCMark(DsMarkValueFn mark, uint32_t* bitmap, int32_t capacity);

    // Appends an entry with copies of key and value under the key's hash,
    // without a duplicate check; gives the new entry, or null (nothing
    // added) when there is no memory for it.
    MapEntry* InsertEntry(const RValue* key, const RValue* value);

    // The table's entries live in its nodes (see InsertEntry): never clear
    // it with CHASH_DELETE.
    CHash<MapEntry>* m_pTable;

private:
    // The node of a key that a look-up finds without the table, inline in
    // its callers: a real by the exact bits of a map's real keys, a string
    // by its record among those found lately; else null.
    CHashNode* KnownNode(const RValue* key) const
    {
        const uint32_t kind = key->kind & KIND_MASK;
        if (kind == KIND_REAL) {
            if (m_realKeys != nullptr && m_realKeysState == KeysState() && m_realKeysEps == DsGetPrecision())
                return m_realKeys->Find(key->v64);
        } else if (kind == KIND_STRING) {
            return RecentOf(key);
        }
        return nullptr;
    }
    // Find, FindNode and Locate where KnownNode has no answer.
    MapEntry* FindEntry(const RValue* key) const;
    CHashNode* FindUnknown(const RValue* key) const;
    CHashNode* LocateByHash(const RValue* key, int32_t* hash) const;
    // Every entry goes without destroying what its value names.
    void DropEntries();
    // As the public ones, with the key's hash already computed.
    CHashNode* FindNode(const RValue* key, int32_t hash) const;
    // The first node, in iteration order, whose key compares equal.
    CHashNode* FirstEqualNode(const RValue* key, double eps) const;
    // Whether a number key's own entry is the first that compares equal to
    // it at precision eps: no two real keys within eps, no NaN, and not real
    // keys beside int32 or int64 ones. Worked out at most once per state
    // of the keys and only for a state asked about twice: a walk that
    // changes the map at every step pays no sort at every step.
    bool NumberKeysApart(double eps) const;
    // The index of the number keys at precision eps, for maps whose keys
    // are not apart; null where the walk finds the entry: until the walks
    // made since the keys last changed have looked at as many entries as
    // sorting them costs (a map changed between a few look-ups pays for no
    // sort), or short of memory.
    const MapNumberIndex* NumberIndex(double eps) const;
    // The table's answer for a real key at precision eps through a
    // MapRealKeys not yet decided on for the keys' state and eps (KnownNode
    // asks one that is): made once the look-ups since the keys last changed
    // pass twice the map's entries (a map written between a few reads pays
    // for no index); null where it cannot tell (not made, or no key holds
    // the real's bits).
    CHashNode* UndecidedRealNode(const RValue* key, double eps) const;
    CHashNode* DecideRealKeys(const RValue* key, double eps) const;
    uint64_t KeysState() const { return m_pTable->m_changes + m_keyStores; }
    // A walk hands each key it was given back (ds_map_find_next(m, k), and
    // often ds_map_find_value(m, k) between): the node last given is kept
    // with the state of the keys then, and the node after it, fetched
    // ahead, so that the next step needs no look-up.
    void KeepCursor(CHashNode* node, bool withNext) const;
    // The cursor's node when `key` is its very key (the same string, or the
    // same number) and the keys have not changed since; else null.
    CHashNode* CursorOf(const RValue* key) const
    {
        return m_uncheckedKeys || m_cursorState != KeysState() ? nullptr : WalkedNode(key);
    }
    // The node a walk stands on, where keys may repeat: the cursor's node
    // when `key` is its very key, whatever else changed since (a walk that
    // adds or deletes entries as it goes, the cursor's own excepted, goes on
    // from where it stands instead of searching the entries for its key).
    CHashNode* WalkedNode(const RValue* key) const;
    // The node whose neighbours FindNext and FindPrevious give.
    const CHashNode* WalkFrom(const RValue* key) const;
    // String keys asked for again and again (a game's record of values at
    // constant keys, whose texts are shared records): the nodes last found
    // for a few key records, by the record's address, good while the keys
    // stay as they were. A node answers only for the very record its own
    // key holds (a reference that keeps the record alive), so a record
    // freed and its address taken by another text finds nothing there.
    static constexpr int kRecentKeys = 16;
    static int RecentSlot(const RefString* record)
    {
        // (a pair of slots a record may take: records lie a few dozen bytes
        // apart, and a handful of keys in turn should not push each other out)
        const uint64_t bits = reinterpret_cast<uintptr_t>(record);
        return static_cast<int>((bits * 0x9E3779B97F4A7C15ull) >> 60) & (kRecentKeys - 2);
    }
    static const RefString* RecordOf(const CHashNode* node) { return CHash<MapEntry>::ValueOf(node)->key.pRefString; }
    // Whether a node's own key is the very string record `key` holds.
    static bool HoldsRecord(const CHashNode* node, const RValue* key)
    {
        return (CHash<MapEntry>::ValueOf(node)->key.kind & KIND_MASK) == KIND_STRING && RecordOf(node) == key->pRefString;
    }
    CHashNode* RecentOf(const RValue* key) const
    {
        if ((key->kind & KIND_MASK) != KIND_STRING || key->pRefString == nullptr || m_recentState != KeysState())
            return nullptr;
        // (a node kept in this state of the keys still holds the string it
        // was kept for: its record is the only thing to compare)
        const int slot = RecentSlot(key->pRefString);
        const RefString* const record = key->pRefString;
        if (CHashNode* node = m_recent[slot]; node != nullptr && RecordOf(node) == record) return node;
        if (CHashNode* node = m_recent[slot + 1]; node != nullptr && RecordOf(node) == record) return node;
        return nullptr;
    }
    void KeepRecent(const RValue* key, CHashNode* node) const;
    mutable CHashNode* m_recent[kRecentKeys] = {};
    mutable uint64_t m_recentState = ~uint64_t{0};
    // (null once its entry goes: DeleteNode and the clears forget it)
    mutable CHashNode* m_cursor = nullptr;
    mutable CHashNode* m_cursorNext = nullptr;
    mutable bool m_cursorNextKnown = false;
    mutable uint64_t m_cursorState = ~uint64_t{0};
    // Entries went in without the duplicate check (a map read from text, or
    // a copy of such): two keys may compare equal, and only a look-up finds
    // the first of them.
    bool m_uncheckedKeys = false;
    uint64_t m_keyStores = 0;  // keys replaced in place (Set)
    mutable uint64_t m_apartAskedState = ~uint64_t{0};
    mutable uint64_t m_apartState = ~uint64_t{0};
    mutable double m_apartEps = 0;
    mutable bool m_apart = false;
    mutable std::unique_ptr<MapNumberIndex> m_numberIndex;
    // Entries the walks from the first entry have looked at in state
    // m_walkedState.
    mutable uint64_t m_walkedState = ~uint64_t{0};
    mutable uint64_t m_walkedEntries = 0;
    mutable uint64_t m_numberIndexState = ~uint64_t{0};
    mutable double m_numberIndexEps = 0;
    // MapRealKeys for the keys' state m_realKeysState at precision
    // m_realKeysEps (null: none for that state), and the real-key look-ups
    // made in state m_realLooksState.
    mutable std::unique_ptr<MapRealKeys> m_realKeys;
    mutable uint64_t m_realKeysState = ~uint64_t{0};
    mutable double m_realKeysEps = 0;
    mutable uint64_t m_realLooksState = ~uint64_t{0};
    mutable uint64_t m_realLooks = 0;
    MapEntry* InsertEntry(const RValue* key, const RValue* value, int32_t hash);

public:
    // Set while Clear runs (see CDS_List::m_clearing).
    bool m_clearing;
};
