// The offscreen device with textures, plus a game data file built by the
// writer and loaded through the chunk loop, so that sprites, backgrounds and
// fonts come from real SPRT, BGND, FONT, TPAG and TXTR chunks.
#pragma once
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "graphics/shapes.h"
#include "graphics/texture_test_fixture.h"
#include "runner/game_data_loader.h"
#include "world/header_chunk.h"
#include "sprite/background.h"
#include "sprite/font.h"
#include "sprite/sprite.h"
#include "sprite/text.h"

constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFFFF0000u;

// Debug and error console output together, for the lifetime of the object.
class ConsoleCapture {
public:
    ConsoleCapture() : m_debug(DebugConsole.obj), m_error(ErrorConsole.obj) {
        DebugConsole.obj = &m_capture;
        ErrorConsole.obj = &m_capture;
    }
    ~ConsoleCapture() {
        DebugConsole.obj = m_debug;
        ErrorConsole.obj = m_error;
    }
    std::string Text() const { return m_capture.Text() ? m_capture.Text() : ""; }

private:
    tagIConsole* m_debug;
    tagIConsole* m_error;
    TErrStreamConsole m_capture;
};

class SpriteDeviceTest : public TextureDeviceTest {
protected:
    void TearDown() override {
        Text_Release();
        Sprite_FreeAll();
        Background_FreeAll();
        Font_FreeAll();
        GameDataLoader_Reset();
        Header_Reset();
        g_pTPAG = nullptr;
        TextureDeviceTest::TearDown();
    }

    // Builds and loads the file; the bytes stay alive for the test (readers point into them).
    bool Load(datafile::GameDataWriter& w) {
        bytes = w.build();
        ConsoleCapture quiet;
        if (!HeaderScan(bytes.data(), bytes.size())) return false;
        const bool ok = LoadGameDataChunks(bytes.data(), bytes.size());
        log = quiet.Text();
        return ok;
    }

    static std::vector<uint32_t> Fill(int w, int h, uint32_t colour) {
        return std::vector<uint32_t>(static_cast<size_t>(w) * h, colour);
    }

    std::vector<uint8_t> bytes;
    std::string log;
};
