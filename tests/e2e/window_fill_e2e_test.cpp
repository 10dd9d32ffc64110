// The game's picture as a player sees it, photographed from the X server: at
// its own size it fills the window; a window resized to another shape, and
// full screen under a window manager, show the whole picture as large as it
// fits, centred between black bars; the mouse reports the room position
// under the pointer there. A GUI larger than the window shows all its
// sprites.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "e2e/window_capture.h"
#include "e2e/window_probe.h"

namespace {

using namespace game_code;
using window_capture::Image;
using window_capture::ReadPng;
using window_probe::Game;
using window_probe::LinesStartingWith;
using window_probe::Say;
using window_probe::SayValue;
using window_probe::Slurp;
using window_probe::WhenFile;

constexpr uint32_t kKeepAspect = 1u << 4, kShowCursor = 1u << 5, kSizeable = 1u << 6, kSwitchFullScreen = 1u << 7;

class WindowFillProcess : public window_probe::WindowProbeTest {};

// draw_rectangle in colour c (0xBBGGRR) over (x1, y1)-(x2, y2), filled.
std::string FilledRectangle(uint32_t c, int x1, int y1, int x2, int y2) {
    return Call("draw_set_colour", {Int(static_cast<int>(c))}) +
           Call("draw_rectangle", {Int(x1), Int(y1), Int(x2), Int(y2), Int(0)});
}

// The bounding box of the pixels of one colour, in the image.
struct Box {
    int left = -1, top = -1, right = -1, bottom = -1;  // inclusive; -1 when none
};
Box Find(const Image& image, uint32_t rgb) {
    Box b;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            if (image.rgb(x, y) != rgb) continue;
            if (b.left < 0 || x < b.left) b.left = x;
            if (b.top < 0 || y < b.top) b.top = y;
            if (x > b.right) b.right = x;
            if (y > b.bottom) b.bottom = y;
        }
    return b;
}

TEST_F(WindowFillProcess, ThePictureFillsTheWindowWithBarsWhereTheShapeDiffers) {
    if (!window_probe::HaveDisplayTools()) GTEST_SKIP() << "no xvfb-run, xwininfo, xprop or xdotool on this machine";
    if (!window_probe::Have("openbox")) GTEST_SKIP() << "no window manager (openbox) on this machine";
    Game game;
    game.caption = "Fill Test";
    game.width = 400;
    game.height = 200;
    game.colour = 0x00FF00;  // green
    game.windowFlags = kKeepAspect | kShowCursor | kSizeable | kSwitchFullScreen;
    game.builtins = {"mouse_x", "mouse_y"};
    // Red in the top left corner, blue in the bottom right one.
    game.draw = FilledRectangle(0x0000FF, 0, 0, 39, 39) + FilledRectangle(0xFF0000, 360, 160, 399, 199);
    const std::string mouse = SayValue("mouse ", "pushbltn.v mouse_x\n") + SayValue("mousey ", "pushbltn.v mouse_y\n");
    game.step = "push.v self.n\npush.i 3\ncmp.i.v eq\nbf not_ready\n" + Say("ready") + "not_ready:\n";
    for (const char* stage : {"windowed", "resized", "wide", "full"}) {
        const std::string s = stage;
        game.step += WhenFile("shoot_" + s, Call("file_delete", {Text("shoot_" + s)}) + Say("shot " + s));
    }
    game.step += WhenFile("mouse", Call("file_delete", {Text("mouse")}) + mouse) +
                 WhenFile("full", Call("file_delete", {Text("full")}) + Call("window_set_fullscreen", {Int(1)})) +
                 window_probe::EndWhenDone();
    const std::string capture = RUNNER_X_WINDOW_CAPTURE;
    const std::string size = "xwininfo -id $id | grep -q \"Width: ";
    // The window changes only once the photograph before is taken: the
    // capture helper takes it when the game's line reaches it.
    std::string script = Runner("game", game) + "shot() { until_true \"test -e '$D/$1.png'\"; }\n";
    script += "cap=\"'" + capture + "' --shot 'shot windowed=$D/windowed.png' --shot 'shot resized=$D/resized.png' "
              "--shot 'shot wide=$D/wide.png' --shot 'shot full=$D/full.png' --done '$SAVE/done' -- $game\"\n"
              "eval \"exec $cap\" > \"$D/capture_out.txt\" &\npid=$!\nsaw game ready || exit 3\n"
              "id=$(xdotool search --onlyvisible --name 'Fill Test' | head -1)\n"
              "touch_file shoot_windowed\nshot windowed || exit 4\n"
              "xdotool windowsize $id 600 600\nuntil_true '" + size + "600$\"' || exit 5\nsleep 1\n"
              "touch_file shoot_resized\nshot resized || exit 6\n"
              "xdotool mousemove --window $id 150 100\nsleep 0.5\ntouch_file mouse\n"
              "until_true \"grep -c '^mouse ' '$D/game.txt' | grep -q 1\" || exit 7\n"
              "xdotool windowsize $id 900 300\nuntil_true '" + size + "900$\"' || exit 10\nsleep 1\n"
              "touch_file shoot_wide\nshot wide || exit 11\n"
              "touch_file full\nuntil_true '" + size + "1024$\"' || exit 8\nsleep 1\n"
              "xdotool mousemove 256 700\nsleep 0.5\ntouch_file mouse\n"
              "until_true \"grep -c '^mouse ' '$D/game.txt' | grep -q 2\" || exit 9\n"
              "touch_file shoot_full\nwait $pid\n";
    ASSERT_EQ(Probe(script, true), 0) << Failure() << Log("game");

    struct Stage {
        const char* name;
        int width, height;  // the window
        int x, y, w, h;     // where the 400 x 200 picture shows in it
    } stages[] = {
        {"windowed", 400, 200, 0, 0, 400, 200},
        {"resized", 600, 600, 0, 150, 600, 300},
        {"wide", 900, 300, 150, 0, 600, 300},
        {"full", 1024, 768, 0, 128, 1024, 512},
    };
    for (const Stage& k : stages) {
        SCOPED_TRACE(k.name);
        Image image;
        ASSERT_TRUE(ReadPng(dir + "/" + k.name + ".png", &image));
        ASSERT_EQ(image.width, k.width);
        ASSERT_EQ(image.height, k.height);
        const double scale = k.w / 400.0;
        const auto near = [](int got, double want) { return std::abs(got - want) <= 2.0; };
        // The corners' squares, scaled with the picture (edges may blend).
        const Box red = Find(image, 0xFF0000), blue = Find(image, 0x0000FF), green = Find(image, 0x00FF00);
        EXPECT_TRUE(near(red.left, k.x) && near(red.top, k.y) && near(red.right, k.x + 40 * scale - 1) &&
                    near(red.bottom, k.y + 40 * scale - 1))
            << red.left << "," << red.top << " - " << red.right << "," << red.bottom;
        EXPECT_TRUE(near(blue.left, k.x + 360 * scale) && near(blue.top, k.y + 160 * scale) &&
                    near(blue.right, k.x + k.w - 1) && near(blue.bottom, k.y + k.h - 1))
            << blue.left << "," << blue.top << " - " << blue.right << "," << blue.bottom;
        EXPECT_TRUE(near(green.left, k.x) && near(green.top, k.y) && near(green.right, k.x + k.w - 1) &&
                    near(green.bottom, k.y + k.h - 1))
            << green.left << "," << green.top << " - " << green.right << "," << green.bottom;
        // Black bars where the window's shape differs, nothing of the
        // picture in them.
        for (int y = 0; y < k.height; y += 7)
            for (int x = 0; x < k.width; x += 13) {
                if (y >= k.y && y < k.y + k.h && x >= k.x && x < k.x + k.w) continue;
                ASSERT_EQ(image.rgb(x, y), 0u) << x << "," << y;
            }
    }
    // The pointer maps into the picture as it is shown: in the resized
    // window (150, 100) lies in the bar above, 33 rows above the room; in full
    // screen (256, 700) lies below it.
    EXPECT_EQ(LinesStartingWith(Log("game"), "mouse "), (std::vector<std::string>{"mouse 100", "mouse 100"}))
        << Log("game");
    EXPECT_EQ(LinesStartingWith(Log("game"), "mousey "), (std::vector<std::string>{"mousey -33", "mousey 223"}))
        << Log("game");
}

