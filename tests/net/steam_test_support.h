// Shared set-up of the Steam tests: the test double of the Steam library
// copied into a scratch directory where the runner looks for it, a game
// whose object records every Steam event (Other 69), and the steam_*
// built-ins called by name.
#pragma once
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "fake_steam/fake_steam_control.h"
#include "net/steam/steam_core.h"
#include "net_test_support.h"
#include "runner/loop/step.h"
#include "value/async/request_context.h"

namespace net_test {

using SteamEvent = std::map<std::string, std::string>;

inline std::vector<SteamEvent>& SteamEvents() {
    static std::vector<SteamEvent> events;
    return events;
}

// Every entry of async_load as text: reals "%g", strings as they are,
// 64-bit integers "i:<value>", lists "list:<n>".
inline void RecordSteamEvent() {
    SteamEvent e;
    CDS_Map* map = DsMapFromIndex(g_AsyncLoadMapIndex);
    if (map != nullptr) {
        for (CHashNode* n = map->m_pTable->First(); n != nullptr; n = map->m_pTable->Next(n)) {
            MapEntry* entry = CHash<MapEntry>::ValueOf(n);
            const char* key = RValue_Kind(entry->key) == KIND_STRING ? RValue_StringText(entry->key) : "?";
            std::string value;
            switch (RValue_Kind(entry->value)) {
            case KIND_STRING:
                value = RValue_StringText(entry->value) != nullptr ? RValue_StringText(entry->value) : "";
                break;
            case KIND_INT64:
                value = "i:" + std::to_string(entry->value.v64);
                break;
            default: {
                char text[64];
                std::snprintf(text, sizeof(text), "%g", entry->value.val);
                value = text;
                if ((entry->value.kind & KIND_MARK_DS_LIST) != 0) value = "list:" + value;
            }
            }
            e[key != nullptr ? key : "?"] = value;
        }
    }
    SteamEvents().push_back(e);
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string g_steamExecutable;
inline std::string g_steamGameFile;
inline const char* SteamExecutablePath() { return g_steamExecutable.c_str(); }
inline const char* SteamGameFilePath() { return g_steamGameFile.c_str(); }

class SteamTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        SteamEvents().clear();
        char dir[] = "/tmp/steam_test_XXXXXX";
        root = mkdtemp(dir);
        exeDir = root + "/exe";
        gameDir = root + "/game";
        mkdir(exeDir.c_str(), 0755);
        mkdir(gameDir.c_str(), 0755);
        g_steamExecutable = exeDir + "/runner";
        g_steamGameFile = gameDir + "/game.ios";
        g_SteamPaths = SteamPaths{SteamExecutablePath, SteamGameFilePath};
        object_test::UnitBody(2) = [](CInstance*, CInstance*) { RecordSteamEvent(); };
    }
    void TearDown() override {
        Steam_Reset();
        g_SteamPaths = SteamPaths{};
        while (HTTP_REQ_CONTEXT* c = g_pHttpHead) {
            HttpContext_Unlink(c);
            delete c;
        }
        std::string command = "rm -rf '" + root + "'";
        (void)!std::system(command.c_str());
        NetTest::TearDown();
    }
    // Puts the double where the runner looks: beside the program or the game.
    // The copy goes in under a new name and is renamed over the old one, so a
    // copy the process still has mapped keeps its own file; writing over it
    // in place would change the pages under the dynamic loader.
    void PlaceLibrary(const std::string& directory) {
        const std::string target = directory + "/libsteam_api.so";
        std::string command = std::string("cp '") + FAKE_STEAM_LIBRARY + "' '" + target + ".new' && mv -f '" + target +
                              ".new' '" + target + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    // The game: a networking object (unit 1) that also has the Steam event
    // (unit 2); the header names the application id.
    void StartSteamGame(uint32_t headerAppId) {
        writer.header().steamAppId = headerAppId;
        const int o = writer.addObject(Obj("steam", -1, {{EVENT_OTHER, 68, 1}, {EVENT_OTHER, 69, 2}}));
        writer.addRoom(Room("r0", {loop_test::At(o, 100001)}));
        ASSERT_TRUE(Start());
    }
    // The double's control block (after the library was loaded).
    FakeSteamControl& Fake() {
        auto fn = reinterpret_cast<FakeSteamControlFn>(dlsym(g_Steam.library, "FakeSteam_Control"));
        EXPECT_NE(fn, nullptr);
        return *fn();
    }
    // A fresh double before the game starts Steam (statics survive a reload).
    void ResetFake() {
        void* lib = dlopen((exeDir + "/libsteam_api.so").c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (lib == nullptr) lib = dlopen((gameDir + "/libsteam_api.so").c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (lib == nullptr) return;
        if (auto reset = reinterpret_cast<FakeSteamResetFn>(dlsym(lib, "FakeSteam_Reset"))) reset();
        dlclose(lib);
    }
    // One step's Steam work and the asynchronous phase that delivers events.
    void Step() {
        Steam_Process();
        HandleAsync();
    }
    void Callback(int32_t id, const void* record, size_t size) {
        Fake().pendingCallbacks.emplace_back(id, std::string(static_cast<const char*>(record), size));
    }
    bool Logged(const std::string& call) const {
        for (const std::string& c : const_cast<SteamTest*>(this)->Fake().calls)
            if (c == call) return true;
        return false;
    }

    std::string root, exeDir, gameDir;
};

// A built-in's result as the game sees it.
inline RValue CallValue(const char* name, std::initializer_list<RValue> args) {
    int id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    std::vector<RValue> argv(args);
    RValue result = RValue_Real(-12345);
    if (id >= 0 && id < the_numb) the_functions[id].routine(result, nullptr, nullptr, static_cast<int>(argv.size()), argv.data());
    for (RValue& a : argv)
        if (RValue_NeedsFree(a)) RValue_Free(&a);
    return result;
}

inline RValue Int64(int64_t v) {
    RValue r;
    r.v64 = v;
    r.flags = 0;
    r.kind = KIND_INT64;
    return r;
}

}  // namespace net_test
