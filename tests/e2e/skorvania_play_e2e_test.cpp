// Skorvania played through under Xvfb from a recording, on an empty home
// folder: the language room (English), a round in which the player does
// nothing and falls, the menu's language and music buttons, the trophy room
// and back by a click, then Escape. The game ends by itself with status 0
// and leaves its save as one Base64 line holding the ini of those writes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/runner_process_fixture.h"
#include "e2e/skorvania_save.h"
#include "platform/input_recording.h"
#include "platform/input_state.h"

namespace {

#ifdef SKORVANIA_PROGRAM

bool HaveXvfbRun() { return std::system("command -v xvfb-run >/dev/null 2>&1 && test -x /usr/bin/Xvfb") == 0; }

// The recording, one record a step: idle frames, key taps (down one step,
// up the next: the menu acts on release) and a left click.
class Recording {
public:
    void Idle(int steps) {
        for (int i = 0; i < steps; ++i) Put(IOFrameInput{});
    }
    void Tap(int key) {
        IOFrameInput down{};
        down.keysPressed[key] = down.keysHeld[key] = 1;
        down.lastKey = down.currentKey = key;
        Put(down);
        IOFrameInput up{};
        up.keysReleased[key] = 1;
        up.lastKey = key;
        Put(up);
    }
    void Click(int x, int y) {
        IOFrameInput down{};
        down.mousePressed[0][0] = down.mouseHeld[0][0] = 1;
        Put(down, x, y);
        IOFrameInput up{};
        up.mouseReleased[0][0] = 1;
        Put(up, x, y);
    }
    void Write(const std::string& path) const { std::ofstream(path, std::ios::binary) << bytes_; }

private:
    void Put(IOFrameInput f, int x = 320, int y = 160) {
        IOPendingInput p{};
        f.mouseX[0] = p.rawMouseX = x;
        f.mouseY[0] = p.rawMouseY = y;
        uint8_t record[kIORecordSize];
        IO_EncodeFrameRecord(f, p, record);
        bytes_.append(reinterpret_cast<const char*>(record), kIORecordSize);
    }
    std::string bytes_;
};

class SkorvaniaPlayTest : public RunnerProcessFixture {
protected:
    void SetUp() override { PrepareDir("/tmp/skorvania_playXXXXXX"); }
};

TEST_F(SkorvaniaPlayTest, ARecordedRunThroughTheMenusEndsCleanlyWithItsSave) {
    if (!HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run on this machine";
    const std::string home = dir + "/home";
    std::filesystem::create_directories(home);
    constexpr int kEnter = 13, kLeft = 37, kEscape = 27;
    Recording r;
    r.Idle(60);
    r.Tap(kEnter);  // the language room: the pointer shows, on English
    r.Idle(30);
    r.Tap(kEnter);  // English
    r.Idle(60);
    r.Tap(kEnter);  // a round; no input: the player falls
    r.Idle(900);
    r.Tap(kLeft);
    r.Idle(20);
    r.Tap(kEnter);  // Spanish, the room restarts
    r.Idle(60);
    r.Tap(kLeft);
    r.Idle(20);
    r.Tap(kEnter);  // music off
    r.Idle(30);
    r.Tap(kLeft);  // wraps to the trophy button
    r.Idle(20);
    r.Tap(kEnter);  // the trophy room
    r.Idle(60);
    r.Click(320, 160);  // back to the menu
    r.Idle(60);
    r.Tap(kEscape);  // quits: nothing after it is played
    r.Idle(120);
    r.Write(dir + "/input.rec");

    const std::string command = "cd '" + dir + "' && HOME='" + home +
                                "' SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 timeout 280 '" RUNNER_VIRTUAL_DISPLAY "' '" SKORVANIA_PROGRAM
                                "' -game '" SKORVANIA_DATA_FILE "' -playback '" + dir + "/input.rec' -debugoutput '" + dir +
                                "/debug.txt' >'" + dir + "/stdout.txt' 2>'" + dir + "/stderr.txt' </dev/null";
    const int raw = std::system(command.c_str());
    const std::string log = Slurp(dir + "/debug.txt") + Slurp(dir + "/stdout.txt") + Slurp(dir + "/stderr.txt");
    ASSERT_TRUE(raw != -1 && WIFEXITED(raw)) << log;
    EXPECT_EQ(WEXITSTATUS(raw), 0) << log;
    for (const char* fault : {"FATAL", "ERROR in", "refuses", "Failed to", "runtime error", "AddressSanitizer"})
        EXPECT_EQ(log.find(fault), std::string::npos) << fault << "\n" << log;

    // The rooms in order: the language room, the menu, its restart for
    // Spanish, the trophy room and back.
    std::vector<std::string> rooms;
    std::istringstream lines(Slurp(dir + "/debug.txt"));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("SwitchRoom to ", 0) == 0) rooms.push_back(line.substr(14));
    EXPECT_EQ(rooms, (std::vector<std::string>{"room_language", "room_main", "room_main", "room_trophies", "room_main"}))
        << log;

    std::vector<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home))
        if (e.is_regular_file()) files.push_back(std::filesystem::relative(e.path(), home).string());
    ASSERT_EQ(files.size(), 1u);
    const std::string save = Slurp(home + "/" + files[0]);
    const std::string ini = DecodedSave(save);
    EXPECT_EQ(files[0], "Library/Application Support/skorvania/Skorvania_Save");
    EXPECT_TRUE(IsOneBase64Line(save)) << save;
    // Game start; the language room's pointer, then English; the round's
    // end (one play: game_round 2); the pointer to the language button,
    // Spanish; to the music button, music off; wrapped to the trophy button;
    // the click in the trophy room clears it.
    const std::string wanted = SavedText({{{"Other", "Skorvania", "1"}},
                                          {{"State", "MenuPointer", "2"}},
                                          {{"Save", "Lang", "0"}},
                                          {{"Save", "Score", "0"}, {"Save", "RecentScore", "0"}, {"Save", "Plays", "2"}},
                                          {{"State", "MenuPointer", "1"}},
                                          {{"Save", "Lang", "1"}},
                                          {{"State", "MenuPointer", "0"}},
                                          {{"Save", "Audio", "0"}},
                                          {{"State", "MenuPointer", "5"}},
                                          {{"State", "MenuPointer", "-1"}}});
    EXPECT_EQ(ini, wanted) << log;
}

#endif

}  // namespace
