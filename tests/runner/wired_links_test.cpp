// The program's own wiring leaves no link empty: after the start-up's wiring
// steps every function-pointer field of every link table and hook record,
// and every hook pointer a header declares, is filled, but for the few named
// below with the reason each stays empty. Records that start out with
// stand-ins are held against those stand-ins, so a stand-in left in place
// counts as empty too. A second test reads the headers, so that a field added
// later without a row here fails as well.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "builtins/file/file_functions.h"
#include "builtins/game/saved_game.h"
#include "builtins/platform/achievement_cache.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/profile_sections.h"
#include "graphics/active_camera.h"
#include "graphics/debug_overlay.h"
#include "graphics/gl/graphics_seams.h"
#include "graphics/primitive3d.h"
#include "graphics/surfaces.h"
#include "graphics/vertex_formats.h"
#include "graphics/window_module.h"
#include "helpers/fresh_process.h"
#include "support/scoped_engine_wire.h"
#include "net/debugger/debug_link.h"
#include "net/profiler/profiler.h"
#include "net/steam/steam_core.h"
#include "platform/development_download.h"
#include "platform/dialog_queue.h"
#include "platform/engine_state.h"
#include "platform/gesture/gesture.h"
#include "platform/input_state.h"
#include "platform/shell_window.h"
#include "platform/window_message.h"
#include "room/camera/room_saved_game.h"
#include "room/camera/room_view_variables.h"
#include "room/collision/collision_links.h"
#include "room/particles/particle_internal.h"
#include "room/room.h"
#include "runner/loop/input_events.h"
#include "runner/loop/main_loop.h"
#include "runner/loop/step.h"
#include "runner/shell_wiring.h"
#include "runner/startup.h"
#include "sprite/builtins/display_window_builtins.h"
#include "sprite/shapes/draw_builtins.h"
#include "sprite/skeleton_sprite_links.h"
#include "value/abi/call_stack.h"
#include "value/abi/error_report.h"
#include "value/async/request_context.h"
#include "value/buffer/buffer_graphics_links.h"
#include "value/rvalue_convert.h"
#include "value/script/exceptions.h"
#include "value/script/json_object.h"
#include "value/script/runtime_state.h"
#include "value/script_object.h"
#include "vm/builtin_vars/builtin_var_links.h"
#include "vm/debug_builtins.h"
#include "vm/interpreter/vm_call.h"
#include "vm/interpreter/vm_context.h"
#include "vm/interpreter/vm_debug.h"
#include "vm/interpreter/vm_intrinsics.h"
#include "vm/variable_access.h"
#include "world/command_line.h"
#include "world/instance/instance_links.h"

