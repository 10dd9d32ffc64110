// A game that draws into surfaces, run by the runner program in a window on a
// virtual display: a surface drawn into and read back pixel by pixel and
// saved as a PNG, a view drawing the room into its own surface, the
// application surface seen as a surface that surface_free leaves alone,
// nested surface targets up to the stack's limit, and one vertex buffer
// drawn before and after freezing into two surfaces.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "e2e/window_capture.h"

namespace {

using datafile::GameDataWriter;
using datafile::GameObject;
using datafile::GameRoom;
using datafile::RoomInstance;
using datafile::RoomView;
using window_capture::Image;
using window_capture::ReadPng;

std::string Int(long long v) { return "push.i " + std::to_string(v) + "\nconv.i.v\n"; }
// Reads go through self, so a value stored in the Create event, such as the frame counter n, is
// still there when the Step event reads it. Built-in names use the same form and are declared on
// the writer first.
std::string Var(const std::string& name) { return "push.v self." + name + "\n"; }
// The text goes between the quotes without escaping, so it must not contain a double quote or a
// line break.
std::string Str(const std::string& text) { return "push.s \"" + text + "\"\nconv.s.v\n"; }
// Takes one variable off the stack, so the code in front of it must leave exactly one value there,
// as CallKeep does.
std::string Store(const std::string& name) { return "pop.v.v self." + name + "\n"; }

// A call with its arguments pushed last first, leaving the result on the stack.
std::string CallKeep(const std::string& name, const std::vector<std::string>& args) {
    // Every argument is itself a piece of code that must leave one value on the stack, because
    // argc is the number of pieces. For surface_getpixel with s, 5, 6 the order becomes 6, 5, s,
    // call, which puts the first argument on top.
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
    return code + "call.i " + name + "(argc=" + std::to_string(args.size()) + ")\n";
}
std::string Call(const std::string& name, const std::vector<std::string>& args) {
    // Dropping the result keeps the stack level, so these statements can be strung together in any
    // number, and a later add.v.v or pop.v.v does not pick up a leftover value.
    return CallKeep(name, args) + "popz.v\n";
}
// show_debug_message(label + " " + string(value)).
std::string Print(const std::string& label, const std::string& pushValue) {
    // The pushed code must leave exactly one value. string() converts just that top value, then
    // add.v.v joins it to the label below it. Values splits at the first space, so a label must
    // contain no space and must start with "sf_" to be picked up.
    return Str(label + " ") + pushValue + "call.i string(argc=1)\nadd.v.v\ncall.i show_debug_message(argc=1)\npopz.v\n";
}

// Searches the whole tree because the tests do not assume where under the game's directory or HOME
// the runner puts its saved files. The first match wins, and the result is empty if there is none.
std::string FindFile(const std::string& root, const std::string& name) {
    std::error_code ec;
    // The error_code forms make a missing or unreadable directory end the loop instead of
    // throwing, so the caller gets the empty path and can fail with its own message.
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file() && it->path().filename() == name) return it->path().string();
    }
    return {};
}

// "label value" lines of the debug output.
std::map<std::string, std::string> Values(const std::string& debug) {
    std::map<std::string, std::string> values;
    std::istringstream lines(debug);
    for (std::string line; std::getline(lines, line);) {
        const size_t space = line.find(' ');
        // The prefix filters out whatever else the runner logs. A label printed twice keeps its
        // last value. A label that was never printed reads back as an empty string through
        // operator[], so comparing it with a number fails and shows the debug text.
        if (space != std::string::npos && line.rfind("sf_", 0) == 0) values[line.substr(0, space)] = line.substr(space + 1);
    }
    return values;
}

