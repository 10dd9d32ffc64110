// What a player sees while a game runs, photographed from the X server: the
// window follows the frames the game draws, at the room speed, and a room of
// ten thousand sprites shows every one of them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "e2e/window_capture.h"

namespace {

using datafile::GameDataWriter;
using datafile::GameObject;
using datafile::GameRoom;
using datafile::GameSprite;
using datafile::RoomInstance;
using window_capture::Image;
using window_capture::ReadPng;

class WindowPresentTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!window_capture::HaveVirtualDisplay()) GTEST_SKIP() << "no xvfb-run on this machine";
        char pattern[] = "/tmp/present_e2eXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    std::string dir;
};

// The last part of a long log, for failure messages.
std::string Tail(const std::string& text) { return text.size() > 3000 ? text.substr(text.size() - 3000) : text; }

// The frame number the probe square shows: the game paints it in the colour
// 0xBBGGRR = frame.
int ProbeFrame(const Image& image) {
    const uint32_t rgb = image.rgb(4, 4);
    return static_cast<int>((rgb >> 16) | (rgb & 0xFF00) | (rgb & 0xFF) << 16);
}

// Each frame paints the probe square in its own number, and the frames of a
// room at 30 a second are paced by waiting for vertical blanks of the 60 Hz
// display. Photographs taken when the steps of frames 20 and 40 run show at
// least the frame before (19, 39), so the window is not stuck on an old
// picture, and the game's own clock finds 60 frames taking two seconds.
TEST_F(WindowPresentTest, TheWindowFollowsEveryFrameAtTheRoomSpeed) {
    GameDataWriter w;
    w.declareBuiltinVariable("current_time");
    const int create = w.addCode("qnl_Object_obj_probe_Create_0", "push.i 0\npop.v.i self.n\nexit.i\n");
    const int step = w.addCode(
        "qnl_Object_obj_probe_Step_0",
        "push.v self.n\npush.i 1\nadd.i.v\npop.v.v self.n\n"
        // Frame 10 starts the clock; frame 70 reports the time 60 frames took.
        "push.v self.n\npush.i 10\ncmp.i.v eq\nbf not_start\npushbltn.v current_time\npop.v.v self.t0\n"
        "not_start:\n"
        "push.v self.n\npush.i 70\ncmp.i.v eq\nbf not_end\npush.s \"sixty frames took \"\nconv.s.v\n"
        "pushbltn.v current_time\npush.v self.t0\nsub.v.v\ncall.i string(argc=1)\nadd.v.v\n"
        "call.i show_debug_message(argc=1)\npopz.v\nnot_end:\n" +
            window_capture::SayAtFrame(20, "frame twenty begins") + window_capture::SayAtFrame(40, "frame forty begins") +
            // The game ends once both photographs are taken and the time is in.
            "push.v self.n\npush.i 70\ncmp.i.v ge\nbf keep\n" + window_capture::EndWhenDone() + "keep:\nexit.i\n");
    const int draw = w.addCode("qnl_Object_obj_probe_Draw_0",
                               "push.v self.n\ncall.i draw_set_colour(argc=1)\npopz.v\n"
                               "push.i 0\nconv.i.v\npush.i 15\nconv.i.v\npush.i 15\nconv.i.v\npush.i 0\nconv.i.v\n"
                               "push.i 0\nconv.i.v\ncall.i draw_rectangle(argc=5)\npopz.v\nexit.i\n");
    GameObject probe;
    probe.name = "obj_probe";
    probe.events = {{0, 0, create}, {3, 0, step}, {8, 0, draw}};
    const int p = w.addObject(probe);
    GameRoom room;
    room.name = "room_probe";
    room.width = 160;
    room.height = 120;
    room.speed = 30;
    room.colour = 0xFFFFFF;
    RoomInstance i;
    i.object = p;
    i.id = 100001;
    room.instances = {i};
    w.addRoom(room);
    const std::string game = dir + "/game.ios";
    w.writeToFile(game);

    const window_capture::Run run = window_capture::RunWithShots(
        dir, game, {{"frame twenty begins", dir + "/twenty.png"}, {"frame forty begins", dir + "/forty.png"}});
    ASSERT_EQ(run.status, 0) << run.err << Tail(run.out);
    Image twenty, forty;
    ASSERT_TRUE(ReadPng(dir + "/twenty.png", &twenty));
    ASSERT_TRUE(ReadPng(dir + "/forty.png", &forty));
    ASSERT_EQ(twenty.width, 160);
    ASSERT_EQ(twenty.height, 120);
    // Outside the probe the room's colour shows.
    EXPECT_EQ(twenty.rgb(100, 100), 0xFFFFFFu);
    EXPECT_EQ(forty.rgb(100, 100), 0xFFFFFFu);
    const int first = ProbeFrame(twenty);
    const int second = ProbeFrame(forty);
    EXPECT_GE(first, 19);
    EXPECT_GE(second, 39);
    EXPECT_GT(second, first);

    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.out, m, std::regex("sixty frames took ([0-9]+)"))) << Tail(run.out);
    const int took = std::stoi(m[1]);
    // Two seconds at 30 frames a second; never faster, and with room for a
    // loaded machine.
    EXPECT_GE(took, 1950);
    EXPECT_LE(took, 4000);
}

