// The room's active list in depth order: whatever mix of insertions, depth
// re-sorts, removals and deactivations a game makes, the list holds the order
// a plain walk back from its end would give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "world/instance/instance.h"
#include "world/instance/room_instance_lists.h"
#include "world/instance/undestroyed_walk.h"

namespace {

// The same operations on a plain sequence, each insertion placed by the walk
// back from the end.
struct ReferenceList {
    struct Entry {
        CInstance* instance;
        float sortDepth;
    };
    std::vector<Entry> entries;

    void Insert(CInstance* instance) {
        size_t at = entries.size();
        while (at > 0 && instance->i_depth < entries[at - 1].sortDepth) --at;
        entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), {instance, instance->i_depth});
    }
    void Remove(CInstance* instance) {
        for (size_t k = 0; k < entries.size(); ++k) {
            if (entries[k].instance == instance) {
                entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(k));
                return;
            }
        }
    }
};

// A small fixed generator, so every run sees the same sequence.
struct Lcg {
    uint32_t state;
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

enum class Depths { kRising, kFalling, kScattered, kFewValues, kAllEqual, kSignedZeros, kSomeNaN };

float DepthFor(Depths shape, int k, Lcg& rng) {
    switch (shape) {
        case Depths::kRising: return static_cast<float>(k);
        case Depths::kFalling: return static_cast<float>(-k);
        case Depths::kScattered: return static_cast<float>(rng.Next() % 100000) * 0.25f - 5000.0f;
        case Depths::kFewValues: return static_cast<float>(rng.Next() % 4) * 10.0f;
        case Depths::kAllEqual: return 7.0f;
        case Depths::kSignedZeros: return rng.Next() % 3 == 0 ? -0.0f : (rng.Next() % 2 == 0 ? 0.0f : -1.0f);
        case Depths::kSomeNaN:
            return rng.Next() % 17 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                        : static_cast<float>(rng.Next() % 50);
    }
    return 0.0f;
}

class RoomDepthOrderTest : public testing::Test {
protected:
    RoomInstanceLists lists;
    ReferenceList reference;
    std::vector<std::unique_ptr<CInstance>> owned;
    std::vector<CInstance*> active;
    std::vector<CInstance*> deactivated;

    void TearDown() override { g_MarkedInstanceCount = 0; }

    // An empty list and reference for the next case of a table.
    void StartAfresh() {
        lists = RoomInstanceLists{};
        reference = ReferenceList{};
        active.clear();
        deactivated.clear();
        owned.clear();
    }
    CInstance* Make(float depth) {
        owned.push_back(std::make_unique<CInstance>(static_cast<int32_t>(owned.size()) + 1, -1, false, 0.0f, 0.0f));
        CInstance* instance = owned.back().get();
        instance->i_depth = depth;
        return instance;
    }
    void Insert(CInstance* instance) {
        RoomList_InsertByDepth(&lists, instance);
        reference.Insert(instance);
        active.push_back(instance);
    }
    void Unlink(CInstance* instance) {
        RoomList_Unlink(&lists, instance);
        reference.Remove(instance);
        std::erase(active, instance);
    }
    // The step's flush; the reference takes every queued instance out, then
    // puts each back by the walk. Null and deactivated entries stay as they are.
    void Resort(const std::vector<CInstance*>& queue) {
        RoomList_Resort(&lists, queue.data(), static_cast<int32_t>(queue.size()));
        for (CInstance* i : queue) {
            if (i != nullptr && !i->i_deactivated) reference.Remove(i);
        }
        for (CInstance* i : queue) {
            if (i != nullptr && !i->i_deactivated) reference.Insert(i);
        }
    }
    void Deactivate(CInstance* instance) {
        Unlink(instance);
        RoomList_AddDeactivated(&lists, instance);
        deactivated.push_back(instance);
    }
    void Reactivate(CInstance* instance) {
        RoomList_RemoveDeactivated(&lists, instance);
        std::erase(deactivated, instance);
        Insert(instance);
    }

    // Destroyed: it stays in the active list, out of the undestroyed entries.
    void Destroy(CInstance* instance) { Instance_MarkForRemoval(instance); }

    void ExpectSameOrder() {
        ASSERT_NO_FATAL_FAILURE(ExpectUndestroyedInOrder());
        std::vector<CInstance*> forward;
        const CInstance* prev = nullptr;
        for (CInstance* i = lists.activeFirst; i != nullptr; i = i->m_pNext) {
            ASSERT_EQ(i->m_pPrev, prev);
            forward.push_back(i);
            prev = i;
        }
        ASSERT_EQ(lists.activeLast, prev);
        ASSERT_EQ(lists.activeCount, static_cast<int32_t>(reference.entries.size()));
        ASSERT_EQ(forward.size(), reference.entries.size());
        for (size_t k = 0; k < forward.size(); ++k) {
            ASSERT_EQ(forward[k], reference.entries[k].instance) << "at " << k;
            const float sort = forward[k]->i_sortdepth;
            const float want = reference.entries[k].sortDepth;
            ASSERT_TRUE(sort == want || (std::isnan(sort) && std::isnan(want))) << "at " << k;
        }
    }

