// The asynchronous-event phase: completed request contexts become Other
// events with their map as async_load, requests in progress report their
// progress once per step, and the maps and contexts are gone afterwards.
#include "value/abi/function_registry.h"
#include "value/async/async_event_maps.h"
#include "value/async/request_context.h"
#include "runner/loop_test_support.h"
#include "value/ds/ds_entry.h"
#include "value/ds/ds_map.h"

using namespace loop_test;
using namespace object_test;

namespace {

struct Seen {
    int unit;
    int32_t map;
    bool hasStatus;
};
std::vector<Seen>& SeenEvents() {
    static std::vector<Seen> seen;
    return seen;
}

int s_cleanups = 0;
int32_t s_lastMap = -1;

// The result of a completed context: its user data is the subtype.
int CompleteWithMap(HTTP_REQ_CONTEXT*, void* data, int32_t* outMap) {
    *outMap = AsyncMap_Create();
    AsyncMap_AddReal(*outMap, "status", 1);
    s_lastMap = *outMap;
    return static_cast<int>(reinterpret_cast<intptr_t>(data));
}
void CountCleanup(HTTP_REQ_CONTEXT*) { ++s_cleanups; }

class AsyncTest : public LoopTest {
protected:
    void SetUp() override {
        LoopTest::SetUp();
        SeenEvents().clear();
        s_cleanups = 0;
        s_lastMap = -1;
        for (int unit : {1, 2, 3, 4}) {
            UnitBody(unit) = [unit](CInstance*, CInstance*) {
                SeenEvents().push_back(
                    {unit, g_AsyncLoadMapIndex, AsyncMap_HasKey(g_AsyncLoadMapIndex, "status")});
            };
        }
    }
    void TearDown() override {
        while (HTTP_REQ_CONTEXT* c = g_pHttpHead) {
            HttpContext_Unlink(c);
            delete c;
        }
        LoopTest::TearDown();
    }
    HTTP_REQ_CONTEXT* Context(int subtype, int32_t status) {
        auto* c = new HTTP_REQ_CONTEXT("http://x/y", 16, CompleteWithMap, CountCleanup,
                                       reinterpret_cast<void*>(static_cast<intptr_t>(subtype)), true);
        c->m_Active = 1;
        c->m_Status = status;
        return c;
    }
};

}  // namespace

// Unit 1 the HTTP event (62), 2 the save-load event (72), 3 networking (68),
// 4 an extension's own subtype (90).
TEST_F(AsyncTest, CompletedContextsRaiseTheirEventWithTheMapAndGo) {
    const int o = writer.addObject(
        Obj("O", -1, {{EVENT_OTHER, 62, 1}, {EVENT_OTHER, 72, 2}, {EVENT_OTHER, 68, 3}, {EVENT_OTHER, 90, 4}}));
    writer.addRoom(Room("r0", {At(o, 100001), At(o, 100002)}));
    ASSERT_TRUE(Start());
    Context(72, eHttpStatus_Complete);
    HandleAsync();
    ASSERT_EQ(SeenEvents().size(), 2u) << "both instances";
    for (const Seen& s : SeenEvents()) {
        EXPECT_EQ(s.unit, 2);
        EXPECT_EQ(s.map, s_lastMap);
        EXPECT_TRUE(s.hasStatus);
    }
    EXPECT_EQ(g_AsyncLoadMapIndex, -1);
    EXPECT_EQ(DsMapFromIndex(s_lastMap), nullptr) << "the map is destroyed";
    EXPECT_EQ(g_pHttpHead, nullptr);
    EXPECT_EQ(s_cleanups, 1);

    // Every subtype above 59 reaches the objects that have it, whoever
    // posted it (68 and 90 from an extension); below 60 no event runs. Map
    // and context go either way.
    const struct {
        int subtype;
        int unit;  // 0: no event
    } cases[] = {{12, 0}, {59, 0}, {68, 3}, {90, 4}, {65, 0}};
    int cleanups = 1;
    for (const auto& c : cases) {
        SeenEvents().clear();
        Context(c.subtype, eHttpStatus_Complete);
        HandleAsync();
        if (c.unit == 0) {
            EXPECT_TRUE(SeenEvents().empty()) << c.subtype;
        } else {
            ASSERT_EQ(SeenEvents().size(), 2u) << c.subtype;
            EXPECT_EQ(SeenEvents()[0].unit, c.unit) << c.subtype;
            EXPECT_EQ(SeenEvents()[0].map, s_lastMap) << c.subtype;
        }
        EXPECT_EQ(DsMapFromIndex(s_lastMap), nullptr) << c.subtype;
        EXPECT_EQ(g_pHttpHead, nullptr) << c.subtype;
        EXPECT_EQ(s_cleanups, ++cleanups) << c.subtype;
    }
}

