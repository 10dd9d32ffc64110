// Request contexts: the list, posting from any thread, HTTP delivery and the
// parsing of response headers into the headers map.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "value/buffer/buffer_test_support.h"
#include "value/async/request_context.h"
#include "foundation/memory_manager.h"
#include "foundation/mutex.h"

namespace {

class AsyncRequestContext : public ::testing::Test {
protected:
    void TearDown() override
    {
        ClearRequestList();
        g_HttpShellLinks = {};
        Buffer_DeleteAll();
    }

    std::vector<int32_t> ListIds()
    {
        std::vector<int32_t> ids;
        HttpMutexLock();
        for (HTTP_REQ_CONTEXT* c = g_pHttpHead; c; c = c->m_pNext) ids.push_back(c->m_ID);
        HttpMutexUnlock();
        return ids;
    }
};

int CompleteWithSubtype63(HTTP_REQ_CONTEXT*, void*, int32_t* out)
{
    *out = -1;
    return 63;
}

}  // namespace

TEST_F(AsyncRequestContext, ConstructionDefaults)
{
    auto* c = new HTTP_REQ_CONTEXT("http://a/b", 16, CompleteWithSubtype63, nullptr, nullptr, false);
    EXPECT_EQ(c->m_Active, 1);
    EXPECT_EQ(c->m_Status, eHttpStatus_Pending);
    EXPECT_EQ(c->m_HttpStatus, 200);
    EXPECT_EQ(c->m_ResponseLength, 0);
    EXPECT_EQ(c->m_ContentLength, -1);
    EXPECT_EQ(c->m_ResponseCapacity, 16);
    EXPECT_STREQ(c->m_pURL, "http://a/b");
    EXPECT_EQ(c->m_pProcess, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(c->m_pResponse[i], 0xFF);
    // Every context has a headers map of its own until it is deleted.
    ASSERT_GE(c->m_HeadersMap, 0);
    EXPECT_TRUE(MapExists(c->m_HeadersMap));
    auto* d = new HTTP_REQ_CONTEXT(nullptr, 0, nullptr, nullptr, nullptr, false);
    EXPECT_EQ(d->m_ID, c->m_ID + 1);
    EXPECT_EQ(d->m_pURL, nullptr);
    EXPECT_EQ(d->m_pResponse, nullptr);

    int32_t headers = c->m_HeadersMap;
    ASSERT_TRUE(HttpContext_Unlink(c));
    EXPECT_FALSE(HttpContext_Unlink(c));
    delete c;
    EXPECT_FALSE(MapExists(headers));
}

TEST_F(AsyncRequestContext, PostsAppendWhileRequestsGoFirst)
{
    int32_t mapA = AsyncMap_Create();
    int32_t mapB = AsyncMap_Create();
    CreateAsyncEventWithDSMap(mapA, 70);
    CreateAsyncEventWithDSMap(mapB, 71);
    int32_t get1 = HttpGet("http://one", CompleteWithSubtype63, nullptr, nullptr);
    int32_t get2 = HttpGet("http://two", CompleteWithSubtype63, nullptr, nullptr);
    std::vector<int32_t> ids = ListIds();
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids[0], get2);
    EXPECT_EQ(ids[1], get1);
    // A post goes to the tail even behind requests.
    int32_t mapC = AsyncMap_Create();
    CreateAsyncEventWithDSMap(mapC, 72);
    EXPECT_EQ(ListIds().size(), 5u);
    EXPECT_EQ(ListIds().back(), ids[3] + 3);

    AsyncMap_AddString(mapA, "which", "A");
    AsyncMap_AddString(mapB, "which", "B");
    std::vector<DeliveredEvent> events = RunAsyncPhase();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].subtype, 70);
    EXPECT_EQ(events[0].map["which"], "A");
    EXPECT_EQ(events[1].subtype, 71);
    EXPECT_EQ(events[1].map["which"], "B");
    EXPECT_EQ(events[2].subtype, 72);
    // The posted maps are gone; the two requests wait for their delivery.
    EXPECT_FALSE(MapExists(mapA) || MapExists(mapB) || MapExists(mapC));
    EXPECT_EQ(ListIds().size(), 2u);
}