    // The undestroyed entries: the active list's entries in its order, linked
    // both ways, every one not destroyed among them (a destroyed one until a
    // walk meets it); while the depths are in order, their index names the
    // first of each depth. A walk of them visits exactly those not destroyed.
    void ExpectUndestroyedInOrder() {
        std::vector<CInstance*> got;
        const CInstance* prev = nullptr;
        for (CInstance* i = lists.undestroyedFirst; i != nullptr; i = i->m_pUndestroyedNext) {
            ASSERT_EQ(i->m_pUndestroyedPrev, prev);
            ASSERT_TRUE(i->i_undestroyedlisted);
            got.push_back(i);
            prev = i;
            ASSERT_LE(got.size(), static_cast<size_t>(lists.activeCount));
        }
        ASSERT_EQ(lists.undestroyedLast, prev);
        std::vector<CInstance*> want, live;
        for (CInstance* i = lists.activeFirst; i != nullptr; i = i->m_pNext) {
            if (!i->i_marked || i->i_undestroyedlisted) want.push_back(i);
            if (!i->i_marked) live.push_back(i);
        }
        ASSERT_EQ(got, want);
        if (lists.depthsOrdered) {
            size_t firsts = 0;
            for (size_t k = 0; k < got.size(); ++k) {
                const float depth = got[k]->i_sortdepth;
                if (k > 0 && !(got[k - 1]->i_sortdepth < depth)) continue;
                ++firsts;
                CInstance** first = lists.undestroyedFirstAtDepth.Find(depth);
                ASSERT_NE(first, nullptr) << "at " << k;
                ASSERT_EQ(*first, got[k]) << "at " << k;
            }
            ASSERT_EQ(lists.undestroyedFirstAtDepth.Size(), firsts);
        }
        if (walks_++ % 2 == 0) return;  // (every other check leaves the destroyed ones for later)
        std::vector<CInstance*> visited;
        RoomList_WalkUndestroyed(&lists, [&](CInstance* i) {
            visited.push_back(i);
            return true;
        });
        ASSERT_EQ(visited, live);
        for (CInstance* i = lists.undestroyedFirst; i != nullptr; i = i->m_pUndestroyedNext) ASSERT_FALSE(i->i_marked);
    }
    int walks_ = 0;
};

}  // namespace

TEST_F(RoomDepthOrderTest, MixedOperationsKeepTheWalkOrder) {
    const struct {
        const char* name;
        Depths made;   // depths of the instances made
        Depths moved;  // depths given in the re-sorts
    } cases[] = {
        {"rising", Depths::kRising, Depths::kRising},
        {"falling", Depths::kFalling, Depths::kFalling},
        {"scattered", Depths::kScattered, Depths::kScattered},
        {"few values", Depths::kFewValues, Depths::kFewValues},
        {"all equal", Depths::kAllEqual, Depths::kAllEqual},
        {"falling made, scattered moves", Depths::kFalling, Depths::kScattered},
        {"equal made, rising moves", Depths::kAllEqual, Depths::kRising},
        {"signed zeros", Depths::kSignedZeros, Depths::kSignedZeros},
        {"some NaN", Depths::kSomeNaN, Depths::kFewValues},
        {"NaN moves", Depths::kFewValues, Depths::kSomeNaN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartAfresh();
        Lcg rng{12345};
        int made = 0;
        for (int round = 0; round < 12; ++round) {
            for (int k = 0; k < 40; ++k) Insert(Make(DepthFor(c.made, made++, rng)));
            ASSERT_NO_FATAL_FAILURE(ExpectSameOrder());
            // A step: some instances change depth (one of them twice in the
            // queue's order of arrival), then the flush re-sorts them.
            std::vector<CInstance*> queue;
            for (CInstance* i : active) {
                if (rng.Next() % 3 != 0) continue;
                i->i_depth = DepthFor(c.moved, made++, rng);
                queue.push_back(i);
            }
            Resort(queue);
            ASSERT_NO_FATAL_FAILURE(ExpectSameOrder());
            // Some are destroyed (and stay listed until a later round
            // removes them), some removed, some deactivated, some come back.
            for (size_t k = 0; k < active.size();) {
                const uint32_t pick = rng.Next() % 8;
                if (pick == 0) {
                    Unlink(active[k]);
                } else if (pick == 1 && !active[k]->i_marked) {
                    Deactivate(active[k]);
                } else {
                    if (pick == 2) Destroy(active[k]);
                    ++k;
                }
            }
            ASSERT_NO_FATAL_FAILURE(ExpectSameOrder());
            for (size_t k = 0; k < deactivated.size();) {
                if (rng.Next() % 2 == 0) {
                    deactivated[k]->i_depth = DepthFor(c.moved, made++, rng);
                    Reactivate(deactivated[k]);
                } else {
                    ++k;
                }
            }
            ASSERT_NO_FATAL_FAILURE(ExpectSameOrder());
        }
        // Emptied, as at the room's end, the list starts afresh.
        while (!active.empty()) Unlink(active.back());
        EXPECT_EQ(lists.activeFirst, nullptr);
        EXPECT_TRUE(lists.firstAtDepth.Empty());
        for (int k = 0; k < 20; ++k) Insert(Make(DepthFor(Depths::kScattered, k, rng)));
        ASSERT_NO_FATAL_FAILURE(ExpectSameOrder());
        while (!active.empty()) Unlink(active.front());
        while (!deactivated.empty()) {
            RoomList_RemoveDeactivated(&lists, deactivated.back());
            deactivated.pop_back();
        }
    }
}

// A NaN depth sits where the walk stops; once it is gone and the list is in
// order again, insertions find their places as before.
TEST_F(RoomDepthOrderTest, ANaNDepthComingAndGoing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float d : {5.0f, 1.0f, 3.0f}) Insert(Make(d));
    CInstance* odd = Make(nan);
    Insert(odd);
    for (float d : {2.0f, 9.0f, 0.0f}) Insert(Make(d));  // all after the NaN
    ASSERT_NO_FATAL_FAILURE(ExpectSameOrder());
    Destroy(active[4]);
    Unlink(odd);  // 1 3 5 0 2 9: out of order, so still the walk
    for (float d : {4.0f, -1.0f}) Insert(Make(d));
    ASSERT_NO_FATAL_FAILURE(ExpectSameOrder());
    Destroy(active[2]);
    Destroy(active[6]);  // the 0 after the 5 and the last made
    for (float d : {0.0f, 9.0f, 7.0f}) Insert(Make(d));
    ASSERT_NO_FATAL_FAILURE(ExpectSameOrder());
    // Re-sorting everything puts it in order again.
    Resort(std::vector<CInstance*>(active));
    for (float d : {4.0f, -3.0f, 100.0f, 4.0f}) Insert(Make(d));
    ASSERT_NO_FATAL_FAILURE(ExpectSameOrder());
    EXPECT_TRUE(lists.depthsOrdered);
    while (!active.empty()) Unlink(active.front());
}