namespace {

// One row of the list: a snapshot of a single function pointer together with the place it was read
// from. The value is a copy made when the row is built, so a later change to the link does not
// show in it, and a caller who wants the present state must build the list again.
struct Field {
    std::string record;  // the struct's name, or "" for a hook pointer of its own
    std::string name;
    // Null here means the link was empty when the row was built. The pointer is only compared, not
    // called through, so its function type can be dropped.
    const void* value;
    // Used to work out how far into its record the field lies, so that the same field can be found
    // in another copy of that record. The names alone could not give that.
    const char* slot;    // where the field lives
};

// Turns a function pointer of whatever signature into a plain address, so that pointers of many
// types fit in one list and can be compared with each other. The cast from function to object
// pointer is one the compiler need not support by the language's rules; the platform must have
// both kinds the same size, which the memcpy further down relies on too.
template <typename F>
const void* Address(F f) {
    return reinterpret_cast<const void*>(f);
}

// The Type argument is used only as text, so the compiler does not check it against the record: it
// must be spelled as the struct's name in its header, because the header test compares these
// strings. For example ROW(JSRuntimeLinks, g_JSLinks, scriptName) gives the key
// JSRuntimeLinks.scriptName. The field is checked, since it is also used as a member. The record
// expression is evaluated twice, so a call such as GR_Seams() must give the same object both
// times.
#define ROW(Type, record, field) \
    Field{#Type, #field, Address((record).field), reinterpret_cast<const char*>(&(record).field)}
// The empty record name makes the key the bare variable name, which is also how the header test
// records an extern hook pointer.
#define HOOK(name) Field{"", #name, Address(name), reinterpret_cast<const char*>(&name)}

// Every link record and hook pointer, as the program leaves them.
std::vector<Field> WiredFields() {
    // The globals are read anew at each call, so the result shows the wiring at that moment. The
    // rows come in the same order each time, and the undo test depends on that when it pairs two
    // lists by index. A new link needs a row here, and also an entry in the list below if the
    // start-up leaves it empty on purpose.
    return {
        ROW(AchievementService, g_AchievementService, available),
        ROW(AchievementService, g_AchievementService, postProgress),
        ROW(AchievementService, g_AchievementService, postScore),
        ROW(ActiveCameraLinks, g_ActiveCameraLinks, activeCameraKind),
        ROW(BufferGraphicsLinks, g_BufferGraphicsLinks, surfaceExists),
        ROW(BufferGraphicsLinks, g_BufferGraphicsLinks, surfaceSize),
        ROW(BufferGraphicsLinks, g_BufferGraphicsLinks, surfaceReadPixels),
        ROW(BufferGraphicsLinks, g_BufferGraphicsLinks, surfaceWritePixels),
        ROW(BufferGraphicsLinks, g_BufferGraphicsLinks, getVertexBuffer),
        ROW(BufferGraphicsLinks, g_BufferGraphicsLinks, vertexFormatSize),
        ROW(BufferGraphicsLinks, g_BufferGraphicsLinks, vertexFormatSwapBytes),
        ROW(BuiltinVariableInserts, g_BuiltinVariableInserts, instanceTail),
        ROW(BuiltinVariableInserts, g_BuiltinVariableInserts, roomIdentity),
        ROW(BuiltinVariableInserts, g_BuiltinVariableInserts, roomViewsBackgrounds),
        ROW(BuiltinVariableLinks, g_BuiltinVariableLinks, framesLastSecond),
        ROW(BuiltinVariableLinks, g_BuiltinVariableLinks, measuredFrameRate),
        ROW(BuiltinVariableLinks, g_BuiltinVariableLinks, applicationSurfaceId),
        ROW(BuiltinVariableLinks, g_BuiltinVariableLinks, frameDelta),
        ROW(BuiltinVariableLinks, g_BuiltinVariableLinks, dateTimeZoneUtc),
        ROW(BuiltinVariableLinks, g_BuiltinVariableLinks, computeBBox),
        ROW(BuiltinVariableLinks, g_BuiltinVariableLinks, spriteGeometry),
        ROW(BuiltinVariableLinks, g_BuiltinVariableLinks, layerDepthChanged),
        ROW(BuiltinVariableLinks, g_BuiltinVariableLinks, layerKind),
        ROW(BuiltinVariableLinks, g_BuiltinVariableLinks, layerDetachInstance),
        ROW(BuiltinVariableLinks, g_BuiltinVariableLinks, layerAddInstance),
        ROW(DebugBuiltinLinks, g_DebugBuiltinLinks, setOverlay),
        ROW(DebugBuiltinLinks, g_DebugBuiltinLinks, recordingTags),
        ROW(DebugBuiltinLinks, g_DebugBuiltinLinks, addTag),
        ROW(DebugOverlayLinks, g_DebugOverlayLinks, debuggerPaused),
        ROW(DebugOverlayLinks, g_DebugOverlayLinks, audioDebugDraw),
        ROW(DebugOverlayLinks, g_DebugOverlayLinks, streamedAudioDebugDraw),
        ROW(DebugRunnerHooks, g_DebugRunnerHooks, startFirstRoom),
        ROW(DebugRunnerHooks, g_DebugRunnerHooks, processMessages),
        ROW(DebugRunnerHooks, g_DebugRunnerHooks, setFramePacing),
        ROW(DebugRunnerHooks, g_DebugRunnerHooks, frameRate),
        ROW(DebugRunnerHooks, g_DebugRunnerHooks, framesLastSecond),
        ROW(DebugRunnerHooks, g_DebugRunnerHooks, scriptsOwnRoomStart),
        ROW(DebugRunnerHooks, g_DebugRunnerHooks, globalObject),
        ROW(DebugRunnerHooks, g_DebugRunnerHooks, osType),
        ROW(DebugRunnerHooks, g_DebugRunnerHooks, writeTimelines),
        ROW(DialogPanels, g_DialogPanels, showTextPanel),
        ROW(DialogPanels, g_DialogPanels, showQuestionPanel),
        ROW(DialogPanels, g_DialogPanels, showMessage),
        ROW(DialogPanels, g_DialogPanels, showLoginPanel),
        ROW(DisplayWindowLinks, g_DisplayWindowLinks, setDrawEvent),
        ROW(DrawBuiltinLinks, g_DrawBuiltinLinks, currentView),
        ROW(DrawBuiltinLinks, g_DrawBuiltinLinks, pathExists),
        ROW(DrawBuiltinLinks, g_DrawBuiltinLinks, pathDraw),
        ROW(DrawBuiltinLinks, g_DrawBuiltinLinks, spriteKind),
        ROW(DrawBuiltinLinks, g_DrawBuiltinLinks, spriteGetTexture),
        ROW(DrawBuiltinLinks, g_DrawBuiltinLinks, backgroundGetTexture),
        ROW(DrawBuiltinLinks, g_DrawBuiltinLinks, fontGetTexture),
        ROW(EngineCallbacks, g_EngineCallbacks, parseCommandLine),
        ROW(EngineCallbacks, g_EngineCallbacks, load),
        ROW(EngineCallbacks, g_EngineCallbacks, start),
        ROW(EngineCallbacks, g_EngineCallbacks, tick),
        ROW(EngineCallbacks, g_EngineCallbacks, end),
        ROW(EngineViewLinks, g_EngineView, beginRender),
        ROW(EngineViewLinks, g_EngineView, endRender),
        ROW(EngineViewLinks, g_EngineView, showView),
        ROW(EngineViewLinks, g_EngineView, updateEvents),
        ROW(EngineViewLinks, g_EngineView, messageBoxUp),
        ROW(EngineViewLinks, g_EngineView, performMessageStep),
        ROW(EngineViewLinks, g_EngineView, unpack),
        ROW(EngineViewLinks, g_EngineView, applyWindowOptions),
        ROW(EngineViewLinks, g_EngineView, toggleFullScreen),
        ROW(EngineDownloadLinks, g_EngineDownload, start),
        ROW(EngineDownloadLinks, g_EngineDownload, poll),
        ROW(EngineDownloadLinks, g_EngineDownload, cancel),
        ROW(EngineDownloadLinks, g_EngineDownload, setMessage),
        ROW(EngineDownloadLinks, g_EngineDownload, finish),
        ROW(EngineDownloadLinks, g_EngineDownload, panelStep),
        ROW(DownloadSettingsLinks, g_DownloadSettingsLinks, show),
        ROW(DownloadSettingsLinks, g_DownloadSettingsLinks, close),
        ROW(ShellFocusLinks, g_ShellFocusLinks, pauseRequest),
        ROW(EngineViewLinks, g_EngineView, now),
        ROW(ErrorPathLinks, g_ErrorPathLinks, prepareDisplay),
        ROW(ErrorPathLinks, g_ErrorPathLinks, showErrorWindow),
        ROW(ErrorPathLinks, g_ErrorPathLinks, clearInput),
        ROW(ErrorPathLinks, g_ErrorPathLinks, debuggerConnected),
        ROW(ErrorPathLinks, g_ErrorPathLinks, debuggerSetPendingError),
        ROW(ErrorPathLinks, g_ErrorPathLinks, debuggerWaitWhilePaused),
        ROW(ErrorPathLinks, g_ErrorPathLinks, stopInterpretedRun),
        ROW(ErrorPathLinks, g_ErrorPathLinks, eventName),
        ROW(ErrorPathLinks, g_ErrorPathLinks, objectName),
        ROW(ErrorPathLinks, g_ErrorPathLinks, timelineName),
        ROW(ErrorPathLinks, g_ErrorPathLinks, interpreterLocation),
        ROW(FileGroupLinks, g_FileGroupLinks, zipUnzip),
        ROW(GestureLinks, g_GestureLinks, targetsAt),
        ROW(GestureLinks, g_GestureLinks, windowToGui),
        ROW(GraphicsSeams, GR_Seams(), textureSet),
        ROW(GraphicsSeams, GR_Seams(), textureResetActiveStage),
        ROW(GraphicsSeams, GR_Seams(), textureCreateDefault),
        ROW(GraphicsSeams, GR_Seams(), textureFreeDefault),
        ROW(GraphicsSeams, GR_Seams(), textureFlushAllForShutdown),
        ROW(GraphicsSeams, GR_Seams(), textureTableReset),
        ROW(GraphicsSeams, GR_Seams(), textureNoteActiveStage),
        ROW(GraphicsSeams, GR_Seams(), samplerStateChanged),
        ROW(GraphicsSeams, GR_Seams(), currentTargetSize),
        ROW(GraphicsSeams, GR_Seams(), rebindCurrentFramebuffer),
        ROW(GraphicsSeams, GR_Seams(), windowFramebuffer),
        ROW(GraphicsSeams, GR_Seams(), createBlankTexture),
        ROW(GraphicsSeams, GR_Seams(), freeBlankTexture),
        ROW(GraphicsSeams, GR_Seams(), resolveTextureHandle),
        ROW(GraphicsSeams, GR_Seams(), currentSurface),
        ROW(GraphicsSeams, GR_Seams(), freeAllSurfaces),
        ROW(GraphicsSeams, GR_Seams(), windowHeight),
        ROW(GraphicsSeams, GR_Seams(), findVertexFormat),
        ROW(GraphicsSeams, GR_Seams(), freeVertexBufferObjects),
        ROW(GraphicsSeams, GR_Seams(), debugPrepare),
        ROW(GraphicsSeams, GR_Seams(), debugFrameStart),
        ROW(GraphicsSeams, GR_Seams(), debugDrawBars),
        ROW(GraphicsSeams, GR_Seams(), debugTimingBegin),
        ROW(GraphicsSeams, GR_Seams(), debugTimingEnd),
        ROW(GraphicsSeams, GR_Seams(), applyDisplaySettings),
        ROW(GraphicsSeams, GR_Seams(), mergeColour),
        ROW(HttpShellLinks, g_HttpShellLinks, get),
        ROW(HttpShellLinks, g_HttpShellLinks, post),
        ROW(HttpShellLinks, g_HttpShellLinks, request),
        ROW(HttpShellLinks, g_HttpShellLinks, deliver),
        ROW(IOInputLinks, g_IOInputLinks, gamepadUpdate),
        ROW(IOInputLinks, g_IOInputLinks, gamepadShutdown),
        ROW(IOInputLinks, g_IOInputLinks, virtualKeysCreate),
        ROW(IOInputLinks, g_IOInputLinks, virtualKeysUpdate),
        ROW(IOInputLinks, g_IOInputLinks, virtualKeysFree),
        ROW(IOInputLinks, g_IOInputLinks, guiSize),
        ROW(InstanceLinks, g_InstanceLinks, spriteFrameCount),
        ROW(InstanceLinks, g_InstanceLinks, spriteIsSkeleton),
        ROW(InstanceLinks, g_InstanceLinks, createSkeleton),
        ROW(InstanceLinks, g_InstanceLinks, deleteSkeleton),
        ROW(InstanceLinks, g_InstanceLinks, copySkeleton),
        ROW(InstanceLinks, g_InstanceLinks, skeletonFrameCount),
        ROW(InstanceLinks, g_InstanceLinks, collisionMarkDirty),
        ROW(InstanceLinks, g_InstanceLinks, collisionTreeRemove),
        ROW(InstanceLinks, g_InstanceLinks, layerActivationChanged),
        ROW(InstanceLinks, g_InstanceLinks, physicsWorldPresent),
        ROW(InstanceLinks, g_InstanceLinks, physicsPixelToMetre),
        ROW(InstanceLinks, g_InstanceLinks, bindPhysicsFixture),
        ROW(InstanceLinks, g_InstanceLinks, destroyPhysicsBody),
        ROW(InstanceLinks, g_InstanceLinks, addBuiltinAccessors),
        ROW(JSExceptionLinks, g_JSExceptionLinks, findHandler),
        ROW(JSExceptionLinks, g_JSExceptionLinks, tryHook),
        ROW(JSExceptionLinks, g_JSExceptionLinks, tryUnhook),
        ROW(JSExceptionLinks, g_JSExceptionLinks, forgetCatch),
        ROW(JSJsonLinks, g_JSJsonLinks, valueToJson),
        ROW(JSJsonLinks, g_JSJsonLinks, writeText),
        ROW(JSJsonLinks, g_JSJsonLinks, scalarToValue),
        ROW(JSRuntimeLinks, g_JSLinks, callScriptFunction),
        ROW(JSRuntimeLinks, g_JSLinks, scriptName),
        ROW(JSRuntimeLinks, g_JSLinks, scriptArgumentCount),
        ROW(JSRuntimeLinks, g_JSLinks, scriptByIndex),
        ROW(JSRuntimeLinks, g_JSLinks, captureLocals),
        ROW(JSRuntimeLinks, g_JSLinks, scriptWantsArguments),
        ROW(JSRuntimeLinks, g_JSLinks, constantCount),
        ROW(JSRuntimeLinks, g_JSLinks, constantName),
        ROW(JSRuntimeLinks, g_JSLinks, constantValue),
        ROW(JSRuntimeLinks, g_JSLinks, builtinVariableCount),
        ROW(JSRuntimeLinks, g_JSLinks, builtinVariableName),
        ROW(JSRuntimeLinks, g_JSLinks, builtinVariableGetter),
        ROW(JSRuntimeLinks, g_JSLinks, builtinVariableSetter),
        ROW(JSRuntimeLinks, g_JSLinks, callVariableGetter),
        ROW(JSRuntimeLinks, g_JSLinks, callVariableSetter),
        ROW(JSRuntimeLinks, g_JSLinks, resourceCount),
        ROW(JSRuntimeLinks, g_JSLinks, resourceName),
        ROW(MainLoopLinks, g_MainLoopLinks, startFrame),
        ROW(MainLoopLinks, g_MainLoopLinks, endFrame),
        ROW(MainLoopLinks, g_MainLoopLinks, wait),
        ROW(ProfilerLinks, g_ProfilerLinks, push),
        ROW(ProfilerLinks, g_ProfilerLinks, pop),
        ROW(ProfilerNames, g_ProfilerNames, gameFile),
        ROW(ProfilerNames, g_ProfilerNames, osType),
        ROW(RoomPhysicsLinks, g_RoomPhysicsLinks, createWorld),
        ROW(RoomPhysicsLinks, g_RoomPhysicsLinks, copyWorld),
        ROW(RoomPhysicsLinks, g_RoomPhysicsLinks, destroyWorld),
        ROW(RoomSavedGameLinks, g_RoomSavedGameLinks, writeInstance),
        ROW(RoomSavedGameLinks, g_RoomSavedGameLinks, readInstance),
        ROW(SavedGameLinks, g_SavedGameLinks, timelineCount),
        ROW(SkeletonCollisionLinks, g_SkeletonCollisionLinks, boundingBox),
        ROW(SkeletonCollisionLinks, g_SkeletonCollisionLinks, point),
        ROW(SkeletonCollisionLinks, g_SkeletonCollisionLinks, rectangle),
        ROW(SkeletonCollisionLinks, g_SkeletonCollisionLinks, ellipse),
        ROW(SkeletonCollisionLinks, g_SkeletonCollisionLinks, line),
        ROW(SkeletonCollisionLinks, g_SkeletonCollisionLinks, skeleton),
        ROW(SkeletonCollisionLinks, g_SkeletonCollisionLinks, sprite),
        ROW(SkeletonSpriteLinks, g_SkeletonSpriteLinks, loadFromMemory),
        ROW(SkeletonSpriteLinks, g_SkeletonSpriteLinks, loadFromFile),
        ROW(SkeletonSpriteLinks, g_SkeletonSpriteLinks, release),
        ROW(SkeletonSpriteLinks, g_SkeletonSpriteLinks, draw),
        ROW(SteamPaths, g_SteamPaths, executable),
        ROW(SteamPaths, g_SteamPaths, gameFile),
        ROW(SurfaceViewLinks, g_SurfaceViewLinks, usesCameras),
        ROW(SurfaceViewLinks, g_SurfaceViewLinks, setViewArea),
        ROW(SurfaceViewLinks, g_SurfaceViewLinks, restoreGUIView),
        ROW(VMDebugLinks, g_VMDebugLinks, waitWhilePaused),
        ROW(VMDebugLinks, g_VMDebugLinks, evaluateCondition),
        ROW(VMDebugLinks, g_VMDebugLinks, profilerSetPaused),
        ROW(VMIntrinsicLinks, g_VMIntrinsicLinks, arraySet),
        ROW(VMIntrinsicLinks, g_VMIntrinsicLinks, arraySet2D),
        ROW(ValueConvertLinks, g_ValueConvertLinks, toNumber),
        ROW(ValueConvertLinks, g_ValueConvertLinks, objectToString),
        ROW(VariableInstanceLinks, g_VariableInstanceLinks, forEachRoomInstance),
        ROW(VariableInstanceLinks, g_VariableInstanceLinks, forEachObjectInstance),
        ROW(VariableInstanceLinks, g_VariableInstanceLinks, forEachObjectChanged),
        ROW(VariableInstanceLinks, g_VariableInstanceLinks, forEachActivationChanged),
        ROW(VariableInstanceLinks, g_VariableInstanceLinks, findInstance),
        ROW(VariableInstanceLinks, g_VariableInstanceLinks, isMarked),
        ROW(VariableInstanceLinks, g_VariableInstanceLinks, isDeactivated),
        ROW(VariableInstanceLinks, g_VariableInstanceLinks, objectIndexOf),
        ROW(VariableInstanceLinks, g_VariableInstanceLinks, objectIsA),
        ROW(VariableInstanceLinks, g_VariableInstanceLinks, objectName),
        ROW(WindowHooks, Window_Hooks(), setWindowSize),
        ROW(WindowHooks, Window_Hooks(), setWindowPosition),
        ROW(WindowHooks, Window_Hooks(), centreWindow),
        ROW(WindowHooks, Window_Hooks(), getWindowX),
        ROW(WindowHooks, Window_Hooks(), getWindowY),
        ROW(WindowHooks, Window_Hooks(), getWindowWidth),
        ROW(WindowHooks, Window_Hooks(), getWindowHeight),
        ROW(WindowHooks, Window_Hooks(), getDrawableSize),
        ROW(WindowHooks, Window_Hooks(), propagateGameName),
        ROW(WindowHooks, Window_Hooks(), showSystemCursor),
        ROW(WindowHooks, Window_Hooks(), setMousePosition),
        ROW(WindowHooks, Window_Hooks(), getScreenRects),
        ROW(WindowHooks, Window_Hooks(), applyWindowOptions),
        ROW(WindowHooks, Window_Hooks(), setViewMouseOffsets),
        ROW(WindowHooks, Window_Hooks(), setViewFrameSize),
        ROW(WindowHooks, Window_Hooks(), getRawMouse),
        ROW(WindowHooks, Window_Hooks(), setWindowLimits),
        ROW(WindowHooks, Window_Hooks(), getAppSurfaceSize),
        ROW(WindowHooks, Window_Hooks(), hasRoom),
        ROW(WindowHooks, Window_Hooks(), getRoomSize),
        ROW(WindowHooks, Window_Hooks(), roomViewVisible),
        ROW(WindowHooks, Window_Hooks(), usesCameras),
        ROW(WindowHooks, Window_Hooks(), cameraViewProjection),
        ROW(WindowMessageDrawLinks, g_WindowMessageDrawLinks, drawText),
        ROW(WindowMessageDrawLinks, g_WindowMessageDrawLinks, textWidth),
        ROW(WindowMessageDrawLinks, g_WindowMessageDrawLinks, drawBackground),
        ROW(WindowMessageDrawLinks, g_WindowMessageDrawLinks, drawSpriteFrame),
        ROW(WindowMessageDrawLinks, g_WindowMessageDrawLinks, spriteInfo),
        HOOK(g_PartRealloc),
        HOOK(g_RoomGotoHandler),
        HOOK(g_pRegExpFree),
        HOOK(g_pRegExpStudyFree),
        HOOK(g_pObjectDispose),
        HOOK(g_pObjectCreationCallStack),
        HOOK(g_CallStackLineUpdater),
        HOOK(g_StepRoomPhysicsWorld),
        HOOK(g_MouseRoomPosition),
        HOOK(g_HandleGestures),
        HOOK(g_ConsoleTextHook),
        HOOK(g_VertexFormatDeleted),
        HOOK(g_D3DHandOverObserver),
        HOOK(g_VMExtensionCall),
    };
}

// What may stay empty (or keep its stand-in), and why.
const std::map<std::string, std::string> kLeftEmpty = {
    {"EngineViewLinks.now", "the state machine keeps its own steady clock; only tests give it another"},
    {"DialogPanels.showMessage", "messages use the window system's message box when no panel is given"},
    {"WindowHooks.setViewMouseOffsets", "the shell's view keeps no mouse offsets: SDL reports window positions"},
    {"WindowHooks.setViewFrameSize", "the shell's view takes its frame from the window size (setWindowSize)"},
    {"GraphicsSeams.mergeColour", "the stand-in is the colour merge itself: no other floor holds one"},
    {"g_pObjectCreationCallStack", "set only while VM tracing is on (-vmtrace, debug_event VMTraceOn)"},
    {"g_D3DHandOverObserver", "a test's view of the 3D primitive hand-over; the program watches nothing there"},
};

// The records that begin with stand-ins: a field still holding its stand-in
// was never wired.
std::set<std::string> StandInFields() {
    // The keys have the form record.field, the same as those the start-up test builds, so that it
    // can look them up directly.
    std::set<std::string> same;
    const GraphicsSeams seams = GR_Seams();
    GR_Seams_Reset();
    const GraphicsSeams seamStandIns = GR_Seams();
    GR_Seams() = seams;
    const WindowHooks hooks = Window_Hooks();
    Window_ResetHooks();
    const WindowHooks hookStandIns = Window_Hooks();
    Window_Hooks() = hooks;
    // Each row's field, at the same place in the stand-ins' copy.
    auto compare = [&](const char* record, const char* live, const char* standIns) {
        // The list is built after both records have been restored, so the values are those of the
        // start-up's wiring.
        for (const Field& f : WiredFields()) {
            if (f.record != record) continue;
            const void* standIn;
            std::memcpy(&standIn, standIns + (f.slot - live), sizeof(standIn));
            if (standIn == f.value) same.insert(f.record + "." + f.name);
        }
    };
    // The base address must be that of the very object the rows were taken from, as the offsets
    // are measured from it. The live record is therefore passed by address and not as the saved
    // copy.
    compare("GraphicsSeams", reinterpret_cast<const char*>(&GR_Seams()),
            reinterpret_cast<const char*>(&seamStandIns));
    // Only these two records are compared. For the others a null pointer is the only sign of a
    // missing link.
    compare("WindowHooks", reinterpret_cast<const char*>(&Window_Hooks()),
            reinterpret_cast<const char*>(&hookStandIns));
    return same;
}

// The start-up's wiring steps: the module start, which joins the floors
// (Engine_Wire) and lets each module install its own hooks, the shell's
// links of the program, and what the start-up adds once the window exists.
void WireAsStartUpDoes() {
    // The steps run in order and act on global state. The function returns nothing because
    // ASSERT_TRUE leaves by a plain return, which a function with a result would not allow.
    MemoryManagerInit();
    // The command line holds the quoted program name and no options. A switch that fills a further
    // hook, such as the tracing one named in the list above, would make the start-up test report
    // that the entry is filled now.
    ParseStartupOptions("\"runner\" ");
    ShellWiring_Install();
    // A failure here ends this function only, not the test that called it. The window hooks and
    // the interpreter start are then skipped, and the caller goes on to check the links, so
    // reports of empty links may follow this first failure and stem from it.
    ASSERT_TRUE(InitRunnerModules());
    Shell_InstallWindowHooks();
    // The second phase starts the interpreter.
    VM_Init();
}

// Checks the list of permitted gaps in both directions, so that it stays exact: a link left empty
// must be named there, and a link named there must really be empty. The wiring writes to global
// tables, which is why the body is handed to RunInFreshProcess.
TEST(WiredLinks, StartUpFillsEveryLinkAndHook) {
    RunInFreshProcess([] {
        WireAsStartUpDoes();
        const std::set<std::string> standIns = StandInFields();
        std::set<std::string> empty;
        for (const Field& f : WiredFields()) {
            const std::string key = f.record.empty() ? f.name : f.record + "." + f.name;
            if (f.value == nullptr || standIns.count(key) != 0) empty.insert(key);
        }
        // EXPECT and not ASSERT, so that one run names each missing link instead of stopping at
        // the first.
        for (const std::string& key : empty)
            EXPECT_TRUE(kLeftEmpty.count(key) != 0) << key << " is left empty by the program's wiring";
        // The other direction: an entry whose link has since been wired fails here, so an outdated
        // reason cannot stay in the list and hide a later loss of that wiring.
        for (const auto& [key, reason] : kLeftEmpty)
            EXPECT_TRUE(empty.count(key) != 0) << key << " is filled now: its row above can go (" << reason << ")";
    });
}

// A test that wires the engine for itself leaves every link as it found it:
// a table the scoped wiring does not put back shows here as a changed field.
TEST(WiredLinks, AWiringForOneTestIsUndoneAtItsEnd) {
    // Compares three snapshots of the same list: before the scoped wiring, while it is in force
    // and after it has ended. The start-up steps are not run here, so the first snapshot holds the
    // links as the process has them at its start.
    RunInFreshProcess([] {
        // Only the addresses are kept. The position in the vector stands for the field, which
        // works because WiredFields gives its rows in a fixed order.
        std::vector<const void*> before;
        for (const Field& f : WiredFields()) before.push_back(f.value);
        size_t wired = 0;
        {
            // The inner braces set the lifetime of this object: its destructor runs at the closing
            // brace and undoes the wiring. Without them it would live to the end of the body, and
            // the last snapshot would still see the wired links.
            ScopedEngineWire wire;
            const std::vector<Field> fields = WiredFields();
            for (size_t i = 0; i < fields.size(); ++i) wired += fields[i].value != before[i] ? 1 : 0;
        }
        // Keeps the comparison below from passing for nothing: if the wiring changed no field, the
        // links before and after would agree without any undoing.
        EXPECT_GT(wired, 0u);  // the wiring did fill tables
        // Built after the scope has closed. It must be a new list, since the earlier one holds
        // copies of the wired values.
        const std::vector<Field> after = WiredFields();
        for (size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].value, before[i]) << after[i].record << "." << after[i].name << " stays wired";
        }
    });
}

