// http_get, http_post_string, http_get_file and http_request against a
// server of the test's own on 127.0.0.1, through the shell's real HTTP
// client, up to the maps their asynchronous events carry.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "file_test_support.h"
#include "platform/http_client.h"
#include "support/http_test_server.h"
#include "value/buffer/buffer_test_support.h"
#include "value/ds/ds_entry.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs requests through the real client and collects their events, which may arrive in another
// order than the requests were made.
class HttpBuiltins : public FileBuiltinTest {
protected:
    void SetUp() override {
        FileBuiltinTest::SetUp();
        HttpClient_LinkShell(g_HttpShellLinks);
    }
    // Requests are cancelled before the list is cleared, and the list is cleared with both locks
    // held, released in the reverse order. The shell links and the buffers go only afterwards,
    // when no listed request is left to use them.
    void TearDown() override {
        HttpClient_CancelAll();
        HttpMutexLock();
        AsyncMap_Lock();
        ClearRequestList();
        AsyncMap_Unlock();
        HttpMutexUnlock();
        g_HttpShellLinks = {};
        Buffer_DeleteAll();
        FileBuiltinTest::TearDown();
    }

    // The event of the request with that id, once it has come (the events
    // of other requests that come meanwhile are kept for later calls).
    DeliveredEvent WaitEvent(double id) {
        // The deadline turns an event that never comes into a failed test instead of a hang.
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < end) {
            HttpClient_Deliver();
            for (DeliveredEvent& e : RunAsyncPhase()) {
                // Progress reports have status 1 and a downloaded size but no HTTP status; they
                // are skipped so that the caller gets the final event.
                if (e.map["status"] == "1" && e.map.count("sizeDownloaded") && !e.map.count("http_status")) continue;
                m_events.push_back(e);
            }
            for (size_t i = 0; i < m_events.size(); ++i) {
                // Ids are compared as text. With %g an id prints in full up to 999999; 1000000
                // would become "1e+06".
                if (m_events[i].map["id"] == Num(id)) {
                    DeliveredEvent e = m_events[i];
                    // Taken out of the kept events, so a later wait cannot return the same one
                    // again.
                    m_events.erase(m_events.begin() + static_cast<std::ptrdiff_t>(i));
                    return e;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The empty event returned after this lets the caller's own comparisons run and fail as
        // well.
        ADD_FAILURE() << "no event for request " << id;
        return DeliveredEvent{};
    }

    static std::string Num(double v) {
        char text[64];
        snprintf(text, sizeof text, "%g", v);
        return text;
    }

    static std::string Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::vector<DeliveredEvent> m_events;
};

TEST_F(HttpBuiltins, RefusedUrlsGiveMinusOneAndMakeNoRequest) {
    // The scheme must stand at the very start and in lower case: another scheme, capitals, no
    // text, a local file and a leading space are all refused.
    for (const char* url : {"ftp://127.0.0.1/", "HTTP://127.0.0.1/", "", "file:///etc/passwd", " http://x/"}) {
        const int32_t before = AsyncRequest_CurrentId();
        EXPECT_EQ(Real("http_get", {S(url)}), -1) << url;
        EXPECT_EQ(Real("http_post_string", {S(url), S("a=1")}), -1) << url;
        EXPECT_EQ(Real("http_get_file", {S(url), S("f.txt")}), -1) << url;
        EXPECT_EQ(Real("http_request", {S(url), S("GET"), MakeReal(-1), S("")}), -1) << url;
        // An unchanged id counter and an empty list show that the URL was refused before a request
        // was made, not after.
        EXPECT_EQ(AsyncRequest_CurrentId(), before) << url;
        EXPECT_EQ(g_pHttpHead, nullptr) << url;
    }
}

TEST_F(HttpBuiltins, GetAndPostDeliverTheirTextResults) {
    HttpTestServer server([](const HttpTestRequest& r) {
        if (r.target == "/empty") return HttpTestServer::Response(200, "");
        return HttpTestServer::Response(200, r.method + ":" + r.body, "X-Kind: text\r\n");
    });
    const double get = Real("http_get", {S(server.Url("/g").c_str())});
    const double post = Real("http_post_string", {S(server.Url("/p").c_str()), S("k=v")});
    // Ids are handed out in the order of the calls, whichever answer comes first.
    EXPECT_EQ(post, get + 1);
    // If the answer to the post comes first, WaitEvent keeps it for the second wait.
    DeliveredEvent g = WaitEvent(get);
    EXPECT_EQ(g.subtype, 62);
    EXPECT_EQ(g.map["result"], "GET:");
    // Status tells whether the request gave a result; the server's own code is kept apart in
    // http_status.
    EXPECT_EQ(g.map["status"], "0");
    EXPECT_EQ(g.map["http_status"], "200");
    EXPECT_EQ(g.map["url"], server.Url("/g"));
    EXPECT_EQ(g.map.count("response_headers"), 1u);
    EXPECT_EQ(g.map.count("contentLength"), 0u);
    DeliveredEvent p = WaitEvent(post);
    EXPECT_EQ(p.map["result"], "POST:k=v");
    // An empty body is no result, even with 200.
    const double empty = Real("http_get", {S(server.Url("/empty").c_str())});
    DeliveredEvent e = WaitEvent(empty);
    EXPECT_EQ(e.map["status"], "-1");
    EXPECT_EQ(e.map["http_status"], "200");
}

TEST_F(HttpBuiltins, ATransportFailureIsReportedAsAFailure) {
    // The port is taken from a server that is gone at the end of the scope, so the connection
    // finds nobody listening.
    int port;
    { HttpTestServer gone([](const HttpTestRequest&) { return std::string(); }); port = gone.port(); }
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    DeliveredEvent e = WaitEvent(Real("http_get", {S(url.c_str())}));
    EXPECT_EQ(e.map["status"], "-1");
    // No answer came, so there is no server code to give and it stays 0.
    EXPECT_EQ(e.map["http_status"], "0");
    EXPECT_EQ(e.map["result"], "unknown error");
}

TEST_F(HttpBuiltins, GetFileWritesIntoTheSaveArea) {
    // The length is given because the body has a zero byte in the middle, which must reach the
    // file like any other byte.
    HttpTestServer server([](const HttpTestRequest&) { return HttpTestServer::Response(200, std::string("a\0b", 3)); });
    const double id = Real("http_get_file", {S(server.Url("/f").c_str()), S("sub/dir/got.bin")});
    // The directory is made when the request starts.
    EXPECT_TRUE(std::filesystem::is_directory(save + "sub/dir"));
    DeliveredEvent e = WaitEvent(id);
    EXPECT_EQ(e.map["status"], "0");
    // For a download the result is the full path of the file, not its contents.
    EXPECT_EQ(e.map["result"], save + "sub/dir/got.bin");
    EXPECT_EQ(Slurp(save + "sub/dir/got.bin"), std::string("a\0b", 3));
    // A name the save-area rules refuse is no request at all.
    const int32_t before = AsyncRequest_CurrentId();
    EXPECT_EQ(Real("http_get_file", {S(server.Url("/f").c_str()), S("/etc/not_allowed.txt")}), -1);
    EXPECT_EQ(AsyncRequest_CurrentId(), before);
}

TEST_F(HttpBuiltins, RequestSendsTheHeaderMapAndATextBody) {
    HttpTestServer server([](const HttpTestRequest& r) { return HttpTestServer::Response(200, r.method + " ok"); });
    // After the count come groups of three: the key, a number and a string. With a null string the
    // number is the value, so X-Number holds the real 5.
    const int32_t headers = CreateDsMap(3, "X-Game", 0.0, "yes", "X-Evil", 0.0, "a\r\nX-Injected: 1", "X-Number",
                                        5.0, nullptr);
    const double id = Real("http_request", {S(server.Url("/r").c_str()), S("PATCH"), MakeReal(headers),
                                            S("{\"a\":1}")});
    DeliveredEvent e = WaitEvent(id);
    EXPECT_EQ(e.map["result"], "PATCH ok");
    // Read after the event has come, when the server has surely seen the request.
    auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "PATCH");
    EXPECT_EQ(seen[0].body, "{\"a\":1}");
    EXPECT_EQ(seen[0].Header("X-Game"), "yes");
    // A value that would break a line, and one that is no string, are dropped.
    EXPECT_FALSE(seen[0].HasHeader("X-Evil"));
    // Sent as it is, the line break in the value would have started a header line of this name.
    EXPECT_FALSE(seen[0].HasHeader("X-Injected"));
    EXPECT_FALSE(seen[0].HasHeader("X-Number"));
}

TEST_F(HttpBuiltins, AnEmptyBufferReceivesTheResponse) {
    const std::string payload(5000, 'z');
    HttpTestServer server([&](const HttpTestRequest&) { return HttpTestServer::Response(200, payload); });
    // 16 bytes to begin with, so the buffer has to grow to take the 5000.
    const int32_t buffer = NewBuffer(16, eBuffer_Grow, 1);
    // The last argument serves both ways: a buffer with nothing written is no body to send but the
    // place for the answer.
    const double id = Real("http_request", {S(server.Url("/b").c_str()), S("GET"), MakeReal(-1), MakeReal(buffer)});
    DeliveredEvent e = WaitEvent(id);
    EXPECT_EQ(e.map["status"], "0");
    // With a buffer the result is the number of bytes received, as text; the bytes themselves are
    // in the buffer.
    EXPECT_EQ(e.map["result"], "5000");
    EXPECT_EQ(e.map["contentLength"], "5000");
    EXPECT_EQ(e.map["sizeDownloaded"], "5000");
    IBuffer* b = Buffer_Get(buffer);
    ASSERT_NE(b, nullptr);
    // The position ends up behind the received data, so reading it needs a seek back to 0.
    EXPECT_EQ(b->m_Position, 5000);
    EXPECT_EQ(BytesOf(b, 0, 5000), payload);
    EXPECT_TRUE(server.Requests()[0].body.empty());
}

TEST_F(HttpBuiltins, ABufferWithDataIsSentAsTextUpToItsFirstZero) {
    HttpTestServer server([](const HttpTestRequest& r) { return HttpTestServer::Response(200, "len " + std::to_string(r.body.size())); });
    const int32_t buffer = NewBuffer(16, eBuffer_Grow, 1);
    IBuffer* b = Buffer_Get(buffer);
    // Writes 11 bytes with a zero after the fifth, so a body of 5 shows that the text ends there
    // and not at the write position.
    b->WriteBytes("hello\0world", 1, 11);
    const double id = Real("http_request", {S(server.Url("/b").c_str()), S("POST"), MakeReal(-1), MakeReal(buffer)});
    EXPECT_EQ(WaitEvent(id).map["result"], "len 5");
    EXPECT_EQ(server.Requests()[0].body, "hello");
}

TEST_F(HttpBuiltins, ABufferDeletedBeforeTheAnswerGetsNothing) {
    HttpTestServer server([](const HttpTestRequest&) {
        // The server sends the headers, then waits at the hold mark until Release. This keeps the
        // request pending while the test deletes the buffer.
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\n") + HttpTestServer::kHold +
               "data";
    });
    const int32_t buffer = NewBuffer(16, eBuffer_Grow, 1);
    const double id = Real("http_request", {S(server.Url("/b").c_str()), S("GET"), MakeReal(-1), MakeReal(buffer)});
    Buffer_Destroy(buffer);
    server.Release();
    DeliveredEvent e = WaitEvent(id);
    // The answer itself is complete with code 200, but with nowhere to put it the request ends as
    // a failure.
    EXPECT_EQ(e.map["status"], "-1");
    EXPECT_EQ(Buffer_Get(buffer), nullptr);
}

TEST_F(HttpBuiltins, ABufferMadeWhereTheDeletedOneWasIsLeftAlone) {
    HttpTestServer server([](const HttpTestRequest&) {
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\n") + HttpTestServer::kHold +
               "data";
    });
    const int32_t buffer = NewBuffer(16, eBuffer_Grow, 1);
    const double id = Real("http_request", {S(server.Url("/b").c_str()), S("GET"), MakeReal(-1), MakeReal(buffer)});
    Buffer_Destroy(buffer);
    // The game's next buffer (a fixed one of its own) takes the freed slot.
    const int32_t other = NewBuffer(8, eBuffer_Fixed, 1);
    // The test means something only if the new buffer has the same id, since the pending request
    // knows its target by that number.
    ASSERT_EQ(other, buffer);
    Buffer_Get(other)->WriteBytes("SAVE", 1, 4);
    server.Release();
    DeliveredEvent e = WaitEvent(id);
    EXPECT_EQ(e.map["status"], "-1");
    // No byte was stored, although the answer was four bytes long.
    EXPECT_EQ(e.map["result"], "0");
    IBuffer* b = Buffer_Get(other);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->m_Size, 8);
    // The four bytes of the answer would have fitted into this buffer, so an unchanged size proves
    // little. The position of 4 and the text "SAVE" show that nothing was appended or overwritten.
    EXPECT_EQ(b->m_Position, 4);
    EXPECT_EQ(BytesOf(b, 0, 4), "SAVE");
}

}  // namespace
