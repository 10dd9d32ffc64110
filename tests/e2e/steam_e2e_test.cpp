// The Steam services in the runner program: a game made by the data writer,
// run in a window with the stand-in library (built to the library's
// published binary interface) beside the program, uses statistics,
// achievements, a leaderboard upload and download, a cloud file, a
// screenshot, a workshop item and query, and the overlay; each answer and
// each Steam event is printed to the debug output.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "e2e/game_code.h"
#include "e2e/program_link.h"
#include "e2e/runner_process_fixture.h"

namespace {

using datafile::GameDataWriter;
using datafile::GameObject;
using datafile::GameRoom;
using datafile::RoomInstance;
using game_code::Call;
using game_code::CallKeep;
using game_code::Int;
using game_code::ShowValue;
using game_code::Store;
using game_code::Text;
using game_code::Var;

// std::to_string writes a double with six decimals, so 2.5 is emitted as "push.d 2.500000". The
// conversion to a variant follows because the built-ins take their arguments as variants.
std::string Real(double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; }
// async_load[? key]
std::string Get(const std::string& key) {
    // The key is pushed before the map because a call's first argument is pushed last. The value
    // found stays on the stack, so the caller has to print it, store it or compare it.
    return Text(key) + "pushbltn.v async_load\ncall.i ds_map_find_value(argc=2)\n";
}
// The code runs when `value` (pushed) equals `than` (pushed).
std::string When(const std::string& value, const std::string& than, const std::string& code,
                 const std::string& label) {
    // Both operands have to be variants, as the compare is cmp.v.v. The label is written into the
    // code as it stands, so each use within one code entry needs its own name. The guarded code
    // must leave the stack as it found it, because the false branch jumps straight past it.
    return value + than + "cmp.v.v eq\nbf " + label + "\n" + code + label + ":\n";
}

// Made when the room starts: answers that need no asynchronous result.
std::string CreateCode() {
    // The counter n is set here since the step code adds to it from its first run. The cloud file
    // is written before it is asked for: "cloud text" is 10 bytes, which is both the length passed
    // and the size expected back. The board made here is the one the step code posts to, and the
    // item request starts the chain of workshop events.
    return Int(0) + Store("n") + ShowValue("initialised ", CallKeep("steam_initialised", {})) +
           ShowValue("board ", CallKeep("steam_create_leaderboard", {Text("e2e_board"), Int(2), Int(1)})) +
           ShowValue("write ", CallKeep("steam_file_write", {Text("e2e.txt"), Text("cloud text"), Int(10)})) +
           ShowValue("exists ", CallKeep("steam_file_exists", {Text("e2e.txt")})) +
           ShowValue("size ", CallKeep("steam_file_size", {Text("e2e.txt")})) +
           ShowValue("read ", CallKeep("steam_file_read", {Text("e2e.txt")})) +
           ShowValue("quota ", CallKeep("steam_get_quota_free", {})) +
           ShowValue("overlay enabled ", CallKeep("steam_is_overlay_enabled", {})) +
           ShowValue("overlay ", CallKeep("steam_activate_overlay", {Int(5)})) +
           ShowValue("persona ", CallKeep("steam_get_persona_name", {})) +
           ShowValue("app ", CallKeep("steam_get_app_id", {})) +
           ShowValue("item request ", CallKeep("steam_ugc_create_item", {Int(480), Int(0)})) +
           // The picture the game sends as its screenshot, in its save area.
           CallKeep("file_text_open_write", {Text("shot.png")}) + Store("f") +
           Call("file_text_write_string", {Var("f"), Text("png")}) + Call("file_text_close", {Var("f")}) + "exit.i\n";
}

// A script spread over steps by the counter n: one block of calls at each of 1, 2 and 3, then idle
// steps in which the asynchronous answers can arrive, then the end of the game.
std::string StepCode() {
    // Each value is set and read back within the same step, so the reads show what was just set,
    // before the store to Steam has been reported.
    const std::string first =
        ShowValue("stats ready ", CallKeep("steam_stats_ready", {})) +
        ShowValue("overlay active ", CallKeep("steam_is_overlay_activated", {})) +
        ShowValue("achievement set ", CallKeep("steam_set_achievement", {Text("ACH_WIN")})) +
        ShowValue("achievement ", CallKeep("steam_get_achievement", {Text("ACH_WIN")})) +
        ShowValue("stat set ", CallKeep("steam_set_stat_int", {Text("kills"), Int(7)})) +
        ShowValue("stat ", CallKeep("steam_get_stat_int", {Text("kills")})) +
        ShowValue("stat float set ", CallKeep("steam_set_stat_float", {Text("time"), Real(2.5)})) +
        ShowValue("stat float ", CallKeep("steam_get_stat_float", {Text("time")})) +
        ShowValue("post ", CallKeep("steam_upload_score", {Text("e2e_board"), Int(1234)}));
    // The overlay state is asked a second time, one step later: the log must hold both a 1 and a 0
    // for it. The scores are requested a step after the upload, and the request number printed
    // here is compared with the event's id at the end of the test.
    const std::string second =
        ShowValue("overlay active ", CallKeep("steam_is_overlay_activated", {})) +
        ShowValue("download request ", CallKeep("steam_download_scores", {Text("e2e_board"), Int(1), Int(10)}));
    // Asking twice in a row shows that the first answer uses the request up: 1, then 0. The file
    // sent is the one the create code wrote.
    const std::string third =
        ShowValue("screenshot requested ", CallKeep("steam_is_screenshot_requested", {})) +
        ShowValue("screenshot requested again ", CallKeep("steam_is_screenshot_requested", {})) +
        ShowValue("screenshot ", CallKeep("steam_send_screenshot", {Text("shot.png"), Int(4), Int(4)}));
    // n is raised before the comparisons, so the first step sees 1. Steps 4 to 11 match no block
    // and only wait; at 12 the game ends itself, which gives the run its normal exit.
    return Var("n") + Int(1) + "add.v.v\n" + Store("n") + When(Var("n"), Int(1), first, "not_first") +
           When(Var("n"), Int(2), second, "not_second") + When(Var("n"), Int(3), third, "not_third") + Var("n") +
           Int(12) + "cmp.v.v ge\nbf running\ncall.i game_end(argc=0)\npopz.v\nrunning:\nexit.i\n";
}

// The Steam event: its type, then what each kind carries; the workshop
// item goes from made to updated to found.
std::string SteamEventCode() {
    const std::string upload = ShowValue("upload ", Get("success")) + ShowValue("upload post ", Get("post_id")) +
                               ShowValue("upload score ", Get("score")) + ShowValue("upload board ", Get("lb_name"));
    const std::string download = ShowValue("download id ", Get("id")) + ShowValue("download status ", Get("status")) +
                                 ShowValue("download count ", Get("num_entries")) +
                                 ShowValue("download entries ", Get("entries"));
    // The new item's id is kept in a variable because the update is opened on it. Title and tags
    // go onto the update handle before the submit, and the submit leads to the ugc_update_item
    // event that carries the chain on. The tags are passed as an array, here of one element.
    const std::string created =
        ShowValue("created ", Get("result")) + Get("published_file_id") + Store("item") +
        CallKeep("steam_ugc_start_item_update", {Int(480), Var("item")}) + Store("update") +
        ShowValue("title set ", CallKeep("steam_ugc_set_item_title", {Var("update"), Text("E2E level")})) +
        CallKeep("array_create", {Int(1), Text("e2e")}) + Store("tags") +
        ShowValue("tags set ", CallKeep("steam_ugc_set_item_tags", {Var("update"), Var("tags")})) +
        Call("steam_ugc_submit_item_update", {Var("update"), Text("first")});
    // The query is sent only once the update is reported, so the item already has the title and
    // the tag that the search requires.
    const std::string updated = ShowValue("updated ", Get("result")) +
                                CallKeep("steam_ugc_create_query_all", {Int(0), Int(0), Int(1)}) + Store("q") +
                                Call("steam_ugc_query_add_required_tag", {Var("q"), Text("e2e")}) +
                                Call("steam_ugc_send_query", {Var("q")});
    // The results are a list of maps; the first map is taken, and its title and tags must be those
    // set on the update.
    const std::string found =
        ShowValue("query results ", Get("num_results")) + Get("results_list") + Store("list") +
        CallKeep("ds_list_find_value", {Var("list"), Int(0)}) + Store("m") +
        ShowValue("query title ", CallKeep("ds_map_find_value", {Var("m"), Text("title")})) +
        ShowValue("query tags ", CallKeep("ds_map_find_value", {Var("m"), Text("tags")}));
    // The type is kept in et, which none of the blocks changes, so at most one of them runs for an
    // event.
    return Get("event_type") + Store("et") + ShowValue("steam event ", Var("et")) +
           When(Var("et"), Text("leaderboard_upload"), upload, "not_upload") +
           When(Var("et"), Text("leaderboard_download"), download, "not_download") +
           When(Var("et"), Text("ugc_create_item"), created, "not_created") +
           When(Var("et"), Text("ugc_update_item"), updated, "not_updated") +
           When(Var("et"), Text("ugc_query"), found, "not_found") + "exit.i\n";
}

// Holds the writer that a test fills with its game, and runs the program on it. The game is
// written to disk inside RunWindowed, so objects, rooms and header fields have to be set before
// that call.
class SteamProcessTest : public RunnerProcessFixture {
protected:
    void SetUp() override {
        PrepareDir("/tmp/steam_e2eXXXXXX");
        // Declared before any test adds code, since the event code pushes async_load as a built-in
        // variable.
        w.declareBuiltinVariable("async_load");
    }
    // The game in a window, with the program copied beside the stand-in.
    int RunWindowed(const std::string& environment) {
        const std::string exeDir = dir + "/bin";
        std::filesystem::create_directories(exeDir);
        const std::string program = exeDir + "/runner";
        // -1 cannot be mistaken for an exit status of the program, which lies between 0 and 255.
        if (!e2e::PlaceProgram(runner, program)) return -1;
        std::filesystem::copy_file(FAKE_STEAM_LIBRARY, exeDir + "/libsteam_api.so");
        const std::string game = dir + "/game.ios";
        w.writeToFile(game);
        // The environment text goes unquoted among the assignments before the command, so it must
        // be written as NAME=value words. A run that hangs is ended after 120 seconds with
        // timeout's own nonzero status, which fails the test.
        const std::string command = "cd '" + dir + "' && HOME='" + dir + "' " + environment +
                                    " ASAN_OPTIONS=detect_leaks=0 timeout 120 '" RUNNER_VIRTUAL_DISPLAY "' '" +
                                    program + "' -game '" + game + "' -debugoutput '" + dir + "/debug.txt' >'" + dir +
                                    "/stdout.txt' 2>'" + dir + "/stderr.txt' </dev/null";
        const int raw = std::system(command.c_str());
        return (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    }

    GameDataWriter w;
};

TEST_F(SteamProcessTest, AGameUsesEveryServiceThroughTheLibrary) {
    GameObject o;
    o.name = "obj_steam";
    // Each entry is event type, subtype and code index; 7 with 69 is the event that receives the
    // Steam answers.
    o.events = {{0, 0, w.addCode("qnl_Object_obj_steam_Create_0", CreateCode())},
                {3, 0, w.addCode("qnl_Object_obj_steam_Step_0", StepCode())},
                {7, 69, w.addCode("qnl_Object_obj_steam_Other_69", SteamEventCode())}};
    const int object = w.addObject(o);
    GameRoom room;
    room.name = "room_steam";
    room.speed = 60;
    RoomInstance i;
    i.object = object;
    i.id = 100001;
    room.instances = {i};
    w.addRoom(room);
    w.header().steamAppId = 480;

    const int status = RunWindowed("FAKE_STEAM_SCREENSHOT_KEY=1");
    const std::string debug = Slurp(dir + "/debug.txt");
    ASSERT_EQ(status, 0) << Slurp(dir + "/stderr.txt") << debug;
    // Each line is looked up on its own, so the order here is not checked. The closing newline
    // makes a value match to its end: "stat 7" would not accept 70.
    const std::vector<std::string> lines = {
        "LoadSteamLib and _steamInit both ok\n",
        // At once.
        "initialised 1\n",
        "board 1\n",
        "write 1\n",
        "exists 1\n",
        "size 10\n",
        "read cloud text\n",
        "quota 600000\n",
        "overlay enabled 1\n",
        "overlay 1\n",
        "persona Player One\n",
        "app 480\n",
        // Statistics and achievements once the stats arrived; the store
        // follows in the next step.
        "stats ready 1\n",
        "overlay active 1\n",
        "achievement set 1\n",
        "achievement 1\n",
        "stat set 1\n",
        "stat 7\n",
        "stat float set 1\n",
        "stat float 2.50\n",  // string() of a real: two decimals
        "post 1\n",
        "StoreStats called\n",
        "StoreStats - success\n",
        "achievement store SUCCESS\n",
        "overlay active 0\n",
        // The leaderboard.
        "steam event leaderboard_upload\n",
        "upload 1\n",
        "upload post 1\n",
        "upload score 1234\n",
        "upload board e2e_board\n",
        "steam event leaderboard_download\n",
        "download status 0\n",
        "download count 1\n",
        "download entries {\n\"entries\": [\n{ \"name\":\"Player One\" , \"score\":1234 , \"rank\":1 }\n]}\n",
        // The workshop item, made, updated and found.
        "steam event ugc_create_item\n",
        "created 1\n",
        "title set 1\n",
        "tags set 1\n",
        "steam event ugc_update_item\n",
        "updated 1\n",
        "steam event ugc_query\n",
        "query results 1\n",
        "query title E2E level\n",
        "query tags e2e\n",
        // The screenshot key the user pressed, taken once.
        "screenshot requested 1\n",
        "screenshot requested again 0\n",
        "screenshot 90\n",
        "Steam_Shutdown\n",
    };
    for (const std::string& line : lines) EXPECT_NE(debug.find(line), std::string::npos) << line << "\n" << debug;
    // The download answers the request the game made.
    const size_t request = debug.find("download request ");
    // Has to stop the test here: with npos the offsets below would wrap round and cut out
    // unrelated text.
    ASSERT_NE(request, std::string::npos);
    // 17 is the length of "download request ". With the text found at 100 and the newline at 118,
    // the number is the 118 - 100 - 17 = 1 character at 117.
    const std::string id = debug.substr(request + 17, debug.find('\n', request) - request - 17);
    EXPECT_NE(debug.find("download id " + id + "\n"), std::string::npos) << debug;
}

}  // namespace