// 10,000 instances of a 4 x 4 sprite in a grid of 100 x 100 cells 6 pixels
// apart; the sprite is red with a white top left pixel, so a flipped or
// shifted picture shows.
TEST_F(WindowPresentTest, TenThousandSpritesAllReachTheWindow) {
    constexpr int kCells = 100, kPitch = 6, kSize = 4;
    constexpr uint32_t kRoomColour = 0x203040;  // 0xBBGGRR
    GameDataWriter w;
    std::vector<uint32_t> pixels(kSize * kSize, 0xFF0000FFu);  // 0xAABBGGRR red
    pixels[0] = 0xFFFFFFFFu;
    GameSprite sprite;
    sprite.name = "spr_dot";
    sprite.width = sprite.height = kSize;
    sprite.bboxRight = sprite.bboxBottom = kSize - 1;
    sprite.frames = {w.addImage(kSize, kSize, pixels)};
    const int spr = w.addSprite(sprite);
    GameObject dot;
    dot.name = "obj_dot";
    dot.sprite = spr;
    const int d = w.addObject(dot);

    const int create = w.addCode("qnl_Object_obj_watch_Create_0", "push.i 0\npop.v.i self.n\nexit.i\n");
    const int step = w.addCode("qnl_Object_obj_watch_Step_0", "push.v self.n\npush.i 1\nadd.i.v\npop.v.v self.n\n" +
                                                                  window_capture::SayAtFrame(5, "sprites drawn") +
                                                                  window_capture::EndWhenDone() + "exit.i\n");
    GameObject watch;
    watch.name = "obj_watch";
    watch.events = {{0, 0, create}, {3, 0, step}};
    const int wt = w.addObject(watch);

    GameRoom room;
    room.name = "room_dots";
    room.width = room.height = kCells * kPitch;
    room.speed = 60;
    room.colour = kRoomColour;
    int id = 100001;
    RoomInstance watcher;
    watcher.object = wt;
    watcher.id = id++;
    room.instances.push_back(watcher);
    for (int row = 0; row < kCells; ++row) {
        for (int col = 0; col < kCells; ++col) {
            RoomInstance i;
            i.object = d;
            i.id = id++;
            i.x = col * kPitch + 1;
            i.y = row * kPitch + 1;
            room.instances.push_back(i);
        }
    }
    w.addRoom(room);
    w.header().lastInstanceId = static_cast<uint32_t>(id);
    const std::string game = dir + "/game.ios";
    w.writeToFile(game);

    const window_capture::Run run = window_capture::RunWithShots(dir, game, {{"sprites drawn", dir + "/dots.png"}});
    ASSERT_EQ(run.status, 0) << run.err << Tail(run.out);
    Image got;
    ASSERT_TRUE(ReadPng(dir + "/dots.png", &got));
    ASSERT_EQ(got.width, kCells * kPitch);
    ASSERT_EQ(got.height, kCells * kPitch);
    const uint32_t background = (kRoomColour & 0xFF) << 16 | (kRoomColour & 0xFF00) | kRoomColour >> 16;
    int wrong = 0;
    std::string first;
    for (int y = 0; y < got.height; ++y) {
        for (int x = 0; x < got.width; ++x) {
            const int cx = (x - 1) % kPitch, cy = (y - 1) % kPitch;
            const bool inside = x >= 1 && y >= 1 && cx < kSize && cy < kSize;
            const uint32_t want = !inside ? background : (cx == 0 && cy == 0) ? 0xFFFFFFu : 0xFF0000u;
            if (got.rgb(x, y) == want) continue;
            if (wrong++ == 0) {
                char text[80];
                std::snprintf(text, sizeof text, "first at (%d,%d): %06x, want %06x", x, y, got.rgb(x, y), want);
                first = text;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << first;
}

}  // namespace
