// An audio engine started on SDL's dummy output, sounds made in memory,
// a game folder for files looked for by name, and what the tests read back:
// the consoles, the library's buffers and sources, Ogg pages.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/al/al.h"
#include "audio/engine/audio_engine.h"
#include "audio/legacy/sound.h"
#include "audio/legacy/sound_hardware.h"
#include "datafile/wav_file.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/mutex.h"
#include "platform/paths.h"

using datafile::MakeWav;

class AudioEngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        Audio_Reset();
        Audio_SetNoAudio(false);
        Audio_SetEnabled(true);
        SoundHardware::Init();
        Audio_Init();
    }
    void TearDown() override {
        // The legacy sound table too, so that the next test's sounds number
        // from 0.
        Sound_Reset();
        SoundHardware::Quit();
        Audio_Reset();
    }
    // A prepared WAV sound in the asset table; its index.
    int32_t AddWavSound(const char* name, const std::vector<int16_t>& samples, int channels = 1, int rate = 44100) {
        wavs.reserve(64);  // the sounds point into these bytes
        wavs.push_back(MakeWav(samples, channels, rate));
        CAudioAsset* a = new CAudioAsset();
        a->fileName = nullptr;
        a->data = wavs.back().data();
        a->dataLength = uint32_t(wavs.back().size());
        g_Audio.assets.push_back(a);
        g_Audio.names.push_back(strdupName(name));
        Audio_PrepareSound(a, 0);
        return int32_t(g_Audio.assets.size() - 1);
    }
    static char* strdupName(const char* name);
    std::vector<std::vector<uint8_t>> wavs{};
};

inline char* AudioEngineFixture::strdupName(const char* name) {
    char* c = static_cast<char*>(MM_ALLOC(strlen(name) + 1));
    memcpy(c, name, strlen(name) + 1);
    return c;
}

// Keeps what the engine writes on its debug and error consoles while it
// lives (threads write too, so under a lock).
class ConsoleCapture : public tagIConsole {
public:
    ConsoleCapture() : saved_{DebugConsole.obj, ErrorConsole.obj, NullConsole.obj} {
        DebugConsole.obj = this;
        ErrorConsole.obj = this;
        NullConsole.obj = this;
    }
    ~ConsoleCapture() override {
        DebugConsole.obj = saved_[0];
        ErrorConsole.obj = saved_[1];
        NullConsole.obj = saved_[2];
    }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;
    bool Init() override { return true; }
    void Output(const char* fmt, ...) override __attribute__((format(printf, 2, 3))) {
        char line[4096];
        va_list args;
        va_start(args, fmt);
        vsnprintf(line, sizeof(line), fmt, args);
        va_end(args);
        mutex_.Lock();
        text_ += line;
        mutex_.Unlock();
    }
    std::string text() {
        mutex_.Lock();
        std::string t = text_;
        mutex_.Unlock();
        return t;
    }
    bool has(const std::string& part) { return text().find(part) != std::string::npos; }

private:
    tagIConsole* saved_[3];
    Mutex mutex_{"ConsoleCapture"};
    std::string text_;
};

// Ogg pages edited in place: each page's checksum is made right again after
// `edit` has changed it, so that only the edited meaning is wrong.
struct OggPage {
    size_t at;       // file offset of "OggS"
    size_t data;     // offset of the page's data
    size_t size;     // whole page
    uint8_t segments;
};

inline std::vector<OggPage> OggPages(const std::vector<uint8_t>& f) {
    std::vector<OggPage> pages;
    size_t at = 0;
    while (at + 27 <= f.size() && memcmp(&f[at], "OggS", 4) == 0) {
        const uint8_t n = f[at + 26];
        size_t body = 0;
        for (int i = 0; i < n; ++i) body += f[at + 27 + size_t(i)];
        pages.push_back({at, at + 27 + n, 27 + n + body, n});
        at += 27 + n + body;
    }
    return pages;
}

inline void OggFixChecksum(std::vector<uint8_t>* f, const OggPage& p) {
    for (int i = 0; i < 4; ++i) (*f)[p.at + 22 + size_t(i)] = 0;
    uint32_t crc = 0;
    for (size_t i = 0; i < p.size; ++i) {
        crc ^= uint32_t((*f)[p.at + i]) << 24;
        for (int b = 0; b < 8; ++b) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    for (int i = 0; i < 4; ++i) (*f)[p.at + 22 + size_t(i)] = uint8_t(crc >> (8 * i));
}

// Sets the last page's granule position (the stream's sample count as the
// decoder reads it).
inline void OggSetLastGranule(std::vector<uint8_t>* f, int64_t granule) {
    const OggPage last = OggPages(*f).back();
    for (int i = 0; i < 8; ++i) (*f)[last.at + 6 + size_t(i)] = uint8_t(uint64_t(granule) >> (8 * i));
    OggFixChecksum(f, last);
}

// Marks every packet after the three headers as not audio (its type bit
// set): the stream opens, but nothing in it decodes.
inline void OggSpoilAudioPackets(std::vector<uint8_t>* f) {
    int packet = 0;
    for (const OggPage& p : OggPages(*f)) {
        size_t offset = p.data;
        bool starts = !((*f)[p.at + 5] & 1);  // not a continuation of the last page's packet
        for (int i = 0; i < p.segments; ++i) {
            const uint8_t lace = (*f)[p.at + 27 + size_t(i)];
            if (starts && lace > 0) {
                if (packet >= 3) (*f)[offset] |= 1;
                ++packet;
            } else if (starts && lace == 0) {
                ++packet;  // an empty packet
            }
            offset += lace;
            starts = lace < 255;
        }
        OggFixChecksum(f, p);
    }
}

// A game folder of its own (the game file's folder and the working folder)
// for files the engine looks for by name.
class GameDirFixture : public AudioEngineFixture {
protected:
    void SetUp() override {
        dir = std::filesystem::path(RUNNER_BINARY_DIR) / ("audio_game_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        Shell_SetGameFilePath((dir / "game.ios").c_str());
        SetWorkingDirectory((dir.string() + "/").c_str());
        AudioEngineFixture::SetUp();
    }
    void TearDown() override {
        AudioEngineFixture::TearDown();
        SetWorkingDirectory(nullptr);
        Shell_SetGameFilePath(nullptr);
        std::filesystem::remove_all(dir);
    }
    void Write(const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream f(dir / name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::filesystem::path dir;
};

// A file made at build time by the tools (test sounds).
inline std::vector<uint8_t> ReadTestSound(const std::string& name) {
    std::ifstream f(std::string(RUNNER_TEST_SOUNDS) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The library buffers and the playing sources of the current context.
inline int CountBuffers() {
    ALCcontext* c = alcGetCurrentContext();
    c->mutex->Lock();
    int n = 0;
    for (ALbuffer* b = c->firstBuffer; b != nullptr; b = b->next) ++n;
    c->mutex->Unlock();
    return n;
}
inline int CountPlayingSources() {
    ALCcontext* c = alcGetCurrentContext();
    c->mutex->Lock();
    int n = 0;
    for (ALsource* s = c->firstSource; s != nullptr; s = s->next) n += s->state == AL_PLAYING;
    c->mutex->Unlock();
    return n;
}
