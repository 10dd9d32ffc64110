// A bytecode game whose game start event runs drag-and-drop actions under
// -headless and prints what they did: the relative flag's scope (an
// instance created by an action starts its create event with the flag
// clear), motion, tests, a message and a question that never wait without a
// display (the question answers no), score, lives and health with their
// no-more events, and the captions.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "e2e/runner_process_fixture.h"

namespace action_game {

using datafile::GameDataWriter;
using datafile::GameObject;
using datafile::GameRoom;
using datafile::RoomInstance;

std::string Int(int v) { return "push.i " + std::to_string(v) + "\nconv.i.v\n"; }
std::string Str(const std::string& t) { return "push.s \"" + t + "\"\nconv.s.v\n"; }

// Calls the built-in with the arguments (pushed last first); its result stays
// on the stack.
std::string Call(const std::string& name, const std::vector<std::string>& args) {
    std::string out;
    for (auto it = args.rbegin(); it != args.rend(); ++it) out += *it;
    return out + "call.i " + name + "(argc=" + std::to_string(args.size()) + ")\n";
}
std::string Do(const std::string& name, const std::vector<std::string>& args) { return Call(name, args) + "popz.v\n"; }

// Prints prefix + string(value pushed by `push`).
std::string Print(const std::string& prefix, const std::string& push) {
    return "push.s \"" + prefix + "\"\nconv.s.v\n" + push +
           "call.i string(argc=1)\nadd.v.v\ncall.i show_debug_message(argc=1)\npopz.v\n";
}

class ActionGameProcessTest : public RunnerProcessFixture {
protected:
    void SetUp() override { PrepareDir("/tmp/action_game_e2eXXXXXX"); }
    // Runs the game headless with no display; the exit status, or -1.
    int Run(const GameDataWriter& w) {
        const std::string game = dir + "/game.ios";
        w.writeToFile(game);
        return RunHeadless(game);
    }
};

TEST_F(ActionGameProcessTest, ActionsPrintTheirResultsUnderHeadless) {
    GameDataWriter w;
    for (const char* v : {"x", "y", "argument_relative", "score", "lives", "caption_score", "show_lives"})
        w.declareBuiltinVariable(v);

    GameObject child;
    child.name = "obj_child";
    child.events = {{0, 0, w.addCode("qnl_Object_obj_child_Create_0",
                                     Print("child at ", "push.v self.x\n") +
                                         Print("child relative ", "pushbltn.v argument_relative\n") + "exit.i")}};
    const int objChild = w.addObject(child);

    const std::string program =
        // Relative: the move and the new instance are offset by self's (10, 20).
        Do("action_set_relative", {Int(1)}) + Do("action_move_to", {Int(5), Int(5)}) +
        Print("x ", "push.v self.x\n") + Print("y ", "push.v self.y\n") +
        Do("action_create_object", {Int(objChild), Int(0), Int(0)}) +
        Print("caller relative ", "pushbltn.v argument_relative\n") + Do("action_set_relative", {Int(0)}) +
        // Tests.
        Print("dice ", Call("action_if_dice", {Int(1)})) +
        Print("less ", Call("action_if_variable", {Int(2), Int(3), Int(1)})) +
        Print("aligned ", Call("action_if_aligned", {Int(5), Int(5)})) +
        // No display: the message shows nothing and the question answers no,
        // both at once.
        Do("action_message", {Str("hello#world")}) + Print("question ", Call("action_if_question", {Str("sure?")})) +
        // Score, lives and health.
        Do("action_set_score", {Int(10)}) + Do("action_set_relative", {Int(1)}) + Do("action_set_score", {Int(5)}) +
        Do("action_set_relative", {Int(0)}) + Print("score ", "pushbltn.v score\n") +
        Do("action_set_life", {Int(3)}) + Do("action_set_life", {Int(0)}) + Print("lives ", "pushbltn.v lives\n") +
        Do("action_set_life", {Int(-1)}) + Do("action_set_health", {Int(-5)}) +
        // Captions.
        Do("action_set_caption", {Int(1), Str("S:"), Int(0), Str("L:"), Int(1), Str("H:")}) +
        Print("caption ", "pushbltn.v caption_score\n") + Print("show lives ", "pushbltn.v show_lives\n") + "exit.i";
    GameObject game;
    game.name = "obj_game";
    game.events = {
        {7, 2, w.addCode("qnl_Object_obj_game_Other_2", program)},
        {7, 6, w.addCode("qnl_Object_obj_game_Other_6", Print("no more lives", Str("")) + "exit.i")},
        {7, 9, w.addCode("qnl_Object_obj_game_Other_9", Print("no more health", Str("")) + "exit.i")},
    };
    const int objGame = w.addObject(game);

    GameRoom room;
    room.name = "room0";
    RoomInstance i;
    i.object = objGame;
    i.id = 100001;
    i.x = 10;
    i.y = 20;
    room.instances = {i};
    w.addRoom(room);

    EXPECT_EQ(Run(w), 0) << Slurp(dir + "/stderr.txt");
    const std::string debug = Slurp(dir + "/debug.txt");
    const std::vector<std::string> expected = {
        "x 15",          "y 25",       "child at 15", "child relative 0", "caller relative 1",
        "dice 1",        "less 1",     "aligned 1",   "question 0",       "score 15",
        "no more lives", "lives 0",    "no more health", "caption S:",    "show lives 0",
    };
    const size_t first = debug.find("x 15\n");
    ASSERT_NE(first, std::string::npos) << debug;
    std::vector<std::string> lines;
    std::istringstream in(debug.substr(first));
    for (std::string line; std::getline(in, line) && lines.size() < expected.size();) lines.push_back(line);
    EXPECT_EQ(lines, expected) << debug.substr(first);
}

}  // namespace action_game
