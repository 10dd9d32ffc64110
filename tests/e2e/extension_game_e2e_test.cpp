// A game written by the tools with an extension package naming the tests'
// native library, run by the runner program: headless with TZ=UTC its first
// room prints array, date, object, room, timeline, asset, libm, libc,
// library and extension-call lines, and unpacks a zip and reads a CSV file;
// "-ext" makes the native calls give 0;
// under Xvfb it also adds a sprite from a file and saves it as a PNG, gets
// the library's asynchronous event, and ends itself: the extension's
// finalisation leaves its marker and the achievement cache file is as it was.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "e2e/runner_process_fixture.h"
#include "e2e/window_capture.h"
#include "support/extension_test_support.h"

namespace {

using datafile::ExtensionFile;
using datafile::ExtensionFunction;
using datafile::GameDataWriter;
using datafile::GameExtension;
using datafile::GameObject;
using datafile::GameRoom;
using datafile::RoomInstance;
using extension_test::Fn;

// Pushes a string literal and converts it to a variant, so the result can be an operand or
// argument of the helpers below. The text goes between the quotes as it stands, so it must hold no
// quote itself.
std::string S(const std::string& text) { return "push.s \"" + text + "\"\nconv.s.v\n"; }
// Seventeen significant digits are enough for a double to survive the trip through text unchanged,
// so 3.5 reaches the game as exactly 3.5.
std::string N(double d) {
    char text[64];
    std::snprintf(text, sizeof text, "push.d %.17g\nconv.d.v\n", d);
    return text;
}
std::string G(const std::string& name) { return "push.v global." + name + "\n"; }
// The value's code runs first and must leave one variant on the stack, which the pop then takes.
std::string SetG(const std::string& name, const std::string& value) { return value + "pop.v.v global." + name + "\n"; }
// Arguments are emitted last to first, so the first one is on top of the stack at the call: f with
// 1 and 2 becomes push 2, push 1, call with argc=2. The result stays on the stack, which is what
// lets one Call be an argument of another.
std::string Call(const std::string& f, std::vector<std::string> args) {
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
    return code + "call.i " + f + "(argc=" + std::to_string(args.size()) + ")\n";
}
// For calls made as statements: the unused result is popped, so the stack is as deep afterwards as
// before.
std::string Do(const std::string& f, std::vector<std::string> args) { return Call(f, std::move(args)) + "popz.v\n"; }
// Prints "<label> <value>".
std::string Say(const std::string& label, const std::string& value) {
    // The label is pushed first and string() takes just the value on top of it, so the add joins
    // two strings even when the value is a number.
    return S(label + " ") + value + "call.i string(argc=1)\nadd.v.v\ncall.i show_debug_message(argc=1)\npopz.v\n";
}

// Builds two records, each a 4-byte kind, a zero-terminated name and a 4-byte value. With a
// seven-letter name a record takes 4 + 7 + 1 + 4 = 16 bytes, so the whole file is 32.
std::vector<uint8_t> CacheFile() {
    std::vector<uint8_t> bytes;
    auto put = [&](uint32_t kind, const std::string& name, uint32_t value) {
        // Lowest byte first, whatever the byte order of the machine running the test.
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(kind >> (8 * i)));
        bytes.insert(bytes.end(), name.begin(), name.end());
        bytes.push_back(0);
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
    };
    put(1, "leaders", 500);
    put(2, "achieve", 0x42C80000u);
    return bytes;
}