// A request in progress reports once per step, also when a context that
// completes later in the list restarts the walk; a context that is not ready
// is left alone.
TEST_F(AsyncTest, ARequestInProgressReportsOncePerStep) {
    const int o = writer.addObject(Obj("O", -1, {{EVENT_OTHER, 62, 1}, {EVENT_OTHER, 72, 2}}));
    writer.addRoom(Room("r0", {At(o, 100001)}));
    ASSERT_TRUE(Start());
    HTTP_REQ_CONTEXT* progress = Context(62, eHttpStatus_InProgress);
    progress->m_ID = 5;
    progress->m_ContentLength = 100;
    progress->m_ResponseLength = 40;
    HTTP_REQ_CONTEXT* idle = Context(62, eHttpStatus_Complete);
    idle->m_Active = 0;
    Context(72, eHttpStatus_Complete);
    static std::vector<double> downloaded;
    downloaded.clear();
    UnitBody(1) = [](CInstance*, CInstance*) {
        CDS_Map* map = DsMapFromIndex(g_AsyncLoadMapIndex);
        ASSERT_NE(map, nullptr);
        EXPECT_TRUE(AsyncMap_HasKey(g_AsyncLoadMapIndex, "sizeDownloaded"));
        EXPECT_TRUE(AsyncMap_HasKey(g_AsyncLoadMapIndex, "contentLength"));
        EXPECT_TRUE(AsyncMap_HasKey(g_AsyncLoadMapIndex, "url"));
        SeenEvents().push_back({1, g_AsyncLoadMapIndex, AsyncMap_HasKey(g_AsyncLoadMapIndex, "status")});
    };
    DoAStep();
    ASSERT_EQ(SeenEvents().size(), 2u);
    EXPECT_EQ(SeenEvents()[0].unit, 1);
    EXPECT_EQ(SeenEvents()[1].unit, 2);
    EXPECT_EQ(DsMapFromIndex(SeenEvents()[0].map), nullptr);
    EXPECT_EQ(g_pHttpHead, progress);
    EXPECT_EQ(progress->m_pNext, idle);
    EXPECT_EQ(idle->m_pNext, nullptr);
    SeenEvents().clear();
    DoAStep();
    ASSERT_EQ(SeenEvents().size(), 1u) << "again in the next step";
    EXPECT_EQ(SeenEvents()[0].unit, 1);
}

// An event that destroys async_load and makes a map of its own in the same
// slot keeps that map: the engine's clean-up after the event leaves it.
TEST_F(AsyncTest, AMapMadeWhereTheEventDestroyedAsyncLoadIsKept) {
    const int o = writer.addObject(Obj("O", -1, {{EVENT_OTHER, 72, 2}}));
    writer.addRoom(Room("r0", {At(o, 100001)}));
    ASSERT_TRUE(Start());
    int destroyId = -1;
    ASSERT_TRUE(Function_Find("ds_map_destroy", &destroyId));
    const char* name = nullptr;
    BuiltinRoutine destroy = nullptr;
    int argc = 0;
    uint8_t flag = 0;
    Function_GetInfo(destroyId, &name, &destroy, &argc, &flag);
    int32_t made = -1, destroyed = -1;
    UnitBody(2) = [&](CInstance*, CInstance*) {
        destroyed = g_AsyncLoadMapIndex;
        RValue result{};
        RValue arg{};
        arg.kind = KIND_REAL;
        arg.val = destroyed;
        destroy(result, nullptr, nullptr, 1, &arg);
        made = AsyncMap_Create();
        AsyncMap_AddReal(made, "mine", 1);
    };
    Context(72, eHttpStatus_Complete);
    HandleAsync();
    ASSERT_EQ(made, destroyed) << "the slot is taken again";
    EXPECT_TRUE(AsyncMap_HasKey(made, "mine"));
    EXPECT_EQ(g_AsyncLoadMapIndex, -1);
    EXPECT_EQ(s_cleanups, 1);
    AsyncMap_Destroy(made);
}

