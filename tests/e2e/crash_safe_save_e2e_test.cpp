// Saves that survive a crash: the runner program, started on a game that
// saves a file once, is killed (SIGKILL, under a tracer) as each system call
// of the save begins, from the open of the new file on; every time the file
// is the old one or the new one, whole. Skorvania, killed at the first write
// of its save file "Skorvania_Save", starts again with the progress it had.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "e2e/game_code.h"
#include "e2e/one_object_game.h"
#include "e2e/runner_process_fixture.h"
#include "e2e/skorvania_save.h"
#include "helpers/syscall_kill.h"

namespace {

using namespace game_code;

constexpr const char* kSave = "progress.sav";

std::optional<std::string> Contents(const std::string& path) {
    if (!std::filesystem::exists(path)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Show(const std::optional<std::string>& s) {
    return s ? "\"" + s->substr(0, 60) + (s->size() > 60 ? "...\"" : "\"") : "(no file)";
}

class CrashSafeSaveTest : public RunnerProcessFixture {
protected:
    void SetUp() override {
        PrepareDir("/tmp/crash_save_e2eXXXXXX");
        home = dir + "/home";
        std::filesystem::create_directories(home);
    }
    // The run as the tracer starts it, with its own home folder and output.
    syscall_kill::Options Traced(const std::vector<std::string>& argv, const std::string& home,
                                 const std::string& marker, int killAt, bool atFirstWrite = false) const {
        syscall_kill::Options o;
        o.argv = argv;
        o.env = {"HOME=" + home, "PATH=/usr/bin:/bin", "ASAN_OPTIONS=detect_leaks=0", "SDL_AUDIODRIVER=dummy"};
        o.cwd = dir;
        o.output = home + ".output.txt";
        o.marker = marker;
        o.killAt = killAt;
        o.atFirstWrite = atFirstWrite;
        return o;
    }
    syscall_kill::Result Run(const std::vector<std::string>& argv, const std::string& marker, int killAt,
                             bool atFirstWrite = false) {
        return syscall_kill::Run(Traced(argv, home, marker, killAt, atFirstWrite));
    }
    std::string Output() const { return Contents(home + ".output.txt").value_or(""); }
    std::vector<std::string> RunnerArgs() const { return {runner, "-game", dir + "/game.ios", "-headless"}; }
    // The path of the named file under the home folder, or "".
    std::string FindInHome(const std::string& name) const {
        for (const auto& e : std::filesystem::recursive_directory_iterator(home))
            if (e.path().filename() == name) return e.path().string();
        return "";
    }

    std::string home;
};

// Each writer of a save: a text file written at its close (the path of every
// file written whole; over an earlier save and as the first one), an ini
// file, and the streamed file of file_open_write (written call by call). Each
// is its own test, so that they run side by side.
struct Writer {
    const char* name;
    std::string code;
    bool first;  // no earlier save
};

void PrintTo(const Writer& w, std::ostream* os) { *os << w.name; }

const std::string kLongText(3000, 'n');
const std::string kTextFile = CallKeep("file_text_open_write", {Text(kSave)}) + Store("f") +
                              Call("file_text_write_string", {Var("f"), Text("new " + kLongText)}) +
                              Call("file_text_close", {Var("f")});

const Writer kWriters[] = {
    {"TextFile", kTextFile, false},
    {"FirstTextFile", kTextFile, true},
    {"IniFile",
     Call("ini_open", {Text(kSave)}) + Call("ini_write_string", {Text("s"), Text("k"), Text(kLongText)}) +
         "call.i ini_close(argc=0)\npopz.v\n",
     false},
    {"StreamedFile",
     Call("file_open_write", {Text(kSave)}) + Call("file_write_string", {Text("new ")}) +
         Call("file_write_string", {Text(kLongText)}) + "call.i file_close(argc=0)\npopz.v\n",
     false},
};

class CrashSafeWriterTest : public CrashSafeSaveTest, public ::testing::WithParamInterface<Writer> {};

TEST_P(CrashSafeWriterTest, KilledAtEveryCallOfASaveTheFileIsOldOrNewWhole) {
    const std::vector<uint8_t> bytes = OneObjectGame(GetParam().code + "exit.i\n");
    std::ofstream(dir + "/game.ios", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A first run finds where the save goes.
    syscall_kill::Result first = Run(RunnerArgs(), kSave, -1);
    if (!first.traced) GTEST_SKIP() << "ptrace is not allowed here";
    ASSERT_TRUE(first.started) << Output();
    ASSERT_EQ(first.status, 0) << Output();
    const std::string found = FindInHome(kSave);
    ASSERT_FALSE(found.empty());
    const std::filesystem::path inHome = std::filesystem::relative(found, home);

    // Kills run side by side, each with a home folder of its own.
    constexpr int kSideBySide = 4;
    auto homeOf = [&](int run) { return dir + "/run" + std::to_string(run); };
    auto saveOf = [&](int run) { return (std::filesystem::path(homeOf(run)) / inHome).string(); };

    const std::optional<std::string> old =
        GetParam().first ? std::nullopt : std::optional<std::string>("old [s]\r\nk=\"kept\"\r\n");
    auto reset = [&](int run) {
        std::filesystem::remove_all(homeOf(run));
        std::filesystem::create_directories(std::filesystem::path(saveOf(run)).parent_path());
        if (old) Put(saveOf(run), *old);
    };
    reset(0);
    ASSERT_EQ(syscall_kill::Run(Traced(RunnerArgs(), homeOf(0), kSave, -1)).status, 0);
    const std::optional<std::string> fresh = Contents(saveOf(0));
    ASSERT_TRUE(fresh.has_value());
    ASSERT_NE(fresh, old);
    // Kills move on call by call until the new file has stood through
    // four of them (the folder's sync and what follows the rename).
    bool sawOld = false, done = false;
    int newInARow = 0;
    for (int batch = 0; !done; batch += kSideBySide) {
        ASSERT_LT(batch, 200) << "the save never finished";
        std::vector<syscall_kill::Options> runs;
        for (int run = 0; run < kSideBySide; ++run) {
            reset(run);
            runs.push_back(Traced(RunnerArgs(), homeOf(run), kSave, batch + run));
        }
        const std::vector<syscall_kill::Result> results = syscall_kill::RunEach(runs);
        for (int run = 0; run < kSideBySide && !done; ++run) {
            const syscall_kill::Result& r = results[static_cast<size_t>(run)];
            ASSERT_TRUE(r.started) << "run at call " << batch + run;
            const std::optional<std::string> now = Contents(saveOf(run));
            ASSERT_TRUE(now == old || now == fresh) << "killed at call " << batch + run << ": " << Show(now);
            if (!r.killed) {
                EXPECT_EQ(now, fresh) << "not killed, yet the save is not the new one";
                done = true;
                break;
            }
            sawOld = sawOld || now == old;
            newInARow = now == fresh ? newInARow + 1 : 0;
            done = newInARow >= 4;
        }
    }
    EXPECT_TRUE(sawOld) << "no kill landed before the new file was in place";
}

INSTANTIATE_TEST_SUITE_P(Writers, CrashSafeWriterTest, ::testing::ValuesIn(kWriters),
                         [](const ::testing::TestParamInfo<Writer>& info) { return std::string(info.param.name); });

#ifdef SKORVANIA_PROGRAM

// Killed at the first write of its save, the game keeps the progress of its
// last save and starts again with it.
TEST_F(CrashSafeSaveTest, SkorvaniaKilledAtItsFirstSaveWriteKeepsItsProgress) {
    const std::string area = home + "/Library/Application Support/skorvania";
    std::filesystem::create_directories(area);
    const std::string progress = SavedText({{{"Save", "Score", "4321"}, {"Save", "Plays", "7"}, {"Save", "Lang", "1"}}});
    const std::string saved = Base64Text(progress);
    Put(area + "/Skorvania_Save", saved);
    const std::vector<std::string> args = {SKORVANIA_PROGRAM, "-game", SKORVANIA_DATA_FILE, "-headless"};

    const syscall_kill::Result killed = Run(args, "Skorvania_Save", -1, true);
    if (!killed.traced) GTEST_SKIP() << "ptrace is not allowed here";
    ASSERT_TRUE(killed.started) << Output();
    ASSERT_TRUE(killed.killed);
    EXPECT_EQ(Contents(area + "/Skorvania_Save"), saved) << "the save was touched before the new one was whole";

    // The next start reads the progress and writes it back with its own key.
    const syscall_kill::Result again = Run(args, "Skorvania_Save", -1);
    EXPECT_EQ(again.status, 0) << Output();
    const std::optional<std::string> after = Contents(area + "/Skorvania_Save");
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(DecodedSave(*after), SavedText({{{"Save", "Score", "4321"}, {"Save", "Plays", "7"}, {"Save", "Lang", "1"}},
                                              {{"Other", "Skorvania", "1"}}}));
}

#endif

}  // namespace