class SurfaceGameTest : public ::testing::Test {
protected:
    // The skip returns before a directory is made, which leaves dir empty. mkdtemp overwrites the
    // X characters in place, so the pattern has to be a writable array and not a string literal.
    void SetUp() override {
        if (!window_capture::HaveVirtualDisplay()) GTEST_SKIP() << "no xvfb-run on this machine";
        char pattern[] = "/tmp/surfaces_e2eXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // GoogleTest calls TearDown even after SetUp has skipped or failed, hence the check for an
        // empty dir. The error_code keeps a failed clean-up from throwing.
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    // Writes the game and runs it under a virtual display; the debug output.
    std::string RunGame(GameDataWriter& w, int* status) {
        const std::string game = dir + "/game.ios";
        w.writeToFile(game);
        const std::string runner = std::string(RUNNER_BINARY_DIR) + "/src/runner";
        // The game runs inside the temporary directory with HOME set to it too, so files saved
        // relative to either place land where FindFile looks and TearDown deletes. The timeout
        // stops a game that never reaches game_end from hanging the test, and leak reports are
        // turned off so that they cannot change the exit status.
        const std::string command = "cd '" + dir + "' && HOME='" + dir +
                                    "' ASAN_OPTIONS=detect_leaks=0 timeout 300 '" RUNNER_VIRTUAL_DISPLAY "' '" + runner + "' -game '" +
                                    game + "' -debugoutput '" + dir + "/debug.txt' >'" + dir + "/stdout.txt' 2>'" +
                                    dir + "/stderr.txt' </dev/null";
        // system() returns a wait status, not an exit code, so it has to be unpacked. A shell that
        // could not be started or that died from a signal becomes -1, which no test accepts as
        // success.
        const int raw = std::system(command.c_str());
        *status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
        // The error output is appended so that a failed check shows it as well. Values still works
        // on the joined text because it skips lines without the "sf_" prefix.
        return window_capture::Slurp(dir + "/debug.txt") + window_capture::Slurp(dir + "/stderr.txt");
    }
    // A room of w x h with one instance of the object and the room colour.
    static GameRoom OneInstanceRoom(int object, int w, int h, uint32_t colour) {
        GameRoom room;
        room.name = "room_main";
        room.width = w;
        room.height = h;
        room.speed = 60;
        // The colour has red in its lowest byte, as in the scripts: 0x0000FF is red and 0xFF0000
        // is blue.
        room.colour = colour;
        room.showColour = true;
        RoomInstance i;
        i.object = object;
        i.id = 100001;
        room.instances = {i};
        return room;
    }
    // Stays empty until mkdtemp has succeeded, and TearDown relies on that to know whether there
    // is anything to delete.
    std::string dir;
};

// The game does the measuring itself: its Step event runs one long script that draws, reads pixels
// back and prints labelled values, and the test then compares those lines after the process has
// ended. The window, room, view and view surface are all 64 x 48, so a room position and a pixel
// position are the same numbers.
TEST_F(SurfaceGameTest, SurfacesViewsTheApplicationSurfaceAndVertexBuffers) {
    GameDataWriter w;
    w.header().windowWidth = 64;
    w.header().windowHeight = 48;
    for (const char* name : {"application_surface", "view_surface_id"}) w.declareBuiltinVariable(name);

    // Create: a 16 x 16 surface, two for the vertex buffer, and the view's
    // 64 x 48 surface given to view 0.
    const int create = w.addCode(
        "qnl_Object_obj_surf_Create_0",
        "push.i 0\npop.v.i self.n\n" + CallKeep("surface_create", {Int(16), Int(16)}) + Store("s") +
            CallKeep("surface_create", {Int(16), Int(16)}) + Store("a") +
            CallKeep("surface_create", {Int(16), Int(16)}) + Store("c") +
            CallKeep("surface_create", {Int(64), Int(48)}) + Store("vs") + Var("vs") +
            "push.i 0\npop.v.v self.view_surface_id[]\nexit.i\n");
    // Draw (through view 0, so into its surface): a green square at 8..15.
    const int draw = w.addCode("qnl_Object_obj_surf_Draw_0", Call("draw_set_colour", {Int(0x00FF00)}) +
                                                                 Call("draw_rectangle", {Int(8), Int(8), Int(15), Int(15), Int(0)}) +
                                                                 "exit.i\n");

    // Collects the script that the Step event runs once. The pieces run in the order they are
    // appended and each must leave the stack level and the render target reset, since the next
    // piece starts from that state.
    std::string check;
    // A blue surface with a green square at 4..7, read back and saved.
    check += Call("surface_set_target", {Var("s")}) + Call("draw_clear", {Int(0xFF0000)}) +
             Call("draw_set_colour", {Int(0x00FF00)}) + Call("draw_rectangle", {Int(4), Int(4), Int(7), Int(7), Int(0)}) +
             Call("surface_reset_target", {});
    // (5, 5) lies in the green square, giving 0x00FF00 = 65280, and (0, 0) shows the clear colour
    // 0xFF0000 = 16711680. The _ext call adds alpha in the top byte: 0xFFFF0000 = 4294901760.
    check += Print("sf_inside", CallKeep("surface_getpixel", {Var("s"), Int(5), Int(5)}));
    check += Print("sf_corner", CallKeep("surface_getpixel", {Var("s"), Int(0), Int(0)}));
    check += Print("sf_corner_ext", CallKeep("surface_getpixel_ext", {Var("s"), Int(0), Int(0)}));
    check += Call("surface_save", {Var("s"), Str("surf.png")});
    // The view's surface holds the room as the view saw it.
    check += Print("sf_view_square", CallKeep("surface_getpixel", {Var("vs"), Int(10), Int(10)}));
    // (10, 10) is inside the square that the Draw event paints at 8..15, while (40, 30) is outside
    // it and shows the room colour, 255.
    check += Print("sf_view_room", CallKeep("surface_getpixel", {Var("vs"), Int(40), Int(30)}));
    // The application surface is a surface, and surface_free refuses it.
    check += Print("sf_app_exists", CallKeep("surface_exists", {Var("application_surface")}));
    // The result of the free is dropped. What counts is that surface_exists still answers 1
    // afterwards.
    check += Call("surface_free", {Var("application_surface")});
    check += Print("sf_app_after_free", CallKeep("surface_exists", {Var("application_surface")}));
    // 37 nested targets: 36 succeed; then 37 resets, of which 36 succeed.
    std::string sets = CallKeep("surface_set_target", {Var("s")});
    // Each further call adds its result to the running sum, so one value is left for Print. With 1
    // for success and 0 for refusal, 37 calls that hit a limit of 36 sum to 36.
    for (int i = 1; i < 37; ++i) sets += CallKeep("surface_set_target", {Var("s")}) + "add.v.v\n";
    check += Print("sf_sets", sets);
    std::string resets = CallKeep("surface_reset_target", {});
    // The 36 targets that were accepted must all be popped before the vertex buffer part sets its
    // own targets. The 37th reset finds nothing to pop and adds 0, so the sum is again 36.
    for (int i = 1; i < 37; ++i) resets += CallKeep("surface_reset_target", {}) + "add.v.v\n";
    check += Print("sf_resets", resets);
    // A yellow triangle from a vertex buffer into a, then frozen into c.
    check += Call("vertex_format_begin", {}) + Call("vertex_format_add_position", {}) +
             Call("vertex_format_add_colour", {}) + CallKeep("vertex_format_end", {}) + Store("f");
    check += CallKeep("vertex_create_buffer", {}) + Store("b") + Call("vertex_begin", {Var("b"), Var("f")});
    // Position then colour follows the order in which the format was declared. The slanted edge of
    // the triangle runs along x + y = 12, which decides the probes further down: (5, 5) and (10,
    // 1) are inside with sums 10 and 11, and (12, 12) and (14, 3) are outside.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {12, 0}, {0, 12}}) {
        check += Call("vertex_position", {Var("b"), Int(x), Int(y)}) +
                 Call("vertex_colour", {Var("b"), Int(0x00FFFF), Int(1)});
    }
    check += Call("vertex_end", {Var("b")});
    check += Call("surface_set_target", {Var("a")}) + Call("draw_clear", {Int(0)}) +
             Call("vertex_submit", {Var("b"), Int(4), Int(-1)}) + Call("surface_reset_target", {});
    // Freezing comes after the first submit, so surface a holds the result of the unfrozen buffer
    // and surface c that of the same buffer once frozen.
    check += Call("vertex_freeze", {Var("b")});
    check += Call("surface_set_target", {Var("c")}) + Call("draw_clear", {Int(0)}) +
             Call("vertex_submit", {Var("b"), Int(4), Int(-1)}) + Call("surface_reset_target", {});
    for (auto [x, y] : std::vector<std::pair<int, int>>{{2, 2}, {5, 5}, {10, 1}, {12, 12}, {14, 3}}) {
        const std::string at = std::to_string(x) + "_" + std::to_string(y);
        check += Print("sf_unfrozen_" + at, CallKeep("surface_getpixel", {Var("a"), Int(x), Int(y)}));
        check += Print("sf_frozen_" + at, CallKeep("surface_getpixel", {Var("c"), Int(x), Int(y)}));
    }
    // Has to come last: it ends the process by itself, and the test requires exit status 0.
    // Without it the game would run on until the timeout.
    check += Call("game_end", {});
    // Step: count frames; the checks run on the third, after two frames drew.
    const int step = w.addCode("qnl_Object_obj_surf_Step_0", Var("n") + "push.i 1\nadd.i.v\npop.v.v self.n\n" + Var("n") +
                                                                 "push.i 3\ncmp.i.v eq\nbf later\n" + check +
                                                                 "later:\nexit.i\n");
    GameObject obj;
    obj.name = "obj_surf";
    // An entry holds the two event numbers and the index that addCode returned for its script:
    // here Create, Step and Draw.
    obj.events = {{0, 0, create}, {3, 0, step}, {8, 0, draw}};
    const int o = w.addObject(obj);
    GameRoom room;
    room.name = "room_surf";
    room.width = 64;
    room.height = 48;
    room.speed = 60;
    room.colour = 0x0000FF;  // red
    room.showColour = true;
    room.viewsEnabled = true;
    RoomView view;
    view.visible = true;
    view.viewW = view.portW = 64;
    view.viewH = view.portH = 48;
    // This single entry is view 0, the one whose view_surface_id the Create script sets, so the
    // room is drawn into vs.
    room.views = {view};
    RoomInstance i;
    i.object = o;
    i.id = 100001;
    room.instances = {i};
    w.addRoom(room);
    const std::string game = dir + "/game.ios";
    w.writeToFile(game);

