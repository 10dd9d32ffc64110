#include "value/ds/ds_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "foundation/crc32.h"
#include "value/ds/value_compare.h"
#include "value_test_support.h"

namespace {

std::vector<RValue*> KeysInOrder(const CDS_Map& m)
{
    std::vector<RValue*> keys;
    for (RValue* k = m.FindFirst(); k != nullptr; k = m.FindNext(k)) keys.push_back(k);
    return keys;
}

// The map's keys in iteration order, read off its table.
std::vector<RValue*> TableOrder(const CDS_Map& m)
{
    std::vector<RValue*> order;
    for (CHashNode* n = m.m_pTable->First(); n != nullptr; n = m.m_pTable->Next(n))
        order.push_back(&CHash<MapEntry>::ValueOf(n)->key);
    return order;
}

// What the definition gives FindNext and FindPrevious for `key`: the keys
// after and before the first of `order` that compares equal to it at eps
// (null where there is none).
struct Neighbours {
    RValue* next = nullptr;
    RValue* previous = nullptr;
    bool found = false;  // some entry is the key's
};
Neighbours NeighboursOf(const std::vector<RValue*>& order, const RValue* key, double eps)
{
    Neighbours n;
    for (size_t i = 0; i < order.size(); ++i) {
        if (RValue_Compare(key, order[i], eps) != 0) continue;
        if (i + 1 < order.size()) n.next = order[i + 1];
        if (i > 0) n.previous = order[i - 1];
        n.found = true;
        break;
    }
    return n;
}

// What FindNext and FindPrevious give in a walk: the map keeps the entry
// the last FindFirst, FindLast, FindNext or FindPrevious handed out while no
// entry goes (other entries added, deleted or rekeyed leave it), and a key
// that is that entry's very key (the same string record, the same number)
// goes on from it, where the first equal entry could send a walk round the
// same entries for ever; any other key goes from its first equal entry.
struct WalkOracle {
    const RValue* at = nullptr;  // the key of the entry handed out, in the map

    bool Same(const RValue* key) const
    {
        const uint32_t kind = key->kind & KIND_MASK;
        if ((at->kind & KIND_MASK) != kind) return false;
        switch (kind) {
        case KIND_STRING: return at->pRefString == key->pRefString && key->pRefString != nullptr;
        case KIND_INT32: return at->v32 == key->v32;
        case KIND_REAL:
        case KIND_BOOL:
        case KIND_INT64: return at->v64 == key->v64;
        default: return false;
        }
    }
    Neighbours Of(const std::vector<RValue*>& order, const RValue* key, double eps) const
    {
        if (at == nullptr || !Same(key)) return NeighboursOf(order, key, eps);
        Neighbours n;
        for (size_t i = 0; i < order.size(); ++i) {
            if (order[i] != at) continue;
            if (i + 1 < order.size()) n.next = order[i + 1];
            if (i > 0) n.previous = order[i - 1];
            n.found = true;
        }
        return n;
    }
    // Checks what the map gave for `key` against this, and moves on as the
    // map does (a key no entry is leaves the walk where it stood).
    void Next(const RValue* got, const std::vector<RValue*>& order, const RValue* key, double eps)
    {
        const Neighbours want = Of(order, key, eps);
        ASSERT_EQ(got, want.next);
        if (want.found) at = got;
    }
    void Previous(const RValue* got, const std::vector<RValue*>& order, const RValue* key, double eps)
    {
        const Neighbours want = Of(order, key, eps);
        ASSERT_EQ(got, want.previous);
        if (want.found) at = got;
    }
};

// The map's keys as they stand (where each lies, and its payload), to tell
// whether an operation changed any.
std::vector<std::pair<const RValue*, uint64_t>> KeysNow(const CDS_Map& m)
{
    std::vector<std::pair<const RValue*, uint64_t>> keys;
    for (const RValue* k : TableOrder(m)) keys.emplace_back(k, k->v64 ^ uint64_t(k->kind) << 40);
    return keys;
}

// What the definition gives Find: the entry of the oldest node of the key's
// hash whose key compares equal at eps.
const MapEntry* TableFind(const CDS_Map& m, const RValue* key, double eps)
{
    CHashNode* node = m.m_pTable->FindWithKey(int32_t(CDS_Map::KeyHash(key)), [&](const CHashNode* n) {
        return RValue_Compare(&CHash<MapEntry>::ValueOf(n)->key, key, eps) == 0;
    });
    return node != nullptr ? CHash<MapEntry>::ValueOf(node) : nullptr;
}

// Reads a key of the map more than twice as often as it has entries, so
// that its later look-ups of real keys may go by an index of their exact
// bits.
void ReadOften(const CDS_Map& m, const RValue* key)
{
    for (int32_t i = 0; i < 2 * m.Size() + 64; ++i) m.Find(key);
}

// The real whose bits differ from `of` by the CRC's own polynomial: it hashes
// as `of` does, and for small numbers lies within the precision of it.
RValue HashTwinOf(double of)
{
    RValue twin = MakeReal(of);
    twin.v64 ^= 0x1DB710641ull;
    return twin;
}

}  // namespace

