// Shared set-up of the loader tests: a clean process state per test, a
// console that keeps what was written, and helpers to load a block.
#pragma once
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "audio/audio_links.h"
#include "vm/constants.h"
#include "vm/extension/extension_package.h"
#include "vm/extension/external_call.h"
#include "value/abi/error_report.h"
#include "value/abi/function_registry.h"
#include "world/pending_room.h"
#include "value/abi/runtime_error.h"
#include "value/abi/variable_names.h"
#include "foundation/console.h"
#include "platform/gamepad/gamepad.h"
#include "platform/paths.h"
#include "world/code_chunks.h"
#include "world/command_line.h"
#include "runner/game_data_loader.h"
#include "world/header_chunk.h"
#include "runner/options.h"
#include "net/steam/steam_core.h"
#include "world/event/event.h"

namespace loader_test {

// Collects what the engine writes on its consoles.
struct CapturedConsole : tagIConsole {
    bool Init() override { return true; }
    void Output(const char* fmt, ...) override __attribute__((format(printf, 2, 3))) {
        char line[8192];
        va_list args;
        va_start(args, fmt);
        vsnprintf(line, sizeof(line), fmt, args);
        va_end(args);
        text += line;
        ++calls;
    }
    bool has(const std::string& part) const { return text.find(part) != std::string::npos; }
    std::string text;
    int calls = 0;  // Output calls
};

class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The error report names events and objects, as in the running program.
        Event_LinkErrorPath(g_ErrorPathLinks);
        ResetState();
        saved_[0] = NullConsole.obj;
        saved_[1] = DebugConsole.obj;
        saved_[2] = ErrorConsole.obj;
        NullConsole.obj = &log;
        DebugConsole.obj = &log;
        ErrorConsole.obj = &log;
        g_SwitchHeadless = true;  // no error window in tests
    }
    void TearDown() override {
        NullConsole.obj = saved_[0];
        DebugConsole.obj = saved_[1];
        ErrorConsole.obj = saved_[2];
        ResetState();
    }
    static void ResetState() {
        GameDataLoader_Reset();
        // What a load fills that only a game's end releases: the sound
        // tables, the extension packages and their native functions.
        Audio_ResetForGameData();
        Extension_Free();
        External_Reset();
        SetWorkingDirectory(nullptr);
        Shell_SetGameFilePath(nullptr);
        CodeChunks_Reset();
        Header_Reset();
        Code_Variable_Free();
        Function_Free();
        // The registration started the gamepad layer; a game's end stops it.
        GamepadQuitM();
        Code_Constant_Free();
        CommandLine_Free();
        Console_ResetSettings();
        Options_Reset();
        g_LaunchedByGame = false;
        g_ErrorAborted = false;
        g_SwitchHeadless = false;
        g_SwitchNoErrors = false;
        g_PendingRoomCode = ROOM_NONE;
        g_UseSteam = false;
        Steam_Reset();  // a header with a Steam id starts (or fails to start) Steam
        g_CodeFormatNew = false;
        g_ScriptObjectRuntime = false;
        g_pTPAG = nullptr;
    }

    // The header scan and then the chunk loop over the block, as start-up
    // runs them.
    bool Load(std::vector<uint8_t>& bytes) {
        if (!HeaderScan(bytes.data(), bytes.size())) return false;
        return LoadGameDataChunks(bytes.data(), bytes.size());
    }

    CapturedConsole log;

private:
    tagIConsole* saved_[3];
};

inline void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t GetU32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b.at(at + i)) << (8 * i);
    return v;
}

// A container built by hand: "FORM", the length word, then the chunks.
struct ContainerBuilder {
    std::vector<uint8_t> bytes{'F', 'O', 'R', 'M', 0, 0, 0, 0};
    ContainerBuilder& chunk(const char* id, const std::vector<uint8_t>& payload) {
        bytes.insert(bytes.end(), id, id + 4);
        uint32_t size = static_cast<uint32_t>(payload.size());
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(size >> (8 * i)));
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return *this;
    }
    std::vector<uint8_t> build() const {
        std::vector<uint8_t> out = bytes;
        PutU32(out, 4, static_cast<uint32_t>(out.size() - 8));
        return out;
    }
};

inline std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return out;
}

}  // namespace loader_test
