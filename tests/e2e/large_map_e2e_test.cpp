// A game that fills a map with hundreds of thousands of keys, writes it to a
// string and reads it into a second map, run as a user runs it: the real
// program, headless, both maps left for the end of the game to release.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "e2e/game_code.h"
#include "e2e/one_object_game.h"
#include "e2e/runner_process_fixture.h"

namespace {

using game_code::Call;
using game_code::CallKeep;
using game_code::Int;
using game_code::ShowValue;
using game_code::Store;
using game_code::Text;
using game_code::Var;

class LargeMapTest : public RunnerProcessFixture {
protected:
    void SetUp() override { PrepareDir("/tmp/runner_large_mapXXXXXX"); }
};

std::string Real(double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; }

TEST_F(LargeMapTest, HundredsOfThousandsOfKeysWriteAndReadBack) {
    constexpr int kKeys = 300000;
    // for (i = 0; i < kKeys; ++i) ds_map_add(m, i + 0.5, i)
    const std::string fill = Int(0) + Store("i") + "fill:\n" + Var("i") + Int(kKeys) + "cmp.v.v lt\nbf fill_done\n" +
                             Call("ds_map_add", {Var("m"), Var("i") + Real(0.5) + "add.v.v\n", Var("i")}) + Var("i") +
                             "push.i 1\nadd.i.v\n" + Store("i") + "b fill\nfill_done:\n";
    const std::string code =
        CallKeep("ds_map_create", {}) + Store("m") + fill +
        ShowValue("size ", CallKeep("ds_map_size", {Var("m")})) +
        ShowValue("value ", CallKeep("ds_map_find_value", {Var("m"), Real(123456.5)})) +
        ShowValue("again ", CallKeep("ds_map_add", {Var("m"), Real(7.5), Int(0)})) +
        Call("ds_map_delete", {Var("m"), Real(7.5)}) +
        ShowValue("deleted ", CallKeep("ds_map_exists", {Var("m"), Real(7.5)})) +
        CallKeep("ds_map_write", {Var("m")}) + Store("text") + CallKeep("ds_map_create", {}) + Store("copy") +
        Call("ds_map_read", {Var("copy"), Var("text")}) +
        ShowValue("copy ", CallKeep("ds_map_size", {Var("copy")})) +
        ShowValue("last ", CallKeep("ds_map_find_value", {Var("copy"), Real(kKeys - 0.5)})) +
        ShowValue("first ", CallKeep("ds_map_find_first", {Var("m")})) +
        ShowValue("copy's first ", CallKeep("ds_map_find_first", {Var("copy")})) +
        "exit.i\n";
    const std::vector<uint8_t> bytes = OneObjectGame(code);
    const std::string game = dir + "/game.ios";
    std::ofstream(game, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_EQ(RunHeadless(game), 0) << Slurp(dir + "/stderr.txt") << Slurp(dir + "/debug.txt");
    const std::string said = Slurp(dir + "/debug.txt");
    for (const std::string line :
         {"size 300000\n", "value 123456\n", "again 0\n", "deleted 0\n", "copy 299999\n", "last 299999\n"})
        EXPECT_NE(said.find(line), std::string::npos) << line << " in:\n" << said << Slurp(dir + "/stderr.txt");
    // The text keeps the order of the entries: both maps begin with one key.
    auto after = [&said](const std::string& label) {
        const size_t at = said.find("\n" + label);
        return at == std::string::npos ? std::string("<none>") : said.substr(at + 1 + label.size(), said.find('\n', at + 1) - at - 1 - label.size());
    };
    EXPECT_NE(after("first "), "<none>") << said;
    EXPECT_EQ(after("first "), after("copy's first ")) << said;
}

}  // namespace
