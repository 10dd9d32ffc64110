// Writes the bunnymark game: N instances of one object with a 26x37 sprite
// (the pattern the LÖVE bunnymark makes) that move in their step event,
// bounce at the edges of an 800x600 room and are drawn by the default draw.
// The room asks for a million frames a second and the game does not wait for
// the vertical blank (option bit 1 clear), as LÖVE's side runs without vsync:
// frames come as fast as the work allows. A timer object, first in the room,
// skips WARMUP frames and then appends the runner's own frame time
// (delta_time, microseconds from one step to the next) of FRAMES frames to a
// line it writes with show_debug_message before it ends the game.
//
// SHAPE "room" (the default): an older-format game whose room places the
// bunnies. SHAPE "layer": a newer-format game (rooms of layers, game speed
// 1000000 too) whose timer object makes the bunnies with
// instance_create_depth, so that they live on an automatic instance layer.
//
//   make_bunnymark OUT.ios N [FRAMES] [WARMUP] [SHAPE]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;

// The image LÖVE's bunnymark makes: red 1, green (x % 7) / 7, blue (y % 5) / 5.
std::vector<uint32_t> BunnyPixels() {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 37; ++y) {
        for (int x = 0; x < 26; ++x) {
            const auto g = static_cast<uint32_t>((x % 7) * 255.0 / 7.0 + 0.5);
            const auto b = static_cast<uint32_t>((y % 5) * 255.0 / 5.0 + 0.5);
            pixels.push_back(0xFF000000u | (b << 16) | (g << 8) | 0xFFu);
        }
    }
    return pixels;
}

// x += vx; y += vy; a coordinate outside [0, limit] turns its speed round.
std::string BounceAxis(const std::string& p, const std::string& v, int limit) {
    const std::string flip = "flip_" + p, keep = "keep_" + p;
    return "push.v self." + p + "\npush.v self." + v + "\nadd.v.v\npop.v.v self." + p + "\n" +
           "push.v self." + p + "\npush.i 0\ncmp.i.v lt\nbt " + flip + "\n" +
           "push.v self." + p + "\npush.i " + std::to_string(limit) + "\ncmp.i.v gt\nbf " + keep + "\n" +
           flip + ":\npush.v self." + v + "\nneg.v\npop.v.v self." + v + "\n" + keep + ":\n";
}