// An event may start another request; it is walked like the others.
TEST_F(AsyncTest, AnEventMayStartANewRequest) {
    const int o = writer.addObject(Obj("O", -1, {{EVENT_OTHER, 72, 2}}));
    writer.addRoom(Room("r0", {At(o, 100001)}));
    ASSERT_TRUE(Start());
    Context(72, eHttpStatus_Complete);
    int started = 0;
    UnitBody(2) = [&](CInstance*, CInstance*) {
        if (started++ == 0) Context(72, eHttpStatus_Complete);
    };
    HandleAsync();
    EXPECT_EQ(started, 2);
    EXPECT_EQ(g_pHttpHead, nullptr);
    EXPECT_EQ(s_cleanups, 2);
}

// The first answer's event ends the request after it: the walk goes on from
// the list as it is then, never from the request that went.
TEST_F(AsyncTest, AnEventMayEndTheRequestAfterItsOwn) {
    const int o = writer.addObject(Obj("O", -1, {{EVENT_OTHER, 72, 2}}));
    writer.addRoom(Room("r0", {At(o, 100001)}));
    ASSERT_TRUE(Start());
    Context(72, eHttpStatus_Complete);
    const int32_t second = Context(72, eHttpStatus_Complete)->m_ID;
    const int32_t third = Context(72, eHttpStatus_Complete)->m_ID;
    int reported = 0;
    UnitBody(2) = [&](CInstance*, CInstance*) {
        if (reported++ == 0) HttpContext_Drop(second);
    };
    HandleAsync();
    EXPECT_EQ(reported, 2);
    EXPECT_EQ(g_pHttpHead, nullptr);
    EXPECT_EQ(s_cleanups, 3);  // two answered, one dropped
    // A late answer for a request that went reaches nothing.
    HttpDeliverProgress(second, 5, 10);
    HttpDeliverResult("late", 200, "", third, 4, nullptr);
    EXPECT_EQ(g_pHttpHead, nullptr);
}

// A progress event may end the requests in progress, its own among them (the
// game ends while answers are coming): the walk goes on from the list as it
// is then, and each request that is left reports once.
TEST_F(AsyncTest, AProgressEventMayEndItsOwnRequest) {
    const int o = writer.addObject(Obj("O", -1, {{EVENT_OTHER, 62, 1}, {EVENT_OTHER, 72, 2}}));
    writer.addRoom(Room("r0", {At(o, 100001)}));
    ASSERT_TRUE(Start());
    const int32_t first = Context(62, eHttpStatus_InProgress)->m_ID;
    const int32_t second = Context(62, eHttpStatus_InProgress)->m_ID;
    HTTP_REQ_CONTEXT* kept = Context(62, eHttpStatus_InProgress);
    Context(72, eHttpStatus_Complete);
    static std::vector<int32_t> reported;
    reported.clear();
    UnitBody(1) = [&](CInstance*, CInstance*) {
        RValue key{};
        RValue_SetString(&key, "id");
        const MapEntry* id = DsMapFromIndex(g_AsyncLoadMapIndex)->Find(&key);
        RValue_Free(&key);
        ASSERT_NE(id, nullptr);
        reported.push_back(static_cast<int32_t>(id->value.val));
        if (reported.size() == 1) {
            HttpContext_Drop(second);
            HttpContext_Drop(first);
        }
    };
    HandleAsync();
    EXPECT_EQ(reported, (std::vector<int32_t>{first, kept->m_ID}));
    EXPECT_EQ(SeenEvents().size(), 1u) << "the completed one still answers";
    EXPECT_EQ(g_pHttpHead, kept);
    EXPECT_EQ(kept->m_pNext, nullptr);
}
