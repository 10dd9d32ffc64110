// The shell's HTTP client against a server of the test's own on 127.0.0.1:
// what the server sees, what the request contexts receive, redirects,
// failures, progress, the body limit and dropping requests at the game's end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/http_client.h"
#include "support/http_test_server.h"
#include "value/async/async_event_maps.h"
#include "value/async/request_context.h"
#include "value/ds/ds_map.h"
#include "value/ds/ds_pool.h"
#include "value/rvalue.h"

namespace {

using Clock = std::chrono::steady_clock;

// The callback given to every request here. It makes no map, gives -1 and returns 0, as the tests
// read the request contexts themselves.
int NoEvent(HTTP_REQ_CONTEXT*, void*, int32_t* map) {
    *map = -1;
    return 0;
}

// Walks the shared list of contexts, so the caller must hold the HTTP mutex for the call and for
// as long as it uses the pointer. Null means that the id is not, or no longer, in the list.
HTTP_REQ_CONTEXT* Find(int32_t id) {
    for (HTTP_REQ_CONTEXT* c = g_pHttpHead; c != nullptr; c = c->m_pNext) {
        if (c->m_ID == id) return c;
    }
    return nullptr;
}

// What a finished context holds, copied out.
struct Answer {
    // Stays false when the wait ran out. The other fields are then zero or empty, and an
    // httpStatus of 0 looks like a failed request, so tests check this one first.
    bool found = false;
    int32_t status = 0, httpStatus = 0, length = 0;
    // The headers string is the value of the one header that WaitFor was asked for, not the whole
    // set.
    std::string body, url, headers;
};

// Looks up one response header as text. A missing map, a missing key and a value that is not a
// string all give "", so an empty result cannot tell them apart.
std::string Header(int32_t map, const char* key) {
    // Held to the end, because m and e point into the map. WaitFor calls this with the HTTP mutex
    // already taken, so the order is HTTP mutex first, then this lock; taking them the other way
    // round elsewhere could deadlock.
    DsMutexLockScoped lock;
    CDS_Map* m = DsMapGet(map);
    if (m == nullptr) return "";
    RValue k{};
    RValue_SetString(&k, key);
    const MapEntry* e = m->Find(&k);
    std::string out = (e != nullptr && RValue_Kind(e->value) == KIND_STRING) ? RValue_StringText(e->value) : "";
    // The text has been copied into out by now, so the key can go.
    RValue_Free(&k);
    return out;
}

class HttpClientTest : public ::testing::Test {
protected:
    // Connects the client to the HTTP functions through g_HttpShellLinks; TearDown clears the
    // links again once no request is left.
    void SetUp() override { HttpClient_LinkShell(g_HttpShellLinks); }
    void TearDown() override {
        // Requests still running are dropped first, so that none of them is left to fill a context
        // while the list is taken apart below.
        HttpClient_CancelAll();
        // Both limits belong to the client and not to the fixture, so a test that lowers one would
        // change the tests after it.
        HttpClient_ResetBodyLimit();
        HttpClient_SetIdleLimit(0);
        HttpMutexLock();
        // Contexts that finished are still in the list. Each is unlinked before it is deleted,
        // which moves the head on and lets the loop end.
        while (g_pHttpHead != nullptr) {
            HTTP_REQ_CONTEXT* c = g_pHttpHead;
            HttpContext_Unlink(c);
            delete c;
        }
        HttpMutexUnlock();
        g_HttpShellLinks = {};
    }