TEST(DsMap, NumbersOfEveryKindAreOneKey)
{
    CDS_Map m;
    RValue i1 = MakeInt32(1);
    RValue r1 = MakeReal(1.0);
    RValue b1 = MakeBool(true);
    RValue l1 = MakeInt64(1);
    RValue v = MakeReal(10);
    EXPECT_TRUE(m.Add(&i1, &v));
    EXPECT_FALSE(m.Add(&r1, &v));
    EXPECT_FALSE(m.Add(&b1, &v));
    EXPECT_FALSE(m.Add(&l1, &v));
    EXPECT_EQ(m.Size(), 1);
    EXPECT_EQ(CDS_Map::KeyHash(&i1), CDS_Map::KeyHash(&r1));
    EXPECT_TRUE(m.Exists(&l1));

    // Reals within the precision but with different bits hash apart.
    RValue a = MakeReal(0.1 + 0.2);
    RValue b = MakeReal(0.3);
    EXPECT_TRUE(m.Add(&a, &v));
    EXPECT_TRUE(m.Add(&b, &v));
    EXPECT_EQ(m.Size(), 3);

    RValue undef = MakeKind(KIND_UNDEFINED);
    EXPECT_EQ(CDS_Map::KeyHash(&undef), 0u);
    RValue s = MakeString("key");
    EXPECT_EQ(CDS_Map::KeyHash(&s), CRC32_String("key"));
    Release(s);
}

TEST(DsMap, SetReplaceAndResults)
{
    CDS_Map m;
    RValue key = MakeString("k");
    RValue first = MakeReal(1);
    RValue second = MakeReal(2);
    RValue result = MakeKind(KIND_UNDEFINED);
    m.Set(&key, &first, &result);
    EXPECT_EQ(result.val, 1);  // absent: the new value
    m.Set(&key, &second, &result);
    EXPECT_EQ(result.val, 1);  // present: the old value
    EXPECT_EQ(m.Find(&key)->value.val, 2);
    EXPECT_EQ(m.Size(), 1);

    EXPECT_TRUE(m.Replace(&key, &first));
    EXPECT_EQ(m.Find(&key)->value.val, 1);
    RValue other = MakeString("o");
    EXPECT_FALSE(m.Replace(&other, &second));
    EXPECT_EQ(m.Find(&other)->value.val, 2);
    EXPECT_EQ(m.Size(), 2);
    Release(key);
    Release(other);
}

TEST(DsMap, DeleteRemovesTheMatchingKeyNotAnotherWithTheSameHash)
{
    // 2^53 + 1 as an int64 hashes through the double 2^53, like 2^53 itself,
    // but the two compare unequal.
    CDS_Map m;
    RValue k1 = MakeInt64(int64_t(1) << 53);
    RValue k2 = MakeInt64((int64_t(1) << 53) + 1);
    ASSERT_EQ(CDS_Map::KeyHash(&k1), CDS_Map::KeyHash(&k2));
    RValue v1 = MakeReal(1);
    RValue v2 = MakeReal(2);
    ASSERT_TRUE(m.Add(&k1, &v1));
    ASSERT_TRUE(m.Add(&k2, &v2));
    EXPECT_EQ(m.Find(&k2)->value.val, 2);

    m.Delete(&k2);
    EXPECT_EQ(m.Size(), 1);
    ASSERT_NE(m.Find(&k1), nullptr);
    EXPECT_EQ(m.Find(&k1)->value.val, 1);
    EXPECT_EQ(m.Find(&k2), nullptr);

    RValue absent = MakeReal(77);
    m.Delete(&absent);
    m.Delete(&k2);
    EXPECT_EQ(m.Size(), 1);
    m.Delete(&k1);
    EXPECT_TRUE(m.Empty());
    EXPECT_EQ(m.FindFirst(), nullptr);
}

TEST(DsMap, IterationFollowsBucketsThenInsertionOrder)
{
    CDS_Map m;
    RValue v = MakeReal(0);
    for (int i = 0; i < 40; ++i) {
        RValue k = MakeReal(i * 1.5);
        m.Add(&k, &v);
    }
    const std::vector<RValue*> keys = KeysInOrder(m);
    ASSERT_EQ(keys.size(), 40u);
    for (size_t i = 1; i < keys.size(); ++i) {
        const uint32_t prev = CDS_Map::KeyHash(keys[i - 1]) & 255;
        const uint32_t cur = CDS_Map::KeyHash(keys[i]) & 255;
        EXPECT_LE(prev, cur);
        if (prev == cur) {
            EXPECT_LT(keys[i - 1]->val, keys[i]->val);  // insertion order
        }
    }
    EXPECT_EQ(m.FindLast(), keys.back());
    EXPECT_EQ(m.FindNext(keys.back()), nullptr);
    EXPECT_EQ(m.FindPrevious(keys.front()), nullptr);
    EXPECT_EQ(m.FindPrevious(keys[5]), keys[4]);
    RValue absent = MakeReal(-1);
    EXPECT_EQ(m.FindNext(&absent), nullptr);
    EXPECT_EQ(m.FindPrevious(&absent), nullptr);
}

// A walk that hands each key back, as game code walks a map, visits every
// entry once and ends, also where keys compare equal to one another: reals
// within the precision (0, -0 and 1e-20; 1 and 1 + 1e-9), and a key put in
// twice without the check, as a map read from text may hold it. Going from
// the first equal entry would send it back there for ever.
TEST(DsMap, AWalkVisitsEveryEntryOnceWhereKeysCompareEqual)
{
    for (const int32_t buckets : {4, 256}) {
        SCOPED_TRACE(buckets);
        CDS_Map m(buckets);
        RValue value = MakeReal(1);
        std::vector<RValue> keys = {MakeReal(0),    MakeReal(-0.0),      MakeReal(1e-20), MakeReal(1),
                                    MakeReal(2.5),  MakeReal(1 + 1e-9), MakeString("a"), MakeReal(7)};
        for (const RValue& k : keys) m.InsertEntry(&k, &value);
        m.InsertEntry(&keys[0], &value);
        m.InsertEntry(&keys[6], &value);
        const size_t entries = keys.size() + 2;
        ASSERT_EQ(size_t(m.Size()), entries);
        const std::vector<RValue*> order = TableOrder(m);

        for (const bool forward : {true, false}) {
            SCOPED_TRACE(forward ? "forward" : "backward");
            std::vector<const RValue*> visited;
            // (the walk's variable holds a copy of each key handed out)
            RValue held = MakeKind(KIND_UNDEFINED);
            for (RValue* k = forward ? m.FindFirst() : m.FindLast(); k != nullptr && visited.size() <= entries;
                 k = forward ? m.FindNext(&held) : m.FindPrevious(&held)) {
                visited.push_back(k);
                Release(held);
                ValueCopy(&held, k);
            }
            Release(held);
            std::vector<const RValue*> want(order.begin(), order.end());
            if (!forward) std::reverse(want.begin(), want.end());
            EXPECT_EQ(visited, want);
        }
    }
}

