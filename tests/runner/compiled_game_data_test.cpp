// The data file of a compiled game, told apart from one the runner plays: its
// scripts or its objects' events name code by index while the file carries no
// bytecode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "runner/compiled_unit_check.h"
#include "runner/loader_test_util.h"

namespace {

using datafile::GameDataWriter;
using datafile::GameObject;

class CompiledGameDataTest : public loader_test::LoaderTest {};

TEST_F(CompiledGameDataTest, CodeNamedButNotCarriedIsACompiledGamesData) {
    struct Case {
        const char* name;
        bool bytecode;     // the code is written into the file
        bool script;       // a script naming code 0
        int32_t eventCode;  // the create event's code index; -2: no event
        bool compiled;
    };
    const Case cases[] = {
        {"scripts and events, no bytecode", false, true, 1, true},
        {"scripts only, no bytecode", false, true, -2, true},
        {"events only, no bytecode", false, false, 0, true},
        {"events naming no code", false, false, -1, false},
        {"objects without events", false, false, -2, false},
        {"bytecode for scripts and events", true, true, 1, false},
        {"bytecode for events", true, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetState();
        GameDataWriter w;
        if (c.bytecode) {
            w.addCode("qnl_Script_scr_a", "exit.i\n");
            w.addCode("qnl_Object_obj_a_Create_0", "exit.i\n");
        }
        if (c.script) w.addScript("scr_a", 0);
        GameObject o;
        o.name = "obj_a";
        if (c.eventCode != -2) o.events = {{0, 0, c.eventCode}};
        w.addObject(o);
        std::vector<uint8_t> bytes = w.build();
        ASSERT_TRUE(HeaderScan(bytes.data(), bytes.size())) << log.text;
        EXPECT_EQ(GameData_NamesCompiledCode(bytes.data(), bytes.size()), c.compiled);
    }
}

}  // namespace