    const std::string runner = std::string(RUNNER_BINARY_DIR) + "/src/runner";
    const std::string command = "cd '" + dir + "' && HOME='" + dir +
                                "' ASAN_OPTIONS=detect_leaks=0 timeout 300 '" RUNNER_VIRTUAL_DISPLAY "' '" + runner + "' -game '" +
                                game + "' -debugoutput '" + dir + "/debug.txt' >'" + dir + "/stdout.txt' 2>'" + dir +
                                "/stderr.txt' </dev/null";
    const int raw = std::system(command.c_str());
    const int status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    const std::string debug = window_capture::Slurp(dir + "/debug.txt");
    ASSERT_EQ(status, 0) << window_capture::Slurp(dir + "/stderr.txt") << debug;
    std::map<std::string, std::string> v = Values(debug);

    EXPECT_EQ(v["sf_inside"], "65280") << debug;           // green
    EXPECT_EQ(v["sf_corner"], "16711680") << debug;        // blue
    EXPECT_EQ(v["sf_corner_ext"], "4294901760") << debug;  // opaque blue
    EXPECT_EQ(v["sf_view_square"], "65280") << debug;
    EXPECT_EQ(v["sf_view_room"], "255") << debug;  // the room's red
    EXPECT_EQ(v["sf_app_exists"], "1") << debug;
    EXPECT_EQ(v["sf_app_after_free"], "1") << debug;
    EXPECT_EQ(v["sf_sets"], "36") << debug;
    EXPECT_EQ(v["sf_resets"], "36") << debug;
    EXPECT_EQ(v["sf_unfrozen_2_2"], "65535") << debug;  // yellow
    EXPECT_EQ(v["sf_unfrozen_12_12"], "0") << debug;
    // Just (2, 2) and (12, 12) are checked against fixed colours above. The other probes need only
    // match between the two surfaces, so the test asks that freezing changes nothing there.
    for (const char* at : {"2_2", "5_5", "10_1", "12_12", "14_3"})
        EXPECT_EQ(v[std::string("sf_frozen_") + at], v[std::string("sf_unfrozen_") + at]) << at << "\n" << debug;