// A walk that adds an entry at each step (a derived key beside each key it
// meets), or deletes the entry it has just left (the next key fetched
// first), goes on from the entry it stands on: it meets every entry that was
// there before it started, and each step costs no search of the entries
// (searching froze a game for minutes on a map of 100,000 real keys).
TEST(DsMap, AWalkChangingTheMapAtEachStepGoesOnFromWhereItStands)
{
    constexpr int32_t kKeys = 50000;
    constexpr int32_t kDeleteKeys = 100000;
    for (const bool strings : {false, true}) {
        SCOPED_TRACE(strings ? "string keys" : "real keys");
        {
            SCOPED_TRACE("deleting");
            CDS_Map m;
            RValue value = MakeReal(1);
            for (int32_t i = 0; i < kDeleteKeys; ++i) {
                RValue k = strings ? MakeString(("k" + std::to_string(i)).c_str()) : MakeReal(i * 0.5);
                m.Add(&k, &value);
                Release(k);
            }
            const auto start = std::chrono::steady_clock::now();
            int32_t met = 0;
            RValue held = MakeKind(KIND_UNDEFINED);
            RValue* k = m.FindFirst();
            if (k != nullptr) ValueCopy(&held, k);
            while (k != nullptr && met <= kDeleteKeys) {
                ++met;
                RValue left = held;
                k = m.FindNext(&left);
                held = MakeKind(KIND_UNDEFINED);
                if (k != nullptr) ValueCopy(&held, k);
                if (met % 2 == 1) m.Delete(&left);
                Release(left);
            }
            Release(held);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            EXPECT_LT(seconds, 5.0);
            EXPECT_EQ(met, kDeleteKeys);
            EXPECT_EQ(m.Size(), kDeleteKeys / 2);
        }
        CDS_Map m;
        RValue value = MakeReal(1);
        std::vector<RValue> keys;
        for (int32_t i = 0; i < kKeys; ++i)
            keys.push_back(strings ? MakeString(("k" + std::to_string(i)).c_str()) : MakeReal(i * 0.5));
        for (const RValue& k : keys) m.Add(&k, &value);
        const std::vector<RValue*> order = TableOrder(m);
        std::vector<const RValue*> before(order.begin(), order.end());
        std::sort(before.begin(), before.end());

        const auto start = std::chrono::steady_clock::now();
        std::vector<const RValue*> visited;
        RValue held = MakeKind(KIND_UNDEFINED);
        for (RValue* k = m.FindFirst(); k != nullptr && visited.size() <= size_t(4 * kKeys); k = m.FindNext(&held)) {
            visited.push_back(k);
            Release(held);
            ValueCopy(&held, k);
            // (a new key for every key met: its text or number made anew)
            RValue derived = strings ? MakeString((std::string(RValue_StringText(held)) + "+").c_str())
                                     : MakeReal(held.val + 0.25);
            m.Set(&derived, &value);
            Release(derived);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        Release(held);
        EXPECT_LT(seconds, 5.0);
        std::sort(visited.begin(), visited.end());
        EXPECT_TRUE(std::includes(visited.begin(), visited.end(), before.begin(), before.end()));
        for (RValue& k : keys) Release(k);
    }
}

TEST(DsMap, NextAndPreviousOfAKeyAreThoseOfItsFirstEqualEntry)
{
    // Small tables, whose buckets hold several entries, and a table large
    // enough for its key index; strings among numbers (reals, or int64 and
    // int32 keys, which compare exactly among themselves); a second "k4" put
    // in behind the first without the check, and then a second whole number.
    // Then reals within the precision of every number key (they hash apart,
    // so the map takes them), which makes some keys' first equal entry
    // another than their own.
    struct Case {
        int32_t buckets, count;
        bool wholes;
    };
    for (const Case c : {Case{4, 24, false}, Case{256, 600, false}, Case{4, 24, true}, Case{256, 600, true}}) {
        SCOPED_TRACE(c.count + 1000 * c.wholes);
        CDS_Map m(c.buckets);
        RValue v = MakeReal(0);
        std::vector<RValue> owned;
        for (int i = 0; i < c.count; ++i) {
            if (i % 3 != 0) owned.push_back(MakeString(("k" + std::to_string(i)).c_str()));
            else if (!c.wholes) owned.push_back(MakeReal(i));
            else owned.push_back(i % 2 == 0 ? MakeInt64(i) : MakeInt32(i));
            m.Add(&owned.back(), &v);
        }
        owned.push_back(MakeString("k4"));
        m.InsertEntry(&owned.back(), &v);
        size_t extra = 1;

        const auto check = [&m](size_t expectedSize) {
            const std::vector<RValue*> order = TableOrder(m);
            ASSERT_EQ(order.size(), expectedSize);
            const double eps = DsGetPrecision();
            std::vector<RValue> probes = {MakeString("k4"), MakeString("k23"), MakeString("absent"), MakeReal(6),
                                          MakeReal(-1)};
            // (every key twice: asked about again, the map may answer from
            // what it worked out the first time)
            for (int pass = 0; pass < 2; ++pass)
                for (RValue* key : order) probes.push_back(*key);
            WalkOracle walk;
            for (size_t p = 0; p < probes.size(); ++p) {
                const RValue& probe = probes[p];
                SCOPED_TRACE(p);
                ASSERT_NO_FATAL_FAILURE(walk.Next(m.FindNext(&probe), order, &probe, eps));
                ASSERT_NO_FATAL_FAILURE(walk.Previous(m.FindPrevious(&probe), order, &probe, eps));
            }
            for (size_t i = 0; i < 5; ++i) Release(probes[i]);
        };
        check(size_t(c.count) + extra);
        if (c.wholes) {
            owned.push_back(MakeInt32(6));
            m.InsertEntry(&owned.back(), &v);
            ++extra;
            check(size_t(c.count) + extra);
        }
        for (int i = 0; i < c.count; i += 3) {
            owned.push_back(MakeReal(i + 1e-12));
            ASSERT_TRUE(m.Add(&owned.back(), &v));
        }
        check(size_t(c.count) + extra + size_t(c.count + 2) / 3);
        for (RValue& o : owned) Release(o);
    }
}

TEST(DsMap, CopyReplacesEverythingAndAddStringKey)
{
    CDS_Map src, dst;
    for (int i = 0; i < 10; ++i) {
        RValue k = MakeReal(i);
        src.Add(&k, &k);
    }
    for (int i = 100; i < 105; ++i) {
        RValue k = MakeReal(i);
        dst.Add(&k, &k);
    }
    dst.Copy(&src);
    EXPECT_EQ(dst.Size(), 10);
    RValue k100 = MakeReal(100);
    EXPECT_FALSE(dst.Exists(&k100));
    RValue k3 = MakeReal(3);
    EXPECT_EQ(dst.Find(&k3)->value.val, 3);
    dst.Copy(&dst);
    EXPECT_EQ(dst.Size(), 10);

    CDS_Map small(8);
    EXPECT_EQ(small.m_pTable->BucketCount(), 8);
    EXPECT_TRUE(small.AddStringKey("name", "value", 5));
    EXPECT_TRUE(small.AddStringKey("n", nullptr, 5));
    EXPECT_FALSE(small.AddStringKey("name", nullptr, 1));
    RValue name = MakeString("name");
    RValue n = MakeString("n");
    EXPECT_EQ(TextOf(small.Find(&name)->value), "value");
    EXPECT_EQ(small.Find(&n)->value.val, 5);
    Release(name);
    Release(n);
}

TEST(DsMap, EntriesHoldTheirOwnReferences)
{
    RValue key = MakeString("shared");
    {
        CDS_Map m;
        m.Add(&key, &key);
        EXPECT_EQ(key.pRefString->refCount, 3);
        // Adding a present key takes no reference of it.
        EXPECT_FALSE(m.Add(&key, &key));
        EXPECT_EQ(key.pRefString->refCount, 3);
        m.Delete(&key);
        EXPECT_EQ(key.pRefString->refCount, 1);
        m.Add(&key, &key);
    }
    EXPECT_EQ(key.pRefString->refCount, 1);
    Release(key);
}

// A replace stores a copy of the new value over the old one, whatever either
// holds: an old string's reference goes, a new string's is taken, a real
// keeps its whole kind word and flags.
TEST(DsMap, ReplaceStoresTheNewValueAndReleasesTheOld)
{
    RValue key = MakeString("gold");
    RValue text = MakeString("old");
    RValue other = MakeString("new");
    RValue marked = MakeReal(4);
    marked.kind |= KIND_MARK_DS_LIST;
    marked.flags = 3;
    const std::vector<RValue> values = {MakeReal(1), text, MakeKind(KIND_UNDEFINED), MakeInt32(7), marked, other};
    for (const RValue& before : values) {
        for (const RValue& after : values) {
            SCOPED_TRACE(testing::Message() << "kind " << (before.kind & KIND_MASK) << " -> " << (after.kind & KIND_MASK));
            {
                CDS_Map m;
                ASSERT_TRUE(m.Add(&key, &before));
                for (int round = 0; round < 2; ++round) {
                    int32_t hash;
                    CHashNode* node = m.Locate(&key, &hash);
                    ASSERT_NE(node, nullptr);
                    EXPECT_TRUE(m.ReplaceAt(node, hash, &key, &after));
                    const RValue& held = m.Find(&key)->value;
                    EXPECT_EQ(held.kind, after.kind);
                    EXPECT_EQ(held.flags, after.flags);
                    // (the payload the kind has)
                    if ((after.kind & KIND_MASK) == KIND_INT32) {
                        EXPECT_EQ(held.v32, after.v32);
                    } else if ((after.kind & KIND_MASK) != KIND_UNDEFINED) {
                        EXPECT_EQ(held.v64, after.v64);
                    }
                    EXPECT_EQ(text.pRefString->refCount, &after == &values[1] ? 2 : 1);
                    EXPECT_EQ(other.pRefString->refCount, &after == &values[5] ? 2 : 1);
                }
            }
            EXPECT_EQ(text.pRefString->refCount, 1);
            EXPECT_EQ(other.pRefString->refCount, 1);
        }
    }
    Release(key);
    Release(text);
    Release(other);
}

// A set of a present key stores the key given over the entry's own: the
// same record or the same bits change nothing, another record of the same
// text or a near real of the same hash becomes the key, and look-ups (of
// maps read often, too) find the entry by the old key and the new alike.
TEST(DsMap, SetStoresTheKeyGivenOverTheEntrysOwn)
{
    const double eps = DsGetPrecision();
    RValue gold = MakeString("gold");
    RValue goldAgain = MakeString("gold");  // another record of the same text
    ASSERT_NE(gold.pRefString, goldAgain.pRefString);
    struct Case {
        const char* name;
        RValue stored, given;
    };
    const std::vector<Case> cases = {
        {"the same record", gold, gold},
        {"another record of the text", gold, goldAgain},
        {"the same real", MakeReal(100007), MakeReal(100007)},
        {"a near real of the same hash", MakeReal(1e-4), HashTwinOf(1e-4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            CDS_Map m;
            for (int i = 0; i < 200; ++i) {
                RValue k = MakeReal(i), v = MakeReal(i);
                m.Add(&k, &v);
            }
            RValue one = MakeReal(1), two = MakeReal(2);
            ASSERT_TRUE(m.Add(&c.stored, &one));
            for (int round = 0; round < 3; ++round) {
                ReadOften(m, &c.stored);
                m.Set(&c.given, &two);
                EXPECT_EQ(m.Size(), 201);
                for (const RValue* k : {&c.stored, &c.given}) {
                    const MapEntry* e = m.Find(k);
                    ASSERT_NE(e, nullptr);
                    EXPECT_EQ(e, TableFind(m, k, eps));
                    EXPECT_EQ(e->value.val, 2);
                    EXPECT_EQ(std::memcmp(&e->key, &c.given, sizeof(RValue)), 0);
                }
                if ((c.given.kind & KIND_MASK) == KIND_STRING) {
                    const bool same = c.given.pRefString == c.stored.pRefString;
                    EXPECT_EQ(c.given.pRefString->refCount, 2);  // (the test's and the key's)
                    if (!same) {
                        EXPECT_EQ(c.stored.pRefString->refCount, 1);
                    }
                }
                m.Set(&c.stored, &one);
                EXPECT_EQ(m.Find(&c.given)->value.val, 1);
            }
        }
        EXPECT_EQ(gold.pRefString->refCount, 1);
        EXPECT_EQ(goldAgain.pRefString->refCount, 1);
    }
    Release(gold);
    Release(goldAgain);
}

// A map far larger than its buckets, with keys of every kind: each key finds
// its own entry through every growth of the key index, iteration keeps to
// the buckets and insertion order, deletions leave the others found in
// place, and the written text reads back to the same entries in the same
// order.
TEST(DsMap, KeysOfEveryKindThroughIndexGrowth)
{
    constexpr int kEach = 700;
    std::vector<RValue> keys;
    for (int i = 0; i < kEach; ++i) {
        keys.push_back(MakeReal(i + 0.5));
        keys.push_back(MakeString(("key " + std::to_string(i)).c_str()));
        keys.push_back(MakeInt32(-1 - i));
        keys.push_back(MakeInt64((int64_t(1) << 40) + i));
    }
    keys.push_back(MakeBool(true));  // the number 1
    keys.push_back(MakeKind(KIND_UNDEFINED));
    keys.push_back(MakeString(""));

    CDS_Map m;
    for (size_t i = 0; i < keys.size(); ++i) {
        RValue v = MakeReal(static_cast<double>(i));
        ASSERT_TRUE(m.Add(&keys[i], &v)) << i;
        ASSERT_FALSE(m.Add(&keys[i / 2], &v)) << "already present: " << i / 2;
    }
    ASSERT_EQ(m.Size(), static_cast<int32_t>(keys.size()));
    RValue one = MakeInt64(1);
    ASSERT_NE(m.Find(&one), nullptr);
    EXPECT_EQ(m.Find(&one)->value.val, static_cast<double>(keys.size() - 3));

    auto expectedOrder = [&keys](const std::vector<bool>& present) {
        std::vector<std::vector<size_t>> buckets(256);
        for (size_t i = 0; i < keys.size(); ++i)
            if (present[i]) buckets[CDS_Map::KeyHash(&keys[i]) & 255].push_back(i);
        std::vector<double> order;
        for (const auto& b : buckets)
            for (size_t i : b) order.push_back(static_cast<double>(i));
        return order;
    };
    auto valuesInOrder = [](const CDS_Map& map) {
        std::vector<double> order;
        for (RValue* k = map.FindFirst(); k != nullptr; k = map.FindNext(k)) order.push_back(map.Find(k)->value.val);
        return order;
    };
    std::vector<bool> present(keys.size(), true);
    EXPECT_EQ(valuesInOrder(m), expectedOrder(present));

    for (size_t i = 0; i < keys.size(); i += 3) {
        m.Delete(&keys[i]);
        present[i] = false;
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        MapEntry* e = m.Find(&keys[i]);
        if (!present[i]) {
            ASSERT_EQ(e, nullptr) << i;
            continue;
        }
        ASSERT_NE(e, nullptr) << i;
        ASSERT_EQ(e->value.val, static_cast<double>(i));
    }
    EXPECT_EQ(valuesInOrder(m), expectedOrder(present));

    char* text = m.WriteToString();
    ASSERT_NE(text, nullptr);
    CDS_Map read;
    EXPECT_TRUE(read.ReadFromString(text));
    MM_FREE(text);
    EXPECT_EQ(valuesInOrder(read), expectedOrder(present));

    m.Clear();
    EXPECT_TRUE(m.Empty());
    EXPECT_EQ(m.Find(&keys[1]), nullptr);
    RValue v = MakeReal(5);
    EXPECT_TRUE(m.Add(&keys[1], &v));
    EXPECT_EQ(m.Find(&keys[1])->value.val, 5);
    for (RValue& k : keys) Release(k);
}

// A walk hands back the keys it was given (and looks each up), with adds,
// deletes, key and value stores, precision changes and unchecked entries in
// between: every answer is the one the definitions give (next and previous
// of the first equal entry in iteration order; a find by the key's hash).
TEST(DsMap, AWalkHandingKeysBackAnswersAsTheDefinitions)
{
    const double precision = DsGetPrecision();
    std::vector<RValue> pool;
    for (int i = 0; i < 30; ++i) pool.push_back(MakeString(("k" + std::to_string(i)).c_str()));
    for (int i = 0; i < 20; ++i) pool.push_back(MakeReal(i));
    for (int i = 0; i < 5; ++i) pool.push_back(MakeReal(i + 1e-12));  // within the precision of another
    for (int i = 18; i < 25; ++i) pool.push_back(MakeInt32(i));
    pool.push_back(MakeBool(true));
    pool.push_back(MakeKind(KIND_STRING));  // a string without a record, equal to nothing, itself included
    TestLcg rng(4242);
    // (the last pass puts entries in without the check often, duplicates
    // among them, and clears the map now and then)
    for (const auto& [buckets, duplicates] : {std::pair{4, false}, std::pair{64, false}, std::pair{4, true}}) {
        SCOPED_TRACE(testing::Message() << buckets << " buckets" << (duplicates ? ", duplicates" : ""));
        DsSetPrecision(precision);
        CDS_Map m(buckets);
        RValue held = MakeKind(KIND_UNDEFINED);  // the key last handed out, as a walk's variable holds it
        const auto hold = [&held](const RValue* key) {
            Release(held);
            if (key != nullptr) ValueCopy(&held, key);
        };
        RValue value = MakeReal(1);
        WalkOracle walk;
        for (int step = 0; step < 4000; ++step) {
            SCOPED_TRACE(step);
            const RValue& some = pool[rng.Next(uint32_t(pool.size()))];
            const std::vector<RValue*> order = TableOrder(m);
            const auto keysBefore = KeysNow(m);
            const double eps = DsGetPrecision();
            switch (rng.Next(14)) {
            case 0:
            case 1: m.Add(&some, &value); break;
            case 2: m.Set(rng.Next(2) ? &some : &held, &value); break;
            case 3: m.Replace(&held, &value); break;
            case 4: m.Delete(rng.Next(2) ? &some : &held); break;
            case 5:
                if (rng.Next(8) == 0) DsSetPrecision(rng.Next(2) ? precision : 0.5);
                else if (duplicates && rng.Next(2) == 0) m.InsertEntry(rng.Next(2) ? &some : &held, &value);
                else if (duplicates && rng.Next(3) == 0) m.Clear();
                break;
            case 6:
                walk.at = m.FindFirst();
                hold(walk.at);
                break;
            case 7:
                walk.at = m.FindLast();
                hold(walk.at);
                break;
            case 8:
            case 9:
            case 10: {
                RValue* next = m.FindNext(&held);
                ASSERT_NO_FATAL_FAILURE(walk.Next(next, order, &held, eps));
                hold(next);
                break;
            }
            case 11: {
                RValue* previous = m.FindPrevious(&held);
                ASSERT_NO_FATAL_FAILURE(walk.Previous(previous, order, &held, eps));
                hold(previous);
                break;
            }
            default:
                // (the key handed out, and a key of the pool: the same records
                // asked for again and again, as a game's constant keys are)
                for (const RValue* key : {static_cast<const RValue*>(&held), &some}) {
                    CHashNode* node = m.m_pTable->FindWithKey(int32_t(CDS_Map::KeyHash(key)), [&](const CHashNode* n) {
                        return RValue_Compare(&CHash<MapEntry>::ValueOf(n)->key, key, eps) == 0;
                    });
                    ASSERT_EQ(m.Find(key), node != nullptr ? CHash<MapEntry>::ValueOf(node) : nullptr);
                }
                break;
            }
            // (the entry the walk stood on gone: the map no longer knows where
            // the walk stood; any other change leaves it standing)
            const auto keysAfter = KeysNow(m);
            if (std::none_of(keysAfter.begin(), keysAfter.end(), [&walk](const auto& k) { return k.first == walk.at; }))
                walk.at = nullptr;
        }
        Release(held);
    }
    DsSetPrecision(precision);
    for (RValue& p : pool) Release(p);
}

TEST(DsMap, WalksOfMixedAndCloseNumberKeysAnswerAsTheDefinitions)
{
    // Maps whose number keys are not each equal only to themselves (reals
    // within the precision of one another, reals beside int32 and int64
    // keys, bools of any value), drawn from numbers at the edges of each
    // comparison's rules: the float rounding of int32 against real, the
    // truncation of reals against whole numbers, the int32 and int64 ranges,
    // NaN and the infinities. Every key and every number of the pool is
    // asked for twice (the second time the map may answer from an index of
    // its keys) and the answers must be those of the walk the definition
    // makes.
    const double precision = DsGetPrecision();
    const auto boolOf = [](double d) {
        RValue v = MakeBool(true);
        v.val = d;
        return v;
    };
    std::vector<RValue> pool = {
        MakeReal(0), MakeReal(-0.0), MakeReal(1e-12), MakeReal(0.5), MakeReal(0.9999999), MakeReal(1),
        MakeReal(1.5), MakeReal(-1.5), MakeReal(2.0000000001), MakeReal(3), MakeReal(16777216.0),
        MakeReal(16777217.0), MakeReal(16777218.5), MakeReal(2147483647.5), MakeReal(2147483600.0),
        MakeReal(-2147483600.0), MakeReal(2147483648.0),
        MakeReal(-2147483649.0), MakeReal(4294967301.0), MakeReal(9007199254740993.0), MakeReal(9.3e18),
        MakeReal(1e300), MakeReal(std::numeric_limits<double>::infinity()),
        MakeReal(-std::numeric_limits<double>::infinity()), MakeReal(std::numeric_limits<double>::quiet_NaN()),
        MakeInt32(0), MakeInt32(1), MakeInt32(-1), MakeInt32(3), MakeInt32(16777217), MakeInt32(INT32_MAX),
        MakeInt32(INT32_MIN), MakeInt32(-INT32_MAX), MakeInt64(1), MakeInt64(2), MakeInt64(-2), MakeInt64(16777216),
        MakeInt64(int64_t(1) << 53), MakeInt64((int64_t(1) << 53) + 1), MakeInt64(INT64_MAX), MakeInt64(INT64_MIN),
        MakeInt64(5), boolOf(1), boolOf(0), boolOf(2.5), boolOf(4294967301.0), MakeString("1"),
        MakeKind(KIND_UNDEFINED)};
    // (and a run of reals a little apart, so that maps grow past the
    // table's first buckets)
    for (int i = 0; i < 40; ++i) pool.push_back(MakeReal(10 + i * 0.25));
    TestLcg rng(2718);
    for (const double eps : {precision, 0.0, 0.3, 1.5, 3e9}) {
        for (int trial = 0; trial < 60; ++trial) {
            SCOPED_TRACE(testing::Message() << "precision " << eps << ", trial " << trial);
            DsSetPrecision(eps);
            CDS_Map m(trial % 2 == 0 ? 4 : 256);
            RValue value = MakeReal(1);
            const uint32_t wanted = 4 + rng.Next(uint32_t(pool.size()));
            for (uint32_t k = 0; k < wanted; ++k) {
                const RValue& key = pool[rng.Next(uint32_t(pool.size()))];
                if (rng.Next(4) == 0) m.InsertEntry(&key, &value);
                else m.Add(&key, &value);
            }
            const std::vector<RValue*> order = TableOrder(m);
            std::vector<const RValue*> probes;
            for (int pass = 0; pass < 2; ++pass) {
                for (const RValue* key : order) probes.push_back(key);
                for (const RValue& key : pool) probes.push_back(&key);
            }
            WalkOracle walk;
            for (const RValue* probe : probes) {
                SCOPED_TRACE(testing::Message() << "kind " << (probe->kind & KIND_MASK) << ", val " << probe->val
                                                << ", v64 " << probe->v64);
                ASSERT_NO_FATAL_FAILURE(walk.Next(m.FindNext(probe), order, probe, eps));
                ASSERT_NO_FATAL_FAILURE(walk.Previous(m.FindPrevious(probe), order, probe, eps));
            }
        }
    }
    DsSetPrecision(precision);
    for (RValue& p : pool) Release(p);
}

// Maps read far more often than their keys change find real keys by their
// exact bits; every answer stays the table's: a near key (the same hash,
// within the precision) still finds its neighbour's entry, -0 finds what the
// table finds for it beside a key 0, and
// maps whose number keys are not each equal only to themselves (duplicates
// put in unchecked, reals within the precision of one another, reals beside
// whole numbers, NaN) answer as their table does. Each query is asked before
// the map is read often and after, by Find and by Locate.
TEST(DsMap, RealKeysOfMapsReadOftenAnswerAsTheTable)
{
    const double eps = DsGetPrecision();
    {
        const RValue small = MakeReal(1e-4), twin = HashTwinOf(1e-4);
        ASSERT_EQ(CDS_Map::KeyHash(&twin), CDS_Map::KeyHash(&small));
        ASSERT_EQ(RValue_Compare(&twin, &small, eps), 0);
    }
    struct Case {
        const char* name;
        std::vector<RValue> keys;
        std::vector<RValue> unchecked;  // put in without the duplicate check
    };
    std::vector<RValue> spread;
    for (int i = 0; i < 300; ++i) spread.push_back(MakeReal(100000 + i));
    spread.push_back(MakeReal(1e-4));
    spread.push_back(MakeReal(0.0));
    spread.push_back(MakeReal(0.1 + 0.2));
    spread.push_back(MakeString("100000"));
    spread.push_back(MakeKind(KIND_UNDEFINED));
    std::vector<Case> cases = {
        {"keys apart", spread, {}},
        {"reals within the precision", {MakeReal(1.0), MakeReal(1.0 + 1e-9), MakeReal(2.0), HashTwinOf(1e-4), MakeReal(1e-4)}, {}},
        {"reals beside whole numbers", {MakeReal(1.5), MakeInt32(2), MakeInt64(3), MakeReal(4.0), MakeBool(true)}, {}},
        {"a NaN key", {MakeReal(1.0), MakeReal(std::numeric_limits<double>::quiet_NaN()), MakeReal(7.0)}, {}},
        // (each unchecked key compares equal to an older key of its hash,
        // which the table finds first)
        {"duplicates",
         {MakeReal(5.0), MakeReal(6.0), MakeBool(true), MakeInt32(2), HashTwinOf(1e-4)},
         {MakeReal(6.0), MakeReal(5.0), MakeReal(1.0), MakeReal(2.0), MakeReal(1e-4)}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDS_Map m;
        double n = 0;
        for (const RValue& k : c.keys) {
            RValue v = MakeReal(n++);
            m.Add(&k, &v);
        }
        for (const RValue& k : c.unchecked) {
            RValue v = MakeReal(n++);
            m.InsertEntry(&k, &v);
        }
        std::vector<RValue> queries;
        for (const RValue* k : TableOrder(m)) {
            if ((k->kind & KIND_MASK) != KIND_REAL) continue;
            queries.push_back(*k);
            queries.push_back(HashTwinOf(k->val));
            RValue negated = *k;
            negated.val = -negated.val;
            queries.push_back(negated);
            queries.push_back(MakeReal(k->val + eps / 4));
        }
        for (double d : {1.0, 2.0, 3.0, 0.3, 1e-4, 99999.0, 100299.0, 100300.0})
            queries.push_back(MakeReal(d));
        queries.push_back(MakeInt32(100001));
        queries.push_back(MakeBool(true));

        const auto answers = [&m, &queries] {
            std::vector<std::pair<const MapEntry*, const MapEntry*>> found;
            for (const RValue& q : queries) {
                int32_t hash;
                CHashNode* node = m.Locate(&q, &hash);
                found.emplace_back(m.Find(&q), node != nullptr ? CHash<MapEntry>::ValueOf(node) : nullptr);
            }
            return found;
        };
        const auto before = answers();
        ReadOften(m, &c.keys.front());
        const auto after = answers();
        for (size_t i = 0; i < queries.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "query " << i << ": kind " << (queries[i].kind & KIND_MASK) << ", v64 "
                                            << queries[i].v64);
            const MapEntry* want = TableFind(m, &queries[i], eps);
            EXPECT_EQ(before[i].first, want);
            EXPECT_EQ(before[i].second, want);
            EXPECT_EQ(after[i].first, want);
            EXPECT_EQ(after[i].second, want);
        }
        for (RValue& k : c.keys) Release(k);
    }
    // (the one answer a wrong index would most likely change: the near key
    // of the same hash finds its neighbour)
    CDS_Map m;
    RValue small = MakeReal(1e-4), twin = HashTwinOf(1e-4), v = MakeReal(9);
    ASSERT_TRUE(m.Add(&small, &v));
    ReadOften(m, &small);
    ASSERT_NE(m.Find(&twin), nullptr);
    EXPECT_EQ(m.Find(&twin)->value.val, 9);
}

// Once a map's real keys are indexed, every change of its keys (delete,
// add, a set that stores the key given in place, growth, clear, copy, a new
// precision) is seen by the next look-up.
TEST(DsMap, RealKeysChangedAfterManyReadsAreFoundAnew)
{
    const double precision = DsGetPrecision();
    CDS_Map m;
    const auto key = [](int i) { return MakeReal(100000 + i); };
    for (int i = 0; i < 1000; ++i) {
        RValue k = key(i), v = MakeReal(i);
        ASSERT_TRUE(m.Add(&k, &v));
    }
    const auto expectValues = [&](const CDS_Map& map, int count, int changed) {
        for (int i = 0; i < count; ++i) {
            RValue k = key(i);
            const MapEntry* e = map.Find(&k);
            ASSERT_NE(e, nullptr) << i;
            ASSERT_EQ(e->value.val, i == changed ? -1.0 : double(i)) << i;
        }
    };
    RValue k5 = key(5), k7 = key(7), minus = MakeReal(-1);
    ReadOften(m, &k5);
    expectValues(m, 1000, -1);

    m.Delete(&k5);
    EXPECT_EQ(m.Find(&k5), nullptr);
    int32_t hash;
    EXPECT_EQ(m.Locate(&k5, &hash), nullptr);
    ReadOften(m, &k7);
    EXPECT_EQ(m.Find(&k5), nullptr);
    EXPECT_FALSE(m.Replace(&k5, &minus));  // absent: added
    ASSERT_NE(m.Find(&k5), nullptr);
    EXPECT_EQ(m.Find(&k5)->value.val, -1);
    RValue five = MakeReal(5);
    EXPECT_TRUE(m.Replace(&k5, &five));
    EXPECT_EQ(m.Size(), 1000);

    // A set stores the key given over the entry's own: a near key of the
    // same hash takes its place, and the old bits find it only through the
    // table.
    RValue small = MakeReal(1e-4), twin = HashTwinOf(1e-4);
    ASSERT_TRUE(m.Add(&small, &five));
    ReadOften(m, &small);
    m.Set(&twin, &minus);
    EXPECT_EQ(m.Size(), 1001);
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_NE(m.Find(&small), nullptr);
        EXPECT_EQ(m.Find(&small)->value.val, -1);
        EXPECT_EQ(m.Find(&small), m.Find(&twin));
        EXPECT_EQ(m.Find(&small), TableFind(m, &small, DsGetPrecision()));
        EXPECT_EQ(m.Locate(&small, &hash), m.Locate(&twin, &hash));
        ReadOften(m, &twin);
    }
    m.Delete(&small);
    EXPECT_EQ(m.Find(&twin), nullptr);
    m.Set(&k7, &minus);
    ReadOften(m, &k7);
    expectValues(m, 1000, 7);

    // Growth past the table's index sizes, reading often at every step.
    for (int i = 1000; i < 5000; ++i) {
        RValue k = key(i), v = MakeReal(i);
        ASSERT_TRUE(m.Add(&k, &v));
        if (i % 1000 == 0) {
            ReadOften(m, &k);
            expectValues(m, i + 1, 7);
        }
    }
    expectValues(m, 5000, 7);

    // A precision that makes neighbours equal: the table's answers again.
    ReadOften(m, &k7);
    DsSetPrecision(1.5);
    for (int i = 0; i < 40; ++i) {
        RValue k = key(i);
        ASSERT_EQ(m.Find(&k), TableFind(m, &k, 1.5)) << i;
    }
    ReadOften(m, &k7);
    for (int i = 0; i < 40; ++i) {
        RValue k = key(i);
        ASSERT_EQ(m.Find(&k), TableFind(m, &k, 1.5)) << i;
    }
    DsSetPrecision(precision);
    expectValues(m, 5000, 7);

    CDS_Map copy;
    copy.Copy(&m);
    ReadOften(copy, &k7);
    expectValues(copy, 5000, 7);
    m.Clear();
    EXPECT_EQ(m.Find(&k7), nullptr);
    RValue v = MakeReal(3);
    EXPECT_TRUE(m.Add(&k7, &v));
    ReadOften(m, &k7);
    ASSERT_NE(m.Find(&k7), nullptr);
    EXPECT_EQ(m.Find(&k7)->value.val, 3);
    EXPECT_EQ(m.Find(&k5), nullptr);
}
