// Writes a one-room game for measuring the real runner: one instance of one
// object whose create event runs the bytecode of CREATE.asm (a file of our
// assembler's text) and, when STEP.asm is given, whose step event runs that.
// An empty CREATE ("-") gives an object with an empty create event.
//
//   make_code_game OUT.ios CREATE.asm|- [STEP.asm]
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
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
        std::fprintf(stderr, "usage: make_code_game OUT.ios CREATE.asm|- [STEP.asm]\n");
        return 2;
    }
    try {
        datafile::GameDataWriter w;
        datafile::GameObject o;
        o.name = "obj";
        o.events = {{0, 0, w.addCode("qnl_Object_obj_Create_0", ReadText(argv[2]))}};
        if (argc > 3) o.events.push_back({3, 0, w.addCode("qnl_Object_obj_Step_0", ReadText(argv[3]))});
        const int obj = w.addObject(o);
        datafile::GameRoom room;
        room.name = "room_only";
        datafile::RoomInstance i;
        i.object = obj;
        i.id = 100001;
        room.instances = {i};
        w.addRoom(room);
        w.writeToFile(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_code_game: %s\n", e.what());
        return 1;
    }
    return 0;
}