TEST_F(AsyncRequestContext, PostedEventCleanUpDestroysMapAndBuffer)
{
    int32_t map = AsyncMap_Create();
    int32_t buffer = Buffer_Create(4, eBuffer_Fixed, 1);
    CreateAsyncEventWithDSMapAndBuffer(map, buffer, 40);
    HTTP_REQ_CONTEXT* c = g_pHttpHead;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_Status, eHttpStatus_Complete);
    EXPECT_EQ(c->m_pComplete, AsyncEventData_Complete);
    EXPECT_EQ(c->m_pCleanup, AsyncEventData_Cleanup);
    auto* data = static_cast<SAsyncEventData*>(c->m_pUserData);
    EXPECT_EQ(data->map, map);
    EXPECT_EQ(data->subtype, 40);
    EXPECT_EQ(data->buffer, buffer);

    // Subtype 40 runs no event, but map and buffer still go.
    std::vector<DeliveredEvent> events = RunAsyncPhase();
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(MapExists(map));
    EXPECT_EQ(Buffer_Get(buffer), nullptr);
    EXPECT_EQ(g_pHttpHead, nullptr);

    // A buffer the game deleted in the event, whose index a buffer made
    // since took, is not the event's to destroy.
    map = AsyncMap_Create();
    buffer = Buffer_Create(4, eBuffer_Fixed, 1);
    CreateAsyncEventWithDSMapAndBuffer(map, buffer, 40);
    Buffer_Destroy(buffer);
    int32_t made = Buffer_Create(4, eBuffer_Fixed, 1);
    ASSERT_EQ(made, buffer);
    RunAsyncPhase();
    EXPECT_NE(Buffer_Get(made), nullptr);
    EXPECT_EQ(g_pHttpHead, nullptr);

    // The clean-up alone, on a map that is already gone, is no error.
    int32_t gone = AsyncMap_Create();
    CreateAsyncEventWithDSMap(gone, 60);
    AsyncMap_Destroy(gone);
    c = g_pHttpHead;
    int32_t out = 99;
    EXPECT_EQ(AsyncEventData_Complete(c, c->m_pUserData, &out), 60);
    EXPECT_EQ(out, gone);
    HttpContext_Unlink(c);
    AsyncEventData_Cleanup(c);
    EXPECT_EQ(c->m_pUserData, nullptr);
    delete c;
}

TEST_F(AsyncRequestContext, HttpEntryPointsReachTheShell)
{
    static std::vector<std::string> calls;
    calls.clear();
    g_HttpShellLinks.get = [](const char* url, int32_t id) { calls.push_back("GET " + std::string(url) + " " + std::to_string(id)); };
    g_HttpShellLinks.post = [](const char* url, const char* text, int32_t id) {
        calls.push_back("POST " + std::string(url) + " " + text + " " + std::to_string(id));
    };
    g_HttpShellLinks.request = [](const char* url, const char* method, const char* headers, const char* data, int32_t id) {
        calls.push_back(std::string(method) + " " + url + " " + (headers ? headers : "nil") + " " + (data ? data : "nil") +
                        " " + std::to_string(id));
    };
    int32_t a = HttpGet("http://x/a", CompleteWithSubtype63, nullptr, nullptr);
    int32_t b = HttpPost("http://x/b", "k=v", CompleteWithSubtype63, nullptr, nullptr);
    int32_t c = HttpRequest("http://x/c", "PUT", nullptr, "body", CompleteWithSubtype63, nullptr, nullptr);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], "GET http://x/a " + std::to_string(a));
    EXPECT_EQ(calls[1], "POST http://x/b k=v " + std::to_string(b));
    EXPECT_EQ(calls[2], "PUT http://x/c nil body " + std::to_string(c));
    // No response block before the answer brings one.
    EXPECT_EQ(g_pHttpHead->m_ResponseCapacity, 0);
    EXPECT_EQ(g_pHttpHead->m_pResponse, nullptr);
}

TEST_F(AsyncRequestContext, DeliveryCompletesTheMatchingContext)
{
    int32_t id = HttpGet("http://x/start", CompleteWithSubtype63, nullptr, nullptr);
    HTTP_REQ_CONTEXT* c = g_pHttpHead;

    // An id nobody has changes nothing.
    HttpDeliverResult("zz", 404, "", id + 100, 2, "http://else");
    EXPECT_EQ(c->m_Status, eHttpStatus_Pending);
    EXPECT_STREQ(c->m_pURL, "http://x/start");

    // No data: still no block, and a length of 0.
    HttpDeliverResult(nullptr, 500, "", id, 0, nullptr);
    EXPECT_EQ(c->m_Status, eHttpStatus_Complete);
    EXPECT_EQ(c->m_HttpStatus, 500);
    EXPECT_EQ(c->m_ResponseLength, 0);
    EXPECT_EQ(c->m_pResponse, nullptr);
    EXPECT_STREQ(c->m_pURL, "http://x/start");

    HttpDeliverResult("hello", 200, "", id, 5, "http://x/final");
    EXPECT_EQ(c->m_ResponseLength, 5);
    EXPECT_EQ(c->m_ResponseCapacity, 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(c->m_pResponse), 5), "hello");
    EXPECT_STREQ(c->m_pURL, "http://x/final");

    // A response larger than the block gets a new block.
    std::string big(kHttpResponseCapacity + 10, 'b');
    int32_t id2 = HttpGet("http://x/big", CompleteWithSubtype63, nullptr, nullptr);
    HttpDeliverResult(big.data(), 200, "", id2, static_cast<int32_t>(big.size()), nullptr);
    HTTP_REQ_CONTEXT* d = g_pHttpHead;
    EXPECT_EQ(d->m_ResponseLength, static_cast<int32_t>(big.size()));
    EXPECT_EQ(d->m_pResponse[big.size() - 1], 'b');
}

