// Shared set-up of the Steam tests: the stand-in for the Steam library
// copied into a scratch directory where the runner looks for it, a game
// whose object records every Steam event (Other 69), and the steam_*
// built-ins called by name. Every test ends with the stand-in's word on the
// binary contract: no record id or size it did not expect, no callback left
// registered.
#pragma once
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "fake_steam/fake_steam_abi.h"
#include "fake_steam/fake_steam_control.h"
#include "net/steam/steam_core.h"
#include "net_test_support.h"
#include "runner/loop/step.h"
#include "value/async/request_context.h"
#include "value/ds/ds_list.h"
#include "value/ds/ds_pool.h"

namespace net_test {

using SteamEvent = std::map<std::string, std::string>;

inline std::vector<SteamEvent>& SteamEvents() {
    static std::vector<SteamEvent> events;
    return events;
}

// Every entry of a map as text: reals "%g", strings as they are, 64-bit
// integers "i:<value>", lists "list:<n>" with the entries of each map they
// hold as "<key>[<i>].<entry>".
inline void RecordMap(CDS_Map* map, const std::string& prefix, SteamEvent& e) {
    if (map == nullptr) return;
    for (CHashNode* n = map->m_pTable->First(); n != nullptr; n = map->m_pTable->Next(n)) {
        MapEntry* entry = CHash<MapEntry>::ValueOf(n);
        const char* text = RValue_Kind(entry->key) == KIND_STRING ? RValue_StringText(entry->key) : "?";
        const std::string key = prefix + (text != nullptr ? text : "?");
        std::string value;
        switch (RValue_Kind(entry->value)) {
        case KIND_STRING:
            value = RValue_StringText(entry->value) != nullptr ? RValue_StringText(entry->value) : "";
            break;
        case KIND_INT64:
            value = "i:" + std::to_string(entry->value.v64);
            break;
        default: {
            char number[64];
            std::snprintf(number, sizeof(number), "%g", entry->value.val);
            value = number;
            if ((entry->value.kind & KIND_MARK_DS_LIST) != 0) {
                value = "list:" + value;
                if (CDS_List* list = DsListFromIndex(static_cast<int32_t>(entry->value.val))) {
                    for (int32_t i = 0; i < list->Size(); ++i) {
                        const RValue* item = list->GetItem(i);
                        if ((item->kind & KIND_MARK_DS_MAP) == 0) continue;
                        RecordMap(DsMapFromIndex(static_cast<int32_t>(item->val)),
                                  key + "[" + std::to_string(i) + "].", e);
                    }
                }
            }
        }
        }
        e[key] = value;
    }
}

inline void RecordSteamEvent() {
    SteamEvent e;
    RecordMap(DsMapFromIndex(g_AsyncLoadMapIndex), "", e);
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
        if (g_Steam.library != nullptr && dlsym(g_Steam.library, "FakeSteam_Control") != nullptr) {
            Steam_Shutdown();
            EXPECT_EQ(Fake().abiErrors, std::vector<std::string>{});
        }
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
    // Puts the stand-in where the runner looks: beside the program or the
    // game. The copy goes in under a new name and is renamed over the old
    // one, so a copy the process still has mapped keeps its own file;
    // writing over it in place would change the pages under the dynamic
    // loader.
    void PlaceLibrary(const std::string& directory, const char* library = FAKE_STEAM_LIBRARY) {
        const std::string target = directory + "/libsteam_api.so";
        std::string command = std::string("cp '") + library + "' '" + target + ".new' && mv -f '" + target +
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
    // The stand-in's control block (after the library was loaded).
    FakeSteamControl& Fake() {
        auto fn = reinterpret_cast<FakeSteamControlFn>(dlsym(g_Steam.library, "FakeSteam_Control"));
        EXPECT_NE(fn, nullptr);
        return *fn();
    }
    // A fresh stand-in before the game starts Steam (statics survive a reload).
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
    // A callback record, made at the library's published offsets.
    void Callback(int32_t id, const standin::Record& record) { Fake().pendingCallbacks.emplace_back(id, record.Bytes()); }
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