    const std::string saved = FindFile(dir, "surf.png");
    ASSERT_FALSE(saved.empty()) << "surface_save wrote no surf.png";
    Image png;
    ASSERT_TRUE(ReadPng(saved, &png));
    ASSERT_EQ(png.width, 16);
    ASSERT_EQ(png.height, 16);
    EXPECT_EQ(png.rgb(5, 5), 0x00FF00u);
    // Pictures are read as 0xRRGGBB but script colours have red lowest, so the clear colour
    // 0xFF0000 appears here as 0x0000FF. The probe at (15, 15) shows that the clear reached the
    // opposite corner.
    EXPECT_EQ(png.rgb(0, 0), 0x0000FFu);  // blue, as 0xRRGGBB
    EXPECT_EQ(png.rgb(15, 15), 0x0000FFu);
}

// A legacy-format game: runtime tiles from tile_add drawn by depth among the
// instances, d3d shapes drawn into a surface, and a model saved to a file,
// loaded into a second model and saved again byte for byte.
TEST_F(SurfaceGameTest, LegacyTilesShapesAndModels) {
    GameDataWriter w;
    w.header().windowWidth = 64;
    w.header().windowHeight = 48;
    for (const char* name : {"application_surface", "depth"}) w.declareBuiltinVariable(name);
    datafile::GameBackground red, blue;
    red.name = "bg_red";
    // The 64 pixels of the 8 x 8 image have alpha in the top byte and red in the lowest. The page
    // entry must be filled in before addBackground takes the background, whose returned index the
    // script passes to tile_add.
    red.pageEntry = w.addImage(8, 8, std::vector<uint32_t>(64, 0xFF0000FFu));
    blue.name = "bg_blue";
    blue.pageEntry = w.addImage(8, 8, std::vector<uint32_t>(64, 0xFFFF0000u));
    const int bgRed = w.addBackground(red);
    const int bgBlue = w.addBackground(blue);

    // The instance (depth 7) draws green over 4..11 x 0..7; the red tile
    // (depth 10) lies below it at 0..7, the blue one (depth 5) above at 8..15.
    const int create = w.addCode(
        "qnl_Object_obj_3d_Create_0",
        "push.i 0\npop.v.i self.n\n" + Int(7) + Store("depth") +
            Call("tile_add", {Int(bgRed), Int(0), Int(0), Int(8), Int(8), Int(0), Int(0), Int(10)}) +
            Call("tile_add", {Int(bgBlue), Int(0), Int(0), Int(8), Int(8), Int(8), Int(0), Int(5)}) + "exit.i\n");
    const int draw = w.addCode("qnl_Object_obj_3d_Draw_0",
                               Call("draw_set_colour", {Int(0x00FF00)}) +
                                   Call("draw_rectangle", {Int(4), Int(0), Int(11), Int(7), Int(0)}) + "exit.i\n");
    std::string check;
    // The lower depth wins where things overlap: at x = 6 the instance (7) covers the red tile
    // (10), and at x = 10 the blue tile (5) covers the instance. x = 2 and x = 13 touch one tile
    // alone, and (30, 30) is bare room. The labels use x only, so every probe needs a different x.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{2, 2}, {6, 2}, {10, 2}, {13, 2}, {30, 30}}) {
        check += Print("sf_tile_" + std::to_string(x), CallKeep("surface_getpixel", {Var("application_surface"), Int(x), Int(y)}));
    }
    // A yellow block and a model floor drawn in 3D into surfaces.
    check += CallKeep("surface_create", {Int(16), Int(16)}) + Store("t");
    // The projection spans 16 x 16 units on a 16 x 16 surface, so one unit is one pixel. The block
    // covers 2..14 both ways, which puts (8, 8) inside and (0, 15) outside, even if the picture
    // were upside down.
    check += Call("surface_set_target", {Var("t")}) + Call("draw_clear", {Int(0)}) + Call("d3d_start", {}) +
             Call("d3d_set_projection_ortho", {Int(0), Int(0), Int(16), Int(16), Int(0)}) +
             Call("draw_set_colour", {Int(0x00FFFF)}) +
             Call("d3d_draw_block", {Int(2), Int(2), Int(-1), Int(14), Int(14), Int(1), Int(-1), Int(1), Int(1)}) +
             Call("d3d_end", {}) + Call("surface_reset_target", {});
    check += Print("sf_block_in", CallKeep("surface_getpixel", {Var("t"), Int(8), Int(8)}));
    check += Print("sf_block_out", CallKeep("surface_getpixel", {Var("t"), Int(0), Int(15)}));
    check += CallKeep("d3d_model_create", {}) + Store("m");
    // The ten numbers after the model come back in this order in the saved record that starts with
    // 11. Calls with fewer numbers are filled up with zeros there, as the other two records show.
    check += Call("d3d_model_cylinder", {Var("m"), Int(0), Int(0), Int(0), Int(10), Int(10), Int(20), Int(1), Int(1),
                                         Int(1), Int(24)});
    check += Call("d3d_model_vertex_colour", {Var("m"), Int(1), Int(2), Int(3), Int(0x123456), Int(1)});
    check += Call("d3d_model_floor", {Var("m"), Int(0), Int(0), Int(0), Int(16), Int(16), Int(0), Int(1), Int(1)});
    check += Call("d3d_model_save", {Var("m"), Str("model.d3d")});
    check += CallKeep("d3d_model_create", {}) + Store("m2");
    check += Print("sf_model_load", CallKeep("d3d_model_load", {Var("m2"), Str("model.d3d")}));
    check += Call("d3d_model_save", {Var("m2"), Str("model2.d3d")});
    check += CallKeep("surface_create", {Int(16), Int(16)}) + Store("t2");
    // Draws m2, the loaded model, so the pixel depends on the load having worked. The floor spans
    // 0..16 and covers the whole surface, so (8, 8) must be magenta.
    check += Call("surface_set_target", {Var("t2")}) + Call("draw_clear", {Int(0)}) + Call("d3d_start", {}) +
             Call("d3d_set_projection_ortho", {Int(0), Int(0), Int(16), Int(16), Int(0)}) +
             Call("draw_set_colour", {Int(0xFF00FF)}) + Call("d3d_model_draw", {Var("m2"), Int(0), Int(0), Int(0), Int(-1)}) +
             Call("d3d_end", {}) + Call("surface_reset_target", {});
    check += Print("sf_model_pixel", CallKeep("surface_getpixel", {Var("t2"), Int(8), Int(8)}));
    check += Call("game_end", {});
    // The counter goes up before the comparison, so the checks run in the third Step, when the
    // application surface already holds a drawn frame. In any other Step the branch to later skips
    // them.
    const int step = w.addCode("qnl_Object_obj_3d_Step_0", Var("n") + "push.i 1\nadd.i.v\npop.v.v self.n\n" + Var("n") +
                                                               "push.i 3\ncmp.i.v eq\nbf later\n" + check +
                                                               "later:\nexit.i\n");
    GameObject obj;
    obj.name = "obj_3d";
    obj.events = {{0, 0, create}, {3, 0, step}, {8, 0, draw}};
    w.addRoom(OneInstanceRoom(w.addObject(obj), 64, 48, 0x000000));
    int status = -1;
    const std::string debug = RunGame(w, &status);
    ASSERT_EQ(status, 0) << debug;
    std::map<std::string, std::string> v = Values(debug);
    EXPECT_EQ(v["sf_tile_2"], "255") << debug;       // red tile
    EXPECT_EQ(v["sf_tile_6"], "65280") << debug;     // the instance over the red tile
    EXPECT_EQ(v["sf_tile_10"], "16711680") << debug; // the blue tile over the instance
    EXPECT_EQ(v["sf_tile_13"], "16711680") << debug;
    EXPECT_EQ(v["sf_tile_30"], "0") << debug;
    // Yellow is 0x00FFFF = 65535, and with the lowest red bit cleared it reads 65534. Magenta goes
    // from 16711935 to 16711934 in the same way. Green has no red bits, so it still reads 65280.
    EXPECT_EQ(v["sf_block_in"], "65534") << debug;  // yellow; the draw colour marks bit 0 of red
    EXPECT_EQ(v["sf_block_out"], "0") << debug;
    EXPECT_EQ(v["sf_model_load"], "1") << debug;
    EXPECT_EQ(v["sf_model_pixel"], "16711934") << debug;  // magenta, bit 0 of red marked

    const std::string first = window_capture::Slurp(FindFile(dir, "model.d3d"));
    const std::string second = window_capture::Slurp(FindFile(dir, "model2.d3d"));
    // The 3 on the second line matches the three records that follow. Numbers are padded to ten
    // characters with four decimals, but a longer one widens its column: 0x123456 is written in
    // full as 1193046.0000.
    const std::string expected =
        "100\n3\n"
        "11     0.0000     0.0000     0.0000    10.0000    10.0000    20.0000     1.0000     1.0000     1.0000    24.0000\n"
        "3     1.0000     2.0000     3.0000 1193046.0000     1.0000     0.0000     0.0000     0.0000     0.0000     0.0000\n"
        "15     0.0000     0.0000     0.0000    16.0000    16.0000     0.0000     1.0000     1.0000     0.0000     0.0000\n";
    EXPECT_EQ(first, expected);
    // Equal text means that the load kept every record, with its numbers and order, as the save
    // wrote them.
    EXPECT_EQ(second, first);
}