// A GUI of twice the window's size is shown scaled down into it: a sprite
// the GUI event draws near the GUI's far corner shows near the window's.
TEST(WindowGuiProcess, SpritesOfAGuiLargerThanTheWindowAllShow) {
    if (!window_capture::HaveVirtualDisplay()) GTEST_SKIP() << "no xvfb-run on this machine";
    char pattern[] = "/tmp/gui_e2eXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    datafile::GameDataWriter w;
    datafile::GameSprite sprite;
    sprite.name = "spr_mark";
    sprite.width = sprite.height = 8;
    sprite.bboxRight = sprite.bboxBottom = 7;
    sprite.frames = {w.addImage(8, 8, std::vector<uint32_t>(64, 0xFF0000FFu))};  // red
    const int mark = w.addSprite(sprite);
    const int create = w.addCode("qnl_Object_obj_hud_Create_0", "push.i 0\npop.v.i self.n\n" +
                                                                    Call("display_set_gui_size", {Int(320), Int(240)}) +
                                                                    "exit.i\n");
    const int step = w.addCode("qnl_Object_obj_hud_Step_0", "push.v self.n\npush.i 1\nadd.i.v\npop.v.v self.n\n" +
                                                                window_capture::SayAtFrame(10, "hud drawn") +
                                                                window_capture::EndWhenDone() + "exit.i\n");
    // Marks at GUI (20, 20) and (280, 200): the window's (10, 10) and (140, 100).
    const int gui = w.addCode("qnl_Object_obj_hud_Draw_64",
                              Call("draw_sprite", {Int(mark), Int(0), Int(20), Int(20)}) +
                                  Call("draw_sprite", {Int(mark), Int(0), Int(280), Int(200)}) + "exit.i\n");
    datafile::GameObject hud;
    hud.name = "obj_hud";
    hud.events = {{0, 0, create}, {3, 0, step}, {8, 64, gui}};
    const int object = w.addObject(hud);
    datafile::GameRoom room;
    room.name = "room_hud";
    room.width = 160;
    room.height = 120;
    room.speed = 30;
    room.colour = 0xFFFFFF;
    datafile::RoomInstance i;
    i.object = object;
    i.id = 100001;
    room.instances = {i};
    w.addRoom(room);
    const std::string game = dir + "/game.ios";
    w.writeToFile(game);

    const window_capture::Run run = window_capture::RunWithShots(dir, game, {{"hud drawn", dir + "/hud.png"}});
    EXPECT_EQ(run.status, 0) << run.err;
    Image image;
    ASSERT_TRUE(ReadPng(dir + "/hud.png", &image));
    ASSERT_EQ(image.width, 160);
    ASSERT_EQ(image.height, 120);
    EXPECT_EQ(image.rgb(11, 11), 0xFF0000u);
    EXPECT_EQ(image.rgb(141, 101), 0xFF0000u);
    EXPECT_EQ(image.rgb(139, 99), 0xFFFFFFu);
    if (std::getenv("KEEP_E2E") == nullptr) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
}

}  // namespace