// A re-sort of many at once (sorted, then merged with the list) gives the
// order of one insertion each, whatever share of the list moves and however
// the new depths fall; so does one of a few, which inserts one by one.
TEST_F(RoomDepthOrderTest, ResortOfManyAtOnceKeepsTheOneByOneOrder) {
    const Depths shapes[] = {Depths::kRising,    Depths::kFalling,     Depths::kScattered, Depths::kFewValues,
                             Depths::kAllEqual, Depths::kSignedZeros, Depths::kSomeNaN};
    const uint32_t everyNth[] = {1, 2, 7, 40};  // all of them, half, a seventh, a few
    for (Depths made : shapes) {
        for (Depths moved : shapes) {
            if (made == Depths::kSomeNaN && moved == Depths::kSomeNaN) continue;
            for (uint32_t nth : everyNth) {
                SCOPED_TRACE(testing::Message() << static_cast<int>(made) << " " << static_cast<int>(moved) << " 1/" << nth);
                StartAfresh();
                Lcg rng{777};
                int k = 0;
                for (; k < 200; ++k) Insert(Make(DepthFor(made, k, rng)));
                for (int round = 0; round < 3; ++round) {
                    // Some destroyed ones move too, or stay.
                    for (size_t at = static_cast<size_t>(round); at < active.size(); at += 9) Destroy(active[at]);
                    // The queue in an order of its own, with a null entry, a
                    // deactivated instance and one never linked mixed in.
                    std::vector<CInstance*> queue;
                    for (size_t at = 0; at < active.size(); ++at) {
                        CInstance* i = active[(at * 37) % active.size()];
                        if (rng.Next() % nth != 0 || std::find(queue.begin(), queue.end(), i) != queue.end()) continue;
                        i->i_depth = DepthFor(moved, k++, rng);
                        queue.push_back(i);
                    }
                    queue.insert(queue.begin() + static_cast<std::ptrdiff_t>(queue.size() / 2), nullptr);
                    Deactivate(active[3]);
                    deactivated.back()->i_deactivated = true;
                    deactivated.back()->i_depth = 1.0e6f;
                    queue.push_back(deactivated.back());
                    CInstance* fresh = Make(DepthFor(moved, k++, rng));
                    queue.push_back(fresh);
                    active.push_back(fresh);
                    Resort(queue);
                    ASSERT_NO_FATAL_FAILURE(ExpectSameOrder());
                }
                while (!active.empty()) Unlink(active.front());
                while (!deactivated.empty()) {
                    RoomList_RemoveDeactivated(&lists, deactivated.back());
                    deactivated.pop_back();
                }
            }
        }
    }
}