// A newer-format game copies the GPU state into a map of 98 keys and back.
TEST_F(SurfaceGameTest, NewerFormatGpuStateRoundTrips) {
    GameDataWriter w;
    w.header().windowWidth = 64;
    w.header().windowHeight = 48;
    // This sets the game apart from the other two, which leave the major version at the writer's
    // default.
    w.header().runtimeMajor = 2;
    std::string check;
    check += Call("gpu_set_blendenable", {Int(1)}) + Call("gpu_set_ztestenable", {Int(1)}) +
             Call("gpu_set_tex_filter_ext", {Int(3), Int(1)}) + Call("gpu_set_tex_repeat_ext", {Int(5), Int(1)});
    // The snapshot must be taken while the four settings are on, because they are all switched off
    // before it is applied again.
    check += CallKeep("gpu_get_state", {}) + Store("map");
    check += Print("sf_keys", CallKeep("ds_map_size", {Var("map")}));
    // Without this step the later checks would pass even if gpu_set_state did nothing. The
    // sf_changed line confirms that the blend setting really went to 0 in between.
    check += Call("gpu_set_blendenable", {Int(0)}) + Call("gpu_set_ztestenable", {Int(0)}) +
             Call("gpu_set_tex_filter_ext", {Int(3), Int(0)}) + Call("gpu_set_tex_repeat_ext", {Int(5), Int(0)});
    check += Print("sf_changed", CallKeep("gpu_get_blendenable", {}));
    check += Call("gpu_set_state", {Var("map")});
    check += Print("sf_blend", CallKeep("gpu_get_blendenable", {}));
    check += Print("sf_ztest", CallKeep("gpu_get_ztestenable", {}));
    check += Print("sf_filter3", CallKeep("gpu_get_tex_filter_ext", {Int(3)}));
    check += Print("sf_repeat5", CallKeep("gpu_get_tex_repeat_ext", {Int(5)}));
    // Stage 4 was never switched on, so it must still read 0 after the restore. That shows the
    // value for stage 5 went back to its own stage and did not spread to its neighbour.
    check += Print("sf_repeat4", CallKeep("gpu_get_tex_repeat_ext", {Int(4)}));
    check += Call("game_end", {});
    // The second Step is early enough here, as no drawn pixels are read and the object has no Draw
    // event.
    const int step = w.addCode("qnl_Object_obj_gpu_Step_0", Var("n") + "push.i 1\nadd.i.v\npop.v.v self.n\n" + Var("n") +
                                                                "push.i 2\ncmp.i.v eq\nbf later\n" + check +
                                                                "later:\nexit.i\n");
    const int create = w.addCode("qnl_Object_obj_gpu_Create_0", "push.i 0\npop.v.i self.n\nexit.i\n");
    GameObject obj;
    obj.name = "obj_gpu";
    obj.events = {{0, 0, create}, {3, 0, step}};
    w.addRoom(OneInstanceRoom(w.addObject(obj), 64, 48, 0x000000));
    int status = -1;
    const std::string debug = RunGame(w, &status);
    ASSERT_EQ(status, 0) << debug;
    std::map<std::string, std::string> v = Values(debug);
    EXPECT_EQ(v["sf_keys"], "98") << debug;
    EXPECT_EQ(v["sf_changed"], "0") << debug;
    EXPECT_EQ(v["sf_blend"], "1") << debug;
    EXPECT_EQ(v["sf_ztest"], "1") << debug;
    EXPECT_EQ(v["sf_filter3"], "1") << debug;
    EXPECT_EQ(v["sf_repeat5"], "1") << debug;
    EXPECT_EQ(v["sf_repeat4"], "0") << debug;
}

}  // namespace
