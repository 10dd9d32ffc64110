// The save file "Skorvania_Save" as a player may have edited it or imported
// it: the bytes are the file (with a first byte of 0xB6 the rest is an ini
// text that goes in Base64-encoded, as the game writes it), the HUD's game
// start reads it (the five saved settings) and closes it with writing. Whatever the bytes, nothing crashes,
// every setting lies within its bounds as a whole number, and the file
// written back is one line of Base64 whose ini carries the game's mark.
//   savefile_fuzz CORPUS_DIR   (seeds: tests/data/fuzz/savefile)
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/base64.h"
#include "game/unit_form.h"
#include "objects_game.h"
#include "platform/paths.h"
#include "runner/room_start.h"
#include "world/instance/instance.h"
#include "world/pending_room.h"
#include "builtins/instance/instance_commands.h"
#include "silent_consoles.h"

namespace {

void Zero(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue_Real(0); }
void NoExit() {}

std::string s_root, s_savePath;
CInstance* s_hud = nullptr;

void RemoveRoot() {
    std::error_code ec;
    std::filesystem::remove_all(s_root, ec);
}

// The game started once per process in a home of its own.
bool StartOnce() {
    if (s_hud != nullptr) return true;
    SilenceConsoles();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    char pattern[] = "/tmp/savefile-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return false;
    s_root = pattern;
    atexit(RemoveRoot);
    at_quick_exit(RemoveRoot);  // (a test's fresh process ends so)
    const std::string home = std::string(pattern) + "/home";
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    const std::string games = std::string(pattern) + "/Games/";
    std::filesystem::create_directories(games);
    RoomStart_SetHeadlessExit(NoExit);
    objects_game::Start(games + "game.ios", Zero);
    const std::string save = GetSaveAreaDirectory();
    std::filesystem::create_directories(save);
    s_savePath = save + "/Skorvania_Save";
    s_hud = Instance_Find(InstanceCreateDirect(8, 0, 0));
    return s_hud != nullptr;
}

bool WholeWithin(RValue* v, double low, double high) {
    if ((v->kind & KIND_MASK) != KIND_REAL) return false;
    return v->val >= low && v->val <= high && std::floor(v->val) == v->val;
}

bool IsBase64Line(std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    for (char c : text) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=')) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!StartOnce()) std::abort();
    std::string file(reinterpret_cast<const char*>(data), size);
    if (size > 0 && data[0] == 0xB6) {
        file.assign(4 * ((size - 1 + 2) / 3) + 1, '\0');
        Base64Encode(data + 1, size - 1, file.data());
        file.resize(file.size() - 1);
    }
    std::ofstream(s_savePath, std::ios::binary | std::ios::trunc) << file;
    qnl_Object_obj_hud_Other_2(s_hud, s_hud);
    g_PendingRoomCode = ROOM_NONE;  // the first-run language room is not visited here

    if (!WholeWithin(GlobalSlot(GV_audio), 0, 1) || !WholeWithin(GlobalSlot(GV_highscore), -1, 1000000) ||
        !WholeWithin(GlobalSlot(GV_lastscore), -1, 1000000) || !WholeWithin(GlobalSlot(GV_game_round), 1, 100000) ||
        !WholeWithin(GlobalSlot(GV_is_spanish), -1, 1))
        std::abort();

    std::ifstream in(s_savePath, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!IsBase64Line(written)) std::abort();
    std::string decoded(written.size() + 1, '\0');
    decoded.resize(static_cast<size_t>(
        Base64Decode(written.c_str(), static_cast<int32_t>(decoded.size()), reinterpret_cast<uint8_t*>(decoded.data()))));
    if (decoded.find("Skorvania") == std::string::npos) std::abort();
    return 0;
}
