// The windowed runner on a virtual display draws its first room: the room's
// background colour and rectangles drawn by an instance's draw event. The GUI
// pass of the third frame saves the screen with screen_save; after the fifth
// the window is photographed from the X server. Both pictures must match the
// reference picture pixel for pixel: the first shows what the game drew, the
// second what a player sees.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "e2e/window_capture.h"

namespace {

using datafile::GameDataWriter;
using datafile::GameObject;
using datafile::GameRoom;
using datafile::RoomInstance;
using window_capture::Image;
using window_capture::ReadPng;

// A call of a built-in with whole-number arguments; the first argument lies on top.
std::string Call(const std::string& name, const std::vector<int>& args) {
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += "push.i " + std::to_string(*it) + "\nconv.i.v\n";
    return code + "call.i " + name + "(argc=" + std::to_string(args.size()) + ")\npopz.v\n";
}

std::string FindFile(const std::string& root, const std::string& name) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file() && it->path().filename() == name) return it->path().string();
    }
    return {};
}

// Runs the painting game with a first room of the given size; `shot`
// receives the image saved by screen_save, `window` the window as the X
// server shows it, `failure` what went wrong when it is empty.
void RunPaintGame(int roomWidth, int roomHeight, Image* shot, Image* window, std::string* failure,
                  std::string* debug) {
    char pattern[] = "/tmp/room_e2eXXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        *failure = "no temporary directory";
        return;
    }
    const std::string dir = pattern;

    GameDataWriter w;
    const int create = w.addCode("qnl_Object_obj_painter_Create_0", "push.i 0\npop.v.i self.n\nexit.i\n");
    // Colours are 0xBBGGRR: green, then red and a blue outline.
    const int draw = w.addCode("qnl_Object_obj_painter_Draw_0",
                               Call("draw_set_colour", {0x00FF00}) + Call("draw_rectangle", {8, 8, 23, 15, 0}) +
                                   Call("draw_set_colour", {0x0000FF}) + Call("draw_rectangle", {40, 24, 55, 39, 0}) +
                                   Call("draw_set_colour", {0xFF0000}) + Call("draw_rectangle", {4, 28, 19, 43, 1}) +
                                                                      "exit.i\n");
    // Each step counts the frame; the game goes on until the window has been
    // photographed.
    const int step = w.addCode("qnl_Object_obj_painter_Step_0",
                               "push.v self.n\npush.i 1\nadd.i.v\npop.v.v self.n\n" +
                                   window_capture::SayAtFrame(5, "window ready") + window_capture::EndWhenDone() +
                                   "exit.i\n");
    // The GUI pass of the third frame, where the window holds the whole
    // picture, saves the screen.
    const int gui = w.addCode("qnl_Object_obj_painter_Draw_64",
                              "push.v self.n\npush.i 3\ncmp.i.v eq\nbf done\n"
                              "push.s \"room_shot.png\"\nconv.s.v\ncall.i screen_save(argc=1)\npopz.v\n"
                              "done:\nexit.i\n");
    GameObject painter;
    painter.name = "obj_painter";
    painter.events = {{0, 0, create}, {3, 0, step}, {8, 0, draw}, {8, 64, gui}};
    const int p = w.addObject(painter);
    GameRoom room;
    room.name = "room_paint";
    room.width = roomWidth;
    room.height = roomHeight;
    room.speed = 60;
    room.colour = 0x402010;  // dark blue-grey
    room.showColour = true;
    RoomInstance i;
    i.object = p;
    i.id = 100001;
    room.instances = {i};
    w.addRoom(room);
    const std::string game = dir + "/game.ios";
    w.writeToFile(game);

    const std::string windowPath = dir + "/window.png";
    const window_capture::Run run = window_capture::RunWithShots(
        dir, game, {{"window ready", windowPath}}, "-debugoutput '" + dir + "/debug.txt'");
    *debug = window_capture::Slurp(dir + "/debug.txt");
    const std::string shotPath = FindFile(dir, "room_shot.png");
    const bool readShot = !shotPath.empty() && ReadPng(shotPath, shot);
    const bool readWindow = ReadPng(windowPath, window);
    if (const char* keep = std::getenv("ROOM_E2E_KEEP_SHOT"); keep != nullptr && !shotPath.empty()) {
        std::filesystem::copy_file(shotPath, keep, std::filesystem::copy_options::overwrite_existing);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (run.status != 0)
        *failure = "the runner exited with " + std::to_string(run.status) + "\n" + run.err;
    else if (!readShot)
        *failure = "no readable room_shot.png in the save area";
    else if (!readWindow)
        *failure = "no picture of the window";
}

// Compares `got` with the top left corner of `want` of the same size; returns
// the number of differing pixels and describes the first.
int CountDifferences(const Image& got, const Image& want, std::string* firstDiff) {
    int differing = 0;
    for (int y = 0; y < got.height; ++y) {
        for (int x = 0; x < got.width; ++x) {
            const size_t at = (size_t(y) * size_t(got.width) + size_t(x)) * 4;
            const size_t wat = (size_t(y) * size_t(want.width) + size_t(x)) * 4;
            if (std::equal(got.rgba.begin() + at, got.rgba.begin() + at + 4, want.rgba.begin() + wat)) continue;
            if (differing++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "first at (%d,%d): got %02x%02x%02x want %02x%02x%02x", x, y,
                              got.rgba[at], got.rgba[at + 1], got.rgba[at + 2], want.rgba[wat], want.rgba[wat + 1],
                              want.rgba[wat + 2]);
                *firstDiff = text;
            }
        }
    }
    return differing;
}

// Both pictures against the reference's top left corner of their size.
void ExpectBothMatchTheReference(const Image& shot, const Image& window, int width, int height,
                                 const std::string& debug) {
    Image want;
    ASSERT_TRUE(ReadPng(std::string(RUNNER_TEST_DATA) + "/room/room_draw_reference.png", &want)) << debug;
    for (const Image* got : {&shot, &window}) {
        const char* what = got == &shot ? "screen_save" : "the window on the X screen";
        ASSERT_EQ(got->width, width) << what;
        ASSERT_EQ(got->height, height) << what;
        std::string firstDiff;
        EXPECT_EQ(CountDifferences(*got, want, &firstDiff), 0) << what << ": " << firstDiff << "\n" << debug;
    }
}

TEST(RoomDrawProcess, TheFirstRoomDrawsItsColourAndTheDrawEventsOnScreen) {
    if (!window_capture::HaveVirtualDisplay()) GTEST_SKIP() << "no xvfb-run on this machine";
    Image shot, window;
    std::string failure, debug;
    RunPaintGame(640, 480, &shot, &window, &failure, &debug);
    ASSERT_TRUE(failure.empty()) << failure << "\n" << debug;
    ExpectBothMatchTheReference(shot, window, 640, 480, debug);
}

// A first room smaller than the starting window shrinks the window to the
// room; the picture is the same as the top left corner of the large room's.
TEST(RoomDrawProcess, AFirstRoomSmallerThanTheWindowDrawsItsDrawEvents) {
    if (!window_capture::HaveVirtualDisplay()) GTEST_SKIP() << "no xvfb-run on this machine";
    Image shot, window;
    std::string failure, debug;
    RunPaintGame(64, 48, &shot, &window, &failure, &debug);
    ASSERT_TRUE(failure.empty()) << failure << "\n" << debug;
    ExpectBothMatchTheReference(shot, window, 64, 48, debug);
}

}  // namespace
