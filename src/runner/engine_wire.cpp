#include "runner/engine_wire.h"

#include "audio/al/al_mixer.h"
#include "audio/ogg/ogg_audio.h"
#include "builtins/game/saved_game.h"
#include "builtins/math/array_builtins.h"
#include "builtins/misc/date_builtins.h"
#include "builtins/platform/os_device.h"
#include "builtins/platform/platform_state.h"
#include "foundation/profile_sections.h"
#include "graphics/active_camera.h"
#include "graphics/debug_overlay.h"
#include "graphics/gl/gl_device.h"
#include "graphics/surfaces.h"
#include "graphics/vertex_buffers.h"
#include "graphics/vertex_formats.h"
#include "net/debugger/debug_link.h"
#include "net/profiler/profiler.h"
#include "physics/physics_runtime.h"
#include "platform/dialog_queue.h"
#include "platform/gtk_panels.h"
#include "platform/http_client.h"
#include "platform/gamepad/gamepad.h"
#include "platform/gesture/gesture.h"
#include "platform/input_state.h"
#include "platform/message_box.h"
#include "platform/shell_window.h"
#include "platform/virtual_keys.h"
#include "room/collision/collision_links.h"
#include "room/camera/room_saved_game.h"
#include "room/collision/collision_queries.h"
#include "room/draw/room_draw.h"
#include "room/collision/collision_tree.h"
#include "room/draw/application_surface.h"
#include "room/camera/camera.h"
#include "room/camera/view_area.h"
#include "room/layers/layer.h"
#include "room/layers/layer_manager.h"
#include "room/room.h"
#include "runner/loop/input_events.h"
#include "runner/loop/main_loop.h"
#include "runner/loop/timeline.h"
#include "runner/loop/step.h"
#include "runner/platform_wiring.h"
#include "runner/script_runtime_links.h"
#include "runner/startup.h"
#include "skeleton/skeleton_install.h"
#include "sprite/builtins/display_window_builtins.h"
#include "sprite/shapes/draw_builtins.h"
#include "sprite/skeleton_sprite_links.h"
#include "sprite/sprite.h"
#include "value/abi/error_report.h"
#include "value/buffer/buffer_graphics_links.h"
#include "value/rvalue_convert.h"
#include "value/script/exceptions.h"
#include "value/script/json_object.h"
#include "value/script/properties.h"
#include "value/script_object.h"
#include "value/script/runtime_state.h"
#include "vm/builtin_vars/builtin_var_links.h"
#include "vm/constants.h"
#include "vm/debug_builtins.h"
#include "vm/interpreter/vm_context.h"
#include "vm/interpreter/vm_debug.h"
#include "vm/interpreter/vm_exceptions.h"
#include "vm/interpreter/vm_intrinsics.h"
#include "world/event/event.h"
#include "world/header_chunk.h"
#include "world/instance/instance_links.h"
#include "world/instance/instance_saved_game.h"
#include "world/object/event_lists.h"
#include "world/path/path_table.h"

