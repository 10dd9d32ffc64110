// An object type's instance lists: appends and removals in any order, long
// lists included, give the entries a plain list of the same operations holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <list>
#include <vector>

#include "world/object/instance_link_list.h"

namespace {

// Stand-ins for instances: the list never reads through them.
CInstance* Item(int k) {
    static char cells[4096];
    return reinterpret_cast<CInstance*>(&cells[k * 8]);
}

std::vector<CInstance*> Walk(const SLinkedList& list) {
    std::vector<CInstance*> out;
    const SLinkedListNode* prev = nullptr;
    for (const SLinkedListNode* n = list.m_pFirst; n != nullptr; n = n->m_pNext) {
        EXPECT_EQ(n->m_pPrev, prev);
        out.push_back(n->m_pItem);
        prev = n;
    }
    EXPECT_EQ(list.m_pLast, prev);
    return out;
}

}  // namespace

// Removal takes the oldest entry of the instance wherever it is, and says
// false for an instance the list does not hold; instances held twice keep
// their later entry.
TEST(SLinkedListTest, RemovalsInAnyOrderMatchAPlainList) {
    enum Order { kOldestFirst, kNewestFirst, kScattered, kInterleaved };
    const struct {
        const char* name;
        Order order;
    } orders[] = {
        {"oldest first", kOldestFirst},
        {"newest first", kNewestFirst},
        {"scattered", kScattered},
        {"appends between removals", kInterleaved},
    };
    for (const auto& o : orders) {
        for (int n : {5, 31, 40, 300}) {
            SCOPED_TRACE(testing::Message() << o.name << " " << n);
            SLinkedList list;
            std::list<CInstance*> plain;
            const auto append = [&](CInstance* item) {
                list.Append(item);
                plain.push_back(item);
            };
            const auto remove = [&](CInstance* item) {
                const auto it = std::find(plain.begin(), plain.end(), item);
                const bool held = it != plain.end();
                if (held) plain.erase(it);
                EXPECT_EQ(list.Remove(item), held);
            };
            // Every seventh instance is held twice.
            for (int k = 0; k < n; ++k) {
                append(Item(k));
                if (k % 7 == 3) append(Item(k));
            }
            std::vector<int> sequence;
            for (int k = 0; k < n; ++k) sequence.push_back(k);
            if (o.order == kNewestFirst) std::reverse(sequence.begin(), sequence.end());
            if (o.order == kScattered || o.order == kInterleaved) {
                uint32_t seed = 4242u + static_cast<uint32_t>(n);
                for (int k = n - 1; k > 0; --k) {
                    seed = seed * 1103515245u + 12345u;
                    std::swap(sequence[size_t(k)], sequence[(seed >> 16) % uint32_t(k + 1)]);
                }
            }
            int fresh = n;
            for (int k : sequence) {
                remove(Item(k));
                if (o.order == kInterleaved && k % 3 == 0) append(Item(fresh++ % 500));
                ASSERT_EQ(Walk(list), std::vector<CInstance*>(plain.begin(), plain.end()));
                ASSERT_EQ(list.m_count, static_cast<int32_t>(plain.size()));
            }
            remove(Item(n + 1));  // never held
            while (!plain.empty()) remove(plain.back());
            EXPECT_EQ(list.m_pFirst, nullptr);
            EXPECT_EQ(list.m_count, 0);
            // Emptied, the list takes entries again.
            append(Item(1));
            EXPECT_EQ(Walk(list), std::vector<CInstance*>{Item(1)});
            list.Clear();
            EXPECT_EQ(list.m_count, 0);
        }
    }
}

// Retired entries (destroyed instances a walk met) leave the list at once,
// yet a walk standing on one, as a dispatch loop holding its next entry
// does, goes on to every entry still listed after it, those appended since
// included, and back to those before it. The newest stays listed until one
// follows it.
TEST(SLinkedListTest, RetiredEntriesLeaveTheListButLeadAWalkOn) {
    const struct {
        const char* name;
        int n;
        std::vector<int> retired;  // in the order retired
    } cases[] = {
        {"one in the middle", 5, {2}},
        {"the first and a run", 6, {0, 3, 2, 4}},
        {"the newest", 5, {4}},
        {"all", 4, {1, 3, 0, 2}},
        {"scattered in an indexed list", 60, {45, 3, 59, 10, 11, 12, 58, 0, 33}},
        {"the newest twice", 3, {2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SLinkedList list;
        std::vector<CInstance*> order;
        std::vector<const SLinkedListNode*> standing;  // each item's entry
        const auto append = [&](CInstance* item) {
            list.Append(item);
            order.push_back(item);
            standing.push_back(list.m_pLast);
        };
        for (int k = 0; k < c.n; ++k) append(Item(k));
        // (a search past the first few builds the index)
        if (c.n > 40) {
            ASSERT_TRUE(list.Remove(Item(c.n - 1)));
            order.pop_back();
            standing.pop_back();
            append(Item(c.n - 1));
        }
        std::vector<CInstance*> gone;
        for (int k : c.retired) {
            list.RetireEntry(const_cast<SLinkedListNode*>(standing[size_t(k)]));
            if (std::find(gone.begin(), gone.end(), Item(k)) == gone.end()) gone.push_back(Item(k));
        }
        const auto live = [&](std::vector<CInstance*> all) {
            std::erase_if(all, [&](CInstance* i) { return std::find(gone.begin(), gone.end(), i) != gone.end(); });
            return all;
        };
        std::vector<CInstance*> listed = live(order);
        if (std::find(gone.begin(), gone.end(), order.back()) != gone.end()) listed.push_back(order.back());
        EXPECT_EQ(Walk(list), listed);
        EXPECT_EQ(list.m_count, static_cast<int32_t>(listed.size()));

        append(Item(500));
        EXPECT_EQ(Walk(list), live(order));
        for (size_t at = 0; at < order.size(); ++at) {
            SCOPED_TRACE(testing::Message() << "standing on " << at);
            std::vector<CInstance*> after, before;
            for (const SLinkedListNode* n = standing[at]->m_pNext; n != nullptr; n = n->m_pNext) after.push_back(n->m_pItem);
            for (const SLinkedListNode* n = standing[at]->m_pPrev; n != nullptr; n = n->m_pPrev)
                before.insert(before.begin(), n->m_pItem);
            EXPECT_EQ(live(after), live(std::vector<CInstance*>(order.begin() + long(at) + 1, order.end())));
            EXPECT_EQ(live(before), live(std::vector<CInstance*>(order.begin(), order.begin() + long(at))));
        }
        // A retired instance is held no more; the others leave as before.
        for (CInstance* i : gone) EXPECT_FALSE(list.Remove(i));
        for (CInstance* i : live(order)) EXPECT_TRUE(list.Remove(i));
        EXPECT_EQ(list.m_pFirst, nullptr);
        EXPECT_EQ(list.m_count, 0);
        EXPECT_TRUE(SLinkedList_FreeRetired());
        EXPECT_FALSE(SLinkedList_FreeRetired());
    }
}