// SetUp puts the game and the files it reads into a fresh folder; a test then calls Run once and
// compares what Lines finds in the debug output.
class ExtensionGameTest : public RunnerProcessFixture {
protected:
    void SetUp() override {
        PrepareDir("/tmp/extension_game_e2eXXXXXX");
        // Run sets HOME to dir, so this is where the runner keeps the files the game writes. It
        // depends on dir, which PrepareDir must have set up first.
        saveArea = dir + "/Library/Application Support/runner";
        // Made before the runner starts because the windowed test puts its cache file here ahead
        // of the run.
        std::filesystem::create_directories(saveArea);
        // The library lies in the bundle (the game's folder); the game names it
        // with the other platform's suffix.
        std::filesystem::copy_file(TEST_NATIVE_LIBRARY, dir + "/libtestnative.so");
        std::vector<uint32_t> pixels(6 * 4, 0xFF00FF00u);
        BuildGame(pixels);
        // A zip of three files and a folder entry, and a CSV whose second
        // line is longer than the first, beside the game.
        int error = 0;
        zip_t* archive = zip_open((dir + "/pack.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(archive, nullptr);
        // zip_source_buffer with a last argument of 0 neither copies nor frees the text, and
        // libzip reads it as late as zip_close. String literals outlive the loop, so the pointers
        // are still valid then.
        static const char* const kTexts[] = {"one", "two", "three"};
        // The folder counts as an entry of its own, which is why the game expects 4 from zip_unzip
        // and not 3.
        zip_dir_add(archive, "folder", ZIP_FL_ENC_UTF_8);
        for (const char* text : kTexts) {
            zip_source_t* source = zip_source_buffer(archive, text, strlen(text), 0);
            // Once added, the source belongs to the archive and must not be freed here.
            ASSERT_GE(zip_file_add(archive, (std::string("folder/") + text + ".txt").c_str(), source, ZIP_FL_ENC_UTF_8), 0);
        }
        // The archive is written to disk at this point; before it the entries are just pending.
        ASSERT_EQ(zip_close(archive), 0);
        // The first line sets the grid's width, 2, so the "e" of the second has no cell; cell (1,
        // 1), counted from 0, is "d".
        std::ofstream(dir + "/data.csv") << "a,b\nc,d,e\n";
    }

    // Writes game.ios and pic.png into dir. The order follows the indices: code is added before
    // the object whose events name it, and the object before the room that places it.
    void BuildGame(const std::vector<uint32_t>& pixels) {
        GameDataWriter w;
        // The asynchronous event's code below reads this variable by name.
        w.declareBuiltinVariable("async_load");
        ExtensionFile file;
        file.fileName = "libtestnative.dylib";
        // These two name entries of the function list below. The game's code calls neither, nor
        // ext_register, yet expects a count of 1 from ext_inits and ext_registrations, so those
        // calls have to come from the runner.
        file.initName = "ext_init";
        file.finalName = "ext_final";
        file.functions = {Fn("ext_add", 0, "tn_add", {2, 2}),
                          Fn("ext_greet", 1, "tn_greet", {1}, 1),
                          Fn("ext_init", 2, "tn_init", {}),
                          Fn("ext_final", 3, "tn_final", {}),
                          Fn("ext_inits", 4, "tn_inits", {}),
                          Fn("ext_register", 5, "tn_RegisterCallbacks", {}),
                          Fn("ext_registrations", 6, "tn_registrations", {}),
                          Fn("ext_post", 7, "tn_post_event", {2, 2})};
        GameExtension package;
        package.name = "Tests";
        package.files = {file};
        w.addExtension(package);

        // The room's creation code; its printed lines must keep the order of kStartLines. The
        // array goes from [7, 7, 7] to [7, 7, 7, 0, 9] when index 4 is set, and copying four items
        // from 1 to 0 gives [7, 7, 0, 9, 9]: length 5, 0 at 2, 9 at 4. Source and target overlap,
        // so this also checks that no item is overwritten before it is read.
        const std::string program =
            // Arrays: [7, 7, 7], then 9 at 4, then the range 1..4 moved down by one.
            SetG("a", Call("array_create", {N(3), N(7)})) + Do("array_set", {G("a"), N(4), N(9)}) +
            Do("array_copy", {G("a"), N(0), G("a"), N(1), N(4)}) +
            Say("array length", Call("array_length_1d", {G("a")})) + Say("array 2", Call("array_get", {G("a"), N(2)})) +
            Say("array 4", Call("array_get", {G("a"), N(4)})) +
            Say("array equals", Call("array_equals", {G("a"), G("a")})) +
            // Dates under TZ=UTC.
            Say("date epoch year",
                Call("date_get_year", {Call("date_create_datetime", {N(1970), N(1), N(1), N(0), N(0), N(0)})})) +
            SetG("d", Call("date_create_datetime", {N(2024), N(2), N(29), N(13), N(45), N(30)})) +
            Say("date weekday", Call("date_get_weekday", {G("d")})) +
            Say("date day of year", Call("date_get_day_of_year", {G("d")})) +
            Say("date next month", Call("date_get_month", {Call("date_inc_month", {G("d"), N(1)})})) +
            Say("date text", Call("date_datetime_string", {G("d")})) +
            // Objects, rooms, timelines and assets.
            SetG("o", Call("object_add", {})) + Say("object new", Call("object_get_name", {G("o")})) +
            Do("object_set_parent", {G("o"), N(0)}) + Say("object ancestor", Call("object_is_ancestor", {G("o"), N(0)})) +
            SetG("r", Call("room_add", {})) + Say("room new", Call("room_get_name", {G("r")})) +
            Do("room_instance_add", {G("r"), N(5), N(5), N(0)}) +
            Say("room duplicate", Call("room_get_name", {Call("room_duplicate", {G("r")})})) +
            SetG("t", Call("timeline_add", {})) + Do("timeline_moment_add_script", {G("t"), N(5), N(0)}) +
            Say("timeline size", Call("timeline_size", {G("t")})) +
            Say("asset index", Call("asset_get_index", {S("obj_control")})) +
            Say("asset type", Call("asset_get_type", {S("room_main")})) +
            // libm, libc and the library through external_define.
            SetG("pow", Call("external_define", {S("libm.so.6"), S("pow"), N(0), N(0), N(2), N(0), N(0)})) +
            Say("libm pow", Call("external_call", {G("pow"), N(2), N(10)})) +
            SetG("env", Call("external_define", {S("libc.so.6"), S("getenv"), N(0), N(1), N(1), N(1)})) +
            Say("libc getenv", Call("external_call", {G("env"), S("TN_PROBE")})) +
            SetG("add", Call("external_define2", {S("libtestnative.so"), S("tn_add"), N(0), N(0), N(0)})) +
            Say("library add", Call("external_call2", {G("add"), N(2), N(3.5)})) +
            SetG("sum", Call("external_define5", {S("libtestnative.so"), S("tn_sum5"), N(0)})) +
            Say("library sum", Call("external_call5", {G("sum"), N(1), N(2), N(3), N(4), N(5)})) +
            // The extension package: id 0 is the function id 500000.
            Say("extension add", Call("ext_add", {N(2), N(40)})) +
            Say("extension greet", Call("ext_greet", {S("game")})) +
            Say("extension init", Call("ext_inits", {})) +
            Say("extension registered", Call("ext_registrations", {})) + Do("ext_post", {N(5), N(70)}) +
            // Zip and CSV from the bundle into the save area.
            Say("zip entries", Call("zip_unzip", {S("pack.zip"), S("out")})) +
            Say("zip file", Call("file_exists", {S("out/folder/two.txt")})) +
            SetG("grid", Call("load_csv", {S("data.csv")})) + Say("csv width", Call("ds_grid_width", {G("grid")})) +
            Say("csv height", Call("ds_grid_height", {G("grid")})) +
            Say("csv cell", Call("ds_grid_get", {G("grid"), N(1), N(1)}));

        // Windowed: the first step adds a sprite from a file and saves it;
        // the second ends the game.
        const int step = w.addCode(
            "qnl_Object_obj_control_Step_0",
            SetG("steps", G("steps") + N(1) + "add.v.v\n") + G("steps") + N(1) + "cmp.v.v eq\nbf later\n" +
                SetG("s", Call("sprite_add", {S("pic.png"), N(1), N(0), N(0), N(0), N(0)})) +
                Do("sprite_save", {G("s"), N(0), S("saved.png")}) + Say("sprite width", Call("sprite_get_width", {G("s")})) +
                "b done\nlater:\n" + Do("game_end", {}) + "done:\nexit.i\n");
        // Answers the event that ext_post asks for during the creation code: its 70 matches this
        // event's number, and its 5 is the value printed here.
        const int async = w.addCode(
            "qnl_Object_obj_control_Other_70",
            Say("async event", Call("ds_map_find_value", {"pushbltn.v async_load\n", S("kind")})) +
                Say("async value", Call("ds_map_find_value", {"pushbltn.v async_load\n", S("value")})) + "exit.i\n");
        GameObject control;
        control.name = "obj_control";
        // Each entry is event type, subtype and code index, in step with the Step_0 and Other_70
        // of the code names.
        control.events = {{3, 0, step}, {7, 70, async}};
        // As the single object in the file it gets index 0, which the program relies on where it
        // passes a plain 0 to object_set_parent and room_instance_add.
        const int o = w.addObject(control);
        GameRoom room;
        room.name = "room_main";
        room.speed = 30;
        // The counter is set before anything else because the step event adds to it without giving
        // it a first value. It is 1 in the first step, which handles the sprite, and 2 in the
        // next, which ends the game.
        room.creationCode = w.addCode("qnl_Room_room_main_Create", SetG("steps", N(0)) + program + "exit.i\n");
        RoomInstance i;
        i.object = o;
        i.id = 100001;
        room.instances = {i};
        w.addRoom(room);
        w.writeToFile(dir + "/game.ios");

        // Placed beside game.ios, where sprite_add looks for it by its bare name.
        const std::vector<uint8_t> png = PngOf(pixels, 6, 4);
        std::ofstream(dir + "/pic.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }

    // A 6 x 4 PNG for sprite_add, made with the tools' writer of textures.
    static std::vector<uint8_t> PngOf(const std::vector<uint32_t>& pixels, int w, int h) {
        GameDataWriter png;
        png.addTexture(w, h, pixels);
        const std::vector<uint8_t> file = png.build();
        // The TXTR payload holds the PNG data; find its signature.
        static const uint8_t kSignature[] = {0x89, 'P', 'N', 'G'};
        // Tries each offset until the four signature bytes match; the PNG is taken from there.
        for (size_t at = 0; at + 4 < file.size(); ++at) {
            if (std::equal(kSignature, kSignature + 4, file.begin() + long(at))) {
                // A PNG closes with an IEND chunk, whose four-letter type is followed by a 4-byte
                // checksum. The copy therefore runs 8 bytes past the start of the name, and the
                // bound makes sure that those bytes exist.
                for (size_t end = at; end + 8 <= file.size(); ++end) {
                    if (std::string(file.begin() + long(end), file.begin() + long(end) + 4) == "IEND")
                        return std::vector<uint8_t>(file.begin() + long(at), file.begin() + long(end) + 8);
                }
            }
        }
        // With no complete PNG in the data the result is empty, and pic.png is then an empty file.
        return {};
    }

    // Runs the game to its end and gives its exit status, or -1 if the shell could not be started
    // or did not exit normally.
    int Run(const std::string& options, bool windowed) {
        // The expected lines depend on these: TZ and LC_ALL fix the dates and their English names,
        // TN_PROBE is what getenv reads back, and TN_MARKER is the path the last test reads the
        // finalisation's mark from.
        const std::string env = "HOME='" + dir + "' TZ=UTC LC_ALL=C TN_PROBE=probe-value TN_MARKER='" + dir +
                                "/final.txt' ASAN_OPTIONS=detect_leaks=0 ";
        const std::string program = "'" + runner + "' -game '" + dir + "/game.ios' -debugoutput '" + dir +
                                    "/debug.txt' " + options;
        // A windowed game has to end itself, so timeout stops one that does not after 120 seconds
        // and the status is then not 0. The headless run drops both display variables, so it
        // cannot reach the desktop of whoever runs the tests.
        const std::string command = "cd '" + dir + "' && " +
                                    (windowed ? env + "timeout 120 '" RUNNER_VIRTUAL_DISPLAY "' " + program
                                              : "env -u DISPLAY -u WAYLAND_DISPLAY " + env + program + " -headless");
        // The output goes to files so that a failing test can show it; the empty input keeps the
        // program from waiting on a terminal.
        const int raw = std::system((command + " >'" + dir + "/stdout.txt' 2>'" + dir + "/stderr.txt' </dev/null").c_str());
        return (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    }

    // Keeps the game's own lines, in the order printed, and drops whatever else the runner logs. A
    // Say label whose first word is missing from the prefixes is dropped too, so a new family must
    // be added there.
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        std::istringstream in(Slurp(dir + "/debug.txt"));
        for (std::string line; std::getline(in, line);) {
            // The space at the end makes each prefix a whole word, so no line can match two of
            // them and be kept twice.
            for (const char* prefix : {"array ", "date ", "object ", "room ", "timeline ", "asset ", "libm ", "libc ",
                                       "library ", "extension ", "zip ", "csv ", "async ", "sprite "}) {
                if (line.rfind(prefix, 0) == 0) lines.push_back(line);
            }
        }
        return lines;
    }

    std::string saveArea;
};

// One line for each Say of the creation code, in the same order. Some values to know: day 60 is 31
// + 29; new objects and rooms count from 1 because the file's own hold index 0; 5.50 shows a
// fraction printed with two decimals; tn_sum5 gives 55 for 1 to 5, which equals 1 + 4 + 9 + 16 +
// 25 and not the plain sum 15.
const std::vector<std::string> kStartLines = {
    "array length 5",
    "array 2 0",
    "array 4 9",
    "array equals 1",
    "date epoch year 1970",
    "date weekday 4",
    "date day of year 60",
    "date next month 3",
    "date text Thu Feb 29 13:45:30 2024",
    "object new __newobject1",
    "object ancestor 1",
    "room new __newroom1",
    "room duplicate __newroom2",
    "timeline size 1",
    "asset index 0",
    "asset type 3",
    "libm pow 1024",
    "libc getenv probe-value",
    "library add 5.50",
    "library sum 55",
    "extension add 42",
    "extension greet hello game",
    "extension init 1",
    "extension registered 1",
    "zip entries 4",
    "zip file 1",
    "csv width 2",
    "csv height 2",
    "csv cell d",
};

TEST_F(ExtensionGameTest, HeadlessStartPrintsEveryFamily) {
    EXPECT_EQ(Run("", false), 0) << Slurp(dir + "/stderr.txt") << Slurp(dir + "/debug.txt");
    // The whole list is compared, so a missing, extra or misplaced line fails. No sprite or async
    // line may appear, as no step runs.
    EXPECT_EQ(Lines(), kStartLines) << Slurp(dir + "/debug.txt");
    // The game ended at its start: no finalisation ran.
    EXPECT_FALSE(std::filesystem::exists(dir + "/final.txt"));
}

TEST_F(ExtensionGameTest, TheExtOptionMakesNativeCallsGiveZero) {
    EXPECT_EQ(Run("-ext", false), 0) << Slurp(dir + "/stderr.txt");
    const std::vector<std::string> lines = Lines();
    // Whole lines are looked up, so "library add 0" is not satisfied by "library add 5.50". The
    // greeting also turns into the number 0, although it is text without the option.
    for (const char* expected : {"libm pow 0", "library add 0", "extension add 0", "extension greet 0"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected << "\n"
                                                                               << Slurp(dir + "/debug.txt");
    }
    // Shows that the option leaves the built-in functions working and that the creation code still
    // ran.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "array length 5"), lines.end());
}

TEST_F(ExtensionGameTest, UnderXvfbTheGameSavesASpriteAndEndsItself) {
    if (!window_capture::HaveVirtualDisplay()) GTEST_SKIP() << "no xvfb-run on this machine";
    const std::vector<uint8_t> cache = CacheFile();
    const std::string cachePath = saveArea + "/playerachievementcache.dat";
    // Must be in place before Run, so that the game starts and ends with the file present; the
    // bytes are kept in cache for the comparison at the end.
    std::ofstream(cachePath, std::ios::binary).write(reinterpret_cast<const char*>(cache.data()), std::streamsize(cache.size()));

    EXPECT_EQ(Run("", true), 0) << Slurp(dir + "/stderr.txt") << Slurp(dir + "/debug.txt");
    std::vector<std::string> expected = kStartLines;
    // The first step's step event comes before its asynchronous phase.
    expected.push_back("sprite width 6");
    // The event was posted during the creation code but is delivered in the first step, before the
    // second one ends the game.
    expected.push_back("async event native");
    expected.push_back("async value 5");
    EXPECT_EQ(Lines(), expected) << Slurp(dir + "/debug.txt");
    // sprite_save was given a bare name, so the file belongs in the save area and not beside the
    // game.
    EXPECT_TRUE(std::filesystem::exists(saveArea + "/saved.png"));
    // Unlike the headless run, this game ends through game_end after its steps, so the extension's
    // final function is called and leaves its mark.
    EXPECT_EQ(Slurp(dir + "/final.txt"), "final 1\n");
    // Built from the byte range and not from a C string, so the zero bytes in the records are
    // compared too.
    EXPECT_EQ(Slurp(cachePath), std::string(cache.begin(), cache.end()));
}

}  // namespace
