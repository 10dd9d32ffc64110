// The game's own data file, as the build makes it from source: it loads with
// the game's units, every object's events are exactly its units of the list,
// and every script names its own unit. Skipped in a build without the file.
#include <filesystem>
#include <set>

#include "game/game_fixture.h"
#include "platform/engine_state.h"
#include "vm/code_object.h"
#include "vm/script.h"
#include "world/event/event.h"

using namespace game_test;

namespace {

class GameDataFileTest : public GameTest {
protected:
    static std::string DataFile() { return std::string(RUNNER_BINARY_DIR) + "/game/skorvania.ios"; }
};

TEST_F(GameDataFileTest, TheBuiltDataFileMatchesTheUnitList) {
    if (!std::filesystem::exists(DataFile())) GTEST_SKIP() << "no data file in this build: " << DataFile();
    for (int i = 0; i < GAME_CODE_COUNT; ++i) {
        if (g_GameCodeTable[i].function == nullptr) GTEST_SKIP() << g_GameCodeTable[i].name << " is not linked";
    }
    StartFile(DataFile());
    ASSERT_TRUE(g_EngineFlags.running) << log.text;
    // The events of each object, as unit names.
    std::set<std::string> events;
    for (int32_t o = 0; o < Object_Count(); ++o) {
        CObject* object = Object_Get(o);
        if (object == nullptr) continue;
        EXPECT_STREQ(object->m_pName, o < kObjectCount ? kObjectNames[o] : "") << o;
        for (int type = 0; type < 9; ++type) {
            for (int sub = 0; sub < object->m_events[type].count; ++sub) {
                CEvent* e = object->m_events[type].events[sub];
                if (e == nullptr || e->m_pCode == nullptr || e->m_pCode->m_index < 0) continue;
                const std::string name =
                    std::string("qnl_Object_") + object->m_pName + "_" + game_names::kEventKinds[type] + "_" + std::to_string(sub);
                EXPECT_STREQ(g_GameCodeTable[e->m_pCode->m_index].name, name.c_str());
                events.insert(name);
            }
        }
    }
    std::set<std::string> units;
    for (int i = 67; i < GAME_CODE_COUNT; ++i) units.insert(g_GameCodeTable[i].name);
    EXPECT_EQ(events, units) << "every object event is one unit of the list, and every unit an event";
    EXPECT_EQ(Script_Number(), 67);
}

}  // namespace
