// The state machine's download states with a download, an unpacker and a
// clock the test controls: a package that arrives is unpacked and loaded; a
// failure is tried again after 1 s, 2 s, then every 4 s, never at once; a
// changed setting starts at once; a zipped game given to the program that
// cannot be unpacked ends the program instead of downloading.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/engine_state.h"

namespace {

struct FakeDownload {
    double clock = 1000.0;
    std::vector<double> starts;  // the clock at each attempt
    bool startSucceeds = true;
    int pollAnswer = 0;
    int cancels = 0, finishes = 0, panelSteps = 0;
    std::vector<std::string> messages;
    int unpackAnswer = 1;
    std::vector<std::string> archives;
    std::vector<std::string> loads;
};
FakeDownload* d = nullptr;

class EngineDownloadTest : public ::testing::Test {
protected:
    FakeDownload fake;
    void SetUp() override {
        d = &fake;
        g_EngineView = EngineViewLinks{};
        g_EngineView.now = [] { return d->clock; };
        g_EngineView.unpack = [](const char* archive, char* out, int size) {
            d->archives.push_back(archive);
            if (d->unpackAnswer > 0) snprintf(out, static_cast<size_t>(size), "/unpacked/assets/game.ios");
            return d->unpackAnswer;
        };
        g_EngineCallbacks = EngineCallbacks{};
        g_EngineCallbacks.load = [] {
            d->loads.push_back(g_Engine.gameFile);
            return 0u;
        };
        g_EngineDownload.start = [] {
            d->starts.push_back(d->clock);
            return d->startSucceeds;
        };
        g_EngineDownload.poll = [] { return d->pollAnswer; };
        g_EngineDownload.cancel = [] { ++d->cancels; };
        g_EngineDownload.setMessage = [](const char* text) { d->messages.push_back(text); };
        g_EngineDownload.finish = [] { ++d->finishes; };
        g_EngineDownload.panelStep = [] { ++d->panelSteps; };
        Engine_Reset();
        Engine_EnterState(kStateDownload);
    }
    void TearDown() override {
        g_EngineView = EngineViewLinks{};
        g_EngineDownload = EngineDownloadLinks{};
        g_EngineCallbacks = EngineCallbacks{};
        Engine_Reset();
        d = nullptr;
    }
    static void Step(double advance = 0.0) {
        d->clock += advance;
        Engine_TimerFire();
    }
    // One attempt that fails, made once any wait is over: started, then the
    // failure is noticed.
    void FailOnce() {
        if (fake.clock < g_Engine.downloadRetryAt) fake.clock = g_Engine.downloadRetryAt;
        fake.pollAnswer = -1;
        Step();
        ASSERT_EQ(g_Engine.state, kStateDownloading);
        Step();
        ASSERT_EQ(g_Engine.state, kStateDownloadFailed);
        Step();
        ASSERT_EQ(g_Engine.state, kStateDownload);
    }
};

TEST_F(EngineDownloadTest, AnArrivedPackageIsUnpackedAndLoaded) {
    fake.pollAnswer = 0;
    Step();
    EXPECT_EQ(g_Engine.state, kStateDownloading);
    Step();
    Step();
    EXPECT_EQ(g_Engine.state, kStateDownloading) << "waits while the download runs";
    EXPECT_EQ(fake.starts.size(), 1u);
    fake.pollAnswer = 1;
    Step();
    EXPECT_EQ(g_Engine.state, kStateDownloaded);
    Step();
    EXPECT_EQ(g_Engine.state, kStateUnpack);
    EXPECT_EQ(fake.messages, std::vector<std::string>{"Downloaded: Expanding..."});
    Step();
    EXPECT_EQ(g_Engine.state, kStateLoad);
    ASSERT_EQ(fake.archives.size(), 1u);
    EXPECT_NE(fake.archives[0].find("game/GameAssetsMac.zip"), std::string::npos) << fake.archives[0];
    EXPECT_EQ(fake.finishes, 1) << "the panel goes once the game is found";
    EXPECT_EQ(std::string(g_Engine.gameFile), "/unpacked/assets/game.ios");
    const int panelSteps = fake.panelSteps;
    EXPECT_EQ(panelSteps, 6) << "one panel pass a step of states 0 to 4";
    Step();
    EXPECT_EQ(fake.loads, std::vector<std::string>{"/unpacked/assets/game.ios"});
    EXPECT_EQ(fake.panelSteps, panelSteps) << "no panel once loading";
}

TEST_F(EngineDownloadTest, FailuresAreTriedAgainAfterGrowingWaits) {
    const double waits[] = {1.0, 2.0, 4.0, 4.0, 4.0};
    for (double wait : waits) {
        SCOPED_TRACE(wait);
        const size_t attempts = fake.starts.size();
        FailOnce();
        ASSERT_EQ(fake.starts.size(), attempts + 1);
        const double failedAt = fake.clock;
        Step(wait - 0.01);
        Step();
        EXPECT_EQ(fake.starts.size(), attempts + 1) << "no attempt before the wait is over";
        EXPECT_EQ(g_Engine.state, kStateDownload);
        fake.clock = failedAt + wait;
        EXPECT_EQ(g_Engine.downloadRetryAt, fake.clock);
    }
    // A package that then arrives starts the waits again from 1 s.
    fake.pollAnswer = 1;
    Step();
    Step();
    Step();
    fake.unpackAnswer = 0;
    Step();
    Step();
    ASSERT_EQ(g_Engine.state, kStateDownload);
    EXPECT_EQ(fake.messages.back(), "Not an iOS package, will retry...");
    const size_t attempts = fake.starts.size();
    Step(0.99);
    EXPECT_EQ(fake.starts.size(), attempts);
    Step(0.02);
    EXPECT_EQ(fake.starts.size(), attempts + 1);
}

TEST_F(EngineDownloadTest, AnArchiveThatCannotBeUsedIsDownloadedAgain) {
    struct Case {
        int unpack;
        const char* message;
    } cases[] = {
        {-1, "Error on Expand, will retry..."},
        {0, "Not an iOS package, will retry..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Engine_EnterState(kStateUnpack);
        g_Engine.downloadFailures = 0;
        fake.unpackAnswer = c.unpack;
        const size_t attempts = fake.starts.size();
        Step();
        EXPECT_EQ(g_Engine.state, kStateDownload);
        EXPECT_EQ(fake.messages.back(), c.message);
        EXPECT_EQ(fake.finishes, 0);
        EXPECT_FALSE(g_EngineFlags.startFailed);
        Step(0.5);
        EXPECT_EQ(fake.starts.size(), attempts) << "spaced like a failed download";
        Step(0.5);
        EXPECT_EQ(fake.starts.size(), attempts + 1);
    }
}

// A zipped game of the program's own is not fetched from anywhere: no
// download could replace it, and the program ends with its failure.
TEST_F(EngineDownloadTest, AGivenZippedGameThatCannotBeUnpackedEndsTheProgram) {
    for (int answer : {-1, 0}) {
        SCOPED_TRACE(answer);
        Engine_Reset();
        snprintf(g_Engine.gameFile, sizeof g_Engine.gameFile, "/games/broken.zip");
        Engine_EnterState(kStateUnpack);
        fake.unpackAnswer = answer;
        Step();
        EXPECT_EQ(fake.archives.back(), "/games/broken.zip");
        EXPECT_EQ(g_Engine.state, kStateTerminate);
        EXPECT_TRUE(g_EngineFlags.startFailed);
    }
    EXPECT_TRUE(fake.starts.empty());
}

TEST_F(EngineDownloadTest, ChangedSettingsStartAtOnce) {
    FailOnce();
    FailOnce();
    const size_t attempts = fake.starts.size();
    Step(0.1);
    EXPECT_EQ(fake.starts.size(), attempts) << "waiting 2 s";
    Engine_RestartDownload();
    EXPECT_EQ(fake.cancels, 1);
    EXPECT_EQ(g_Engine.state, kStateDownload);
    Step();
    EXPECT_EQ(fake.starts.size(), attempts + 1);

    // While a download runs, too; and an attempt that could not start (the
    // settings were missing) is made again at the next step.
    fake.pollAnswer = 0;
    Engine_RestartDownload();
    fake.startSucceeds = false;
    Step();
    EXPECT_EQ(g_Engine.state, kStateDownload);
    fake.startSucceeds = true;
    Step();
    EXPECT_EQ(g_Engine.state, kStateDownloading);
    EXPECT_EQ(fake.starts.size(), attempts + 3);
}

}  // namespace
