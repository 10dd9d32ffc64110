// Writes a one-room game for measuring the real runner: COUNT instances
// (default 1, ids from 100001) of one object whose create event runs the
// bytecode of CREATE.asm (a file of our assembler's text) and, when STEP.asm
// is given ("-": none), whose step event runs that; the room runs SPEED steps
// a second (default 30). An empty CREATE ("-") gives an object with an empty
// create event. The code may read the built-in variables id and delta_time.
//
//   make_code_game OUT.ios CREATE.asm|- [STEP.asm|- [COUNT [SPEED]]]
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "datafile/game_data_writer.h"

namespace {

std::string ReadText(const std::string& path) {
    if (path == "-") return "exit.i\n";
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_code_game OUT.ios CREATE.asm|- [STEP.asm|- [COUNT [SPEED]]]\n");
        return 2;
    }
    try {
        const int count = argc > 4 ? std::atoi(argv[4]) : 1;
        const int speed = argc > 5 ? std::atoi(argv[5]) : 30;
        if (count < 1 || speed < 1) throw std::runtime_error("COUNT and SPEED must be at least 1");
        datafile::GameDataWriter w;
        for (const char* name : {"id", "delta_time"}) w.declareBuiltinVariable(name);
        datafile::GameObject o;
        o.name = "obj";
        o.events = {{0, 0, w.addCode("qnl_Object_obj_Create_0", ReadText(argv[2]))}};
        if (argc > 3 && std::string(argv[3]) != "-")
            o.events.push_back({3, 0, w.addCode("qnl_Object_obj_Step_0", ReadText(argv[3]))});
        const int obj = w.addObject(o);
        datafile::GameRoom room;
        room.name = "room_only";
        room.speed = speed;
        for (int k = 0; k < count; ++k) {
            datafile::RoomInstance i;
            i.object = obj;
            i.id = 100001 + k;
            room.instances.push_back(i);
        }
        w.addRoom(room);
        w.writeToFile(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_code_game: %s\n", e.what());
        return 1;
    }
    return 0;
}