// A speed of (random(1) - 0.5) * 500 / 60 pixels a frame.
std::string RandomSpeed(const std::string& v) {
    return "push.i 1\nconv.i.v\ncall.i random(argc=1)\npush.d 0.5\nsub.d.v\npush.d 8.333333333333334\nmul.d.v\n"
           "pop.v.v self." + v + "\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_bunnymark OUT.ios N [FRAMES] [WARMUP] [room|layer]\n");
        return 2;
    }
    const int n = std::atoi(argv[2]);
    const int frames = argc > 3 ? std::atoi(argv[3]) : 300;
    const int warmup = argc > 4 ? std::atoi(argv[4]) : 60;
    const std::string shape = argc > 5 ? argv[5] : "room";
    if (shape != "room" && shape != "layer") {
        std::fprintf(stderr, "make_bunnymark: SHAPE is room or layer, not %s\n", shape.c_str());
        return 2;
    }
    const bool layered = shape == "layer";
    try {
        datafile::GameDataWriter w;
        if (layered) {
            w.header().runtimeMajor = 2;
            w.header().gameSpeed = 1000000.0f;
        }
        for (const char* name : {"x", "y", "delta_time"}) w.declareBuiltinVariable(name);

        datafile::GameSprite sprite;
        sprite.name = "spr_bunny";
        sprite.width = 26;
        sprite.height = 37;
        sprite.bboxRight = 25;
        sprite.bboxBottom = 36;
        sprite.frames = {w.addImage(26, 37, BunnyPixels())};
        const int spr = w.addSprite(sprite);

        datafile::GameObject bunny;
        bunny.name = "obj_bunny";
        bunny.sprite = spr;
        const int bunnyCreate = w.addCode("qnl_Object_obj_bunny_Create_0", RandomSpeed("vx") + RandomSpeed("vy") + "exit.i\n");
        const int bunnyStep = w.addCode("qnl_Object_obj_bunny_Step_0",
                                        BounceAxis("x", "vx", kWidth) + BounceAxis("y", "vy", kHeight) + "exit.i\n");
        bunny.events = {{0, 0, bunnyCreate}, {3, 0, bunnyStep}};
        const int bunnyObject = w.addObject(bunny);

        // frame counts steps; after the warm-up each step appends the
        // previous frame's time; the last one reports and ends the game.
        const std::string last = std::to_string(warmup + frames + 1);
        datafile::GameObject timer;
        timer.name = "obj_frame_timer";
        timer.visible = false;
        // The layered game makes its bunnies here: instance_create_depth(
        // random(800), random(600), 0, obj_bunny) N times.
        const std::string spawn =
            !layered ? std::string()
                     : "push.i 0\npop.v.i self.made\nspawn:\npush.v self.made\npush.i " + std::to_string(n) +
                           "\ncmp.i.v lt\nbf spawned\n"
                           "push.i " + std::to_string(bunnyObject) + "\nconv.i.v\npush.i 0\nconv.i.v\n"
                           "push.i " + std::to_string(kHeight) + "\nconv.i.v\ncall.i random(argc=1)\n"
                           "push.i " + std::to_string(kWidth) + "\nconv.i.v\ncall.i random(argc=1)\n"
                           "call.i instance_create_depth(argc=4)\npopz.v\n"
                           "push.v self.made\npush.i 1\nadd.i.v\npop.v.v self.made\nb spawn\nspawned:\n";
        const int timerCreate = w.addCode(
            "qnl_Object_obj_frame_timer_Create_0",
            spawn +
            "push.i 0\npop.v.i self.frame\npush.s \"\"\nconv.s.v\npop.v.v self.times\nexit.i\n");
        const int timerStep = w.addCode(
            "qnl_Object_obj_frame_timer_Step_1",
            "push.v self.frame\npush.i 1\nadd.i.v\npop.v.v self.frame\n"
            "push.v self.frame\npush.i " + std::to_string(warmup + 1) + "\ncmp.i.v gt\nbf done\n"
            "push.v self.times\npush.v self.delta_time\ncall.i string(argc=1)\nadd.v.v\n"
            "push.s \" \"\nconv.s.v\nadd.v.v\npop.v.v self.times\n"
            "push.v self.frame\npush.i " + last + "\ncmp.i.v lt\nbt done\n"
            "push.s \"frame_us \"\nconv.s.v\npush.v self.times\nadd.v.v\ncall.i show_debug_message(argc=1)\npopz.v\n"
            "call.i game_end(argc=0)\npopz.v\n"
            "done:\nexit.i\n");
        timer.events = {{0, 0, timerCreate}, {3, 1, timerStep}};
        const int timerObject = w.addObject(timer);

        datafile::GameRoom room;
        room.name = "room_bunnies";
        room.width = kWidth;
        room.height = kHeight;
        room.speed = 1000000;  // never waits: frames run as fast as they can
        room.colour = 0x000000;
        if (layered) room.format = 2;
        datafile::RoomInstance t;
        t.object = timerObject;
        t.id = 100001;
        room.instances.push_back(t);
        uint32_t seed = 1;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<double>(seed >> 8) / 16777216.0;
        };
        for (int i = 0; i < n && !layered; ++i) {
            datafile::RoomInstance b;
            b.object = bunnyObject;
            b.id = 100002 + i;
            b.x = static_cast<int32_t>(next() * kWidth);
            b.y = static_cast<int32_t>(next() * kHeight);
            room.instances.push_back(b);
        }
        w.addRoom(room);
        w.writeToFile(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_bunnymark: %s\n", e.what());
        return 1;
    }
    return 0;
}
