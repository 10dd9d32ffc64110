// The graphics group of the built-in registry: its names in their order,
// the colour twins, the stand-ins of the families not built yet, its place
// between the math and the file groups, and the particle group.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "value/abi/builtin.h"
#include "value/abi/function_registry.h"
#include "foundation/console.h"
#include "datafile/game_data_writer.h"
#include "world/header_chunk.h"
#include "runner/loader_test_util.h"
#include "sprite/builtins/graphics_functions.h"
#include "room/particles/particle_functions.h"
#include "value/rvalue.h"
#include "helpers/fresh_process.h"

namespace {

struct Info {
    std::string name;
    BuiltinRoutine routine = nullptr;
    int argc = 0;
    uint8_t flag = 0;
};

Info At(int id)
{
    Info info;
    const char* name = nullptr;
    Function_GetInfo(id, &name, &info.routine, &info.argc, &info.flag);
    info.name = name != nullptr ? name : "";
    return info;
}

int IdOf(const char* name)
{
    int id = -1;
    return Function_Find(name, &id) ? id : -1;
}

class GraphicsGroupTest : public loader_test::LoaderTest {};

}  // namespace

TEST_F(GraphicsGroupTest, RegistersItsNamesInOrder)
{
    InitGraphicsFunctions();
    ASSERT_EQ(the_numb, kGraphicsFunctionCount);
    // Positions (1-based, as the families are laid out) with their argument
    // counts and flags.
    const struct {
        int position;
        const char* name;
        int argc;
        uint8_t flag;
    } expected[] = {
        {1, "display_get_width", 0, 0},
        {6, "display_set_size", 2, 1},
        {24, "draw_enable_drawevent", 1, 0},
        {45, "window_set_color", 1, 0},
        {46, "window_set_colour", 1, 0},
        {67, "window_views_mouse_set", 2, 0},
        {68, "screen_save", 1, 0},
        {164, "texture_set_priority", 2, 1},
        {165, "texture_global_scale", 1, 1},
        {166, "texture_get_uvs", 1, 1},
        {167, "draw_set_font", 1, 0},
        {174, "draw_text", 3, 0},
        {186, "draw_self", 0, 0},
        {197, "collision_shape", 9, 1},
        {199, "draw_shape_string", 10, 1},
        {200, "draw_background", 3, 0},
        {208, "draw_background_tiled_ext", 7, 1},
        {209, "shader_enable_corner_id", 1, 1},
        {210, "tile_get_x", 1, 0},
        {229, "tile_set_blend", 2, 1},
        {245, "surface_create", 2, 1},
        {273, "surface_copy_part", 8, 1},
        {274, "skeleton_animation_set", 1, 1},
        {292, "draw_skeleton", 11, 1},
        {303, "skeleton_get_bounds", 1, 1},
        {304, "draw_enable_swf_aa", 1, 1},
        {306, "draw_get_swf_aa_level", 0, 1},
    };
    for (const auto& e : expected) {
        const Info info = At(e.position - 1);
        EXPECT_EQ(info.name, e.name) << "position " << e.position;
        EXPECT_EQ(info.argc, e.argc) << e.name;
        EXPECT_EQ(info.flag, e.flag) << e.name;
    }
    // Every name is registered once.
    for (int id = 0; id < the_numb; ++id) EXPECT_EQ(IdOf(At(id).name.c_str()), id) << At(id).name;
}

TEST_F(GraphicsGroupTest, EveryColorNameIsFollowedByItsColourTwin)
{
    InitGraphicsFunctions();
    int twins = 0;
    for (int id = 0; id < the_numb; ++id) {
        const Info info = At(id);
        const size_t at = info.name.find("color");
        // The colour depth of the display has no twin.
        if (at == std::string::npos || info.name.find("colordepth") != std::string::npos) continue;
        std::string twin = info.name;
        twin.replace(at, 5, "colour");
        const int twinId = IdOf(twin.c_str());
        ASSERT_GE(twinId, 0) << info.name;
        EXPECT_EQ(twinId, id + 1) << twin << " must follow " << info.name;
        const Info other = At(twinId);
        EXPECT_EQ(other.routine, info.routine) << twin;
        EXPECT_EQ(other.argc, info.argc) << twin;
        EXPECT_EQ(other.flag, info.flag) << twin;
        ++twins;
    }
    EXPECT_EQ(twins, 30);
    EXPECT_EQ(At(IdOf("make_color_rgb")).routine, At(IdOf("make_color")).routine);
}