// ------------------------------------------------------------ the headers

std::string ReadFile(const std::filesystem::path& path) {
    // A path that cannot be opened gives an empty string and no error. Such a header would declare
    // nothing, and the rows that belong to it would then be reported as declared nowhere.
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Records whose function pointers are entries of tables or objects, not
// links between floors.
const std::map<std::string, std::string> kNotLinkRecords = {
    {"AttachmentLoader", "a skeleton loader object's own methods"},
    {"ChunkReader", "a row of the chunk table"},
    {"CompiledCodeEntry", "a row of the compiled game's code table"},
    {"FunctionGroup", "a row of the registration order"},
    {"PrepareStep", "a row of the preparation steps"},
    {"StepPhase", "a row of the step's phases"},
    {"SteamState", "entry points looked up in the Steam library when it is there"},
    {"BuiltinEntry", "a row of a built-in group"},
    {"SFunctionEntry", "a row of the built-in registry"},
    {"TrackEntry", "a skeleton animation track's listener"},
    {"AnimationState", "a skeleton animation state's listener"},
    {"Contact", "a particle contact's callback"},
    {"Proxy", "a particle proxy's callback"},
    {"SBuiltinVariable", "a row of the built-in variable registry"},
    {"BuiltinVariableDef", "a row of a built-in variable group"},
    {"VMHandlerTable", "the interpreter's own handler table"},
    {"CThread", "a thread's body"},
    {"VariableNaming", "how a variable list's caller names its ids, handed to each call"},
    // Records nested in the particle system's class: the header scan reads
    // each to the class's end and takes the class's group listener for theirs.
    {"FixtureCandidate", "a particle system's own record"},
    {"Pair", "a particle system's own record"},
    {"Triad", "a particle system's own record"},
};

// The statements of the text that begin with the word: each from the word to
// its ';' (for "struct", to the end of the record's body).
std::vector<std::string> Statements(const std::string& text, const std::string& word) {
    // A plain text search, not a parser: it also returns places where the word merely stands in a
    // comment. The callers drop those with patterns anchored at the start of the statement.
    std::vector<std::string> out;
    // The search goes on one character after the last hit and not after the statement's end, so a
    // struct inside another one's body is returned as well. Its own indented closing brace does
    // not follow a newline directly, so its text runs on to the end of the outer record.
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        // Skips hits in the middle of a longer identifier, as the tail of my_struct followed by a
        // space would be. The cast is needed because isalnum is undefined for negative values,
        // which a plain char can have for bytes outside ASCII.
        if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_')) continue;
        // For a struct the end is a closing brace at the very start of a line, because the first
        // semicolon would cut the body off after its first member. A forward declaration therefore
        // yields text that runs into a later record; the caller drops it, since its name is not
        // followed by an opening brace.
        const size_t end = text.find(word == "struct " ? "\n};" : ";", at);
        // When no end follows this hit, none can follow a later one either, so the whole search
        // can stop. The end mark itself is not part of the returned text.
        if (end == std::string::npos) break;
        out.push_back(text.substr(at, end - at));
    }
    return out;
}

