// The development download as the program wires it, in process, with the
// save area in a sandbox and the development machine a server of the test's
// own: unset settings get their defaults and the settings are shown; set
// ones fetch "/GameAssetsMac.zip" into the save area with the panel naming
// the machine; a failure shows its description; changed settings are stored
// and start again. Without a display the panel draws nowhere (-headless
// opens no window).
#include "platform/development_download.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/download_panel.h"
#include "platform/engine_state.h"
#include "platform/http_client.h"
#include "platform/user_defaults.h"
#include "support/http_test_server.h"
#include "support/save_area_sandbox.h"
#include "value/abi/runtime_error.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> s_shownSettings;

class DevelopmentDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedHeadless = g_SwitchHeadless;
        g_SwitchHeadless = true;
        DevelopmentDownload_Link(links);
        // The desktop panel would need a display: what it was asked to show
        // is noted instead.
        g_DownloadSettingsLinks.show = [](const char* host, const char* port) {
            s_shownSettings.push_back(std::string(host) + " " + port);
        };
        g_DownloadSettingsLinks.close = nullptr;
        s_shownSettings.clear();
        DownloadPanel_Reset();
        Engine_Reset();
    }
    void TearDown() override {
        HttpClient_CancelDownload();
        DownloadPanel_Reset();
        Engine_Reset();
        g_DownloadSettingsLinks = DownloadSettingsLinks{};
        g_SwitchHeadless = savedHeadless;
    }
    // Polls as state 1 does until the download has ended.
    int PollUntilEnded() {
        const auto end = Clock::now() + std::chrono::seconds(60);
        int news = links.poll();
        while (news == 0 && Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            news = links.poll();
        }
        return news;
    }
    static std::string Stored(const char* key) {
        std::string value;
        UserDefaults_Read(key, &value);
        return value;
    }

    EngineDownloadLinks links{};
    bool savedHeadless = false;
};

TEST_F(DevelopmentDownloadTest, UnsetSettingsGetTheirDefaultsAndAreShown) {
    SaveAreaSandbox sandbox;
    EXPECT_FALSE(links.start()) << "nothing is downloaded on the step that stores the defaults";
    EXPECT_EQ(Stored(kHostPreference), "127.0.0.1");
    EXPECT_EQ(Stored(kPortPreference), "51268");
    EXPECT_EQ(s_shownSettings, std::vector<std::string>{"127.0.0.1 51268"});
    EXPECT_FALSE(DownloadPanel_IsShown());

    // A host of the user's own is kept when only the port is missing.
    UserDefaults_Write(kHostPreference, "devbox");
    UserDefaults_Write(kPortPreference, "  ");
    EXPECT_FALSE(links.start());
    EXPECT_EQ(Stored(kHostPreference), "devbox");
    EXPECT_EQ(Stored(kPortPreference), "51268");
}

TEST_F(DevelopmentDownloadTest, ThePackageIsFetchedFromTheMachineInTheSettings) {
    SaveAreaSandbox sandbox;
    HttpTestServer server([](const HttpTestRequest&) { return HttpTestServer::Response(200, "PK the package"); });
    UserDefaults_Write(kHostPreference, " 127.0.0.1 ");
    UserDefaults_Write(kPortPreference, std::to_string(server.port()).c_str());
    ASSERT_TRUE(links.start());
    EXPECT_TRUE(DownloadPanel_IsShown());
    EXPECT_EQ(DownloadPanel_Label(), "127.0.0.1 port " + std::to_string(server.port()));
    EXPECT_EQ(DownloadPanel_Message(), "Connecting...");
    EXPECT_EQ(PollUntilEnded(), 1);
    EXPECT_DOUBLE_EQ(DownloadPanel_Progress(), 1.0);
    EXPECT_EQ(DevelopmentDownload_Destination(), sandbox.save() + "game/GameAssetsMac.zip");
    std::ifstream in(DevelopmentDownload_Destination(), std::ios::binary);
    std::stringstream body;
    body << in.rdbuf();
    EXPECT_EQ(body.str(), "PK the package");
    const auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/GameAssetsMac.zip");

    links.finish();
    EXPECT_FALSE(DownloadPanel_IsShown());
}

TEST_F(DevelopmentDownloadTest, AFailureShowsItsDescription) {
    SaveAreaSandbox sandbox;
    HttpTestServer server([](const HttpTestRequest&) { return HttpTestServer::Response(404, "no such file"); });
    UserDefaults_Write(kHostPreference, "127.0.0.1");
    UserDefaults_Write(kPortPreference, std::to_string(server.port()).c_str());
    ASSERT_TRUE(links.start());
    EXPECT_EQ(PollUntilEnded(), -1);
    EXPECT_NE(DownloadPanel_Message().find("404"), std::string::npos) << DownloadPanel_Message();
    EXPECT_FALSE(std::ifstream(DevelopmentDownload_Destination()).good());
}

TEST_F(DevelopmentDownloadTest, ChangedSettingsAreStoredAndStartAgain) {
    SaveAreaSandbox sandbox;
    Engine_EnterState(kStateDownloading);
    g_Engine.downloadFailures = 3;
    g_Engine.downloadRetryAt = 1e300;
    DevelopmentDownload_ApplySettings(" 10.1.2.3 ", "8000\n");
    EXPECT_EQ(Stored(kHostPreference), "10.1.2.3");
    EXPECT_EQ(Stored(kPortPreference), "8000");
    EXPECT_EQ(g_Engine.state, kStateDownload);
    EXPECT_EQ(g_Engine.downloadRetryAt, 0.0) << "the next step starts at once";

    // Once a game runs, a late answer only stores them.
    Engine_EnterState(kStateRunning);
    DevelopmentDownload_ApplySettings("10.1.2.4", "8001");
    EXPECT_EQ(g_Engine.state, kStateRunning);
    EXPECT_EQ(Stored(kPortPreference), "8001");
}

TEST(DevelopmentDownloadText, UrlAndProgress) {
    struct Case {
        const char* host;
        const char* port;
        const char* url;
    } cases[] = {
        {"127.0.0.1", "51268", "http://127.0.0.1:51268/GameAssetsMac.zip"},
        {"devbox.local", "80", "http://devbox.local:80/GameAssetsMac.zip"},
        {"::1", "51268", "http://[::1]:51268/GameAssetsMac.zip"},
        {"[fe80::1]", "8080", "http://[fe80::1]:8080/GameAssetsMac.zip"},
    };
    for (const Case& c : cases) EXPECT_EQ(DevelopmentDownload_Url(c.host, c.port), c.url);
    EXPECT_EQ(DevelopmentDownload_ProgressText(1024, 4096), "Downloading: 1024 of 4096 bytes");
    EXPECT_EQ(DevelopmentDownload_ProgressText(77, -1), "Downloading: 77 bytes");
}

}  // namespace
