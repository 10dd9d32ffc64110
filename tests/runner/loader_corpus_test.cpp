// Replays the loader's committed fuzzing corpus: every file goes through the
// header scan and the chunk loop without a crash; the writer's seeds load.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "vm/script.h"
#include "room/room_table.h"
#include "runner/loader_test_util.h"
#include "world/object/object.h"
#include "vm/extension/extension_package.h"

namespace {

class LoaderCorpusTest : public loader_test::LoaderTest {
protected:
    // As start-up does: extension functions resolve by name.
    void SetUp() override {
        LoaderTest::SetUp();
        Extension_Install();
    }
    void TearDown() override {
        Forget();
        LoaderTest::TearDown();
    }
    static void Forget() {
        Room_Free();
        Object_Free();
        Script_Free();
        ResetState();
    }
};

TEST_F(LoaderCorpusTest, EveryCorpusFileLoadsOrFailsCleanly) {
    const std::filesystem::path corpus = std::filesystem::path(RUNNER_TEST_DATA) / "fuzz" / "loader";
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(corpus)) {
        if (e.is_regular_file()) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Forget();
        log.text.clear();
        g_SwitchHeadless = true;
        const bool loaded = Load(bytes);
        // Files the writer made are whole games; others (found crashers) only
        // have to fail without harm.
        if (path.extension() == ".ios") {
            EXPECT_TRUE(loaded) << log.text;
        }
    }
}

}  // namespace
