#include "value/ds/ds_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "value/ds/ds_grid.h"
#include "value/ds/ds_list.h"
#include "value/ds/ds_map.h"
#include "value/ds/ds_priority.h"
#include "value/ds/ds_queue.h"
#include "value/ds/ds_stack.h"
#include "value_test_support.h"
#include "helpers/fresh_process.h"

namespace {

int32_t NewList()
{
    const int32_t index = DsListAllocSlot();
    DsListStoreSlot(index, new CDS_List());
    return index;
}

int32_t NewMap()
{
    const int32_t index = DsMapAllocSlot();
    DsMapStoreSlot(index, new CDS_Map());
    return index;
}

RValue Marked(int32_t index, uint32_t mark)
{
    RValue v = MakeReal(index);
    v.kind |= mark;
    return v;
}

}  // namespace

TEST(DsPool, LowestFreeSlotIsReusedAndCountsNeverShrink)
{
    // Slot numbers from empty pools (their counts never shrink): a fresh process.
    RunInFreshProcess([] {
        EXPECT_EQ(DsStackCreate(), 0);
        EXPECT_EQ(DsStackCreate(), 1);
        EXPECT_EQ(DsPoolDestroy(DS_TYPE_STACK, 0), DS_DESTROYED);
        EXPECT_EQ(DsStackCreate(), 0);
        EXPECT_EQ(DsPoolCount(DS_TYPE_STACK), 2);

        for (int i = 0; i < 17; ++i) DsQueuePoolCreate();
        EXPECT_EQ(DsPoolCapacity(DS_TYPE_QUEUE), 32);
        EXPECT_EQ(DsPoolCount(DS_TYPE_QUEUE), 17);

        // Every kind numbers its own structures.
        EXPECT_EQ(DsGridCreate(2, 3), 0);
        EXPECT_EQ(DsPriorityPoolCreate(), 0);
        EXPECT_EQ(NewList(), 0);
        EXPECT_EQ(NewMap(), 0);
        EXPECT_EQ(DsGridGet(0)->m_height, 3);

        int32_t count = 0;
        CDS_Stack* const* stacks = GetDsStackPool(&count);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(stacks[1], DsStackGet(1));
    });
}

TEST(DsPool, ManyStructuresStillReuseTheLowestFreeSlot)
{
    RunInFreshProcess([] {
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(NewList(), i);
        // Frees out of order: each creation takes the lowest free slot.
        for (int32_t index : {700, 5, 300}) EXPECT_EQ(DsPoolDestroy(DS_TYPE_LIST, index), DS_DESTROYED);
        EXPECT_EQ(NewList(), 5);
        EXPECT_EQ(NewList(), 300);
        EXPECT_EQ(DsPoolDestroy(DS_TYPE_LIST, 2), DS_DESTROYED);
        EXPECT_EQ(NewList(), 2);
        EXPECT_EQ(NewList(), 700);
        EXPECT_EQ(NewList(), 1000);

        // A slot taken and left empty by its store is handed out again.
        const int32_t taken = DsListAllocSlot();
        EXPECT_EQ(taken, 1001);
        EXPECT_EQ(DsListAllocSlot(), 1001);
        DsListStoreSlot(taken, new CDS_List());
        delete DsListGet(10);
        DsListStoreSlot(10, nullptr);  // (as a construction that failed leaves it)
        EXPECT_EQ(DsListAllocSlot(), 10);

        // Past a small table, growth is by a share of the capacity.
        EXPECT_GE(DsPoolCapacity(DS_TYPE_LIST), 1002);
        EXPECT_LT(DsPoolCapacity(DS_TYPE_LIST), 1002 + 1002 / 4);
    });
}

TEST(DsPool, ExistsAndDestroyResults)
{
    // Slot numbers from empty pools: a fresh process.
    RunInFreshProcess([] {
        const int32_t s = DsStackCreate();
        EXPECT_TRUE(DsExists(s, DS_TYPE_STACK));
        EXPECT_FALSE(DsExists(s, DS_TYPE_LIST));
        EXPECT_FALSE(DsExists(0, 7));
        EXPECT_FALSE(DsExists(-1, DS_TYPE_STACK));
        EXPECT_EQ(DsPoolDestroy(DS_TYPE_STACK, s), DS_DESTROYED);
        EXPECT_FALSE(DsExists(s, DS_TYPE_STACK));
        EXPECT_EQ(DsPoolDestroy(DS_TYPE_STACK, s), DS_SLOT_FREE);
        EXPECT_EQ(DsPoolDestroy(DS_TYPE_STACK, 5), DS_OUT_OF_RANGE);
        EXPECT_EQ(DsPoolDestroy(DS_TYPE_STACK, -1), DS_OUT_OF_RANGE);
        EXPECT_EQ(DsStackCreate(), s);
        EXPECT_TRUE(DsExists(s, DS_TYPE_STACK));

        const int32_t m = NewMap();
        EXPECT_NE(DsMapGet(m), nullptr);
        EXPECT_EQ(DsPoolDestroy(DS_TYPE_MAP, m), DS_DESTROYED);
        EXPECT_EQ(DsMapGet(m), nullptr);
    });
}

