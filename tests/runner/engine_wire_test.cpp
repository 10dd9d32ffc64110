// Engine_Wire joins the floors: after it, every entry that a built subsystem
// provides is filled, and a lower floor's call reaches the floor above.
#include <gtest/gtest.h>

#include <string>

#include "graphics/debug_overlay.h"
#include "graphics/surfaces.h"
#include "value/buffer/buffer_graphics_links.h"
#include "platform/dialog_queue.h"
#include "platform/window_message.h"
#include "room/collision/collision_links.h"
#include "room/room.h"
#include "runner/engine_wire.h"
#include "sprite/builtins/display_window_builtins.h"
#include "sprite/shapes/draw_builtins.h"
#include "sprite/skeleton_sprite_links.h"
#include "value/abi/error_report.h"
#include "value/async/request_context.h"
#include "value/rvalue_convert.h"
#include "value/script/exceptions.h"
#include "value/script/json_object.h"
#include "value/script/runtime_state.h"
#include "vm/builtin_vars/builtin_var_links.h"
#include "vm/debug_builtins.h"
#include "vm/interpreter/vm_debug.h"
#include "world/event/event.h"
#include "world/instance/instance_links.h"
#include "world/path/path_table.h"

namespace {

// Wires the engine, then checks through process-wide tables of function pointers that lower floors
// can call upward. This first test takes a snapshot of the pointers and requires each listed one
// to be non-null; that alone cannot tell a right function from a wrong one. The second test
// therefore calls a few entries and compares their answers with the state of the floor above:
// event names, paths, sprites, the physics world and layers. The list is kept by hand, so an entry
// added to a link table is covered only once it has a row here.
TEST(EngineWire, FillsEveryProvidedEntry) {
    // Must run before the table below is built: the initialisers copy the pointer values at that
    // moment, so wiring done afterwards would not show in the copies.
    Engine_Wire();
    // The array takes its length from the initialiser, so a new entry needs only a new row and no
    // count to keep in step.
    struct {
        // A label in the form "table: field", used only in the failure message. Without it a
        // failure would report a null pointer and not say which entry it came from.
        const char* name;
        // The entries have different signatures, so they are cast to one pointer type that a
        // single array can hold. The cast value is only compared with null; calls have to go
        // through the typed field in the link table.
        const void* entry;
    } entries[] = {
        {"value: toNumber", reinterpret_cast<const void*>(g_ValueConvertLinks.toNumber)},
        {"value: objectToString", reinterpret_cast<const void*>(g_ValueConvertLinks.objectToString)},
        {"error path: showErrorWindow", reinterpret_cast<const void*>(g_ErrorPathLinks.showErrorWindow)},
        {"error path: clearInput", reinterpret_cast<const void*>(g_ErrorPathLinks.clearInput)},
        {"error path: debuggerConnected", reinterpret_cast<const void*>(g_ErrorPathLinks.debuggerConnected)},
        {"error path: debuggerSetPendingError",
         reinterpret_cast<const void*>(g_ErrorPathLinks.debuggerSetPendingError)},
        {"error path: debuggerWaitWhilePaused",
         reinterpret_cast<const void*>(g_ErrorPathLinks.debuggerWaitWhilePaused)},
        {"error path: stopInterpretedRun", reinterpret_cast<const void*>(g_ErrorPathLinks.stopInterpretedRun)},
        {"error path: eventName", reinterpret_cast<const void*>(g_ErrorPathLinks.eventName)},
        {"error path: objectName", reinterpret_cast<const void*>(g_ErrorPathLinks.objectName)},
        {"error path: interpreterLocation", reinterpret_cast<const void*>(g_ErrorPathLinks.interpreterLocation)},
        {"script: callScriptFunction", reinterpret_cast<const void*>(g_JSLinks.callScriptFunction)},
        {"script: scriptWantsArguments", reinterpret_cast<const void*>(g_JSLinks.scriptWantsArguments)},
        {"script: constantCount", reinterpret_cast<const void*>(g_JSLinks.constantCount)},
        {"script: resourceName", reinterpret_cast<const void*>(g_JSLinks.resourceName)},
        {"script: callVariableSetter", reinterpret_cast<const void*>(g_JSLinks.callVariableSetter)},
        {"json: valueToJson", reinterpret_cast<const void*>(g_JSJsonLinks.valueToJson)},
        {"json: scalarToValue", reinterpret_cast<const void*>(g_JSJsonLinks.scalarToValue)},
        {"exceptions: findHandler", reinterpret_cast<const void*>(g_JSExceptionLinks.findHandler)},
        {"exceptions: forgetCatch", reinterpret_cast<const void*>(g_JSExceptionLinks.forgetCatch)},
        {"buffers: surfaceExists", reinterpret_cast<const void*>(g_BufferGraphicsLinks.surfaceExists)},
        {"buffers: surfaceReadPixels", reinterpret_cast<const void*>(g_BufferGraphicsLinks.surfaceReadPixels)},
        {"buffers: getVertexBuffer", reinterpret_cast<const void*>(g_BufferGraphicsLinks.getVertexBuffer)},
        {"buffers: vertexFormatSize", reinterpret_cast<const void*>(g_BufferGraphicsLinks.vertexFormatSize)},
        {"surface views: usesCameras", reinterpret_cast<const void*>(g_SurfaceViewLinks.usesCameras)},
        {"surface views: restoreGUIView", reinterpret_cast<const void*>(g_SurfaceViewLinks.restoreGUIView)},
        {"http: get", reinterpret_cast<const void*>(g_HttpShellLinks.get)},
        {"http: request", reinterpret_cast<const void*>(g_HttpShellLinks.request)},
        {"http: deliver", reinterpret_cast<const void*>(g_HttpShellLinks.deliver)},
        {"overlay: audioDebugDraw", reinterpret_cast<const void*>(g_DebugOverlayLinks.audioDebugDraw)},
        {"overlay: streamedAudioDebugDraw", reinterpret_cast<const void*>(g_DebugOverlayLinks.streamedAudioDebugDraw)},
        {"instance: spriteFrameCount", reinterpret_cast<const void*>(g_InstanceLinks.spriteFrameCount)},
        {"instance: spriteIsSkeleton", reinterpret_cast<const void*>(g_InstanceLinks.spriteIsSkeleton)},
        {"instance: createSkeleton", reinterpret_cast<const void*>(g_InstanceLinks.createSkeleton)},
        {"instance: skeletonFrameCount", reinterpret_cast<const void*>(g_InstanceLinks.skeletonFrameCount)},
        {"instance: layerActivationChanged", reinterpret_cast<const void*>(g_InstanceLinks.layerActivationChanged)},
        {"instance: physicsWorldPresent", reinterpret_cast<const void*>(g_InstanceLinks.physicsWorldPresent)},
        {"instance: destroyPhysicsBody", reinterpret_cast<const void*>(g_InstanceLinks.destroyPhysicsBody)},
        {"instance: addBuiltinAccessors", reinterpret_cast<const void*>(g_InstanceLinks.addBuiltinAccessors)},
        {"instance: collisionMarkDirty", reinterpret_cast<const void*>(g_InstanceLinks.collisionMarkDirty)},
        {"instance: collisionTreeRemove", reinterpret_cast<const void*>(g_InstanceLinks.collisionTreeRemove)},
        {"vm debug: waitWhilePaused", reinterpret_cast<const void*>(g_VMDebugLinks.waitWhilePaused)},
        {"vm debug: profilerSetPaused", reinterpret_cast<const void*>(g_VMDebugLinks.profilerSetPaused)},
        {"debug built-ins: setOverlay", reinterpret_cast<const void*>(g_DebugBuiltinLinks.setOverlay)},
        {"variables: applicationSurfaceId",
         reinterpret_cast<const void*>(g_BuiltinVariableLinks.applicationSurfaceId)},
        {"variables: frameDelta", reinterpret_cast<const void*>(g_BuiltinVariableLinks.frameDelta)},
        {"variables: computeBBox", reinterpret_cast<const void*>(g_BuiltinVariableLinks.computeBBox)},
        {"dialogs: showTextPanel", reinterpret_cast<const void*>(g_DialogPanels.showTextPanel)},
        {"dialogs: showLoginPanel", reinterpret_cast<const void*>(g_DialogPanels.showLoginPanel)},
        {"message box: drawText", reinterpret_cast<const void*>(g_WindowMessageDrawLinks.drawText)},
        {"message box: spriteInfo", reinterpret_cast<const void*>(g_WindowMessageDrawLinks.spriteInfo)},
        {"display: setDrawEvent", reinterpret_cast<const void*>(g_DisplayWindowLinks.setDrawEvent)},
        {"skeleton sprites: loadFromMemory", reinterpret_cast<const void*>(g_SkeletonSpriteLinks.loadFromMemory)},
        {"skeleton sprites: draw", reinterpret_cast<const void*>(g_SkeletonSpriteLinks.draw)},
        {"draw built-ins: pathExists", reinterpret_cast<const void*>(g_DrawBuiltinLinks.pathExists)},
        {"draw built-ins: pathDraw", reinterpret_cast<const void*>(g_DrawBuiltinLinks.pathDraw)},
        {"room physics: createWorld", reinterpret_cast<const void*>(g_RoomPhysicsLinks.createWorld)},
        {"room physics: destroyWorld", reinterpret_cast<const void*>(g_RoomPhysicsLinks.destroyWorld)},
        {"skeleton collisions: boundingBox", reinterpret_cast<const void*>(g_SkeletonCollisionLinks.boundingBox)},
        {"skeleton collisions: sprite", reinterpret_cast<const void*>(g_SkeletonCollisionLinks.sprite)},
    };
    // EXPECT rather than ASSERT keeps the loop going after a failure, so one run names every empty
    // entry instead of stopping at the first.
    for (const auto& e : entries) EXPECT_NE(e.entry, nullptr) << e.name;
}

// Calls go through the link tables, as a lower floor would make them, and not straight to the
// functions above. Each block picks a case whose answer is known without loading a game.
TEST(EngineWire, LowerFloorsReachTheFloorsAbove) {
    // Wired again so that this test also passes when it is run alone or first. When both tests
    // share a process this is a repeated call, so wiring has to tolerate being done twice.
    Engine_Wire();
    // The error path names events through the world's table.
    EXPECT_EQ(std::string(g_ErrorPathLinks.eventName(0, 0)), std::string(Event_GetName(0, 0)));
    // The draw built-ins see the paths the table holds.
    Path_Init();
    // The index comes from the table itself, so the checks below do not depend on where the table
    // places its first path.
    const int32_t path = Path_Add();
    // Fatal on purpose: with a negative index the two lookups below would say nothing about the
    // link.
    ASSERT_GE(path, 0);
    // The path was added through the path table's own function but is looked up through the link,
    // so a true answer shows that both use the same table.
    EXPECT_TRUE(g_DrawBuiltinLinks.pathExists(path));
    // The opposite case rules out an entry that answers true to everything. If Path_Add returned
    // 0, index 0 exists and index 1 does not, as only one path was added since Path_Init.
    EXPECT_FALSE(g_DrawBuiltinLinks.pathExists(path + 1));
    // Pairs with Path_Init above, so the path added here is not left for tests that run later in
    // the same process.
    Path_Free();
    // Instances ask the sprite table: no sprite has the index.
    EXPECT_EQ(g_InstanceLinks.spriteFrameCount(12345), -1);
    // Uses the same absent index as the frame count. A missing sprite has to give a plain false
    // here, while the count marks it with -1, which cannot be mistaken for a real number of
    // frames.
    EXPECT_FALSE(g_InstanceLinks.spriteIsSkeleton(12345));
    // No room, no world.
    EXPECT_FALSE(g_InstanceLinks.physicsWorldPresent());
    // Before any layer exists, an activation change has nothing to reorder.
    g_InstanceLinks.layerActivationChanged(nullptr);
}

}  // namespace
