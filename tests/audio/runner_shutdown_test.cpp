// A game started in process streams a compressed sound from its own data file
// on SDL's dummy output; the runner's shutdown ends the stream before the
// caller releases the game data, so no streaming thread reads freed memory.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "audio/engine/audio_engine.h"
#include "audio/engine/audio_voice.h"
#include "audio/ogg/ogg_audio.h"
#include "audio_test_support.h"
#include "runner/room_start.h"
#include "runner/startup.h"
#include "runner/startup_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// The streamed voice's channel (the first one that holds a sound), or null.
SOggChannel* StreamingChannel(SOggThread** worker) {
    if (g_Audio.ogg == nullptr) return nullptr;
    for (int32_t k = 0; k < g_Audio.ogg->WorkerCount(); ++k) {
        SOggThread* w = g_Audio.ogg->Worker(k);
        if (!w->running) continue;
        for (SOggChannel* c : w->channels) {
            if (c->pending != nullptr) {
                *worker = w;
                return c;
            }
        }
    }
    return nullptr;
}

int32_t BuffersPlayed(SOggThread* w, SOggChannel* c) {
    w->mutex->Lock();
    const int32_t n = c->buffersPlayed;
    w->mutex->Unlock();
    return n;
}

// Waits (generously: the machine may be loaded) until the channel has
// refilled `more` buffers beyond `from`; false on time-out.
bool WaitForRefills(SOggThread* w, SOggChannel* c, int32_t from, int32_t more) {
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < end) {
        if (BuffersPlayed(w, c) >= from + more) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class RunnerShutdownTest : public object_test::StartupFixture {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        StartupFixture::SetUp();
        RoomStart_SetHeadlessExit([] {});
        char pattern[] = "/tmp/runner_shutdown_testXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        Runner_Shutdown();
        RoomStart_SetHeadlessExit(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        StartupFixture::TearDown();
    }
};

TEST_F(RunnerShutdownTest, TheStreamEndsBeforeTheGameDataIsReleased) {
    const std::vector<uint8_t> ogg = ReadTestSound("mono_22050.ogg");
    ASSERT_FALSE(ogg.empty());
    datafile::GameOptions options;
    options.newAudio = true;
    writer.setOptions(options);
    datafile::GameSound music;
    music.name = "snd_music";
    music.kind = 102;  // compressed, decoded while it plays
    music.extension = ".ogg";
    music.fileName = "snd_music.ogg";
    music.audio = writer.addAudio(ogg);
    writer.addSound(music);
    datafile::GameRoom room;
    room.name = "rm_main";
    writer.addRoom(room);
    StartWith({"-headless"});
    Runner_Init();
    ASSERT_TRUE(Audio_IsEnabled());

    // The looping music streams from the bytes of the loaded data file.
    const int32_t sound = Audio_FindSound("snd_music");
    ASSERT_GE(sound, 0);
    ASSERT_GE(Audio_PlaySimpleSound(sound, 10.0f, true), 0);
    SOggThread* worker = nullptr;
    SOggChannel* channel = StreamingChannel(&worker);
    ASSERT_NE(channel, nullptr);
    ASSERT_TRUE(WaitForRefills(worker, channel, 0, 1)) << "the stream never refilled a buffer";

    Runner_Shutdown();
    // Nothing streams any more: the player and its threads are gone.
    SOggThread* left = nullptr;
    SOggChannel* still = StreamingChannel(&left);
    EXPECT_EQ(g_Audio.ogg, nullptr);
    const int32_t played = still != nullptr ? BuffersPlayed(left, still) : 0;

    // The data goes, as the test fixtures (and a game's end) release it. A
    // stream still running would decode its next buffers from freed memory.
    GameDataLoader_Reset();
    if (still != nullptr) {
        EXPECT_FALSE(WaitForRefills(left, still, played, 8)) << "the stream read on after the shutdown";
    }
}

}  // namespace
