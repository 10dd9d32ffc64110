// A game of the older data format, windowed on a virtual display and
// photographed from the X server: a room background stretched over the room,
// health bars of every colour row, and a sprite tiled at a ten-thousandth of
// its size, whose frames must still take well under 100 ms. A later step
// sleeps with its redraw switch on: the window shows that step's drawing
// while the game pauses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "e2e/window_capture.h"

namespace legacy_draw_e2e {

using datafile::GameDataWriter;
using datafile::GameObject;
using datafile::GameRoom;
using window_capture::Image;
using window_capture::ReadPng;

constexpr int kRoomWidth = 320, kRoomHeight = 240;
// The health bar rows: box i spans x 20..140 and y 6 + 12i .. 14 + 12i.
constexpr int kBarLeft = 20, kBarRight = 140, kBarTop = 6, kBarPitch = 12, kBarRows = 18;
// The square the step that sleeps makes the draw event paint.
constexpr int kMarkLeft = 200, kMarkTop = 100, kMarkSize = 40;

std::string Int(int v) { return "push.i " + std::to_string(v) + "\nconv.i.v\n"; }
std::string Real(const char* v) { return std::string("push.d ") + v + "\nconv.d.v\n"; }
// Calls the built-in with the arguments (pushed last first) and drops its result.
std::string Do(const std::string& name, const std::vector<std::string>& args) {
    std::string out;
    for (auto it = args.rbegin(); it != args.rend(); ++it) out += *it;
    return out + "call.i " + name + "(argc=" + std::to_string(args.size()) + ")\npopz.v\n";
}
std::string Say(const std::string& text) { return Do("show_debug_message", {"push.s \"" + text + "\"\nconv.s.v\n"}); }

// 0xRRGGBB of an engine colour 0xBBGGRR.
uint32_t Rgb(uint32_t bgr) { return (bgr & 0xFF) << 16 | (bgr & 0xFF00) | bgr >> 16; }

// The bar colour at health 50 and the back of each row (0xBBGGRR; none: no back).
constexpr uint32_t kNone = 0xFFFFFFFFu;
struct BarRow {
    uint32_t bar, back;
};
const BarRow kRows[kBarRows] = {
    {0x00FFFF, kNone},    {0x808080, 0x000000}, {0x000000, 0x808080}, {0x808080, 0xC0C0C0}, {0xC0C0C0, 0xFFFFFF},
    {0xFFFFFF, 0x000080}, {0x000080, 0x008000}, {0x008000, 0x008080}, {0x008080, 0x800000}, {0x800000, 0x800080},
    {0x800080, 0x808000}, {0x808000, 0x0000FF}, {0x0000FF, 0x00FF00}, {0x00FF00, 0x00FFFF}, {0x00FFFF, 0xFF0000},
    {0xFF0000, 0xFF00FF}, {0xFF00FF, 0xFFFF00}, {0xFFFF00, 0x000000},
};

std::string Tail(const std::string& text) { return text.size() > 3000 ? text.substr(text.size() - 3000) : text; }

class LegacyDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!window_capture::HaveVirtualDisplay()) GTEST_SKIP() << "no xvfb-run on this machine";
        char pattern[] = "/tmp/legacy_draw_e2eXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    std::string dir;
};

