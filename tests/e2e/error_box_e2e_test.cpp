// The error window as a user meets it on a virtual display: "-noerrors"
// shows none, for the errors of a game's load as for those of its play, and a
// terminate or interrupt request (SIGTERM, SIGINT) sent while a box is up
// ends the runner: the box closes, and a game that was playing ends as when
// its window is closed, its open files written.
#include <string>
#include <vector>

#include "e2e/window_probe.h"

namespace {

using game_code::Call;
using game_code::CallKeep;
using game_code::Int;
using game_code::Store;
using game_code::Text;
using game_code::Var;
using window_probe::Game;
using window_probe::Say;
using window_probe::Slurp;

class ErrorBoxProcess : public window_probe::WindowProbeTest {
protected:
    // A game whose create event calls a function no runner knows: its load
    // stops with a fatal error.
    static Game UnknownFunctionGame() {
        Game g;
        g.caption = "Unknown Function";
        g.create = Call("not_a_builtin", {});
        return g;
    }
    // Game "saver" (one global) saves the game and ends; game "loader"
    // (three globals) loads that save, which is not of its format, then says
    // "goes on" and ends at its tenth step.
    std::string SaverAndLoader(const std::string& extra) {
        using namespace datafile;
        std::string names;
        for (const auto& [name, globals] : {std::pair<std::string, int>{"saver", 1}, {"loader", 3}}) {
            GameDataWriter w;
            w.header().displayName = name == "saver" ? "Saver" : "Loader";
            w.header().windowWidth = 320;
            w.header().windowHeight = 240;
            for (int i = 0; i < globals; ++i) w.globalVariable("g" + std::to_string(i));
            const std::string create =
                "push.i 0\npop.v.i self.n\n" +
                (name == "saver" ? Call("game_save", {Text("other.sav")}) + Call("game_end", {})
                                 : Call("game_load", {Text("other.sav")}));
            const std::string step = "push.v self.n\npush.i 1\nadd.i.v\npop.v.v self.n\n"
                                     "push.v self.n\npush.i 10\ncmp.i.v eq\nbf later\n" +
                                     Say("goes on") + Call("game_end", {}) + "later:\n";
            GameObject o;
            o.name = "obj_" + name;
            o.events = {{0, 0, w.addCode("qnl_Object_obj_" + name + "_Create_0", create + "exit.i\n")},
                        {3, 0, w.addCode("qnl_Object_obj_" + name + "_Step_0", step + "exit.i\n")}};
            GameRoom room;
            room.name = "room_" + name;
            room.width = 320;
            room.height = 240;
            room.speed = 60;
            RoomInstance i;
            i.object = w.addObject(o);
            i.id = 100001;
            room.instances = {i};
            w.addRoom(room);
            w.writeToFile(dir + "/" + name + ".ios");
            names += name + "=\"'" + runner + "' -game '" + dir + "/" + name + ".ios' -debugoutput '" + dir + "/" +
                     name + ".txt' " + (name == "loader" ? extra : "") + "\"\n";
        }
        return names;
    }
    // Waits until a dialog titled `title` is shown (its id in $box).
    static std::string AwaitBox(const std::string& title) {
        return "until_true 'box=$(xdotool search --onlyvisible --name \"^" + title +
               "$\" | while read w; do xprop -id $w _NET_WM_WINDOW_TYPE | grep -q DIALOG && echo $w; done | "
               "head -1); [ -n \"$box\" ]' || { echo 'no box' >&2; exit 3; }\n";
    }
};

// With -noerrors neither a load error nor an error in play opens a box: the
// load error ends the runner with 1 and its reason on standard error; the
// game whose saved game cannot be loaded goes on and ends itself.
TEST_F(ErrorBoxProcess, NoErrorsOpensNoBox) {
    if (!window_probe::HaveDisplayTools()) GTEST_SKIP() << "no virtual display tools on this machine";
    const std::string script =
        Runner("unknown", UnknownFunctionGame(), "-noerrors") + SaverAndLoader("-noerrors") +
        // Each run gets a minute: a box would wait for ever.
        "timeout -k 5 60 sh -c \"exec $unknown\" 2>\"$D/unknown_err.txt\"; echo \"unknown $?\" >>\"$D/status.txt\"\n"
        "timeout -k 5 60 sh -c \"exec $saver\"; echo \"saver $?\" >>\"$D/status.txt\"\n"
        "timeout -k 5 60 sh -c \"exec $loader\"; echo \"loader $?\" >>\"$D/status.txt\"\n";
    ASSERT_EQ(Probe(script), 0) << Failure();
    EXPECT_EQ(Slurp(dir + "/status.txt"), "unknown 1\nsaver 0\nloader 0\n") << Slurp(dir + "/unknown_err.txt");
    EXPECT_NE(Slurp(dir + "/unknown_err.txt").find("Unable to find function not_a_builtin"), std::string::npos)
        << Slurp(dir + "/unknown_err.txt");
    const std::string loader = Log("loader");
    EXPECT_NE(loader.find("Save game format has changed"), std::string::npos) << loader;
    EXPECT_NE(loader.find("goes on\n"), std::string::npos) << loader;
}

// A box is up; the runner is asked to end. A game in play (show_message's
// box, a text file open for writing) ends as when its window is closed:
// status 0 and the file written. A game whose load failed (the fatal error's
// box) ends with 1.
TEST_F(ErrorBoxProcess, ATerminateRequestEndsTheRunnerWhileABoxIsUp) {
    if (!window_probe::HaveDisplayTools()) GTEST_SKIP() << "no virtual display tools on this machine";
    Game playing;
    playing.caption = "Message Up";
    playing.create = CallKeep("file_text_open_write", {Text("note.txt")}) + Store("f") +
                     Call("file_text_write_string", {Var("f"), Text("written before the box")});
    playing.step = "push.v self.n\npush.i 3\ncmp.i.v eq\nbf later\n" + Say("showing") +
                   Call("show_message", {Text("A box of the game")}) + Say("box gone") + "later:\n";
    struct Case {
        const char* name;
        Game game;
        const char* signal;
        const char* status;
    };
    const std::vector<Case> cases = {
        {"playing_term", playing, "TERM", "0"},
        {"playing_int", playing, "INT", "0"},
        {"load_error_term", UnknownFunctionGame(), "TERM", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(saveArea);
        std::filesystem::remove(dir + "/game.txt");
        const std::string script = Runner("game", c.game) +
                                   "eval \"exec $game\" &\npid=$!\n" + AwaitBox(c.game.caption) +
                                   "sleep 0.5\nkill -" + c.signal +
                                   " $pid\n"
                                   // The runner has a few seconds to end, box and all.
                                   "for i in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done\n"
                                   "if kill -0 $pid 2>/dev/null; then kill -KILL $pid; echo 'still running' >&2; fi\n"
                                   "wait $pid\necho \"status $?\" >\"$D/status.txt\"\n"
                                   "xdotool search --onlyvisible --name '^" + c.game.caption +
                                   "$' >\"$D/left.txt\" 2>/dev/null || true\n";
        ASSERT_EQ(Probe(script), 0) << Failure() << Log("game");
        EXPECT_EQ(Slurp(dir + "/status.txt"), std::string("status ") + c.status + "\n") << Failure() << Log("game");
        EXPECT_EQ(Slurp(dir + "/left.txt"), "") << "a window is left on the screen";
        if (std::string(c.status) == "0") {
            EXPECT_EQ(Slurp(saveArea + "/note.txt"), "written before the box") << Log("game");
            EXPECT_NE(Log("game").find("showing\n"), std::string::npos) << Log("game");
        }
    }
}

}  // namespace