// Blocks the allocator refuses: a context without response room, and an
// answer too large to hold delivered as an empty one.
TEST_F(AsyncRequestContext, RefusedBlocksLeaveEmptyResponses)
{
    MemoryManagerSetBlockLimit(4096);
    auto* c = new HTTP_REQ_CONTEXT("http://a/room", 100000, CompleteWithSubtype63, nullptr, nullptr, false);
    EXPECT_EQ(c->m_pResponse, nullptr);
    EXPECT_EQ(c->m_ResponseCapacity, 0);

    const std::string big(10000, 'b');
    HttpDeliverResult(big.data(), 200, "", c->m_ID, static_cast<int32_t>(big.size()), nullptr);
    MemoryManagerSetBlockLimit(0);
    EXPECT_EQ(c->m_Status, eHttpStatus_Complete);
    EXPECT_EQ(c->m_HttpStatus, 200);
    EXPECT_EQ(c->m_pResponse, nullptr);
    EXPECT_EQ(c->m_ResponseLength, 0);
    EXPECT_EQ(c->m_ResponseCapacity, 0);
}

TEST_F(AsyncRequestContext, ResponseHeadersFillTheHeadersMap)
{
    HttpGet("http://x", CompleteWithSubtype63, nullptr, nullptr);
    HTTP_REQ_CONTEXT* c = g_pHttpHead;
    HttpDeliverResult("", 200, "Content-Type: text/plain\r\nno separator here\r\nX-Count: 3\r\n", c->m_ID, 0, nullptr);
    auto map = MapContents(c->m_HeadersMap);
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at("Content-Type"), "text/plain");
    EXPECT_EQ(map.at("X-Count"), "3");

    // A key seen twice keeps its first value; runs of line ends count as one.
    HttpParseResponseHeaders(c, "X-Count: 9\n\n\rServer: a: b\r\n:x\r\nEmpty: ");
    map = MapContents(c->m_HeadersMap);
    EXPECT_EQ(map.at("X-Count"), "3");
    EXPECT_EQ(map.at("Server"), "a: b");
    EXPECT_EQ(map.at("Empty"), "");
    EXPECT_EQ(map.size(), 4u);
    HttpParseResponseHeaders(c, nullptr);
}

// Extensions may post from their own threads: every post is linked and
// delivered once.
TEST_F(AsyncRequestContext, PostingFromOtherThreads)
{
    constexpr int kThreads = 4;
    constexpr int kPosts = 50;
    CThread threads[kThreads];
    for (CThread& t : threads) {
        t.Start(
            [](CThread*) {
                for (int i = 0; i < kPosts; ++i) CreateAsyncEventWithDSMap(-1, 75);
                return 0;
            },
            nullptr, 0);
    }
    size_t delivered = 0;
    for (int round = 0; round < 200 && delivered < kThreads * kPosts; ++round) {
        delivered += RunAsyncPhase().size();
        Sleep_ms(1);
    }
    for (CThread& t : threads) t.Join();
    delivered += RunAsyncPhase().size();
    EXPECT_EQ(delivered, static_cast<size_t>(kThreads * kPosts));
    EXPECT_EQ(g_pHttpHead, nullptr);
}

// A post is linked and marked complete within one hold of "HttpMutex", so the
// phase, which walks the list under that lock, never meets a posted event
// that is still pending, however the threads interleave.
TEST_F(AsyncRequestContext, PostsAreCompleteWhenFirstSeen)
{
    constexpr int kPosts = 3000;
    std::atomic<bool> done{false};
    CThread poster;
    poster.Start(
        [](CThread* self) {
            for (int i = 0; i < kPosts; ++i) CreateAsyncEventWithDSMap(-1, 70);
            static_cast<std::atomic<bool>*>(self->userData)->store(true);
            return 0;
        },
        &done, 0);
    int seenPending = 0;
    size_t delivered = 0;
    bool listEmpty = false;
    for (int round = 0; round < 1000000 && !(done.load() && listEmpty); ++round) {
        HttpMutexLock();
        listEmpty = g_pHttpHead == nullptr;
        for (HTTP_REQ_CONTEXT* c = g_pHttpHead; c; c = c->m_pNext)
            if (c->m_pComplete == AsyncEventData_Complete && c->m_Status != eHttpStatus_Complete) ++seenPending;
        HttpMutexUnlock();
        if (round % 8 == 0) delivered += RunAsyncPhase().size();
    }
    poster.Join();
    delivered += RunAsyncPhase().size();
    EXPECT_EQ(seenPending, 0);
    EXPECT_EQ(delivered, static_cast<size_t>(kPosts));
}