// Rows whose routines are not there report on the debug console and leave
// the prepared result alone, whatever arguments they get: here the tile
// rows, which the rooms fill in only when the engine is wired.
TEST_F(GraphicsGroupTest, StandInsReportAndLeaveTheResult)
{
    // The tile rows are stand-ins only until the engine is wired, which an
    // earlier test in this process may have done: a fresh process.
    RunInFreshProcess([&] {
        InitGraphicsFunctions();
        InitParticleFunctions(true);
        const char* names[] = {"tile_get_x", "tile_layer_depth"};
        for (const char* name : names) {
            const int id = IdOf(name);
            ASSERT_GE(id, 0) << name;
            const Info info = At(id);
            RValue args[11] = {};
            for (RValue& a : args) {
                a.kind = KIND_REAL;
                a.val = 1.0;
            }
            RValue result{};
            result.kind = KIND_UNDEFINED;
            log.text.clear();
            CurrentBuiltinName = info.name.c_str();
            info.routine(result, nullptr, nullptr, info.argc < 0 ? 0 : info.argc, args);
            CurrentBuiltinName = nullptr;
            EXPECT_EQ(log.text, std::string(name) + " is not available\n");
            EXPECT_EQ(result.kind, KIND_UNDEFINED) << name;
        }
        // The built families are not stand-ins.
        for (const char* name : {"collision_shape", "draw_shape", "draw_shape_string"}) {
            EXPECT_NE(At(IdOf(name)).routine, At(IdOf("tile_get_x")).routine) << name;
        }
        EXPECT_NE(At(IdOf("draw_rectangle")).routine, At(IdOf("tile_get_x")).routine);
        EXPECT_NE(At(IdOf("texture_get_uvs")).routine, At(IdOf("tile_get_x")).routine);
        EXPECT_NE(At(IdOf("draw_skeleton")).routine, At(IdOf("tile_get_x")).routine);
        for (const char* name : {"display_get_width", "window_set_caption", "draw_enable_swf_aa", "draw_get_swf_aa_level"}) {
            EXPECT_NE(At(IdOf(name)).routine, At(IdOf("tile_get_x")).routine) << name;
        }
        EXPECT_NE(At(IdOf("surface_create")).routine, At(IdOf("tile_get_x")).routine);
        EXPECT_NE(At(IdOf("part_system_create")).routine, At(IdOf("tile_get_x")).routine);
        EXPECT_NE(At(IdOf("effect_clear")).routine, At(IdOf("tile_get_x")).routine);
        // Aliases share their routine.
        EXPECT_EQ(At(IdOf("part_type_alpha")).routine, At(IdOf("part_type_alpha3")).routine);
        EXPECT_EQ(At(IdOf("part_type_colour")).routine, At(IdOf("part_type_color3")).routine);
    });
}

// The header scan registers the group right after the math group.
TEST_F(GraphicsGroupTest, TheScanPlacesTheGroupAfterTheMathGroup)
{
    datafile::GameDataWriter w;
    std::vector<uint8_t> bytes = w.build();
    ASSERT_TRUE(HeaderScan(bytes.data(), bytes.size())) << log.text;
    const int first = IdOf("display_get_width");
    ASSERT_GT(first, 0);
    EXPECT_EQ(At(first - 1).name, "angle_difference");
    EXPECT_EQ(IdOf("draw_get_swf_aa_level"), first + kGraphicsFunctionCount - 1);
    EXPECT_EQ(IdOf("draw_rectangle") - first, 116);
    EXPECT_EQ(IdOf("draw_text") - first, 173);
}

// Older games have no particle layer names; the names after them move down.
TEST_F(GraphicsGroupTest, ParticleLayerNamesOnlyInNewerGames)
{
    const struct {
        bool newer;
        int count;
        int particlesCreate;
    } cases[] = {{true, 64, 48}, {false, 61, 45}};
    for (const auto& c : cases) {
        Function_Free();
        InitParticleFunctions(c.newer);
        EXPECT_EQ(the_numb, c.count);
        EXPECT_EQ(IdOf("part_particles_create"), c.particlesCreate);
        EXPECT_EQ(IdOf("part_system_layer") >= 0, c.newer);
        EXPECT_EQ(At(0).name, "part_type_create");
        EXPECT_EQ(At(the_numb - 1).name, "effect_clear");
        for (int id = 0; id < the_numb; ++id) EXPECT_EQ(At(id).flag, 1) << At(id).name;
    }
}