    // Delivers until the context is complete (or a generous time passed).
    Answer WaitFor(int32_t id, const char* headerKey = nullptr) {
        Answer a;
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < end) {
            // Carries what has arrived over into the contexts; without this call the status would
            // not change. It is made before the mutex is taken.
            HttpClient_Deliver();
            HttpMutexLock();
            HTTP_REQ_CONTEXT* c = Find(id);
            // Everything is copied out under the mutex, since the response and the URL are the
            // context's own memory. The context itself stays in the list, so a test can find it
            // again by its id.
            if (c != nullptr && c->m_Status == eHttpStatus_Complete) {
                a.found = true;
                a.status = c->m_Status;
                a.httpStatus = c->m_HttpStatus;
                a.length = c->m_ResponseLength;
                // Copied by length and not as a C string, because a body may contain zero bytes.
                if (c->m_pResponse != nullptr)
                    a.body.assign(reinterpret_cast<const char*>(c->m_pResponse), static_cast<size_t>(a.length));
                a.url = c->m_pURL != nullptr ? c->m_pURL : "";
                if (headerKey != nullptr) a.headers = Header(c->m_HeadersMap, headerKey);
                HttpMutexUnlock();
                return a;
            }
            HttpMutexUnlock();
            // Sleeps with the mutex released, so that others can take it in the meantime.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return a;
    }
};

TEST_F(HttpClientTest, GetReceivesBodyStatusHeadersAndUrl) {
    HttpTestServer server([](const HttpTestRequest& r) {
        // The reply repeats the target it was asked for, which shows that the query part reached
        // the server unchanged.
        return HttpTestServer::Response(201, "hello " + r.target, "X-Answer: forty two\r\n");
    });
    const int32_t id = HttpGet(server.Url("/a?b=1").c_str(), NoEvent, nullptr, nullptr);
    Answer a = WaitFor(id, "X-Answer");
    ASSERT_TRUE(a.found);
    EXPECT_EQ(a.httpStatus, 201);
    EXPECT_EQ(a.body, "hello /a?b=1");
    EXPECT_EQ(a.headers, "forty two");
    EXPECT_EQ(a.url, server.Url("/a?b=1"));
    auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_TRUE(seen[0].body.empty());
}

TEST_F(HttpClientTest, PostSendsFormTextWithItsContentType) {
    HttpTestServer server([](const HttpTestRequest&) { return HttpTestServer::Response(200, "ok"); });
    // The text is sent as it is: %20 arrives as those three characters, neither decoded nor
    // encoded once more.
    const int32_t id = HttpPost(server.Url("/form").c_str(), "a=1&b=%20", NoEvent, nullptr, nullptr);
    ASSERT_TRUE(WaitFor(id).found);
    auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, "a=1&b=%20");
    EXPECT_EQ(seen[0].Header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(HttpClientTest, RequestSendsOnlyTheGivenHeadersAndMethod) {
    HttpTestServer server([](const HttpTestRequest&) { return HttpTestServer::Response(200, "put"); });
    // The second line has two separators and is skipped; the third has none.
    const int32_t id = HttpRequest(server.Url("/r").c_str(), "PUT", "X-One: 1\r\nX-Two: a: b\r\nbroken\r\nX-Three: 3",
                                   "the body", NoEvent, nullptr, nullptr);
    ASSERT_TRUE(WaitFor(id).found);
    // With null headers and a null body the request goes out with the method alone.
    const int32_t del = HttpRequest(server.Url("/d").c_str(), "DELETE", nullptr, nullptr, NoEvent, nullptr, nullptr);
    ASSERT_TRUE(WaitFor(del).found);
    auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "PUT");
    EXPECT_EQ(seen[0].body, "the body");
    EXPECT_EQ(seen[0].Header("X-One"), "1");
    EXPECT_EQ(seen[0].Header("X-Three"), "3");
    // Only the odd lines are left out; the good line after them, X-Three, still arrives although
    // it has no line end.
    EXPECT_FALSE(seen[0].HasHeader("X-Two"));
    // Unlike HttpPost, this call adds no content type for the body.
    EXPECT_FALSE(seen[0].HasHeader("Content-Type"));
    EXPECT_FALSE(seen[0].HasHeader("Expect"));
    EXPECT_EQ(seen[1].method, "DELETE");
    EXPECT_TRUE(seen[1].body.empty());
}

// A compressed answer (gzip of "compressed answer") arrives decoded, whether
// the game asked for the encoding with its own header or the server sent it
// unasked; a request names no encoding unless the game's header does.
TEST_F(HttpClientTest, CompressedAnswersArriveDecoded) {
    static const char kGzip[] =
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x4b\xce\xcf\x2d\x28\x4a\x2d\x2e\x4e\x4d\x51\x48\xcc\x2b\x2e"
        "\x4f\x2d\x02\x00\x2e\xf3\x74\xfc\x11\x00\x00\x00";
    HttpTestServer server([](const HttpTestRequest&) {
        // The compressed bytes contain zeros, so the length comes from sizeof, less the zero that
        // ends the literal.
        return HttpTestServer::Response(200, std::string(kGzip, sizeof kGzip - 1), "Content-Encoding: gzip\r\n");
    });
    struct Case {
        const char* name;
        // A plain function pointer, which works because the lambdas in the table capture nothing.
        int32_t (*start)(const std::string& url);
        const char* encodingSent;  // null: no Accept-Encoding header
    };
    const Case cases[] = {
        {"http_get", [](const std::string& url) { return HttpGet(url.c_str(), NoEvent, nullptr, nullptr); }, nullptr},
        {"http_post_string",
         [](const std::string& url) { return HttpPost(url.c_str(), "a=1", NoEvent, nullptr, nullptr); }, nullptr},
        {"http_request without the header",
         [](const std::string& url) {
             return HttpRequest(url.c_str(), "GET", "X-One: 1\r\n", nullptr, NoEvent, nullptr, nullptr);
         },
         nullptr},
        {"http_request asking for gzip",
         [](const std::string& url) {
             return HttpRequest(url.c_str(), "GET", "Accept-Encoding: gzip\r\n", nullptr, NoEvent, nullptr, nullptr);
         },
         "gzip"},
    };
    for (const Case& c : cases) {
        // One server answers all the cases and keeps its list of requests, so a case is checked by
        // the list growing by exactly one and by its last entry.
        const size_t before = server.Requests().size();
        Answer a = WaitFor(c.start(server.Url("/z")));
        ASSERT_TRUE(a.found) << c.name;
        EXPECT_EQ(a.httpStatus, 200) << c.name;
        EXPECT_EQ(a.body, "compressed answer") << c.name;
        auto seen = server.Requests();
        ASSERT_EQ(seen.size(), before + 1) << c.name;
        if (c.encodingSent == nullptr) {
            EXPECT_FALSE(seen.back().HasHeader("Accept-Encoding")) << c.name;
        } else {
            EXPECT_EQ(seen.back().Header("Accept-Encoding"), c.encodingSent) << c.name;
        }
    }
}

// A server that never answers, or stops in the middle of a body, fails the
// request once it has sent nothing for the idle limit: the game's event comes.
TEST_F(HttpClientTest, AServerThatGoesQuietFailsTheRequest) {
    HttpClient_SetIdleLimit(1);
    struct Case {
        const char* name;
        std::string response;
        const char* body;  // the failure's text: what the server sent, if anything
    };
    // An empty response makes the test server keep the connection open without a word. In the
    // second case kHold stops it after "first part", far short of the 100 bytes announced.
    const Case cases[] = {
        {"no answer", "", "unknown error"},
        {"a stalled body",
         std::string("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst part") + HttpTestServer::kHold + "rest",
         "first part"},
    };
    for (const Case& c : cases) {
        HttpTestServer server([&](const HttpTestRequest&) { return c.response; });
        Answer a = WaitFor(HttpGet(server.Url("/").c_str(), NoEvent, nullptr, nullptr));
        ASSERT_TRUE(a.found) << c.name;
        // The stalled answer had begun with a 200, but a request that fails reports 0.
        EXPECT_EQ(a.httpStatus, 0) << c.name;
        EXPECT_EQ(a.body, c.body) << c.name;
    }
}

// A method with spaces and a line break would spill into the request line and the headers, so the
// request is refused before anything is sent. It still completes like other failures, with status
// 0 and a text.
TEST_F(HttpClientTest, AMethodThatIsNotATokenFailsWithoutReachingTheServer) {
    HttpTestServer server([](const HttpTestRequest&) { return HttpTestServer::Response(200, "no"); });
    const int32_t id =
        HttpRequest(server.Url("/").c_str(), "GET / HTTP/1.1\r\nX:", nullptr, nullptr, NoEvent, nullptr, nullptr);
    Answer a = WaitFor(id);
    ASSERT_TRUE(a.found);
    EXPECT_EQ(a.httpStatus, 0);
    EXPECT_EQ(a.body, "unknown error");
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpClientTest, RedirectsKeepTheLastResponsesHeadersAndUrl) {
    HttpTestServer server([](const HttpTestRequest& r) {
        // The first response has a header of its own, X-First, so that the test can see whether it
        // survives the redirect.
        if (r.target == "/from") return HttpTestServer::Response(302, "", "Location: /to\r\nX-First: 1\r\n");
        return HttpTestServer::Response(200, "arrived", "X-Last: 2\r\n");
    });
    const int32_t id = HttpGet(server.Url("/from").c_str(), NoEvent, nullptr, nullptr);
    Answer a = WaitFor(id, "X-Last");
    ASSERT_TRUE(a.found);
    EXPECT_EQ(a.httpStatus, 200);
    EXPECT_EQ(a.body, "arrived");
    // The context's URL is the one finally reached and no longer the one asked for.
    EXPECT_EQ(a.url, server.Url("/to"));
    EXPECT_EQ(a.headers, "2");
    HttpMutexLock();
    // Only the map's id is taken under the mutex. The map can be read afterwards, as the context
    // stays in the list until TearDown.
    const int32_t headers = Find(id)->m_HeadersMap;
    HttpMutexUnlock();
    EXPECT_EQ(Header(headers, "X-First"), "");
}

// A redirect may not leave HTTP. It ends as a failure with status 0, not with the server's 301, so
// the game does not mistake it for an answer.
TEST_F(HttpClientTest, RedirectsToOtherSchemesFail) {
    for (const char* target : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
        HttpTestServer server([&](const HttpTestRequest&) {
            return HttpTestServer::Response(301, "", std::string("Location: ") + target + "\r\n");
        });
        const int32_t id = HttpGet(server.Url("/").c_str(), NoEvent, nullptr, nullptr);
        Answer a = WaitFor(id);
        ASSERT_TRUE(a.found) << target;
        EXPECT_EQ(a.httpStatus, 0) << target;
        EXPECT_EQ(a.body, "unknown error") << target;
    }
}

TEST_F(HttpClientTest, AClosedPortFailsWithUnknownError) {
    int port;
    { HttpTestServer gone([](const HttpTestRequest&) { return std::string(); }); port = gone.port(); }
    // The server existed only inside the block above, to obtain a port number. It is closed by
    // now, so nothing listens there.
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    const int32_t id = HttpGet(url.c_str(), NoEvent, nullptr, nullptr);
    Answer a = WaitFor(id);
    ASSERT_TRUE(a.found);
    EXPECT_EQ(a.httpStatus, 0);
    EXPECT_EQ(a.body, "unknown error");
}

TEST_F(HttpClientTest, ServerRepliesGiveAResultOrACleanFailure) {
    struct Case {
        const char* name;
        std::string reply;
        int httpStatus;  // 0: a failure
        std::string body;
    };
    // The length is given because the text starts with a zero byte and would otherwise be cut to
    // nothing.
    const std::string binary("\x00\x01\xFF\x00zz", 6);
    // The announced length decides: with 3 announced, "abcdef" gives "abc" and succeeds, while
    // with 100 announced and 3 received the request fails but keeps "abc" as its text. With no
    // length, the closing of the connection ends the body and counts as success.
    const Case cases[] = {
        {"binary body", "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\n" + binary, 200, binary},
        {"length shorter than the body", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabcdef", 200,
         "abc"},
        {"length longer than the body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nabc", 0,
         "abc"},
        {"no length, closed", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil close", 200, "until close"},
        {"garbage status line", "SPLOT\r\n\r\n", 0, "unknown error"},
        {"nothing at all", "", 0, "unknown error"},
    };
    for (const Case& c : cases) {
        // An empty response would make the test server hold the connection open, so this case
        // sends a single space and closes instead.
        const bool nothing = c.reply.empty();
        HttpTestServer server([&](const HttpTestRequest&) { return nothing ? std::string(" ") : c.reply; });
        const int32_t id = HttpGet(server.Url("/").c_str(), NoEvent, nullptr, nullptr);
        Answer a = WaitFor(id);
        ASSERT_TRUE(a.found) << c.name;
        EXPECT_EQ(a.httpStatus, c.httpStatus) << c.name;
        EXPECT_EQ(a.body, c.body) << c.name;
        // The length matches the text on failures too: "unknown error" gives 13.
        EXPECT_EQ(a.length, static_cast<int32_t>(a.body.size())) << c.name;
    }
}

TEST_F(HttpClientTest, ResponseHeaderLinesWithControlBytesAreDropped) {
    HttpTestServer server([](const HttpTestRequest&) {
        // X-Cr has a carriage return inside its value, X-Bell a control byte, and the line after
        // them starts with a space. The literal is split after \x07 because the b that follows
        // would be read as another hex digit.
        return std::string("HTTP/1.1 200 OK\r\nX-Good: fine\r\nX-Cr: a\rb\r\nX-Bell: a\x07" "b\r\n Folded: x\r\n"
                           "Content-Length: 2\r\nConnection: close\r\n\r\nok");
    });
    const int32_t id = HttpGet(server.Url("/").c_str(), NoEvent, nullptr, nullptr);
    Answer a = WaitFor(id, "X-Good");
    ASSERT_TRUE(a.found);
    EXPECT_EQ(a.headers, "fine");
    // The Content-Length line comes after the dropped ones and still counts, so the body is
    // complete.
    EXPECT_EQ(a.body, "ok");
    HttpMutexLock();
    const int32_t headers = Find(id)->m_HeadersMap;
    HttpMutexUnlock();
    EXPECT_EQ(Header(headers, "X-Cr"), "");
    EXPECT_EQ(Header(headers, "X-Bell"), "");
    // Looked up with and without the leading space, so that the line is not found under either
    // name.
    EXPECT_EQ(Header(headers, "Folded"), "");
    EXPECT_EQ(Header(headers, " Folded"), "");
}

TEST_F(HttpClientTest, ANulInTheResponseHeadersFailsCleanly) {
    HttpTestServer server([](const HttpTestRequest&) {
        // The zero byte is added as a string of its own, since a zero inside the literal would end
        // it there. It fails the whole request, where the control bytes of the test above cost
        // only their lines.
        return std::string("HTTP/1.1 200 OK\r\nX-Nul: a") + std::string(1, '\0') +
               "b\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    });
    Answer a = WaitFor(HttpGet(server.Url("/").c_str(), NoEvent, nullptr, nullptr));
    ASSERT_TRUE(a.found);
    EXPECT_EQ(a.httpStatus, 0);
    EXPECT_EQ(a.body, "unknown error");
}

TEST_F(HttpClientTest, ProgressCountsBytesWithoutSizingTheBuffer) {
    // Together the 4000 bytes announced: the server sends the first 3000 and holds back the last
    // 1000 until Release.
    const std::string first(3000, 'a'), rest(1000, 'b');
    HttpTestServer server([&](const HttpTestRequest&) {
        // The announced length is far larger than what comes: it only
        // feeds the progress report.
        return "HTTP/1.1 200 OK\r\nContent-Length: 4000\r\nConnection: close\r\n\r\n" + first +
               HttpTestServer::kHold + rest;
    });
    const int32_t id = HttpGet(server.Url("/").c_str(), NoEvent, nullptr, nullptr);
    bool sawProgress = false;
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < end && !sawProgress) {
        HttpClient_Deliver();
        HttpMutexLock();
        HTTP_REQ_CONTEXT* c = Find(id);
        // The first part may come in several pieces, so the loop goes on until exactly 3000 bytes
        // are counted. The hold keeps the request in progress at that number.
        if (c != nullptr && c->m_Status == eHttpStatus_InProgress && c->m_ResponseLength == 3000) {
            sawProgress = true;
            // The announced total and the bytes received so far are separate fields: 4000 against
            // 3000.
            EXPECT_EQ(c->m_ContentLength, 4000);
        }
        HttpMutexUnlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(sawProgress);
    // Must come before the wait, as the server sends the rest only after it.
    server.Release();
    Answer a = WaitFor(id);
    ASSERT_TRUE(a.found);
    EXPECT_EQ(a.body, first + rest);
}

TEST_F(HttpClientTest, AWholeBodyGoesFromPendingToCompleteWithoutProgress) {
    // Many small answers delivered as fast as the step can go: an answer
    // whose announced body has all come has nothing in progress to report.
    HttpTestServer server([](const HttpTestRequest&) { return HttpTestServer::Response(200, std::string(700, 'w')); });
    std::vector<int32_t> ids;
    // All 40 are started before the first delivery, so that many answers come in at once.
    for (int i = 0; i < 40; ++i) ids.push_back(HttpGet(server.Url("/").c_str(), NoEvent, nullptr, nullptr));
    size_t complete = 0;
    int inProgress = 0;
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (complete < ids.size() && Clock::now() < end) {
        // There is no sleep in this loop: the more often it delivers, the likelier it is to catch
        // an answer halfway, which is what the test looks for.
        HttpClient_Deliver();
        HttpMutexLock();
        // Counted afresh in each round, as finished contexts stay in the list. inProgress is not
        // reset, so a single sighting in any round fails the test.
        complete = 0;
        for (int32_t id : ids) {
            const HTTP_REQ_CONTEXT* c = Find(id);
            if (c == nullptr) continue;
            if (c->m_Status == eHttpStatus_InProgress) ++inProgress;
            if (c->m_Status == eHttpStatus_Complete) {
                ++complete;
                EXPECT_EQ(c->m_ResponseLength, 700);
            }
        }
        HttpMutexUnlock();
    }
    EXPECT_EQ(complete, ids.size());
    EXPECT_EQ(inProgress, 0);
}

TEST_F(HttpClientTest, ABodyOverTheLimitFailsCleanly) {
    HttpClient_SetBodyLimit(1000);
    HttpTestServer server([](const HttpTestRequest&) { return HttpTestServer::Response(200, std::string(5000, 'x')); });
    const int32_t id = HttpGet(server.Url("/").c_str(), NoEvent, nullptr, nullptr);
    Answer a = WaitFor(id);
    ASSERT_TRUE(a.found);
    EXPECT_EQ(a.httpStatus, 0);
    // The failure's text replaces the body: the part below the limit is not handed over.
    EXPECT_EQ(a.body, "unknown error");
    // Exactly the limit still arrives.
    HttpTestServer exact([](const HttpTestRequest&) { return HttpTestServer::Response(200, std::string(1000, 'y')); });
    // The limit is inclusive: 1000 bytes pass with a limit of 1000.
    Answer b = WaitFor(HttpGet(exact.Url("/").c_str(), NoEvent, nullptr, nullptr));
    EXPECT_EQ(b.httpStatus, 200);
    EXPECT_EQ(b.length, 1000);
}

// A server that never ends its body (plain, or in chunks) is cut off at the
// limit: the request fails while the server is still sending, having taken
// little more than the limit from it. The default limit is 64 MB.
TEST_F(HttpClientTest, EndlessBodiesFailAtTheLimit) {
    EXPECT_EQ(HttpClient_BodyLimit(), int64_t(64) << 20);
    const std::string piece(65536, 'e');
    char size[16];
    // A chunk starts with its size in hexadecimal, so 65536 is written as 10000.
    snprintf(size, sizeof size, "%zx", piece.size());
    struct Case {
        const char* name;
        int64_t limit;  // 0: the default
        std::string response;
    };
    // What stands before kRepeat is sent once and what follows it again and again, so the chunked
    // case repeats whole chunks, each with its size line, and sends no closing chunk.
    const Case cases[] = {
        {"plain", 1 << 20,
         std::string("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n") + HttpTestServer::kRepeat + piece},
        {"chunked", 1 << 20,
         std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") + HttpTestServer::kRepeat + size +
             "\r\n" + piece + "\r\n"},
        {"plain at the default limit", 0,
         std::string("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n") + HttpTestServer::kRepeat + piece},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A limit of 0 leaves the default in force, which holds because each round ends by
        // resetting the limit.
        if (c.limit > 0) HttpClient_SetBodyLimit(c.limit);
        const int64_t limit = HttpClient_BodyLimit();
        HttpTestServer server([&](const HttpTestRequest&) { return c.response; });
        Answer a = WaitFor(HttpGet(server.Url("/").c_str(), NoEvent, nullptr, nullptr));
        ASSERT_TRUE(a.found);
        EXPECT_EQ(a.httpStatus, 0);
        EXPECT_EQ(a.body, "unknown error");
        // What the sockets between the two ends hold comes on top of the limit.
        EXPECT_LT(server.BytesSent(), limit + (int64_t(16) << 20));
        HttpClient_ResetBodyLimit();
    }
}

// A body announced larger than the limit fails before it is received.
TEST_F(HttpClientTest, ABodyAnnouncedOverTheLimitFailsAtOnce) {
    // The limit is 1 MB and the announced length 100 MB. Only 100 bytes are sent before the hold,
    // so the failure can come from the announcement alone and not from counting what arrived.
    HttpClient_SetBodyLimit(1 << 20);
    HttpTestServer server([](const HttpTestRequest&) {
        return "HTTP/1.1 200 OK\r\nContent-Length: 104857600\r\nConnection: close\r\n\r\n" + std::string(100, 'a') +
               HttpTestServer::kHold + std::string(1000, 'b');
    });
    // The server holds the rest of the body until the answer is in.
    Answer a = WaitFor(HttpGet(server.Url("/").c_str(), NoEvent, nullptr, nullptr));
    // Only now may the server go on, so that it is not left holding when it is destroyed.
    server.Release();
    ASSERT_TRUE(a.found);
    EXPECT_EQ(a.httpStatus, 0);
    EXPECT_EQ(a.body, "unknown error");
}

TEST_F(HttpClientTest, CancelDropsRunningRequestsWithoutWaitingForTheServer) {
    // An empty response is never sent, so neither request can finish by itself.
    HttpTestServer stalled([](const HttpTestRequest&) { return std::string(); });
    const int32_t a = HttpGet(stalled.Url("/1").c_str(), NoEvent, nullptr, nullptr);
    const int32_t b = HttpPost(stalled.Url("/2").c_str(), "x", NoEvent, nullptr, nullptr);
    // Both reach the server and wait there.
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < end && stalled.Requests().size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Both must be at the server, or the cancel would be tried on requests that have not gone out
    // yet.
    ASSERT_EQ(stalled.Requests().size(), 2u);
    // The time runs from before the cancel until after the shutdown, so a wait for the silent
    // server in any of these steps counts.
    const auto start = Clock::now();
    HttpClient_CancelAll();
    HttpMutexLock();
    // The contexts are gone as soon as the cancel returns. The transfers behind them may take a
    // moment longer, which is why the outstanding count is waited for separately.
    EXPECT_EQ(Find(a), nullptr);
    EXPECT_EQ(Find(b), nullptr);
    HttpMutexUnlock();
    while (Clock::now() < end && HttpClient_OutstandingCount() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(HttpClient_OutstandingCount(), 0);
    HttpClient_Shutdown();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
    // The client starts again for the next game.
    HttpTestServer server([](const HttpTestRequest&) { return HttpTestServer::Response(200, "again"); });
    // No call is needed to start the client after its shutdown; the next request does it.
    EXPECT_EQ(WaitFor(HttpGet(server.Url("/").c_str(), NoEvent, nullptr, nullptr)).body, "again");
}

}  // namespace
