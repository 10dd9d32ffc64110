// The resource group registers 204 rows: 201 names with the new-runtime
// flag, 197 without, in its fixed order, aliases on one routine and the
// texture prefetch and flush names on the stand-in until they are built.
#include <cstring>
#include <string>
#include <vector>

#include "builtins/resource/resource_builtins.h"
#include "builtins/resource/resource_functions.h"
#include "value/abi/function_registry.h"
#include "world/header_chunk.h"
#include <gtest/gtest.h>

namespace {

// Registers the resource group under each setting of the new-runtime flag and checks which names
// appear, in what order, on which routine and with how many arguments. Register runs the real
// registration and returns the names of the rows it added, with the registry position of the
// first. IndexOf finds a name in that list, and adding the two gives the row in the_functions.
// Each registration appends a fresh block, so positions from one block must not be mixed with the
// start of another.
std::vector<std::string> Register(bool newRuntime, int* first)
{
    const bool saved = g_NewRuntime;
    // The flag decides which names are registered. It is global, so the old value returns as soon
    // as the call is over.
    g_NewRuntime = newRuntime;
    *first = the_numb;
    InitResourceFunctions();
    g_NewRuntime = saved;
    std::vector<std::string> names;
    for (int i = *first; i < the_numb; ++i) names.push_back(the_functions[i].name);
    return names;
}

// Gives the position in names, not in the registry, or -1 when the name is absent. Only a found
// position may be added to first.
int IndexOf(const std::vector<std::string>& names, const char* name)
{
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return int(i);
    return -1;
}

TEST(ResourceRegistration, NamesByTheNewRuntimeFlag)
{
    int first = 0;
    const std::vector<std::string> newer = Register(true, &first);
    // Of the 204 rows, 3 belong to the older runtime only, which leaves 201. An ASSERT, because
    // the fixed positions read below need a full list.
    ASSERT_EQ(newer.size(), 201u);
    EXPECT_EQ(newer.front(), "sprite_name");
    EXPECT_EQ(newer[45], "sprite_set_speed");
    EXPECT_EQ(newer.back(), "asset_get_type");
    for (const char* name : {"room_get_camera", "room_set_camera", "room_set_viewport", "room_get_viewport",
                             "sprite_get_speed"})
        EXPECT_GE(IndexOf(newer, name), 0) << name;
    for (const char* name : {"room_set_view", "object_get_depth", "object_set_depth"}) EXPECT_EQ(IndexOf(newer, name), -1) << name;
    // A difference of 2 means exactly one row lies between these names.
    EXPECT_EQ(IndexOf(newer, "room_set_viewport") + 2, IndexOf(newer, "room_set_view_enabled"));
    // Aliases share their routine; every row is live.
    const std::pair<const char*, const char*> aliases[] = {
        {"sprite_name", "sprite_get_name"}, {"background_name", "background_get_name"}, {"sound_name", "sound_get_name"},
        {"font_name", "font_get_name"},     {"path_name", "path_get_name"},             {"timeline_name", "timeline_get_name"},
        {"object_name", "object_get_name"}, {"room_name", "room_get_name"},             {"audio_delete", "sound_delete"},
        {"background_create_colour", "background_create_color"},
        {"room_set_background_colour", "room_set_background_color"},
    };
    for (const auto& [a, b] : aliases)
        EXPECT_EQ(the_functions[first + IndexOf(newer, a)].routine, the_functions[first + IndexOf(newer, b)].routine) << a;
    for (int i = first; i < the_numb; ++i) EXPECT_NE(the_functions[i].routine, F_NotAvailable) << the_functions[i].name;
    EXPECT_EQ(the_functions[first + IndexOf(newer, "room_set_background")].argc, 12);
    EXPECT_EQ(the_functions[first + IndexOf(newer, "script_execute")].argc, -1);

    // Overwrites first with the start of the second block. Many names are now in the registry
    // twice, so rows are looked up by position.
    const std::vector<std::string> older = Register(false, &first);
    // 7 of the 204 rows need the newer runtime, which leaves 197; the two settings share 194.
    ASSERT_EQ(older.size(), 197u);
    // Position 45 held sprite_set_speed in the newer list. Without that name the background names
    // move up.
    EXPECT_EQ(older[45], "background_name");
    EXPECT_EQ(IndexOf(older, "object_get_visible") + 1, IndexOf(older, "object_get_depth"));
    EXPECT_EQ(IndexOf(older, "room_set_background") + 1, IndexOf(older, "room_set_view"));
    EXPECT_EQ(IndexOf(older, "room_get_camera"), -1);
    EXPECT_EQ(the_functions[first + IndexOf(older, "room_set_view")].argc, 16);
}

}  // namespace