// Each table is listed under the floor that owns it, lowest first, with the
// floors that fill it. Every entry is filled: the wiring test
// (tests/runner/wired_links_test.cpp) fails for an empty one, apart from the
// few it names with the reason each stays empty.
//
// Tables filled where they are defined, because their entries are the
// owner's own defaults that tests replace, are not repeated here:
// g_VariableInstanceLinks (vm: room and object walks over world),
// g_MainLoopLinks (runner: frame start, end and wait), g_FileGroupLinks
// (builtins: zip_unzip).
// Hooks a floor keeps for its own modules (graphics' device seams, the window
// module's hooks) are installed by those modules at start-up.
void Engine_Wire() {
    // foundation: every floor opens the frame profiler's sections (net).
    g_ProfilerLinks = ProfilerLinks{ProfilerPush, ProfilerPop};

    // value: converting objects to numbers and text (the script runtime);
    // freeing an object runs its "dispose" method.
    JS_LinkConversions(g_ValueConvertLinks);
    g_pObjectDispose = JS_CallDispose;

    // value/abi: the error path names the running event and object, stops
    // the interpreter, shows the error window and waits for the debugger.
    ErrorPathLinks& errors = g_ErrorPathLinks;
    Event_LinkErrorPath(errors);          // world: eventName, objectName
    VM_LinkErrorPath(errors);             // vm: stopInterpretedRun, interpreterLocation
    errors.showErrorWindow = ShowErrorReport;  // platform: none under -noerrors
    errors.clearInput = IO_Clear;              // platform
    Debug_LinkErrorPath(errors);          // net: debuggerConnected, debuggerSetPendingError, ...
    errors.prepareDisplay = DisplayPrepareForMessage;  // graphics
    errors.timelineName = TimeLine_GetName;            // runner: the report of a timeline moment

    // value/script: the object runtime calls scripts, reads constants,
    // built-in variables and resources, converts JSON and unwinds exceptions.
    VM_LinkScriptRuntime(g_JSLinks);      // vm: script calls, names, closures' locals
    ScriptRuntime_LinkRuntime(g_JSLinks);  // runner: constants, variables, resources
    ScriptRuntime_LinkJson(g_JSJsonLinks);
    VM_LinkExceptions(g_JSExceptionLinks);

    // value/buffer: pixel transfers with surfaces and vertex conversions.
    BufferGraphicsLinks& buffers = g_BufferGraphicsLinks;
    Surfaces_LinkBuffers(buffers);        // graphics: surfaceExists, surfaceSize, read/write pixels
    VertexBuffers_LinkBuffers(buffers);   // graphics: getVertexBuffer
    VertexFormats_LinkBuffers(buffers);   // graphics: vertexFormatSize, vertexFormatSwapBytes
    // value/async: HTTP requests go to the platform's client.
    HttpClient_LinkShell(g_HttpShellLinks);

    // graphics: the debug overlay's audio views, and its timing bar, which
    // stays empty while the debugger holds the game.
    g_DebugOverlayLinks.audioDebugDraw = AudioDebugDraw;
    g_DebugOverlayLinks.streamedAudioDebugDraw = Audio_OggDebugDraw;
    g_DebugOverlayLinks.debuggerPaused = Debug_IsPaused;
    // graphics: tiled entries and sprite culling ask for the camera the room
    // drawing made active.
    g_ActiveCameraLinks.activeCameraKind = [] {
        const CCamera* camera = g_CameraManager.GetActiveCamera();
        if (camera == nullptr) return -1;
        return camera->Is2D() ? 1 : 0;
    };

    // world: what instances ask of sprites, skeletons, layers, physics, the
    // script runtime and the collision tree.
    InstanceLinks& instances = g_InstanceLinks;
    Sprite_LinkInstances(instances);      // spriteFrameCount, spriteIsSkeleton
    Skeleton_LinkInstances(instances);    // createSkeleton, deleteSkeleton, copySkeleton, skeletonFrameCount
    instances.layerActivationChanged = Layer_InstanceActivationChanged;
    Physics_LinkInstances(instances);     // physicsWorldPresent, physicsPixelToMetre, bind/destroy bodies
    ScriptRuntime_LinkInstances(instances);  // addBuiltinAccessors
    Collision_LinkInstances(instances);   // collisionMarkDirty, collisionTreeRemove

    // vm: the interpreter waits for the debugger; the debug built-ins switch
    // the overlay; the built-in variables read the application surface and
    // the step's time.
    Debug_LinkInterpreter(g_VMDebugLinks);
    // The accessor stores user code compiles to array_set calls are made by
    // the loop itself while these routines are the built-ins'.
    g_VMIntrinsicLinks.arraySet = F_ArraySet;
    g_VMIntrinsicLinks.arraySet2D = F_ArraySet2D;
    DebugBuiltinLinks& debug = g_DebugBuiltinLinks;
    debug.setOverlay = DebugOverlayShow;
    // Debug tags are kept for the debugger with data of the newer format,
    // unless the header asks for quiet.
    debug.recordingTags = [] { return g_NewRuntime && !g_GameHeader.debugOff; };
    debug.addTag = [](int kind, const char* text) { Debug_AddTag(kind, "%s", text); };
    BuiltinVariableLinks& variables = g_BuiltinVariableLinks;
    variables.applicationSurfaceId = AppSurface_Id;
    variables.frameDelta = [] { return g_StepDelta; };
    // fps and fps_real: the main loop counts and measures its frames.
    variables.framesLastSecond = MainLoop_FramesLastSecond;
    variables.measuredFrameRate = MainLoop_MeasuredFrameRate;
    // sprite_width and its siblings read the instance's sprite.
    variables.spriteGeometry = [](int32_t index, int32_t* width, int32_t* height, int32_t* xorigin,
                                  int32_t* yorigin) {
        const CSprite* sprite = Sprite_Data(index);
        if (sprite == nullptr) return false;
        *width = sprite->m_width;
        *height = sprite->m_height;
        *xorigin = sprite->m_xorigin;
        *yorigin = sprite->m_yorigin;
        return true;
    };
    // layer and depth move instances between the current room's layers.
    variables.layerDepthChanged = [](CInstance* instance) { LayerInstanceDepthChanged(g_pCurrentRoom, instance); };
    variables.layerKind = [](int32_t layerId) {
        const CLayer* layer = LayerFind(g_pCurrentRoom, layerId);
        if (layer == nullptr) return -1;
        return layer->m_dynamic ? 1 : 0;
    };
    variables.layerDetachInstance = [](CInstance* instance) { LayerDetachInstance(g_pCurrentRoom, instance); };
    variables.layerAddInstance = [](int32_t layerId, CInstance* instance) {
        CLayer* layer = LayerFind(g_pCurrentRoom, layerId);
        if (layer == nullptr) return false;
        LayerAddInstance(g_pCurrentRoom, layer, instance);
        return instance->i_onlayer;
    };
    // current_year and its siblings read the date built-ins' time zone.
    g_BuiltinVariableLinks.dateTimeZoneUtc = Date_IsUtc;
    // score, lives and health: one record for the process, from its start
    // values (without it the game's score reads 0 and ignores writes).
    static GameScoreState s_score;
    if (g_BuiltinVariableLinks.scoreState == nullptr) {
        GameScoreState_Init(&s_score);
        g_BuiltinVariableLinks.scoreState = &s_score;
    }
    Collision_LinkBuiltinVariables(g_BuiltinVariableLinks);  // room: computeBBox
    // The constant table takes the platform group's constants.
    Code_Constant_SetPlatformRegistration(AddPlatformConstants);

    // platform: the window's focus raises and withdraws the game's pause
    // event.
    g_ShellFocusLinks.pauseRequest = [](bool raised) {
        if (raised) {
            PlatformFunctions_RequestPause();
        } else {
            PlatformFunctions_WithdrawPause();
        }
    };
    // platform: the desktop's text and login panels; the in-window message
    // box draws through the engine's fonts and sprites.
    GtkPanels_LinkDialogs(g_DialogPanels);
    PlatformWiring_LinkMessageBox(g_WindowMessageDrawLinks);
    // platform: the input step polls the gamepads and merges the virtual
    // keys; the input's start and end make and free the key table.
    g_IOInputLinks.gamepadUpdate = GamepadUpdateM;
    g_IOInputLinks.gamepadShutdown = GamepadQuitM;
    g_IOInputLinks.virtualKeysCreate = IO_CreateVirtualKeys;
    g_IOInputLinks.virtualKeysUpdate = IO_UpdateVirtualKeys;
    g_IOInputLinks.virtualKeysFree = IO_FreeVirtualKeys;
    // room: the virtual keys are drawn over the GUI size the game set.
    g_IOInputLinks.guiSize = GUI_GetSize;
    // Gestures: the mouse phase runs the recognisers; they ask for the
    // instances under a point whose objects have the gesture event, and the
    // window-to-GUI conversion of the GUI pass.
    g_HandleGestures = Gesture_Frame;
    g_GestureLinks.targetsAt = [](int subtype, float x, float y, std::vector<int32_t>* ids) {
        const EventDispatchList& list = g_EventLists[kGestureEventType][subtype];
        CollisionHitList hits;
        for (int32_t k = 0; k < list.count; ++k) InstancePosition(list.objects[k], &hits, x, y);
        for (CInstance* instance : hits) ids->push_back(instance->i_id);
    };
    g_GestureLinks.windowToGui = [](float x, float y, float* gx, float* gy) {
        const float* m = GUI_InverseMatrix();
        *gx = m[0] * x + m[4] * y + m[12];
        *gy = m[1] * x + m[5] * y + m[13];
    };

    // sprite: skeleton sprites; the draw built-ins draw paths.
    Skeleton_LinkSprites(g_SkeletonSpriteLinks);
    g_DrawBuiltinLinks.pathExists = Path_Exists;
    g_DrawBuiltinLinks.pathDraw = Path_Draw;
    // draw_getpixel reads through the view being drawn.
    g_DrawBuiltinLinks.currentView = [] { return static_cast<int>(g_CurrentView); };
    // display_set_draw_event switches the step's draw events.
    g_DisplayWindowLinks.setDrawEvent = [](bool on) { g_DrawEventsEnabled = on; };

    // graphics: surfaces set up camera views and the GUI pass through the
    // room drawing.
    RoomDraw_LinkSurfaceViews(g_SurfaceViewLinks);

    // room: rooms' physics worlds; collisions with skeletons' poses; the
    // instance records of saved games (world writes, builtins reads and
    // checks them).
    Physics_LinkRooms(g_RoomPhysicsLinks);
    Skeleton_LinkCollisions(g_SkeletonCollisionLinks);
    g_RoomSavedGameLinks.writeInstance = Instance_WriteToBuffer;
    g_RoomSavedGameLinks.readInstance = SavedGame_ReadInstance;

    // builtins: saved games keep the step's counters.
    g_SavedGameLinks.stepCounter = &g_StepCounter;
    g_SavedGameLinks.drawEventsEnabled = &g_DrawEventsEnabled;
    g_SavedGameLinks.timelineCount = TimeLine_Count;
}
