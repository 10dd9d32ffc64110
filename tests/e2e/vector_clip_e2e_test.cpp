// The windowed runner on a virtual display draws a vector sprite from the
// game data: an instance's draw event draws its one frame, where a clip layer
// covering the left half masks a red band and a green band below the clip
// depth is drawn whole, through the application surface and straight into
// the window. The window is photographed from the X server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "datafile/vector_data.h"
#include "e2e/game_code.h"
#include "e2e/window_capture.h"

namespace vector_clip_e2e {

using datafile::GameDataWriter;
using datafile::GameObject;
using datafile::GameRoom;
using datafile::GameSprite;
using datafile::RoomInstance;
using datafile::VectorData;
using datafile::VectorFill;
using datafile::VectorGroup;
using datafile::VectorObject;
using window_capture::Image;

// One shape item: a rectangle in pixels filled with the colour (0xAABBGGRR).
void AddRect(VectorData& v, uint32_t id, float x0, float y0, float x1, float y1, uint32_t colour) {
    auto& shape = v.addShape(id);
    auto& sub = shape.subshapes.emplace_back();
    sub.fillStyles.push_back(VectorFill::solid(colour));
    sub.groups.push_back(VectorGroup::rectangle(0, x0 * 20, y0 * 20, x1 * 20, y1 * 20));
}

std::string BuildGame(const std::string& dir, bool appSurface) {
    VectorData v;
    AddRect(v, 1, 0, 0, 32, 48, 0xFFFFFFFFu);   // the clip: the left half
    AddRect(v, 2, 0, 8, 64, 24, 0xFF0000FFu);   // red, masked
    AddRect(v, 3, 0, 28, 64, 40, 0xFF00FF00u);  // green, past the clip depth
    VectorObject clip = VectorObject::place(0, 1);
    clip.clipDepth = 3;
    v.frames.push_back({{clip, VectorObject::place(1, 2), VectorObject::place(2, 4)}, {}, std::nullopt});
    v.setBounds(0, 64, 0, 48);

    GameDataWriter w;
    GameSprite spr;
    spr.name = "spr_vector";
    spr.width = 64;
    spr.height = 48;
    spr.bboxRight = 63;
    spr.bboxBottom = 47;
    spr.extendedKind = 1;
    spr.vectorData = datafile::buildVectorData(v);
    w.addSprite(spr);

    using game_code::Call;
    using game_code::Int;
    // Without the application surface the room is drawn into the window's
    // own buffers, whose stencil the window asks for.
    const std::string noSurface = appSurface ? "" : Call("application_surface_enable", {Int(0)});
    const int create =
        w.addCode("qnl_Object_obj_show_Create_0", "push.i 0\npop.v.i self.n\n" + noSurface + "exit.i\n");
    const int draw = w.addCode("qnl_Object_obj_show_Draw_0",
                               Call("draw_sprite", {Int(0), Int(0), Int(0), Int(0)}) + "exit.i\n");
    const int step = w.addCode("qnl_Object_obj_show_Step_0",
                               "push.v self.n\npush.i 1\nadd.i.v\npop.v.v self.n\n" +
                                   window_capture::SayAtFrame(5, "window ready") + window_capture::EndWhenDone() +
                                   "exit.i\n");
    GameObject show;
    show.name = "obj_show";
    show.events = {{0, 0, create}, {3, 0, step}, {8, 0, draw}};
    const int o = w.addObject(show);
    GameRoom room;
    room.name = "room_vector";
    room.width = 64;
    room.height = 48;
    room.speed = 60;
    room.colour = 0x000000;
    room.showColour = true;
    RoomInstance i;
    i.object = o;
    i.id = 100001;
    room.instances = {i};
    w.addRoom(room);
    const std::string game = dir + "/game.ios";
    w.writeToFile(game);
    return game;
}

class VectorClipProcess : public ::testing::TestWithParam<bool> {};

TEST_P(VectorClipProcess, AClipLayerMasksTheBandsOnScreen) {
    if (!window_capture::HaveVirtualDisplay()) GTEST_SKIP() << "no xvfb-run on this machine";
    char pattern[] = "/tmp/vector_e2eXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string game = BuildGame(dir, GetParam());
    const std::string shot = dir + "/window.png";
    const window_capture::Run run =
        window_capture::RunWithShots(dir, game, {{"window ready", shot}}, "-debugoutput '" + dir + "/debug.txt'");
    const std::string debug = window_capture::Slurp(dir + "/debug.txt");
    Image window;
    const bool read = window_capture::ReadPng(shot, &window);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    ASSERT_EQ(run.status, 0) << run.err << "\n" << debug;
    ASSERT_TRUE(read) << "no picture of the window\n" << debug;
    ASSERT_EQ(window.width, 64);
    ASSERT_EQ(window.height, 48);

    struct Probe {
        int x, y;
        uint32_t rgb;
    } probes[] = {
        {10, 4, 0x000000},   // nothing there
        {10, 16, 0xFE0000},  // red inside the clip
        {50, 16, 0x000000},  // red outside the clip: masked
        {10, 34, 0x00FE00},  // green past the clip depth, both halves
        {50, 34, 0x00FE00},
        {10, 44, 0x000000},  // the clip shape itself never shows
    };
    for (const Probe& p : probes) {
        const uint32_t got = window.rgb(p.x, p.y);
        for (int s = 0; s < 24; s += 8) {
            const int d = static_cast<int>((got >> s) & 0xFF) - static_cast<int>((p.rgb >> s) & 0xFF);
            EXPECT_LE(std::abs(d), 3) << "at " << p.x << "," << p.y << std::hex << ": got " << got << " want "
                                      << p.rgb << "\n"
                                      << debug;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, VectorClipProcess, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? "ApplicationSurface" : "Window";
                         });

}  // namespace vector_clip_e2e