TEST_F(LegacyDrawTest, StretchedBackgroundHealthBarsAndATinyTiledSprite) {
    GameDataWriter w;
    // The background: a red left half and a blue right half, 16 x 8.
    std::vector<uint32_t> halves(16 * 8);
    for (size_t p = 0; p < halves.size(); ++p) halves[p] = p % 16 < 8 ? 0xFF0000FFu : 0xFFFF0000u;
    datafile::GameBackground background;
    background.name = "bg_halves";
    background.pageEntry = w.addImage(16, 8, halves);
    const int bg = w.addBackground(background);
    datafile::GameSprite tile;
    tile.name = "spr_tile";
    tile.width = tile.height = 16;
    tile.bboxRight = tile.bboxBottom = 15;
    tile.frames = {w.addImage(16, 16, std::vector<uint32_t>(16 * 16, 0xFFFFFFFFu))};
    const int spr = w.addSprite(tile);

    const int create = w.addCode("qnl_Object_obj_painter_Create_0",
                                 "push.i 0\npop.v.i self.n\npush.i 0\npop.v.i self.mark\npush.i 0\npop.v.i self.last\n"
                                 "push.i 0\npop.v.i self.worst\npush.i 1000000000\npop.v.i self.best\n" +
                                     Do("action_set_health", {Int(50)}) + "exit.i\n");
    // Frames 10 to 35 time themselves with get_timer (microseconds); frame
    // 40 is photographed; frame 60 paints the square, sleeps with a redraw,
    // says so and pauses 1.5 s more without one, and is photographed then.
    const int step = w.addCode(
        "qnl_Object_obj_painter_Step_0",
        "push.v self.n\npush.i 1\nadd.i.v\npop.v.v self.n\n"
        "call.i get_timer(argc=0)\npop.v.v self.t\n"
        "push.v self.n\npush.i 10\ncmp.i.v gt\nbf no_delta\npush.v self.n\npush.i 35\ncmp.i.v le\nbf no_delta\n"
        "push.v self.t\npush.v self.last\nsub.v.v\npop.v.v self.d\n"
        "push.v self.d\npush.v self.worst\ncmp.v.v gt\nbf not_worse\npush.v self.d\npop.v.v self.worst\nnot_worse:\n"
        "push.v self.d\npush.v self.best\ncmp.v.v lt\nbf not_better\npush.v self.d\npop.v.v self.best\nnot_better:\n"
        "no_delta:\npush.v self.t\npop.v.v self.last\n"
        "push.v self.n\npush.i 36\ncmp.i.v eq\nbf no_report\npush.s \"frame times \"\nconv.s.v\npush.v self.best\n"
        "call.i string(argc=1)\nadd.v.v\npush.s \" \"\nconv.s.v\nadd.v.v\npush.v self.worst\ncall.i string(argc=1)\n"
        "add.v.v\ncall.i show_debug_message(argc=1)\npopz.v\nno_report:\n" +
            window_capture::SayAtFrame(40, "frame drawn") +
            "push.v self.n\npush.i 60\ncmp.i.v eq\nbf no_sleep\npush.i 1\npop.v.i self.mark\n" +
            Do("action_sleep", {Int(0), Int(1)}) + Say("slept with the frame shown") +
            Do("action_sleep", {Int(1500), Int(0)}) +
            "no_sleep:\npush.v self.n\npush.i 60\ncmp.i.v ge\nbf keep\n" + window_capture::EndWhenDone() +
            "keep:\nexit.i\n");
    std::string bars;
    for (int i = 0; i < kBarRows; ++i) {
        const int top = kBarTop + kBarPitch * i;
        bars += Do("action_draw_health", {Int(kBarLeft), Int(top), Int(kBarRight), Int(top + 8), Int(i), Int(i)});
    }
    const int draw = w.addCode(
        "qnl_Object_obj_painter_Draw_0",
        bars +
            Do("draw_sprite_tiled_ext",
               {Int(spr), Int(0), Int(0), Int(0), Real("0.0001"), Real("0.0001"), Int(0xFFFFFF), Int(1)}) +
            "push.v self.mark\npush.i 1\ncmp.i.v eq\nbf no_mark\n" + Do("draw_set_colour", {Int(0x00FF00)}) +
            Do("draw_rectangle", {Int(kMarkLeft), Int(kMarkTop), Int(kMarkLeft + kMarkSize - 1),
                                  Int(kMarkTop + kMarkSize - 1), Int(0)}) +
            "no_mark:\nexit.i\n");
    GameObject painter;
    painter.name = "obj_painter";
    painter.events = {{0, 0, create}, {3, 0, step}, {8, 0, draw}};
    const int p = w.addObject(painter);

    GameRoom room;
    room.name = "room_legacy";
    room.width = kRoomWidth;
    room.height = kRoomHeight;
    room.speed = 60;
    datafile::RoomBackground slot;
    slot.visible = true;
    slot.background = bg;
    slot.tileH = slot.tileV = false;
    slot.stretch = true;
    room.backgrounds = {slot};
    datafile::RoomInstance instance;
    instance.object = p;
    instance.id = 100001;
    room.instances = {instance};
    w.addRoom(room);
    w.header().windowWidth = kRoomWidth;
    w.header().windowHeight = kRoomHeight;
    const std::string game = dir + "/game.ios";
    w.writeToFile(game);

    const window_capture::Run run =
        window_capture::RunWithShots(dir, game,
                                     {{"frame drawn", dir + "/frame.png"},
                                      {"slept with the frame shown", dir + "/slept.png"}},
                                     "-debugoutput '" + dir + "/debug.txt'");
    const std::string debug = window_capture::Slurp(dir + "/debug.txt");
    ASSERT_EQ(run.status, 0) << run.err << Tail(run.out);
    Image frame, slept;
    ASSERT_TRUE(ReadPng(dir + "/frame.png", &frame));
    ASSERT_TRUE(ReadPng(dir + "/slept.png", &slept));
    ASSERT_EQ(frame.width, kRoomWidth);
    ASSERT_EQ(frame.height, kRoomHeight);

    // The background covers the room: red on the left, blue on the right,
    // down to the bottom row.
    const uint32_t red = 0xFF0000, blue = 0x0000FF;
    for (int y : {0, 120, kRoomHeight - 1}) {
        EXPECT_EQ(frame.rgb(2, y), red) << y;
        EXPECT_EQ(frame.rgb(155, y), red) << y;
        EXPECT_EQ(frame.rgb(165, y), blue) << y;
        EXPECT_EQ(frame.rgb(kRoomWidth - 1, y), blue) << y;
    }
    // Health 50: each row's left half in its bar colour, its right half in
    // its back colour (row 0 has none: the background shows).
    for (int i = 0; i < kBarRows; ++i) {
        const int y = kBarTop + kBarPitch * i + 4;
        EXPECT_EQ(frame.rgb(50, y), Rgb(kRows[i].bar)) << "bar row " << i;
        EXPECT_EQ(frame.rgb(110, y), kRows[i].back == kNone ? red : Rgb(kRows[i].back)) << "back row " << i;
    }
    // The tiny tiles cover no pixel's centre; they were cut short, said once.
    EXPECT_EQ(frame.rgb(250, 60), blue);
    const size_t said = debug.find("Tiled drawing of");
    ASSERT_NE(said, std::string::npos) << Tail(debug);
    EXPECT_EQ(debug.find("Tiled drawing of", said + 1), std::string::npos) << Tail(debug);

    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.out, m, std::regex("frame times ([0-9.]+) ([0-9.]+)"))) << Tail(run.out);
    const double best = std::stod(m[1]), worst = std::stod(m[2]);
    std::cout << "frame to frame (us): best " << best << ", worst " << worst << "\n";
    // A hang would make every frame take seconds: even the best one shows it,
    // without depending on how loaded the machine is.
    EXPECT_LT(best, 100000.0);

    // While the game pauses the window shows the step's own drawing: the
    // square appears though no frame has ended since it was asked for.
    EXPECT_EQ(frame.rgb(kMarkLeft + 20, kMarkTop + 20), blue);
    EXPECT_EQ(slept.rgb(kMarkLeft + 20, kMarkTop + 20), 0x00FF00u);
    EXPECT_EQ(slept.rgb(kMarkLeft + kMarkSize + 5, kMarkTop + 20), blue);
}

}  // namespace legacy_draw_e2e
