#include "runner/engine_wire.h"

#include "audio/al/al_mixer.h"
#include "audio/ogg/ogg_audio.h"
#include "builtins/misc/date_builtins.h"
#include "graphics/debug_overlay.h"
#include "net/debugger/debug_link.h"
#include "physics/physics_runtime.h"
#include "platform/input_state.h"
#include "platform/message_box.h"
#include "room/collision/collision_links.h"
#include "room/collision/collision_tree.h"
#include "room/draw/application_surface.h"
#include "room/layers/layer.h"
#include "room/room.h"
#include "runner/loop/step.h"
#include "runner/script_runtime_links.h"
#include "skeleton/skeleton_install.h"
#include "sprite/shapes/draw_builtins.h"
#include "sprite/skeleton_sprite_links.h"
#include "sprite/sprite.h"
#include "value/abi/error_report.h"
#include "value/rvalue_convert.h"
#include "value/script/exceptions.h"
#include "value/script/json_object.h"
#include "value/script/runtime_state.h"
#include "vm/builtin_vars/builtin_var_links.h"
#include "vm/debug_builtins.h"
#include "vm/interpreter/vm_context.h"
#include "vm/interpreter/vm_debug.h"
#include "vm/interpreter/vm_exceptions.h"
#include "world/event/event.h"
#include "world/instance/instance_links.h"
#include "world/path/path_table.h"

// Each table is listed under the floor that owns it, lowest first, with the
// floors that fill it. Entries no built subsystem provides stay empty; their
// callers treat an empty entry as "nothing there".
//
// Tables filled where they are defined, because their entries are the
// owner's own defaults that tests replace, are not repeated here:
// g_VariableInstanceLinks (vm: room and object walks over world),
// g_MainLoopLinks (runner: frame start, end and wait), g_FileGroupLinks
// (builtins: zip_unzip; the HTTP rows stay empty until networking has them).
// Hooks a floor keeps for its own modules (graphics' device seams, the window
// module's hooks) are installed by those modules at start-up.
void Engine_Wire() {
    // value: converting objects to numbers and text (the script runtime).
    JS_LinkConversions(g_ValueConvertLinks);

    // value/abi: the error path names the running event and object, stops
    // the interpreter, shows the error window and waits for the debugger.
    ErrorPathLinks& errors = g_ErrorPathLinks;
    Event_LinkErrorPath(errors);          // world: eventName, objectName
    VM_LinkErrorPath(errors);             // vm: stopInterpretedRun, interpreterLocation
    errors.showErrorWindow = ShowErrorWindow;  // platform
    errors.clearInput = IO_Clear;              // platform
    Debug_LinkErrorPath(errors);          // net: debuggerConnected, debuggerSetPendingError, ...
    // prepareDisplay and timelineName: nothing provides them yet.

    // value/script: the object runtime calls scripts, reads constants,
    // built-in variables and resources, converts JSON and unwinds exceptions.
    VM_LinkScriptRuntime(g_JSLinks);      // vm: script calls, names, closures' locals
    ScriptRuntime_LinkRuntime(g_JSLinks);  // runner: constants, variables, resources
    ScriptRuntime_LinkJson(g_JSJsonLinks);
    VM_LinkExceptions(g_JSExceptionLinks);

    // value/buffer: vertex buffers and formats still fill g_BufferGraphicsLinks
    // when graphics starts, and the surface view links when the room draw
    // installs its hooks; they move here next. The HTTP shell
    // (g_HttpShellLinks) stays empty until the shell offers it.

    // graphics: the debug overlay's audio views.
    g_DebugOverlayLinks.audioDebugDraw = AudioDebugDraw;
    g_DebugOverlayLinks.streamedAudioDebugDraw = Audio_OggDebugDraw;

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
    g_DebugBuiltinLinks.setOverlay = DebugOverlayShow;
    g_BuiltinVariableLinks.applicationSurfaceId = AppSurface_Id;
    g_BuiltinVariableLinks.frameDelta = [] { return g_StepDelta; };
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

    // platform: gamepads and virtual keys (g_IOInputLinks) are not built yet.

    // sprite: skeleton sprites; the draw built-ins draw paths.
    Skeleton_LinkSprites(g_SkeletonSpriteLinks);
    g_DrawBuiltinLinks.pathExists = Path_Exists;
    g_DrawBuiltinLinks.pathDraw = Path_Draw;

    // room: rooms' physics worlds; collisions with skeletons' poses. Saved
    // games' instances (g_RoomSavedGameLinks) are not built yet.
    Physics_LinkRooms(g_RoomPhysicsLinks);
    Skeleton_LinkCollisions(g_SkeletonCollisionLinks);
}
