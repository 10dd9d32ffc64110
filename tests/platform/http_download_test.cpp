// The HTTP client's development download against a server of the test's own:
// a whole body lands at the destination; any failure leaves the destination
// as it was and no part file, with a description of what went wrong; the
// progress shows while the body arrives; a cancelled download says nothing
// more, and the game's cancelling of its requests leaves the download alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/http_client.h"
#include "support/http_test_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads in binary mode so that no byte is altered. A file that cannot be opened gives an empty
// string, the same as an empty file, which is why the tests compare the result with text that is
// not empty.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class HttpDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/http_downloadXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        destination = dir + "/GameAssetsMac.zip";
    }
    void TearDown() override {
        // A test that stopped at a failed assertion can leave a transfer going, so it is cancelled
        // before its folder is removed. The error code overload keeps a failed removal from
        // throwing.
        HttpClient_CancelDownload();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // The news once the download has ended (or a generous time passed).
    static HttpDownloadNews WaitForEnd() {
        // The deadline keeps a stuck transfer from hanging the run. The last news is returned
        // either way, so a caller has to check ended before it trusts the other fields.
        const auto end = Clock::now() + std::chrono::seconds(60);
        HttpDownloadNews news = HttpClient_DownloadNews();
        while (!news.ended && Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            news = HttpClient_DownloadNews();
        }
        return news;
    }
    // Waits until the part file is gone (the worker drops a cancelled
    // transfer on its next turn).
    bool PartGone() const {
        const auto end = Clock::now() + std::chrono::seconds(30);
        while (std::filesystem::exists(destination + ".part") && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Asks the disk once more instead of reporting how the loop ended, so a file removed right
        // at the deadline still counts as gone.
        return !std::filesystem::exists(destination + ".part");
    }

    std::string dir, destination;
};

TEST_F(HttpDownloadTest, AWholeBodyLandsAtTheDestination) {
    std::string package(300000, '\0');
    // The i / 256 term makes neighbouring blocks of 256 bytes differ: i = 0 gives 0, while i = 256
    // gives 1793, which is 1 as a byte. With i * 7 alone the blocks would be identical, and a lost
    // or swapped one could go unseen.
    for (size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 7 + i / 256);
    HttpTestServer server([&](const HttpTestRequest&) { return HttpTestServer::Response(200, package); });
    // The temporary stream closes at the end of the statement, so the older file is fully on disk
    // before the download starts.
    std::ofstream(destination) << "an older package";
    HttpClient_Download(server.Url("/GameAssetsMac.zip").c_str(), destination.c_str());
    EXPECT_TRUE(HttpClient_DownloadNews().running);
    const HttpDownloadNews news = WaitForEnd();
    ASSERT_TRUE(news.ended);
    EXPECT_FALSE(news.failed) << news.error;
    EXPECT_FALSE(news.running);
    EXPECT_EQ(news.received, static_cast<int64_t>(package.size()));
    EXPECT_EQ(news.contentLength, static_cast<int64_t>(package.size()));
    EXPECT_TRUE(FileText(destination) == package) << "the body replaced the older package";
    EXPECT_FALSE(std::filesystem::exists(destination + ".part"));
    const auto seen = server.Requests();
    // Stops here unless there is exactly one request, since the next lines index the first; a
    // repeated request would also show.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/GameAssetsMac.zip");
}

TEST_F(HttpDownloadTest, AFailureLeavesTheDestinationAsItWasAndSaysWhy) {
    int closedPort;
    {
        // This server lives just long enough to be given a port. Once the block ends the number
        // belongs to nothing, and connecting to it is refused.
        HttpTestServer gone([](const HttpTestRequest&) { return std::string(); });
        closedPort = gone.port();
    }
    struct Case {
        const char* name;
        std::string response;  // empty: nothing listens
        std::string why;       // a part of the description
        const char* destination = nullptr;  // another destination
    } cases[] = {
        {"nothing listens", "", "Failed to connect to 127.0.0.1 port " + std::to_string(closedPort)},
        {"an error page", HttpTestServer::Response(404, "<html>not here</html>"), "404"},
        {"a server error", HttpTestServer::Response(500, "oops"), "500"},
        {"a body cut short",
         "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close\r\n\r\nonly the start", ""},
        {"a folder that does not exist", HttpTestServer::Response(200, "package"), "Unable to write", "/missing/x.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case with its own destination downloads to a path below dir, such as dir +
        // "/missing/x.zip", while the file at the usual destination is still written and checked
        // for being untouched.
        const std::string target = c.destination != nullptr ? dir + c.destination : destination;
        std::ofstream(destination) << "the package of before";
        // Started for every case, but the one with an empty response does not use it: its address
        // names the closed port instead.
        HttpTestServer server([&](const HttpTestRequest&) { return c.response; });
        const std::string url =
            c.response.empty() ? "http://127.0.0.1:" + std::to_string(closedPort) + "/GameAssetsMac.zip"
                               : server.Url("/GameAssetsMac.zip");
        HttpClient_Download(url.c_str(), target.c_str());
        const HttpDownloadNews news = WaitForEnd();
        ASSERT_TRUE(news.ended);
        EXPECT_TRUE(news.failed);
        EXPECT_FALSE(news.error.empty());
        // An empty why is found at position 0 of any text, so for the body cut short the check
        // that counts is the one above, that there is some description.
        EXPECT_NE(news.error.find(c.why), std::string::npos) << news.error;
        EXPECT_EQ(FileText(destination), "the package of before");
        EXPECT_FALSE(std::filesystem::exists(target + ".part"));
        // Where the target is the usual destination, the older package must still be there, so
        // absence is checked just for the other path.
        if (c.destination != nullptr) { EXPECT_FALSE(std::filesystem::exists(target)); }
    }
}

TEST_F(HttpDownloadTest, ProgressShowsWhileTheBodyArrives) {
    const std::string first(2000, 'a');
    // The body is 2000 bytes, the hold mark, then 1000 more, which matches the announced 3000
    // without the mark. The server waits at the mark until Release, so the test can look at a
    // half-finished transfer without racing it.
    HttpTestServer server([&](const HttpTestRequest&) {
        return "HTTP/1.1 200 OK\r\nContent-Length: 3000\r\nConnection: close\r\n\r\n" + first +
               HttpTestServer::kHold + std::string(1000, 'b');
    });
    HttpClient_Download(server.Url("/GameAssetsMac.zip").c_str(), destination.c_str());
    const auto end = Clock::now() + std::chrono::seconds(60);
    HttpDownloadNews news = HttpClient_DownloadNews();
    while (news.received < 2000 && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        news = HttpClient_DownloadNews();
    }
    EXPECT_TRUE(news.running);
    EXPECT_FALSE(news.ended);
    EXPECT_EQ(news.received, 2000);
    EXPECT_EQ(news.contentLength, 3000);
    EXPECT_FALSE(std::filesystem::exists(destination)) << "nothing at the destination before the body is whole";
    // Has to come before WaitForEnd, which would otherwise use up its whole minute on a body that
    // cannot finish.
    server.Release();
    news = WaitForEnd();
    EXPECT_FALSE(news.failed) << news.error;
    EXPECT_EQ(FileText(destination), first + std::string(1000, 'b'));
}

TEST_F(HttpDownloadTest, ACancelledDownloadSaysNothingMoreAndANewOneRuns) {
    HttpTestServer stalled([](const HttpTestRequest&) {
        return "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\nabc" + std::string(HttpTestServer::kHold) +
               "defghij";
    });
    HttpClient_Download(stalled.Url("/GameAssetsMac.zip").c_str(), destination.c_str());
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (HttpClient_DownloadNews().received < 3 && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The cancel below means something only in the middle of a transfer, so the test stops if the
    // three bytes before the hold have not arrived.
    ASSERT_EQ(HttpClient_DownloadNews().received, 3);
    // The game's end drops the game's requests, not the download.
    HttpClient_CancelAll();
    EXPECT_TRUE(HttpClient_DownloadNews().running);

    HttpClient_CancelDownload();
    HttpDownloadNews news = HttpClient_DownloadNews();
    // After a cancel the news is neither running nor ended, so waiting for ended here would last
    // until the deadline.
    EXPECT_FALSE(news.running);
    EXPECT_FALSE(news.ended);
    // Lets the other seven of the ten bytes go out, giving the stopped transfer its chance to
    // complete by mistake. The short sleep after the part file is gone leaves time for a late
    // report to show.
    stalled.Release();
    EXPECT_TRUE(PartGone());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    news = HttpClient_DownloadNews();
    EXPECT_FALSE(news.ended) << "the stopped transfer reported after all";
    EXPECT_FALSE(std::filesystem::exists(destination));

    HttpTestServer server([](const HttpTestRequest&) { return HttpTestServer::Response(200, "second"); });
    // Uses the same destination as the cancelled download, so anything left over from that one
    // would show in this result.
    HttpClient_Download(server.Url("/GameAssetsMac.zip").c_str(), destination.c_str());
    news = WaitForEnd();
    EXPECT_FALSE(news.failed) << news.error;
    EXPECT_EQ(FileText(destination), "second");
}

}  // namespace
