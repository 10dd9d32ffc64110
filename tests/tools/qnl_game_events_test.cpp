// The event sections of a compiled game arrive, as the engine loads the data
// file, as the events of the game's object, each with its own code.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "qnl/qnl_game.h"
#include "qnl/qnl_parser.h"
#include "runner/loader_test_util.h"
#include "vm/code_object.h"
#include "world/event/event.h"
#include "world/object/event_lists.h"
#include "world/object/object.h"

namespace {

// Compiles short sources with BuildGame, loads the resulting bytes through the engine's loader and
// looks at the events of object 0. EventCode follows the path from event type to subtype to code
// name, and the tests compare that name or expect "" where there is no event. Headings with a bad
// or repeated subtype must fail in BuildGame, before a load.
class QnlGameEventsTest : public loader_test::LoaderTest {
protected:
    void TearDown() override {
        Object_FreeEventLists();
        Object_Free();
        LoaderTest::TearDown();
    }

    // The code name of the object's event of `type` and `subtype`, "" when none.
    static std::string EventCode(int type, int subtype = 0) {
        const CObjectEventList& list = Object_Get(0)->m_events[type];
        // The count is tested before the slot is read, and the slot may still be null: with
        // subtypes 62 and 68 present, 63 lies inside the list but has no event.
        if (list.count <= subtype || list.events[subtype] == nullptr || list.events[subtype]->m_pCode == nullptr)
            return "";
        return list.events[subtype]->m_pCode->m_pName;
    }
};

TEST_F(QnlGameEventsTest, CreateStepAndDrawSectionsBecomeTheObjectsEvents) {
    datafile::GameDataWriter w;
    // The sections are out of event order on purpose of the check: the heading, not the position
    // in the source, decides the event type.
    qnl::BuildGame({{"g.qnl", "#draw\nvar d = 3;\n#create\nvar c = 1;\n#step\nvar s = 2;\n"}}, w);
    std::vector<uint8_t> bytes = w.build();
    ASSERT_TRUE(Load(bytes)) << log.text;
    EXPECT_EQ(EventCode(0), "qnl_Object_obj_main_Create_0");
    EXPECT_EQ(EventCode(3), "qnl_Object_obj_main_Step_0");
    EXPECT_EQ(EventCode(8), "qnl_Object_obj_main_Draw_0");
}

TEST_F(QnlGameEventsTest, AGameWithoutDrawHasNoDrawEvent) {
    datafile::GameDataWriter w;
    qnl::BuildGame({{"g.qnl", "#create\nvar c = 1;\n"}}, w);
    std::vector<uint8_t> bytes = w.build();
    ASSERT_TRUE(Load(bytes)) << log.text;
    EXPECT_EQ(EventCode(0), "qnl_Object_obj_main_Create_0");
    EXPECT_EQ(EventCode(8), "");
}

TEST_F(QnlGameEventsTest, OtherSectionsBecomeOtherEventsOfTheirSubtype) {
    datafile::GameDataWriter w;
    qnl::BuildGame({{"g.qnl", "#create\nvar c = 1;\n#other 68\nvar n = 1;\n#other 62\nvar h = 2;\n"}}, w);
    std::vector<uint8_t> bytes = w.build();
    ASSERT_TRUE(Load(bytes)) << log.text;
    EXPECT_EQ(EventCode(7, 68), "qnl_Object_obj_main_Other_68");
    EXPECT_EQ(EventCode(7, 62), "qnl_Object_obj_main_Other_62");
    EXPECT_EQ(EventCode(7, 63), "");
}

TEST_F(QnlGameEventsTest, OtherSectionsWithoutAGoodSubtypeAreRefused) {
    // Not a number, above the accepted range, below zero, and two numbers where one is wanted.
    for (const char* section : {"#other x", "#other 256", "#other -1", "#other 6 8"}) {
        datafile::GameDataWriter w;
        const std::string source = std::string("#create\nvar c = 1;\n") + section + "\nvar n = 1;\n";
        EXPECT_THROW(qnl::BuildGame({{"g.qnl", source}}, w), qnl::CompileError) << section;
    }
    datafile::GameDataWriter w;
    EXPECT_THROW(qnl::BuildGame({{"g.qnl", "#create\nvar c = 1;\n#other 68\n#other 68\n"}}, w), qnl::CompileError)
        << "a second #other 68";
}

}  // namespace