// Reads the headers as text, gathers a key for each function pointer they declare, and compares
// these keys with those of WiredFields. Only names matter here, so nothing is wired and no fresh
// process is needed.
TEST(WiredLinks, EveryLinkFieldTheHeadersDeclareHasARow) {
    std::vector<std::string> headers;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(RUNNER_SOURCE_DIR))
        if (entry.path().extension() == ".h") headers.push_back(ReadFile(entry.path()));
    // Stops at once when the directory holds too few headers to be the source tree. Going on would
    // report nearly each row as declared nowhere and bury the real cause.
    ASSERT_GT(headers.size(), 100u);
    // Names of function-pointer types.
    std::set<std::string> pointerTypes;
    // Finds an alias of a function pointer, such as using Fn = int (*)(float), and captures Fn. An
    // alias of some other type lacks the (*) followed by a parenthesis and does not match.
    const std::regex usingPointer(R"(^using\s+(\w+)\s*=[^;]*\(\s*\*\s*\)\s*\()");
    // The older spelling, where the name stands inside the parentheses: typedef void (*Fn)(int)
    // also gives Fn.
    const std::regex typedefPointer(R"(^typedef\s[^;]*\(\s*\*\s*(\w+)\s*\)\s*\()");
    // Shared by all the searches below and overwritten by each of them. It points into the string
    // that was searched and does not own any text, so a capture must be used or copied before the
    // next search and while that string still exists.
    std::smatch m;
    // A pass of its own over all the headers before any field is looked at. A record may use a
    // pointer type that another header declares, and the directory walk promises no order, so a
    // single pass could meet the field before its type.
    for (const std::string& text : headers) {
        for (const std::string& s : Statements(text, "using "))
            if (std::regex_search(s, m, usingPointer)) pointerTypes.insert(m[1]);
        for (const std::string& s : Statements(text, "typedef "))
            if (std::regex_search(s, m, typedefPointer)) pointerTypes.insert(m[1]);
    }
    std::set<std::string> declared;
    // Asks for the opening brace right after the name, which rules out forward declarations and
    // mentions of the word in running text.
    const std::regex structHead(R"(^struct\s+(\w+)\s*\{)");
    // A field with its signature written out, such as void (*draw)(int), from which it captures
    // draw. It is not anchored, so the return type before it may take any form.
    const std::regex pointerField(R"(\(\s*\*\s*(\w+)\s*\)\s*\()");
    // A field declared through a named type, with an optional const and default value: Fn draw =
    // nullptr gives the type Fn and the name draw. An int count fits the pattern too, so the type
    // must afterwards be found among the pointer types.
    const std::regex typedField(R"(^\s*(?:const\s+)?(\w+)\s+(\w+)\s*(?:=.*)?$)");
    // The part before the first parenthesis may not contain one, and a star must come directly
    // after it. So extern void (*g_Hook)(int) matches, while a function that merely takes a
    // callback, such as extern void Set(int (*f)(int)), does not.
    const std::regex externPointer(R"(^extern\s+[^(]*\(\s*\*\s*(\w+)\s*\)\s*\()");
    // Exactly two words after extern. As with the typed fields, the first must be a known pointer
    // type before the second counts as a hook.
    const std::regex externTyped(R"(^extern\s+(\w+)\s+(\w+)\s*$)");
    for (const std::string& text : headers) {
        for (const std::string& record : Statements(text, "struct ")) {
            // The head is matched first, because the name looked up in the second half of the
            // condition comes from that match.
            if (!std::regex_search(record, m, structHead) || kNotLinkRecords.count(m[1]) != 0) continue;
            // Copied out because the searches on the members below overwrite the match. The length
            // of the match is also read before then: it is the offset of the body, since the match
            // starts at the first character. For "struct Foo {" that is 12, just past the brace.
            const std::string name = m[1];
            // Each member declaration of the body, comments left out.
            std::string body = record.substr(static_cast<size_t>(m.length()));
            // Comments go before the split, for two reasons. A semicolon inside one would cut a
            // member in two, and a comment after a member's semicolon would end up at the front of
            // the next piece, where the anchored pattern for typed fields would no longer match.
            body = std::regex_replace(body, std::regex(R"(//[^\n]*)"), "");
            std::stringstream members(body);
            // Each piece runs from one semicolon to the next and so begins with the line break and
            // indent that follow the previous member, which the typed pattern allows for.
            for (std::string member; std::getline(members, member, ';');) {
                // Tried first, as a written-out signature needs no known type name. The typed
                // search runs only if this one fails, and it refills the match before its captures
                // are read.
                if (std::regex_search(member, m, pointerField)) {
                    declared.insert(name + "." + m[1].str());
                } else if (std::regex_search(member, m, typedField) && pointerTypes.count(m[1]) != 0) {
                    // The second capture is the field's name here; the first is its type.
                    declared.insert(name + "." + m[2].str());
                }
            }
        }
        for (const std::string& s : Statements(text, "extern ")) {
            // These keys carry no record name, just like the rows made by HOOK. In both branches
            // the capture is read only after its own search has succeeded.
            if (std::regex_search(s, m, externPointer)) declared.insert(m[1]);
            else if (std::regex_search(s, m, externTyped) && pointerTypes.count(m[1]) != 0) declared.insert(m[2]);
        }
    }
    // Built with the same rule for keys as in the start-up test, so a key means the same field in
    // each of the tests.
    std::set<std::string> rows;
    for (const Field& f : WiredFields()) rows.insert(f.record.empty() ? f.name : f.record + "." + f.name);
    // Catches a link added to a header without a row. Either it gets a row above or, if its record
    // is no link between floors, the record is named in the list of exceptions.
    for (const std::string& key : declared) EXPECT_TRUE(rows.count(key) != 0) << key << " has no row in the wiring test";
    // The opposite check. It catches a row whose record name is misspelled, which the compiler
    // accepts because ROW uses that name only as text, and a row whose record has been put among
    // the exceptions.
    for (const std::string& key : rows) EXPECT_TRUE(declared.count(key) != 0) << key << " is declared nowhere now";
}

}  // namespace
