// The runner program running bytecode that reads and writes variables of
// every place the interpreter's loop handles itself: an instance moving its
// built-in x in its create event, a recursive script reading argument0, a
// global counted up in a loop, and an instance's x read by its id and by its
// object's index (in the word and from the stack) from the room's creation
// code. The results are printed and the game ends itself.
#include <gtest/gtest.h>

#include <string>

#include "datafile/game_data_writer.h"
#include "e2e/runner_process_fixture.h"

namespace {

using datafile::GameDataWriter;

// show_debug_message(label), then show_debug_message(string(value)).
std::string PrintLabelled(const std::string& label, const std::string& value) {
    return "push.s \"" + label + "\"\nconv.s.v\ncall.i show_debug_message(argc=1)\npopz.v\n" + value +
           "call.i string(argc=1)\ncall.i show_debug_message(argc=1)\npopz.v\n";
}

// for (i = 0; i < count; i++) { body }, with i a local.
std::string CountedLoop(int count, const std::string& body) {
    return "pushi.e 0\nconv.i.v\npop.v.v local.i\n"
           "top:\npush.v local.i\npush.i " + std::to_string(count) + "\ncmp.i.v lt\nbf done\n" + body +
           "push.v local.i\npushi.e 1\nadd.i.v\npop.v.v local.i\nb top\ndone:\n";
}

class InterpreterVariablesProcessTest : public RunnerProcessFixture {
protected:
    void SetUp() override { PrepareDir("/tmp/interp_vars_e2eXXXXXX"); }
};

TEST_F(InterpreterVariablesProcessTest, VariablesOfEveryPlaceKeepTheirValuesInARunningGame) {
    GameDataWriter w;
    w.declareBuiltinVariable("x");
    w.addScript("scr_fib", w.addCode("qnl_Script_scr_fib",
                                     "pushbltn.v argument0\npushi.e 2\ncmp.i.v lt\nbf rec\n"
                                     "pushbltn.v argument0\nret.v\n"
                                     "rec:\n"
                                     "pushbltn.v argument0\npushi.e 1\nsub.i.v\ncall.i scr_fib(argc=1)\n"
                                     "pushbltn.v argument0\npushi.e 2\nsub.i.v\ncall.i scr_fib(argc=1)\n"
                                     "add.v.v\nret.v"));
    datafile::GameObject mover;
    mover.name = "obj_mover";
    mover.events.push_back({0, 0,
                            w.addCode("qnl_Object_obj_mover_Create_0",
                                      ".local i\n" +
                                          CountedLoop(100, "push.v self.x\npushi.e 1\nadd.i.v\npop.v.v self.x\n") +
                                          PrintLabelled("x", "push.v self.x\n") + "exit.i\n")});
    const int object = w.addObject(mover);
    datafile::GameRoom room;
    room.name = "room0";
    datafile::RoomInstance instance;
    instance.x = 10;
    instance.y = 20;
    instance.object = object;
    instance.id = 100001;
    room.instances.push_back(instance);
    room.creationCode = w.addCode(
        "qnl_Room_room0_Create",
        ".local i\n"
        "pushi.e 20\nconv.i.v\ncall.i scr_fib(argc=1)\npop.v.v global.f\n"
        "pushi.e 0\nconv.i.v\npop.v.v global.g\n" +
            CountedLoop(1000, "push.v global.g\npushi.e 2\nadd.i.v\npop.v.v global.g\n") +
            PrintLabelled("fib", "push.v global.f\n") + PrintLabelled("g", "pushglb.v global.g\n") +
            PrintLabelled("byid", "push.i 100001\npush.v stack.x\n") +
            PrintLabelled("byobject", "push.v " + std::to_string(object) + ".x\n") +
            PrintLabelled("byobjectstack", "pushi.e " + std::to_string(object) + "\npush.v stack.x\n") +
            "call.i game_end(argc=0)\npopz.v\nexit.i\n");
    w.addRoom(room);
    const std::string game = dir + "/game.ios";
    w.writeToFile(game);

    EXPECT_EQ(RunHeadless(game), 0) << Slurp(dir + "/stderr.txt");
    const std::string debug = Slurp(dir + "/debug.txt");
    for (const char* expected :
         {"x\n110\n", "fib\n6765\n", "g\n2000\n", "byid\n110\n", "byobject\n110\n", "byobjectstack\n110\n"}) {
        EXPECT_NE(debug.find(expected), std::string::npos) << expected << " in\n" << debug;
    }
}

}  // namespace
