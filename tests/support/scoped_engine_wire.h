// The program's wiring (Engine_Wire) for the length of one test. The link
// tables it fills are process-wide: a test that wires the engine puts back
// what they held before, so that a test run after it in the same process
// (a shuffled run of the whole program) meets the links it set up itself,
// not the full wiring. Every table Engine_Wire writes is listed here; the
// wiring test checks that a scoped wiring leaves every link as it found it.
#pragma once
#include <tuple>

#include "builtins/game/saved_game.h"
#include "foundation/profile_sections.h"
#include "graphics/active_camera.h"
#include "graphics/debug_overlay.h"
#include "graphics/surfaces.h"
#include "platform/dialog_queue.h"
#include "platform/gesture/gesture.h"
#include "platform/input_state.h"
#include "platform/shell_window.h"
#include "platform/window_message.h"
#include "room/camera/room_saved_game.h"
#include "room/collision/collision_links.h"
#include "room/room.h"
#include "runner/engine_wire.h"
#include "runner/loop/input_events.h"
#include "sprite/builtins/display_window_builtins.h"
#include "sprite/shapes/draw_builtins.h"
#include "sprite/skeleton_sprite_links.h"
#include "value/abi/error_report.h"
#include "value/async/request_context.h"
#include "value/buffer/buffer_graphics_links.h"
#include "value/rvalue_convert.h"
#include "value/script/exceptions.h"
#include "value/script/json_object.h"
#include "value/script/runtime_state.h"
#include "value/script_object.h"
#include "vm/builtin_vars/builtin_var_links.h"
#include "vm/constants.h"
#include "vm/debug_builtins.h"
#include "vm/interpreter/vm_debug.h"
#include "vm/interpreter/vm_intrinsics.h"
#include "world/instance/instance_links.h"

namespace engine_wire_scope {
// Every table Engine_Wire writes, as one tuple of references.
inline auto Tables() {
    return std::tie(g_ProfilerLinks, g_ValueConvertLinks, g_pObjectDispose, g_ErrorPathLinks, g_JSLinks,
                    g_JSJsonLinks, g_JSExceptionLinks, g_BufferGraphicsLinks, g_HttpShellLinks, g_DebugOverlayLinks,
                    g_ActiveCameraLinks, g_InstanceLinks, g_VMDebugLinks, g_VMIntrinsicLinks, g_DebugBuiltinLinks,
                    g_BuiltinVariableLinks, g_ShellFocusLinks, g_DialogPanels, g_WindowMessageDrawLinks,
                    g_IOInputLinks, g_HandleGestures, g_GestureLinks, g_SkeletonSpriteLinks, g_DrawBuiltinLinks,
                    g_DisplayWindowLinks, g_SurfaceViewLinks, g_RoomPhysicsLinks, g_SkeletonCollisionLinks,
                    g_RoomSavedGameLinks, g_SavedGameLinks);
}
// Their values.
using Saved = decltype(std::apply([](auto&... t) { return std::make_tuple(t...); }, Tables()));
}  // namespace engine_wire_scope

class ScopedEngineWire {
public:
    ScopedEngineWire() : saved_(engine_wire_scope::Tables()) { Engine_Wire(); }
    ~ScopedEngineWire() {
        engine_wire_scope::Tables() = saved_;
        // Only the wiring registers the platform group's constants.
        Code_Constant_SetPlatformRegistration(nullptr);
    }
    ScopedEngineWire(const ScopedEngineWire&) = delete;
    ScopedEngineWire& operator=(const ScopedEngineWire&) = delete;

private:
    engine_wire_scope::Saved saved_;
};
