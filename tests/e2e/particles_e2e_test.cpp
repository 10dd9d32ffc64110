// Bytecode games run by the runner program. Headless: the game start event
// makes particle types and a system, runs part_system_update and prints
// part_particles_count after each stage (life, death and step spawns, a
// chance -1 stream, emitter indices that name nothing, and effects).
// Windowed on a virtual display: systems update once per step, not in a step
// a room change ends, and a room change clears the effects.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "e2e/game_code.h"
#include "e2e/runner_process_fixture.h"

namespace {

using datafile::GameDataWriter;
using datafile::GameObject;
using datafile::GameRoom;
using datafile::RoomInstance;
using game_code::Call;
using game_code::CallKeep;
using game_code::Int;
using game_code::Store;
using game_code::Text;
using game_code::Var;

// Prints "<label> <count of the system>".
std::string ShowCount(const std::string& label, const std::string& system) {
    // The label goes on the stack before the count, so add.v.v joins them in reading order. popz.v
    // then throws away what show_debug_message returned, which leaves the stack level for the code
    // that follows.
    return Text(label + " ") + CallKeep("part_particles_count", {system}) + "call.i string(argc=1)\nadd.v.v\n" +
           "call.i show_debug_message(argc=1)\npopz.v\n";
}

// Both ways of running write the game to dir/game.ios and leave debug.txt and stderr.txt in the
// same directory, so a test reads its results the same way after either. Each returns the exit
// status.
class ParticleGameTest : public RunnerProcessFixture {
protected:
    void SetUp() override { PrepareDir("/tmp/particles_e2eXXXXXX"); }
    int Run(const GameDataWriter& w) {
        const std::string game = dir + "/game.ios";
        w.writeToFile(game);
        return RunHeadless(game);
    }
    // Runs the game under the virtual display program, with the test directory as both working
    // directory and HOME, so that files written relative to either stay inside it. Paths stand in
    // single quotes and must not contain one. The dummy audio driver spares the machine a sound
    // device, and timeout turns a game that never ends into a nonzero status after 240 seconds.
    int RunWindowed(const GameDataWriter& w) {
        const std::string game = dir + "/game.ios";
        w.writeToFile(game);
        const std::string command = "cd '" + dir + "' && HOME='" + dir +
                                    "' SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 timeout 240 '" RUNNER_VIRTUAL_DISPLAY "' '" +
                                    runner + "' -game '" + game + "' -noaudio -debugoutput '" + dir + "/debug.txt' 2>'" +
                                    dir + "/stderr.txt' </dev/null >/dev/null";
        const int raw = std::system(command.c_str());
        // std::system returns a wait status, not an exit code. A shell that could not be started
        // or did not exit normally gives -1, which no test can take for success.
        return (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    }
};

// The script and the X server it starts can be installed separately, so both are looked for. The
// tests skip unless the shell finds both.
bool HaveXvfbRun() { return std::system("command -v xvfb-run >/dev/null 2>&1 && test -x /usr/bin/Xvfb") == 0; }

TEST_F(ParticleGameTest, CountsAfterEachUpdateReachTheDebugOutput) {
    // These strings are code that pushes a variable, not values, so each use reads the variable
    // again when the game runs.
    const std::string ps = Var("ps");
    const std::string pt = Var("pt");
    const std::string d = Var("d");
    const std::string st = Var("st");
    const std::string em = Var("em");
    auto update = [&] { return Call("part_system_update", {ps}); };
    // The whole scenario is one straight run of code, and each stage builds on the one before.
    // With a life of 2 the five particles outlast the first update and go in the second.
    // part_particles_clear empties the system between stages, so that each count starts from
    // nothing, but the types stay usable: the long-lived type d serves the death, step, stream and
    // index stages. The emitter made for the stream stage is still streaming in the index stage.
    const std::string program =
        CallKeep("part_system_create", {}) + Store("ps") + CallKeep("part_type_create", {}) + Store("pt") +
        Call("part_type_life", {pt, Int(2), Int(2)}) +
        Call("part_particles_create", {ps, Int(0), Int(0), pt, Int(5)}) + ShowCount("created", ps) + update() +
        ShowCount("aged", ps) + update() + ShowCount("died", ps) +
        // Each dying particle leaves three of a long-lived type.
        CallKeep("part_type_create", {}) + Store("d") + Call("part_type_life", {d, Int(50), Int(50)}) +
        Call("part_type_death", {pt, Int(3), d}) + Call("part_particles_create", {ps, Int(0), Int(0), pt, Int(2)}) +
        update() + update() + ShowCount("death", ps) +
        // Two step spawns a step.
        Call("part_particles_clear", {ps}) + CallKeep("part_type_create", {}) + Store("st") +
        Call("part_type_step", {st, Int(2), d}) + Call("part_particles_create", {ps, Int(0), Int(0), st, Int(1)}) +
        update() + ShowCount("step", ps) +
        // A stream of -1 emits one particle every step.
        Call("part_particles_clear", {ps}) + CallKeep("part_emitter_create", {ps}) + Store("em") +
        Call("part_emitter_region", {ps, em, Int(0), Int(10), Int(0), Int(10), Int(1), Int(0)}) +
        Call("part_emitter_stream", {ps, em, d, Int(-1)}) + update() + update() + ShowCount("stream", ps) +
        // Emitter indices that name nothing change nothing.
        Call("part_emitter_burst", {ps, Int(-3), d, Int(5)}) + Call("part_emitter_burst", {ps, Int(7), d, Int(5)}) +
        Call("part_emitter_stream", {ps, Int(9), d, Int(5)}) + update() + ShowCount("indices", ps) +
        // An explosion above: 20 particles and 1 of smoke in the effects' above system (index 2).
        Call("effect_create_above", {Int(0), Int(50), Int(50), Int(0), Int(255)}) + ShowCount("effect", Int(2)) +
        Call("effect_clear", {}) + ShowCount("cleared", Int(2)) + "exit.i";
    GameDataWriter w;
    // The returned index ties the code to the event entry below, where 7 and 2 select the game
    // start event.
    const int start = w.addCode("qnl_Object_obj_game_Other_2", program);
    GameObject game;
    game.name = "obj_game";
    game.events = {{7, 2, start}};
    const int objGame = w.addObject(game);
    GameRoom room;
    room.name = "room0";
    RoomInstance i1;
    i1.object = objGame, i1.id = 100001;
    room.instances = {i1};
    w.addRoom(room);

    const int status = Run(w);
    const std::string debug = Slurp(dir + "/debug.txt");
    // This check does not stop the test, so after a bad exit status the loop below still names the
    // first line that is absent.
    EXPECT_EQ(status, 0) << Slurp(dir + "/stderr.txt") << debug;
    // Two dying particles leave three each, so death is 6. One particle that spawns two in a
    // single update gives step 3. Two updates of the stream give 2, and the index stage adds just
    // the one particle its own update streams, so 3: had either burst worked, the count would be
    // at least 8. The effect is 20 + 1 = 21.
    const std::vector<std::string> expected = {
        "created 5", "aged 5", "died 0", "death 6", "step 3", "stream 2", "indices 3", "effect 21", "cleared 0",
    };
    size_t at = 0;
    for (const std::string& line : expected) {
        // Each search starts where the last match began, so the lines must come in this order,
        // with other output allowed between them. The added newline keeps "died 0" from matching a
        // longer number that starts the same way.
        const size_t found = debug.find(line + "\n", at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << debug;
        at = found;
    }
}

// Each step prints the count of a system whose emitter streams one particle
// an update: the step a room change ends adds none; the effects' particles
// are gone in the next room.
TEST_F(ParticleGameTest, SystemsUpdateOncePerStepAndNotInAStepARoomChangeEnds) {
    if (!HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run on this machine";
    const std::string ps = Var("ps"), pt = Var("pt"), em = Var("em"), n = Var("n");
    // The count starts at 1 from the particle made here and then grows by one with each update. A
    // life of 1000 outlasts the few steps of the test, so no death can hide a missed or doubled
    // update.
    const std::string create =
        "push.i 0\npop.v.i self.n\n" + CallKeep("part_system_create", {}) + Store("ps") +
        CallKeep("part_type_create", {}) + Store("pt") + Call("part_type_life", {pt, Int(1000), Int(1000)}) +
        Call("part_particles_create", {ps, Int(0), Int(0), pt, Int(1)}) + CallKeep("part_emitter_create", {ps}) +
        Store("em") + Call("part_emitter_stream", {ps, em, pt, Int(1)}) + "exit.i\n";
    // The counter goes up first, so the first step prints 1. Printing comes before the actions, so
    // what a step causes shows in the next line: the effect made in step 1 is first counted in
    // step 2, and the room change asked for in step 3 shows in step 4. Each bf jumps over its
    // action when the comparison is false.
    const std::string step =
        "push.v self.n\npush.i 1\nadd.i.v\npop.v.v self.n\n" + Text("step ") + n + "call.i string(argc=1)\nadd.v.v\n" +
        Text(" count ") + "add.v.v\n" + CallKeep("part_particles_count", {ps}) + "call.i string(argc=1)\nadd.v.v\n" +
        Text(" fx ") + "add.v.v\n" + CallKeep("part_particles_count", {Int(2)}) + "call.i string(argc=1)\nadd.v.v\n" +
        "call.i show_debug_message(argc=1)\npopz.v\n" +
        "push.v self.n\npush.i 1\ncmp.i.v eq\nbf two\n" +
        Call("effect_create_above", {Int(0), Int(50), Int(50), Int(0), Int(255)}) +
        "two:\npush.v self.n\npush.i 3\ncmp.i.v eq\nbf later\n" + Call("room_goto", {Int(1)}) +
        "later:\npush.v self.n\npush.i 6\ncmp.i.v ge\nbf done\n" + Call("game_end", {}) + "done:\nexit.i\n";
    GameDataWriter w;
    GameObject counter;
    counter.name = "obj_counter";
    // The second room has no instances of its own. Without persistence the counter would be gone
    // after step 3, and nothing would print the later lines or call game_end.
    counter.persistent = true;
    counter.events = {{0, 0, w.addCode("qnl_Object_obj_counter_Create_0", create)},
                      {3, 0, w.addCode("qnl_Object_obj_counter_Step_0", step)}};
    const int c = w.addObject(counter);
    GameRoom first;
    first.name = "room_first";
    first.speed = 60;
    RoomInstance i;
    i.object = c;
    i.id = 100001;
    first.instances = {i};
    w.addRoom(first);
    GameRoom second;
    second.name = "room_second";
    second.speed = 60;
    w.addRoom(second);

    const int status = RunWindowed(w);
    const std::string debug = Slurp(dir + "/debug.txt");
    ASSERT_EQ(status, 0) << Slurp(dir + "/stderr.txt") << debug;
    // Steps 1 to 3 count 1, 2, 3, one update after each. Step 3 ends in the room change, so no
    // update follows it and step 4 still reads 3; after that the count grows again. The effects
    // drop from 21 to 0 at the same point, while the game's own system keeps its particles.
    const std::vector<std::string> expected = {"step 1 count 1 fx 0",  "step 2 count 2 fx 21", "step 3 count 3 fx 21",
                                               "step 4 count 3 fx 0",  "step 5 count 4 fx 0",  "step 6 count 5 fx 0"};
    size_t at = 0;
    for (const std::string& line : expected) {
        const size_t found = debug.find(line + "\n", at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << debug;
        at = found;
    }
}

// A game of the newer format: systems are elements of the layer they were
// made on; a room change destroys the one not made persistent and puts the
// others on the next room's layer with the same id.
TEST_F(ParticleGameTest, LayerSystemsFollowTheRoomChange) {
    if (!HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run on this machine";
    const std::string a = Var("a"), b = Var("b"), c = Var("c"), n = Var("n");
    const auto show = game_code::ShowValue;
    // Nests one call in the other's argument, so the array is made and measured in one expression
    // and no variable is needed.
    auto elements = [](const std::string& layer) {
        return CallKeep("array_length_1d", {CallKeep("layer_get_all_elements", {layer})});
    };
    // Three cases: a is made on layer "fx" with the persistent argument 1, b on the same layer
    // without that argument, and c with no layer named.
    const std::string create = "push.i 0\npop.v.i self.n\n" +
                               CallKeep("part_system_create_layer", {Text("fx"), Int(1)}) + Store("a") +
                               CallKeep("part_system_create_layer", {Text("fx")}) + Store("b") +
                               CallKeep("part_system_create", {}) + Store("c") + "exit.i\n";
    // Step 2 looks at the first room and then leaves it; step 4 looks at the second, with step 3
    // between them for the change to be over. Arguments go on the stack last first, so for
    // array_get the index 0 is pushed before the array.
    const std::string step =
        "push.v self.n\npush.i 1\nadd.i.v\npop.v.v self.n\n"
        "push.v self.n\npush.i 2\ncmp.i.v eq\nbf four\n" +
        show("first room elements ", elements(Int(11))) + Call("room_goto", {Int(1)}) +
        "four:\npush.v self.n\npush.i 4\ncmp.i.v eq\nbf done\n" + show("kept a ", CallKeep("part_system_exists", {a})) +
        show("kept b ", CallKeep("part_system_exists", {b})) + show("kept c ", CallKeep("part_system_exists", {c})) +
        show("layer of a ", CallKeep("part_system_get_layer", {a})) +
        show("second room elements ", elements(Int(11))) +
        show("element kind ", CallKeep("layer_get_element_type",
                                       {"push.i 0\nconv.i.v\n" + CallKeep("layer_get_all_elements", {Int(11)}) +
                                        "call.i array_get(argc=2)\n"})) +
        Call("game_end", {}) + "done:\nexit.i\n";
    GameDataWriter w;
    // Selects the newer format, in which rooms hold layers; both rooms below also set format 2.
    w.header().runtimeMajor = 2;
    GameObject counter;
    counter.name = "obj_counter";
    counter.persistent = true;
    counter.events = {{0, 0, w.addCode("qnl_Object_obj_counter_Create_0", create)},
                      {3, 0, w.addCode("qnl_Object_obj_counter_Step_0", step)}};
    const int obj = w.addObject(counter);
    datafile::RoomLayer instances;
    instances.name = "inst";
    instances.id = 10;
    instances.type = 2;
    // The layer lists its instances by id, so this must equal the id given to the counter's
    // instance below.
    instances.instances = {100001};
    datafile::RoomLayer fx;
    fx.name = "fx";
    fx.id = 11;
    fx.type = 3;
    fx.depth = -10;
    GameRoom first;
    first.name = "room_first";
    first.format = 2;
    first.speed = 60;
    RoomInstance i;
    i.object = obj;
    i.id = 100001;
    first.instances = {i};
    first.layers = {instances, fx};
    w.addRoom(first);
    GameRoom second;
    second.name = "room_second";
    second.format = 2;
    second.speed = 60;
    // Only the id 11 stays the same. With another name and depth, a system found on this layer
    // must have been matched by id.
    fx.name = "fx_again";
    fx.depth = 50;
    second.layers = {fx};
    w.addRoom(second);

    const int status = RunWindowed(w);
    const std::string debug = Slurp(dir + "/debug.txt");
    ASSERT_EQ(status, 0) << Slurp(dir + "/stderr.txt") << debug;
    // Layer 11 first holds a and b, hence 2; c is not counted there. After the change b is gone, a
    // is back on layer 11, and it is the single element left, so the kind read at array index 0 is
    // that of a particle system.
    const std::vector<std::string> expected = {"first room elements 2", "kept a 1", "kept b 0", "kept c 1",
                                               "layer of a 11", "second room elements 1", "element kind 6"};
    size_t at = 0;
    for (const std::string& line : expected) {
        const size_t found = debug.find(line + "\n", at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << debug;
        at = found;
    }
}

}  // namespace
