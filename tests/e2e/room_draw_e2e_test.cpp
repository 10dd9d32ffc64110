// The windowed runner on a virtual display draws its first room: the room's
// background colour and rectangles drawn by an instance's draw event. On the
// third frame its GUI pass saves the screen with screen_save and ends the game;
// the saved image must match the reference picture pixel for pixel.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"

namespace {

using datafile::GameDataWriter;
using datafile::GameObject;
using datafile::GameRoom;
using datafile::RoomInstance;

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool HaveXvfbRun() { return std::system("command -v xvfb-run >/dev/null 2>&1 && test -x /usr/bin/Xvfb") == 0; }

// A call of a built-in with whole-number arguments; the first argument lies on top.
std::string Call(const std::string& name, const std::vector<int>& args) {
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += "push.i " + std::to_string(*it) + "\nconv.i.v\n";
    return code + "call.i " + name + "(argc=" + std::to_string(args.size()) + ")\npopz.v\n";
}

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// Reads any PNG as 8-bit RGBA.
bool ReadPng(const std::string& path, Image* out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    out->width = static_cast<int>(image.width);
    out->height = static_cast<int>(image.height);
    out->rgba.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, out->rgba.data(), 0, nullptr)) return false;
    return true;
}

std::string FindFile(const std::string& root, const std::string& name) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file() && it->path().filename() == name) return it->path().string();
    }
    return {};
}

// Runs the painting game with a first room of the given size; `shot` receives
// the image saved by screen_save, `failure` what went wrong when it is empty.
void RunPaintGame(int roomWidth, int roomHeight, Image* shot, std::string* failure, std::string* debug) {
    char pattern[] = "/tmp/room_e2eXXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        *failure = "no temporary directory";
        return;
    }
    const std::string dir = pattern;
    const std::string runner = std::string(RUNNER_BINARY_DIR) + "/src/runner";
    if (!std::filesystem::exists(runner)) {
        *failure = "no runner at " + runner;
        return;
    }

    GameDataWriter w;
    const int create = w.addCode("qnl_Object_obj_painter_Create_0", "push.i 0\npop.v.i self.n\nexit.i\n");
    // Colours are 0xBBGGRR: green, then red and a blue outline.
    const int draw = w.addCode("qnl_Object_obj_painter_Draw_0",
                               Call("draw_set_colour", {0x00FF00}) + Call("draw_rectangle", {8, 8, 23, 15, 0}) +
                                   Call("draw_set_colour", {0x0000FF}) + Call("draw_rectangle", {40, 24, 55, 39, 0}) +
                                   Call("draw_set_colour", {0xFF0000}) + Call("draw_rectangle", {4, 28, 19, 43, 1}) +
                                                                      "exit.i\n");
    // Each step counts the frame; the GUI pass of the third frame, where the
    // window holds the whole picture, saves the screen and ends the game.
    const int step = w.addCode("qnl_Object_obj_painter_Step_0",
                               "push.v self.n\npush.i 1\nadd.i.v\npop.v.v self.n\nexit.i\n");
    const int gui = w.addCode("qnl_Object_obj_painter_Draw_64",
                              "push.v self.n\npush.i 3\ncmp.i.v eq\nbf done\n"
                              "push.s \"room_shot.png\"\nconv.s.v\ncall.i screen_save(argc=1)\npopz.v\n"
                              "call.i game_end(argc=0)\npopz.v\n"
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

    const std::string command = "cd '" + dir + "' && HOME='" + dir + "' ASAN_OPTIONS=detect_leaks=0 timeout 120 xvfb-run -a '" +
                                runner + "' -game '" + game + "' -debugoutput '" + dir + "/debug.txt' -output '" + dir +
                                "/output.txt' >'" + dir + "/stdout.txt' 2>'" + dir + "/stderr.txt' </dev/null";
    const int raw = std::system(command.c_str());
    const int status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    *debug = Slurp(dir + "/debug.txt");
    const std::string errors = Slurp(dir + "/stderr.txt");
    const std::string shotPath = FindFile(dir, "room_shot.png");
    const bool readShot = !shotPath.empty() && ReadPng(shotPath, shot);
    if (const char* keep = std::getenv("ROOM_E2E_KEEP_SHOT"); keep != nullptr && !shotPath.empty()) {
        std::filesystem::copy_file(shotPath, keep, std::filesystem::copy_options::overwrite_existing);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (status != 0)
        *failure = "the runner exited with " + std::to_string(status) + "\n" + errors;
    else if (!readShot)
        *failure = "no readable room_shot.png in the save area";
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

TEST(RoomDrawProcess, TheFirstRoomDrawsItsColourAndTheDrawEventsOnScreen) {
    if (!HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run on this machine";
    Image got, want;
    std::string failure, debug;
    RunPaintGame(640, 480, &got, &failure, &debug);
    ASSERT_TRUE(failure.empty()) << failure << "\n" << debug;
    ASSERT_TRUE(ReadPng(std::string(RUNNER_TEST_DATA) + "/room/room_draw_reference.png", &want)) << debug;
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    std::string firstDiff;
    EXPECT_EQ(CountDifferences(got, want, &firstDiff), 0) << firstDiff << "\n" << debug;
}

// A first room smaller than the starting window shrinks the window to the
// room; the picture is the same as the top left corner of the large room's.
TEST(RoomDrawProcess, AFirstRoomSmallerThanTheWindowDrawsItsDrawEvents) {
    if (!HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run on this machine";
    Image got, want;
    std::string failure, debug;
    RunPaintGame(64, 48, &got, &failure, &debug);
    ASSERT_TRUE(failure.empty()) << failure << "\n" << debug;
    ASSERT_TRUE(ReadPng(std::string(RUNNER_TEST_DATA) + "/room/room_draw_reference.png", &want)) << debug;
    ASSERT_EQ(got.width, 64);
    ASSERT_EQ(got.height, 48);
    std::string firstDiff;
    EXPECT_EQ(CountDifferences(got, want, &firstDiff), 0) << firstDiff << "\n" << debug;
}

}  // namespace