TEST(DsPool, ListFromIndexReportsABadIndex)
{
    const int32_t l = NewList();
    ErrorCapture capture;
    EXPECT_EQ(capture.Run([&] { EXPECT_NE(DsListFromIndex(l), nullptr); }), "");
    const std::string report = capture.Run([&] { EXPECT_EQ(DsListFromIndex(l + 1), nullptr); });
    EXPECT_NE(report.find("Data structure with index does not exist."), std::string::npos);
}

TEST(DsPool, MapPoolWaitsForTheLockHolder)
{
    const int32_t m = NewMap();
    std::atomic<bool> done{false};
    std::thread other;
    {
        DsMutexLockScoped outer;
        DsMutexLockScoped inner;  // recursive
        other = std::thread([&] {
            EXPECT_TRUE(DsExists(m, DS_TYPE_MAP));
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(done);
    }
    other.join();
    EXPECT_TRUE(done);
}

// The lock is this thread's until its outermost release, and a release
// without a taking (which the system mutex refused) neither frees it for
// another thread nor leaves this thread's later takings without effect.
TEST(DsPool, TheLockIsHeldUntilTheOutermostRelease)
{
    const auto anotherThreadWaits = [] {
        std::atomic<bool> done{false};
        std::thread other([&] {
            DsMutexLockScoped lock;
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const bool waited = !done;
        return std::pair{waited, std::move(other)};
    };
    DsMutexUnlock();  // stray
    DsMutexLock();
    DsMutexLock();
    DsMutexUnlock();
    auto [waited, other] = anotherThreadWaits();
    EXPECT_TRUE(waited);
    DsMutexUnlock();
    other.join();

    // Two threads counting under the lock, taken twice each time.
    int64_t count = 0;
    const auto work = [&count] {
        for (int i = 0; i < 20000; ++i) {
            DsMutexLockScoped outer;
            DsMutexLockScoped inner;
            const int64_t seen = count;
            if (i % 64 == 0) std::this_thread::yield();
            count = seen + 1;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(count, 40000);
}

// The game's thread takes the lock the cheap way; every other thread still
// waits for it, it waits for them, and no two are ever inside together.
TEST(DsPool, TheFavouredThreadAndTheOthersExcludeEachOther)
{
    if (!DsMutex_Favour()) GTEST_SKIP() << "the kernel gives no fence for the other threads";
    struct Unfavour {
        ~Unfavour() { DsMutex_Unfavour(); }
    } unfavour;

    // Only one thread is favoured at a time.
    bool secondFavoured = true;
    std::thread([&] { secondFavoured = DsMutex_Favour(); }).join();
    EXPECT_FALSE(secondFavoured);

    // Held by the favoured thread: another waits until its outermost release.
    std::atomic<bool> done{false};
    std::thread other;
    {
        DsMutexLockScoped outer;
        DsMutexLockScoped inner;
        other = std::thread([&] {
            DsMutexLockScoped lock;
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_FALSE(done);
    }
    other.join();
    EXPECT_TRUE(done);

    // Held by another thread: the favoured one waits.
    std::atomic<bool> taken{false}, release{false}, favouredIn{false};
    std::thread holder([&] {
        DsMutexLockScoped lock;
        taken = true;
        while (!release) std::this_thread::yield();
    });
    while (!taken) std::this_thread::yield();
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_FALSE(favouredIn);
        release = true;
    });
    {
        DsMutexLockScoped lock;
        favouredIn = true;
    }
    releaser.join();
    holder.join();

    // Counting under the lock from the favoured thread and two others, each
    // taking it twice; an overlap shows in the count of those inside.
    int64_t count = 0;
    std::atomic<int> inside{0}, mostInside{0};
    const auto work = [&](int rounds) {
        for (int i = 0; i < rounds; ++i) {
            DsMutexLockScoped outer;
            DsMutexLockScoped inner;
            const int now = inside.fetch_add(1) + 1;
            if (now > mostInside) mostInside = now;
            const int64_t seen = count;
            if (i % 64 == 0) std::this_thread::yield();
            count = seen + 1;
            inside.fetch_sub(1);
        }
    };
    std::thread a(work, 3000), b(work, 3000);
    work(200000);
    a.join();
    b.join();
    EXPECT_EQ(count, 206000);
    EXPECT_EQ(mostInside, 1);
}

TEST(DsNesting, ClearingDestroysMarkedStructuresOnce)
{
    // Slot numbers from empty pools: a fresh process.
    RunInFreshProcess([] {
        const int32_t list = NewList();
        const int32_t map3 = [] {
            int32_t last = 0;
            for (int i = 0; i < 4; ++i) last = NewMap();
            return last;
        }();
        ASSERT_EQ(map3, 3);
        RValue mark = Marked(map3, KIND_MARK_DS_MAP);
        DsListGet(list)->Add(&mark);
        DsListGet(list)->Add(&mark);
        DsListGet(list)->Clear();
        EXPECT_EQ(DsMapGet(map3), nullptr);
        EXPECT_NE(DsMapGet(2), nullptr);

        // A new map in slot 3 is not touched by clearing the emptied list again.
        EXPECT_EQ(NewMap(), 3);
        DsListGet(list)->Clear();
        EXPECT_NE(DsMapGet(3), nullptr);

        // A map value naming a list destroys it on clear; deleting the entry
        // does not.
        const int32_t inner = NewList();
        RValue listMark = Marked(inner, KIND_MARK_DS_LIST);
        RValue key = MakeReal(1);
        CDS_Map* holder = DsMapGet(0);
        holder->Add(&key, &listMark);
        holder->Delete(&key);
        EXPECT_NE(DsListGet(inner), nullptr);
        holder->Add(&key, &listMark);
        holder->Clear();
        EXPECT_EQ(DsListGet(inner), nullptr);
    });
}

TEST(DsNesting, SelfContainingStructuresClearAndDestroySafely)
{
    // A list holding its own index, a map holding its own index.
    const int32_t l = NewList();
    RValue selfList = Marked(l, KIND_MARK_DS_LIST);
    DsListGet(l)->Add(&selfList);
    DsListGet(l)->Clear();
    ASSERT_NE(DsListGet(l), nullptr);
    EXPECT_EQ(DsListGet(l)->Size(), 0);
    DsListGet(l)->Add(&selfList);
    EXPECT_EQ(DsPoolDestroy(DS_TYPE_LIST, l), DS_DESTROYED);
    EXPECT_EQ(DsListGet(l), nullptr);

    const int32_t m = NewMap();
    RValue selfMap = Marked(m, KIND_MARK_DS_MAP);
    RValue key = MakeReal(0);
    DsMapGet(m)->Add(&key, &selfMap);
    DsMapGet(m)->Clear();
    ASSERT_NE(DsMapGet(m), nullptr);
    DsMapGet(m)->Add(&key, &selfMap);
    EXPECT_EQ(DsPoolDestroy(DS_TYPE_MAP, m), DS_DESTROYED);
}

TEST(DsNesting, CyclesThroughOtherStructures)
{
    // map A -> list B -> map C -> map A, and C -> B again.
    const int32_t a = NewMap();
    const int32_t b = NewList();
    const int32_t c = NewMap();
    RValue key = MakeReal(0);
    RValue key2 = MakeReal(1);
    RValue toB = Marked(b, KIND_MARK_DS_LIST);
    RValue toC = Marked(c, KIND_MARK_DS_MAP);
    RValue toA = Marked(a, KIND_MARK_DS_MAP);
    DsMapGet(a)->Add(&key, &toB);
    DsListGet(b)->Add(&toC);
    DsMapGet(c)->Add(&key, &toA);
    DsMapGet(c)->Add(&key2, &toB);

    DsMapGet(a)->Clear();  // A stays (it is the one being cleared), B and C go
    ASSERT_NE(DsMapGet(a), nullptr);
    EXPECT_TRUE(DsMapGet(a)->Empty());
    EXPECT_EQ(DsListGet(b), nullptr);
    EXPECT_EQ(DsMapGet(c), nullptr);

    // The same ring destroyed from the list's side.
    const int32_t b2 = NewList();
    const int32_t c2 = NewMap();
    RValue toB2 = Marked(b2, KIND_MARK_DS_LIST);
    RValue toC2 = Marked(c2, KIND_MARK_DS_MAP);
    DsMapGet(a)->Add(&key, &toB2);
    DsListGet(b2)->Add(&toC2);
    DsMapGet(c2)->Add(&key, &toA);
    EXPECT_EQ(DsPoolDestroy(DS_TYPE_LIST, b2), DS_DESTROYED);
    EXPECT_EQ(DsMapGet(c2), nullptr);
    EXPECT_EQ(DsMapGet(a), nullptr);
}

// A chain of a hundred thousand structures, lists and maps in turn, each
// marked in the one before and the last marking the first again: destroyed
// or cleared from the first, every other one goes and the first is not
// destroyed from inside its own clear (destroyed one inside another, they
// would exhaust the stack).
TEST(DsNesting, VeryLongChainsAndRingsGoWhole)
{
    RunInFreshProcess([] {
        constexpr int kLength = 100000;
        const auto build = [](std::vector<std::pair<bool, int32_t>>* chain) {
            chain->clear();
            for (int i = 0; i < kLength; ++i) chain->push_back({i % 2 == 0, i % 2 == 0 ? NewList() : NewMap()});
            RValue key = MakeReal(0);
            for (int i = 0; i < kLength; ++i) {
                const auto [isList, index] = (*chain)[i];
                const auto [nextIsList, next] = (*chain)[(i + 1) % kLength];
                RValue mark = Marked(next, nextIsList ? KIND_MARK_DS_LIST : KIND_MARK_DS_MAP);
                if (isList)
                    DsListGet(index)->Add(&mark);
                else
                    DsMapGet(index)->Add(&key, &mark);
            }
        };
        const auto alive = [](const std::pair<bool, int32_t>& s) {
            return s.first ? DsListGet(s.second) != nullptr : DsMapGet(s.second) != nullptr;
        };
        std::vector<std::pair<bool, int32_t>> chain;

        build(&chain);
        DsListGet(chain[0].second)->Clear();
        ASSERT_TRUE(alive(chain[0]));
        EXPECT_EQ(DsListGet(chain[0].second)->Size(), 0);
        int left = 0;
        for (int i = 1; i < kLength; ++i) left += alive(chain[i]) ? 1 : 0;
        EXPECT_EQ(left, 0);
        EXPECT_EQ(DsPoolDestroy(DS_TYPE_LIST, chain[0].second), DS_DESTROYED);

        build(&chain);
        EXPECT_EQ(DsPoolDestroy(DS_TYPE_LIST, chain[0].second), DS_DESTROYED);
        left = 0;
        for (const auto& structure : chain) left += alive(structure) ? 1 : 0;
        EXPECT_EQ(left, 0);
    });
}

TEST(DsNesting, CopiesNeverShareOwnership)
{
    const int32_t inner = NewMap();
    const int32_t source = NewList();
    const int32_t copy = NewList();
    RValue toInner = Marked(inner, KIND_MARK_DS_MAP);
    DsListGet(source)->Add(&toInner);
    DsListGet(copy)->Copy(DsListGet(source));
    // The copy still names the map, as a plain index.
    ASSERT_EQ(DsListGet(copy)->Size(), 1);
    EXPECT_EQ(DsListGet(copy)->GetItem(0)->kind, KIND_REAL);
    EXPECT_EQ(DsListGet(copy)->GetItem(0)->val, inner);
    EXPECT_EQ(DsPoolDestroy(DS_TYPE_LIST, copy), DS_DESTROYED);
    EXPECT_NE(DsMapGet(inner), nullptr);
    DsListGet(source)->Clear();
    EXPECT_EQ(DsMapGet(inner), nullptr);

    const int32_t innerList = NewList();
    const int32_t mapSource = NewMap();
    const int32_t mapCopy = NewMap();
    RValue key = MakeString("k");
    RValue toList = Marked(innerList, KIND_MARK_DS_LIST);
    DsMapGet(mapSource)->Add(&key, &toList);
    DsMapGet(mapCopy)->Copy(DsMapGet(mapSource));
    EXPECT_EQ(DsMapGet(mapCopy)->Find(&key)->value.kind, KIND_REAL);
    DsMapGet(mapCopy)->Clear();
    EXPECT_NE(DsListGet(innerList), nullptr);
    EXPECT_EQ(DsPoolDestroy(DS_TYPE_MAP, mapSource), DS_DESTROYED);
    EXPECT_EQ(DsListGet(innerList), nullptr);
    Release(key);
}

TEST(DsCollectorHook, EveryClassHandsOverItsSet)
{
    static int visits;
    visits = 0;
    const DsMarkValueFn count = [](RValue*, uint32_t*, int32_t) { ++visits; };
    RValue v = MakeReal(1);

    CDS_Stack stack;
    stack.Push(&v);
    stack.Push(&v);
    stack.Pop();
    stack.GCMark(count, nullptr, 0);
    EXPECT_EQ(visits, 1);  // items below the count

    visits = 0;
    CDS_Queue queue;
    queue.Enqueue(&v);
    queue.GCMark(count, nullptr, 0);
    EXPECT_EQ(visits, 16);  // every slot

    visits = 0;
    CDS_Map map;
    map.Add(&v, &v);
    map.GCMark(count, nullptr, 0);
    EXPECT_EQ(visits, 2);

    visits = 0;
    CDS_Priority pq;
    pq.Add(&v, &v);
    pq.GCMark(count, nullptr, 0);
    EXPECT_EQ(visits, 32);

    visits = 0;
    CDS_Grid grid(3, 2);
    grid.GCMark(count, nullptr, 0);
    EXPECT_EQ(visits, 6);

    visits = 0;
    CDS_List list;
    list.Add(&v);
    list.GCMark(count, nullptr, 0);
    EXPECT_EQ(visits, 1);
}
