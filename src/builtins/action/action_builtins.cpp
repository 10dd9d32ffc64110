/*
 * Implements the drag-and-drop actions as built-in functions: motion, instances, sprites, sounds,
 * rooms, timelines, tests and score. A handler takes its arguments by position, looks up the
 * acting instance through Self() where it needs one, and passes the work to room, instance, motion
 * or audio code. Actions that can add to a present value, or offset a position by the instance's
 * own, consult one global relative flag, so F_ActionSetRelative has to run before the action it is
 * meant for. Tests answer through result as 1 or 0, apart from F_ActionIf, which passes its
 * argument's value on. Score, lives and health live in one shared state that may be absent.
 */
#include "builtins/action/action_builtins.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include <cstdio>
#include <string>

#include "audio/engine/audio_engine.h"
#include "audio/engine/audio_properties.h"
#include "audio/engine/audio_voice.h"
#include "audio/legacy/sound.h"
#include "builtins/game/room_commands.h"
#include "builtins/game/saved_game.h"
#include "builtins/instance/instance_commands.h"
#include "builtins/misc/highscore.h"
#include "builtins/misc/highscore_builtins.h"
#include "foundation/io/file_io.h"
#include "foundation/memory_manager.h"
#include "foundation/random.h"
#include "foundation/saturate.h"
#include "foundation/text_helpers.h"
#include "foundation/timing.h"
#include "graphics/frame.h"
#include "platform/engine_state.h"
#include "platform/input_state.h"
#include "room/collision/collision_queries.h"
#include "room/collision/placement.h"
#include "room/draw/room_draw.h"
#include "room/motion/mp_planning.h"
#include "room/room.h"
#include "room/room_table.h"
#include "sprite/sprite.h"
#include "sprite/text.h"
#include "value/abi/builtin_result.h"
#include "value/abi/runtime_error.h"
#include "value/code_main.h"
#include "value/ds/value_compare.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"
#include "value/value_operators.h"
#include "vm/builtin_vars/builtin_var_links.h"
#include "world/event/event.h"
#include "world/header_chunk.h"
#include "world/instance/instance.h"
#include "world/object/object.h"

// One signature for the handlers, so that they can be called alike. Only the tests write result;
// the other actions leave it as the caller set it.
#define ACTION(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
// Only silences warnings about unused parameters, so args may still be read after it. It leaves
// out self, which handlers that ignore the instance cast to void themselves.
#define UNUSED_ACTION_ARGS \
    (void)result;          \
    (void)other;           \
    (void)argc;            \
    (void)args

namespace {

// Subtypes of EVENT_OTHER, performed when lives or health fall from above zero to zero or below.
constexpr int32_t kOtherNoMoreLives = 6;
constexpr int32_t kOtherNoMoreHealth = 9;
constexpr int32_t kPreCreate = EVENT_PRECREATE;
// The compass of action_move: a keypad seen from above, bottom row first.
constexpr float kMoveDirections[9] = {225, 270, 315, 180, 0, 0, 135, 90, 45};
// Index of the keypad's centre cell. Its entry in kMoveDirections is 0 like that of the cell to
// its right, so the index and not the angle tells a stop from a move to the right.
constexpr int kMoveStop = 4;

// May return null, so callers test the answer before they use it.
CInstance* Self(CInstance* self) { return Instance_OrNull(self); }
bool Relative() { return g_ActionRelative; }
// The offset to add to an x argument, not the finished position: with the instance at 100, an
// argument of 5 ends at 105 when relative and at 5 otherwise. The instance is read without a null
// test, so callers make sure of it first.
float RelX(CInstance* s) { return Relative() ? s->i_x : 0.0f; }
float RelY(CInstance* s) { return Relative() ? s->i_y : 0.0f; }
// Stores exactly 1.0 or 0.0, a number that F_ActionIfCollision reads back from result.val.
void Bool(RValue& result, bool v) { Result_SetNumber(result, v ? 1.0 : 0.0); }

// May be null, and then setters do nothing while tests and drawing use a stand-by value: 0 for
// score, -1 for lives, 100 for health.
GameScoreState* Score() { return g_BuiltinVariableLinks.scoreState; }

// Creates an instance in the current room and runs its pre-create and create
// events (each with the relative flag of its own).
CInstance* CreateWithEvents(int32_t object, float x, float y, bool motion, float speed, float direction) {
    if (g_pCurrentRoom == nullptr) return nullptr;
    CInstance* created = g_pCurrentRoom->CreateInstance(object, x, y);
    if (created == nullptr) return nullptr;
    // Motion is set before the events run, so the create event sees the speed and direction and
    // can still change them.
    if (motion) {
        created->SetSpeed(speed);
        created->SetDirection(direction);
    }
    PerformInstanceEvent(created, created, kPreCreate, 0);
    PerformInstanceEvent(created, created, EVENT_CREATE, 0);
    // Set only after both events have returned, so code inside them runs before this mark is made.
    created->i_created = true;
    return created;
}

// Operation 1 is less than, 2 is greater than, and any other number means equal. The current value
// stands on the left: a score of 50 against 100 with operation 1 is true. Equality is exact, with
// no tolerance, which matters for health as it is a double.
bool CompareWith(double have, double value, int32_t operation) {
    if (operation == 1) return have < value;
    if (operation == 2) return have > value;
    return have == value;
}

// The caption's printable form followed by the number, '#' as line breaks.
void DrawCaptioned(RValue* caption, int32_t number, float x, float y) {
    size_t capacity = 16;
    char* base = static_cast<char*>(MM_ALLOC(capacity));
    // Terminated at once, so that the buffer is a valid empty string even if nothing gets
    // appended.
    base[0] = '\0';
    char* cursor = base;
    // Takes the addresses of cursor, base and capacity because the block may be replaced as it
    // grows. Only the base as it is after this call may be read and freed.
    RValue_AppendText(&cursor, &base, &capacity, caption);
    std::string text = base;
    MM_FREE(base);
    // The '#' conversion works in place, so it gets a writable copy with its own terminator.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    if (!g_NewRuntime) HashToNewlineInPlace(buffer.data());
    text = buffer.data();
    // Appended after the conversion, so only the caption's text goes through it.
    text += std::to_string(number);
    DrawText(text.c_str(), -1, -1, x, y);
}

}  // namespace

// ------------------------------------------------------------ the relative flag

ACTION(F_ActionSetRelative) {
    UNUSED_ACTION_ARGS;
    (void)self;
    Action_SetRelative(ZRGetBool(args, 0) ? 1 : 0);
}

// Neither reads its arguments nor touches result.
ACTION(F_ActionNothing) {
    UNUSED_ACTION_ARGS;
    (void)self;
}

// ------------------------------------------------------------ motion

ACTION(F_ActionMove) {
    UNUSED_ACTION_ARGS;
    const char* directions = ZRGetString(args, 0);
    float speed = ZRGetFloat(args, 1);
    CInstance* s = Self(self);
    // The string needs exactly nine characters, one for each cell of kMoveDirections, and a '1'
    // marks an allowed cell. "000000100" allows only index 6, which is 135 degrees, up and to the
    // left.
    if (directions == nullptr || std::strlen(directions) != 9) {
        Error_Show_Action("Wrong argument to action_move().", false);
        return;
    }
    // Without at least one '1' the draw below would never end. A string with none set leaves the
    // present motion alone.
    if (s == nullptr || std::strchr(directions, '1') == nullptr) return;
    if (Relative()) speed += s->i_speed;
    s->SetSpeed(speed);
    uint32_t k;
    // Draws again until a marked cell comes up, which gives marked cells equal chances. The number
    // of random values used up therefore varies from call to call.
    do {
        k = Random_NextInt(9);
    } while (directions[k] != '1');
    s->SetDirection(kMoveDirections[k]);
    // The centre cell cancels the speed set above, including a relative one, so the instance
    // stops.
    if (k == kMoveStop) s->SetSpeed(0.0f);
}

ACTION(F_ActionSetMotion) {
    UNUSED_ACTION_ARGS;
    const float direction = ZRGetFloat(args, 0);
    const float speed = ZRGetFloat(args, 1);
    CInstance* s = Self(self);
    if (s == nullptr) return;
    // Relative motion goes through AddMotion together with the motion the instance already has;
    // otherwise direction and speed are both replaced.
    if (Relative()) {
        s->AddMotion(direction, speed);
    } else {
        s->SetDirection(direction);
        s->SetSpeed(speed);
    }
}

// With the relative flag, -3 on a present horizontal speed of 5 gives 2; without it the speed
// becomes -3.
ACTION(F_ActionSetHSpeed) {
    UNUSED_ACTION_ARGS;
    const float v = ZRGetFloat(args, 0);
    if (CInstance* s = Self(self)) s->SetHSpeed(v + (Relative() ? s->i_hspeed : 0.0f));
}

ACTION(F_ActionSetVSpeed) {
    UNUSED_ACTION_ARGS;
    const float v = ZRGetFloat(args, 0);
    if (CInstance* s = Self(self)) s->SetVSpeed(v + (Relative() ? s->i_vspeed : 0.0f));
}

ACTION(F_ActionSetGravity) {
    UNUSED_ACTION_ARGS;
    float direction = ZRGetFloat(args, 0);
    float amount = ZRGetFloat(args, 1);
    CInstance* s = Self(self);
    if (s == nullptr) return;
    // Direction and amount are added separately, not as vectors: 270 and 0.5 plus 90 and 0.5 gives
    // 360 and 1.0. The angle is stored as summed, without being wrapped.
    if (Relative()) {
        direction += s->i_gravitydir;
        amount += s->i_gravity;
    }
    s->i_gravitydir = direction;
    s->i_gravity = amount;
}

ACTION(F_ActionSetFriction) {
    UNUSED_ACTION_ARGS;
    const float v = ZRGetFloat(args, 0);
    if (CInstance* s = Self(self)) s->i_friction = v + (Relative() ? s->i_friction : 0.0f);
}

ACTION(F_ActionMovePoint) {
    UNUSED_ACTION_ARGS;
    const float x = ZRGetFloat(args, 0), y = ZRGetFloat(args, 1), speed = ZRGetFloat(args, 2);
    // The relative flag shifts the target point only; speed is taken as given.
    if (CInstance* s = Self(self)) MoveTowardsPoint(s, x + RelX(s), y + RelY(s), speed);
}

ACTION(F_ActionMoveTo) {
    UNUSED_ACTION_ARGS;
    const float x = ZRGetFloat(args, 0), y = ZRGetFloat(args, 1);
    if (CInstance* s = Self(self)) s->SetPosition(x + RelX(s), y + RelY(s));
}

// Goes back to the stored start position and pays no attention to the relative flag.
ACTION(F_ActionMoveStart) {
    UNUSED_ACTION_ARGS;
    if (CInstance* s = Self(self)) s->SetPosition(s->i_xstart, s->i_ystart);
}

ACTION(F_ActionMoveRandom) {
    UNUSED_ACTION_ARGS;
    CInstance* s = Self(self);
    if (s == nullptr || g_pCurrentRoom == nullptr) return;
    const float w = static_cast<float>(g_pCurrentRoom->m_width), h = static_cast<float>(g_pCurrentRoom->m_height);
    // Without a sprite or mask there is no box to keep inside, so the position itself ranges over
    // the whole room.
    int32_t xmin = 0, ymin = 0, xmax = static_cast<int32_t>(w), ymax = static_cast<int32_t>(h);
    if (Sprite_Exists(s->i_spriteindex) || Sprite_Exists(s->i_maskindex)) {
        // The limits below are worked out from the box, so a stale one has to be recomputed first.
        if (s->i_bboxdirty) s->ComputeBBox(true);
        // The limits are for the instance's position, chosen so that its whole box fits in the
        // room. With x at 100, a box from 84 to 116 and a room 640 wide, xmin is 100 - 84 = 16 and
        // xmax is 640 + 100 - 116 = 624.
        xmin = SaturateInt32(std::nearbyint(s->i_x - static_cast<float>(s->i_bbox.left)));
        xmax = SaturateInt32(std::nearbyint(w + s->i_x - static_cast<float>(s->i_bbox.right)));
        ymin = SaturateInt32(std::nearbyint(s->i_y - static_cast<float>(s->i_bbox.top)));
        ymax = SaturateInt32(std::nearbyint(h + s->i_y - static_cast<float>(s->i_bbox.bottom)));
    }
    const int32_t hsnap = ZRGetInt32(args, 0);
    const int32_t vsnap = ZRGetInt32(args, 1);
    // Widened to 64 bits because the difference of two saturated int32 values may not fit in 32.
    const int64_t xrange = int64_t(xmax) - xmin, yrange = int64_t(ymax) - ymin;
    // A range of 0 (a box exactly as wide or high as the room) has its
    // minimum as the only candidate: there is nothing to draw from.
    auto draw = [](int64_t range) -> int64_t {
        if (range == 0) return 0;
        // Brought back into int32 range before the cast. The lower bound is -INT32_MAX because
        // INT32_MIN has no positive counterpart in an int32. The range is negative when the box is
        // larger than the room.
        return Random_NextInt(static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(range, INT32_MAX), -INT32_MAX)));
    };
    // Gives up after 99 tries: if no free place was found, the instance stays where it is and no
    // error is shown.
    for (int attempt = 0; attempt < 99; ++attempt) {
        double cx = static_cast<double>(xmin + draw(xrange));
        // Rounds down to a multiple of the snap, so 100 with a snap of 32 becomes 96. A snap of
        // zero or less leaves the axis unrounded, which also keeps the division away from zero.
        if (hsnap > 0) cx = std::floor(cx / hsnap) * hsnap;
        double cy = static_cast<double>(ymin + draw(yrange));
        if (vsnap > 0) cy = std::floor(cy / vsnap) * vsnap;
        // The place is tested after snapping, so the position checked is the one that gets set.
        if (PlaceFree(s, static_cast<float>(cx), static_cast<float>(cy))) {
            s->SetPosition(static_cast<float>(cx), static_cast<float>(cy));
            return;
        }
    }
}

ACTION(F_ActionSnap) {
    UNUSED_ACTION_ARGS;
    const float h = ZRGetFloat(args, 0), v = ZRGetFloat(args, 1);
    if (CInstance* s = Self(self)) MoveSnap(s, h, v);
}

ACTION(F_ActionWrap) {
    UNUSED_ACTION_ARGS;
    const int32_t d = ZRGetInt32(args, 0);
    // 0 wraps horizontally, 1 vertically and 2 both ways; any other number turns both off.
    if (CInstance* s = Self(self)) MoveWrapAround(s, d == 0 || d == 2, d == 1 || d == 2);
}

ACTION(F_ActionReverseXDir) {
    UNUSED_ACTION_ARGS;
    if (CInstance* s = Self(self)) s->SetHSpeed(-s->i_hspeed);
}

ACTION(F_ActionReverseYDir) {
    UNUSED_ACTION_ARGS;
    if (CInstance* s = Self(self)) s->SetVSpeed(-s->i_vspeed);
}

ACTION(F_ActionMoveContact) {
    UNUSED_ACTION_ARGS;
    const float direction = ZRGetFloat(args, 0), maximum = ZRGetFloat(args, 1);
    const bool all = ZRGetBool(args, 2);
    if (CInstance* s = Self(self)) MoveContact(s, all, direction, maximum);
}

ACTION(F_ActionBounce) {
    UNUSED_ACTION_ARGS;
    const bool precise = ZRGetBool(args, 0), all = ZRGetBool(args, 1);
    if (CInstance* s = Self(self)) MoveBounce(s, precise, all);
}

ACTION(F_ActionPath) {
    UNUSED_ACTION_ARGS;
    const int32_t path = ZRGetInt32(args, 0);
    const float speed = ZRGetFloat(args, 1);
    // The fourth argument decides this, not the global relative flag, and it is handed to
    // StartPath inverted.
    const bool absolute = ZRGetBool(args, 3);
    const int32_t end = ZRGetInt32(args, 2);
    if (CInstance* s = Self(self)) s->StartPath(path, !absolute, end, speed, 1.0f, 0.0f);
}

ACTION(F_ActionPathEnd) {
    UNUSED_ACTION_ARGS;
    // A path is ended through the same call that starts one, with -1 as the path.
    if (CInstance* s = Self(self)) s->StartPath(-1, false, 0, 0.0f, 1.0f, 0.0f);
}

ACTION(F_ActionPathPosition) {
    UNUSED_ACTION_ARGS;
    const float v = ZRGetFloat(args, 0);
    // With the relative flag, 0.25 on a present position of 0.5 asks for 0.75.
    if (CInstance* s = Self(self)) s->SetPathPosition(v + (Relative() ? s->i_pathposition : 0.0f));
}

ACTION(F_ActionPathSpeed) {
    UNUSED_ACTION_ARGS;
    const float v = ZRGetFloat(args, 0);
    if (CInstance* s = Self(self)) s->SetPathSpeed(v + (Relative() ? s->i_pathspeed : 0.0f));
}

ACTION(F_ActionLinearStep) {
    UNUSED_ACTION_ARGS;
    const float x = ZRGetFloat(args, 0), y = ZRGetFloat(args, 1), step = ZRGetFloat(args, 2);
    const bool all = ZRGetBool(args, 3);
    // The flag makes the target relative to the instance, while the step length is used as given.
    if (CInstance* s = Self(self)) MpLinearStep(s, -3, all, x + RelX(s), y + RelY(s), step);
}

ACTION(F_ActionPotentialStep) {
    UNUSED_ACTION_ARGS;
    const float x = ZRGetFloat(args, 0), y = ZRGetFloat(args, 1), step = ZRGetFloat(args, 2);
    // Read as a number and true only above 0, so -1 counts as false. F_ActionLinearStep reads its
    // own flag as a bool.
    const bool all = ZRGetInt32(args, 3) > 0;
    if (CInstance* s = Self(self)) MpPotentialStep(s, -3, all, x + RelX(s), y + RelY(s), step);
}

// ------------------------------------------------------------ instances and sprites

ACTION(F_ActionSetSprite) {
    UNUSED_ACTION_ARGS;
    const int32_t sprite = ZRGetInt32(args, 0);
    const float scale = ZRGetFloat(args, 1);
    CInstance* s = Self(self);
    if (s == nullptr) return;
    InstanceSetSprite(s, sprite);
    // One factor serves both axes. Zero or a negative number means that the present scale is kept.
    if (scale > 0.0f) {
        s->SetImageXScale(scale);
        s->SetImageYScale(scale);
    }
}

ACTION(F_ActionKillObject) {
    UNUSED_ACTION_ARGS;
    if (CInstance* s = Self(self)) InstanceDestroy(s);
}

ACTION(F_ActionCreateObject) {
    UNUSED_ACTION_ARGS;
    const int32_t object = ZRGetInt32(args, 0);
    const float x = ZRGetFloat(args, 1), y = ZRGetFloat(args, 2);
    // May be null: the object is still created then, at the plain coordinates, whatever the
    // relative flag says.
    CInstance* s = Self(self);
    // Checked up front so that a bad index is reported by number instead of being passed on to the
    // room.
    if (!Object_Exists(object)) {
        char message[256];
        snprintf(message, sizeof(message), "Creating instance for non-existing object: %d", object);
        Error_Show_Action(message, false);
        return;
    }
    CreateWithEvents(object, x + (s ? RelX(s) : 0.0f), y + (s ? RelY(s) : 0.0f), false, 0, 0);
}

ACTION(F_ActionCreateObjectMotion) {
    UNUSED_ACTION_ARGS;
    const int32_t object = ZRGetInt32(args, 0);
    const float x = ZRGetFloat(args, 1), y = ZRGetFloat(args, 2);
    const float speed = ZRGetFloat(args, 3), direction = ZRGetFloat(args, 4);
    CInstance* s = Self(self);
    if (!Object_Exists(object)) {
        char message[256];
        snprintf(message, sizeof(message), "Creating instance for non-existing object: %d", object);
        Error_Show_Action(message, false);
        return;
    }
    // The offset is worked out before the call, so nothing the new instance's events do can alter
    // the position it was created at.
    CreateWithEvents(object, x + (s ? RelX(s) : 0.0f), y + (s ? RelY(s) : 0.0f), true, speed, direction);
}

ACTION(F_ActionCreateObjectRandom) {
    UNUSED_ACTION_ARGS;
    int32_t objects[4];
    // Four candidate slots, of which some may name no existing object.
    for (int i = 0; i < 4; ++i) objects[i] = ZRGetInt32(args, i);
    const float x = ZRGetFloat(args, 4), y = ZRGetFloat(args, 5);
    bool any = false;
    for (int32_t o : objects) any = any || Object_Exists(o);
    // At least one slot must hold an existing object, or the draw below would never end. Having
    // none is not treated as an error.
    if (!any) return;
    uint32_t k;
    // Redraws until a slot with an existing object comes up. An object listed twice has twice the
    // chance: with slots 5, 5, 7 and one that does not exist, object 5 is picked two times out of
    // three.
    do {
        k = Random_NextInt(4);
    } while (!Object_Exists(objects[k]));
    CInstance* s = Self(self);
    CreateWithEvents(objects[k], x + (s ? RelX(s) : 0.0f), y + (s ? RelY(s) : 0.0f), false, 0, 0);
}

ACTION(F_ActionChangeObject) {
    UNUSED_ACTION_ARGS;
    const int32_t object = ZRGetInt32(args, 0);
    const bool events = ZRGetBool(args, 1);
    if (CInstance* s = Self(self)) InstanceChange(s, object, events);
}

ACTION(F_ActionKillPosition) {
    UNUSED_ACTION_ARGS;
    const float x = ZRGetFloat(args, 0), y = ZRGetFloat(args, 1);
    CInstance* s = Self(self);
    // Works without an instance too, in which case the coordinates are taken as room positions.
    PositionDestroy(x + (s ? RelX(s) : 0.0f), y + (s ? RelY(s) : 0.0f));
}

ACTION(F_ActionSpriteSet) {
    UNUSED_ACTION_ARGS;
    const int32_t sprite = ZRGetInt32(args, 0);
    const float subimage = ZRGetFloat(args, 1), speed = ZRGetFloat(args, 2);
    CInstance* s = Self(self);
    if (s == nullptr) return;
    InstanceSetSprite(s, sprite);
    // A negative subimage keeps the image index as it stands after the sprite change. The speed is
    // set in either case.
    if (subimage >= 0.0f) s->i_imageindex = subimage;
    s->i_imagespeed = speed;
}

ACTION(F_ActionSpriteTransform) {
    UNUSED_ACTION_ARGS;
    const float xs = ZRGetFloat(args, 0), ys = ZRGetFloat(args, 1), angle = ZRGetFloat(args, 2);
    const int32_t mirror = ZRGetInt32(args, 3);
    CInstance* s = Self(self);
    if (s == nullptr) return;
    s->SetImageXScale(xs);
    s->SetImageYScale(ys);
    s->SetImageAngle(angle);
    // Mirroring negates the scale just given: 1 flips x, 2 flips y and 3 both. With xs at 2 and
    // mirror at 1 the x scale becomes -2, while a scale already negative turns positive.
    if (mirror == 1 || mirror == 3) s->SetImageXScale(-xs);
    if (mirror == 2 || mirror == 3) s->SetImageYScale(-ys);
}

ACTION(F_ActionSpriteColor) {
    UNUSED_ACTION_ARGS;
    const int32_t colour = ZRGetInt32(args, 0);
    const float alpha = ZRGetFloat(args, 1);
    if (CInstance* s = Self(self)) {
        s->i_imageblend = static_cast<uint32_t>(colour);
        s->i_imagealpha = alpha;
    }
}

// ------------------------------------------------------------ sounds

// The audio engine plays a new-audio game's sounds; the legacy system the
// others'.
ACTION(F_ActionSound) {
    UNUSED_ACTION_ARGS;
    (void)self;
    const int32_t sound = ZRGetInt32(args, 0);
    const bool loop = ZRGetBool(args, 1);
    // The engine takes the sound's index as it is; the lookup and its error message belong to the
    // legacy path only.
    if (Audio_UsesNewAudio()) {
        Audio_PlaySimpleSound(sound, 1.0f, loop);
        return;
    }
    CSound* s = Sound_Data(sound);
    if (s == nullptr) {
        Error_Show_Action("Trying to play non-existing sound.", false);
        return;
    }
    // The legacy system is addressed by file name and sound id together, here as well as when
    // stopping and testing.
    Sound_Play(s->m_fileName, s->GetSoundId(), loop);
}

ACTION(F_ActionEndSound) {
    UNUSED_ACTION_ARGS;
    (void)self;
    const int32_t sound = ZRGetInt32(args, 0);
    if (Audio_UsesNewAudio()) {
        Audio_StopSound(sound);
        return;
    }
    CSound* s = Sound_Data(sound);
    if (s == nullptr) {
        Error_Show_Action("Trying to stop non-existing sound.", false);
        return;
    }
    Sound_Stop(s->m_fileName, s->GetSoundId());
}

ACTION(F_ActionIfSound) {
    (void)self;
    (void)other;
    (void)argc;
    const int32_t sound = ZRGetInt32(args, 0);
    if (Audio_UsesNewAudio()) {
        Bool(result, Audio_IsPlaying(sound));
        return;
    }
    CSound* s = Sound_Data(sound);
    // A sound that does not exist is simply not playing. Unlike play and stop, the test shows no
    // error.
    Bool(result, s != nullptr && Sound_IsPlaying(s->m_fileName, s->GetSoundId()));
}

// ------------------------------------------------------------ rooms, alarms, timelines

ACTION(F_ActionAnotherRoom) {
    UNUSED_ACTION_ARGS;
    (void)self;
    RoomGoto(ZRGetInt32(args, 0));
}
ACTION(F_ActionCurrentRoom) {
    UNUSED_ACTION_ARGS;
    (void)self;
    RoomRestart();
}
ACTION(F_ActionPreviousRoom) {
    UNUSED_ACTION_ARGS;
    (void)self;
    RoomGotoPrevious();
}
ACTION(F_ActionNextRoom) {
    UNUSED_ACTION_ARGS;
    (void)self;
    RoomGotoNext();
}
ACTION(F_ActionIfPreviousRoom) {
    (void)self;
    (void)other;
    (void)argc;
    (void)args;
    // True in any room but the first, so it can guard F_ActionPreviousRoom.
    Bool(result, g_CurrentRoomIndex != Room_First());
}
ACTION(F_ActionIfNextRoom) {
    (void)self;
    (void)other;
    (void)argc;
    (void)args;
    // True in any room but the last, the counterpart for F_ActionNextRoom.
    Bool(result, g_CurrentRoomIndex != Room_Last());
}

ACTION(F_ActionSetAlarm) {
    UNUSED_ACTION_ARGS;
    // The argument order is steps first, then the alarm's number.
    const int32_t alarm = ZRGetInt32(args, 1);
    int32_t steps = ZRGetInt32(args, 0);
    CInstance* s = Self(self);
    if (s == nullptr) return;
    if (Relative()) {
        const int32_t now = s->GetAlarm(alarm);
        // Only a reading of zero or more is added to: 30 steps on an alarm at 10 gives 40, on one
        // at -1 it stays 30. The sum is made in 64 bits and clamped, so it cannot wrap round to a
        // negative count.
        if (now >= 0) steps = static_cast<int32_t>(std::clamp<int64_t>(int64_t(steps) + now, INT32_MIN, INT32_MAX));
    }
    s->SetAlarm(alarm, steps);
}

ACTION(F_ActionSleep) {
    UNUSED_ACTION_ARGS;
    (void)self;
    const double ms = ZRGetReal(args, 0);
    // The room as it is now stays on screen during the pause. From inside
    // the room's own drawing it is not drawn again: its draw events would
    // come back here and never end.
    if (ZRGetBool(args, 1) && GR_D3D_IsOpen() && !DrawRoom_Running()) {
        // The order matters: the room is drawn into the frame in progress, that frame is ended and
        // presented, and a new one is started so that drawing after the pause has a frame to go
        // to.
        DrawRoom();
        End_Frame(true);
        Engine_PresentFrameNow();
        Start_Frame();
    }
    // Huge, infinite or NaN waits saturate before the integer conversion.
    const double us = ms * 1000.0;
    // Written as a negated comparison so that NaN returns here as well, along with zero and
    // negative waits. The redraw above has already happened by then.
    if (!(us > 0.0)) return;
    // Converting a double outside the int64 range is undefined, so 9.0e18 and up becomes
    // INT64_MAX, which lies slightly above that. An ordinary wait of 1.5 ms becomes 1500
    // microseconds.
    Timing_Sleep(us >= 9.0e18 ? INT64_MAX : static_cast<int64_t>(us));
}

ACTION(F_ActionSetTimeline) {
    UNUSED_ACTION_ARGS;
    const int32_t timeline = ZRGetInt32(args, 0);
    const float position = ZRGetFloat(args, 1);
    if (CInstance* s = Self(self)) {
        s->i_timelineindex = timeline;
        s->i_timelineposition = position;
        // Choosing a timeline this way also sets it running; F_ActionTimelineSet leaves that to an
        // argument.
        s->i_timelinerunning = true;
    }
}

ACTION(F_ActionSetTimelinePosition) {
    UNUSED_ACTION_ARGS;
    const float v = ZRGetFloat(args, 0);
    if (CInstance* s = Self(self)) s->i_timelineposition = v + (Relative() ? s->i_timelineposition : 0.0f);
}

ACTION(F_ActionSetTimelineSpeed) {
    UNUSED_ACTION_ARGS;
    const float v = ZRGetFloat(args, 0);
    if (CInstance* s = Self(self)) s->i_timelinespeed = v + (Relative() ? s->i_timelinespeed : 0.0f);
}

ACTION(F_ActionTimelineSet) {
    UNUSED_ACTION_ARGS;
    const int32_t timeline = ZRGetInt32(args, 0);
    const float position = ZRGetFloat(args, 1);
    const int32_t start = ZRGetInt32(args, 2), loop = ZRGetInt32(args, 3);
    if (CInstance* s = Self(self)) {
        s->i_timelineindex = timeline;
        s->i_timelineposition = position;
        // The start argument works in reverse: 0 sets the timeline running, any other number
        // leaves it halted. Looping is switched on by exactly 1.
        s->i_timelinerunning = start == 0;
        s->i_timelineloop = loop == 1;
    }
}

ACTION(F_ActionTimelineStart) {
    UNUSED_ACTION_ARGS;
    if (CInstance* s = Self(self)) s->i_timelinerunning = true;
}
// Keeps the position, so F_ActionTimelineStart carries on from the same point.
// F_ActionTimelineStop puts it back to 0.
ACTION(F_ActionTimelinePause) {
    UNUSED_ACTION_ARGS;
    if (CInstance* s = Self(self)) s->i_timelinerunning = false;
}
ACTION(F_ActionTimelineStop) {
    UNUSED_ACTION_ARGS;
    if (CInstance* s = Self(self)) {
        s->i_timelinerunning = false;
        s->i_timelineposition = 0.0f;
    }
}

// ------------------------------------------------------------ tests

ACTION(F_ActionIfEmpty) {
    (void)other;
    (void)argc;
    const float x = ZRGetFloat(args, 0), y = ZRGetFloat(args, 1);
    const int32_t which = ZRGetInt32(args, 2);
    CInstance* s = Self(self);
    // Without an instance result is left unwritten, which F_ActionIfCollision has to allow for.
    if (s == nullptr) return;
    const float px = x + RelX(s), py = y + RelY(s);
    // 0 asks PlaceFree, any other number PlaceEmpty.
    Bool(result, which != 0 ? PlaceEmpty(s, px, py) : PlaceFree(s, px, py));
}

ACTION(F_ActionIfCollision) {
    F_ActionIfEmpty(result, self, other, argc, args);
    // Turns round the answer that F_ActionIfEmpty has just stored. The instance is tested again
    // because without one there is no fresh answer to invert.
    if (Self(self) != nullptr) Bool(result, result.val == 0.0);
}

ACTION(F_ActionIf) {
    (void)self;
    (void)other;
    (void)argc;
    RValue copy;
    // Given a kind before the copy, so that ValueCopy never meets an uninitialised target.
    copy.kind = KIND_UNDEFINED;
    ValueCopy(&copy, &args[0]);
    // The old result is released only after the argument has been copied, so the value survives
    // even if both refer to the same data.
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    result = copy;
}

ACTION(F_ActionIfNumber) {
    (void)self;
    (void)other;
    (void)argc;
    const int32_t object = ZRGetInt32(args, 0);
    const double number = ZRGetReal(args, 1);
    const int32_t operation = ZRGetInt32(args, 2);
    // The count is compared as a double, so a fractional number is not cut: 2 instances are fewer
    // than 2.5.
    Bool(result, CompareWith(InstanceNumber(object), number, operation));
}

ACTION(F_ActionIfObject) {
    (void)other;
    (void)argc;
    const int32_t object = ZRGetInt32(args, 0);
    const float x = ZRGetFloat(args, 1), y = ZRGetFloat(args, 2);
    CInstance* s = Self(self);
    if (s == nullptr) return;
    Bool(result, PlaceMeeting(s, object, x + RelX(s), y + RelY(s)));
}

ACTION(F_ActionIfDice) {
    (void)self;
    (void)other;
    (void)argc;
    const double sides = ZRGetReal(args, 0);
    // One side or fewer always succeeds, and so does NaN, which fails the comparison inside the
    // negation.
    if (!(sides > 1.0)) {
        Bool(result, true);
        return;
    }
    // A huge or infinite number of sides saturates before the conversion.
    const double n = std::nearbyint(sides * 1000.0);
    const int32_t bound = n >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(n);
    // Scaling by 1000 lets fractional sides count. Six sides give a bound of 6000, and the draws 0
    // to 1000 succeed, about one in six.
    Bool(result, Random_NextInt(bound) < 1001u);
}

ACTION(F_ActionIfMouse) {
    (void)self;
    (void)other;
    (void)argc;
    const int32_t button = ZRGetInt32(args, 0);
    // Buttons 1 to 3 count as pressed both while held and on release. Any other number is true
    // when IO_GetMouseButton reports 0.
    if (button >= 1 && button <= 3) {
        Bool(result, IO_MouseButtonDown(button, 0) || IO_MouseButtonReleased(button, 0));
    } else {
        Bool(result, IO_GetMouseButton(0) == 0);
    }
}

ACTION(F_ActionIfAligned) {
    (void)other;
    (void)argc;
    const double hsnap = ZRGetReal(args, 0), vsnap = ZRGetReal(args, 1);
    // False is stored first, so that each early return below already has its answer.
    Result_SetNumber(result, 0);
    CInstance* s = Self(self);
    if (s == nullptr) return;
    // Distance to the nearest multiple of the snap, with a small tolerance for float positions. On
    // a snap of 32, 64.0004 is aligned, while 65 is off by 1.
    auto off = [](double v, double snap) { return std::fabs(v - std::nearbyint(v / snap) * snap) >= 0.001; };
    // A snap of zero or less skips its axis; with both skipped the answer is true.
    if (hsnap > 0 && off(s->i_x, hsnap)) return;
    if (vsnap > 0 && off(s->i_y, vsnap)) return;
    Bool(result, true);
}

ACTION(F_ActionIfVariable) {
    (void)self;
    (void)other;
    (void)argc;
    const int32_t operation = ZRGetInt32(args, 2);
    // Compared once, within g_MathEpsilon, and only the sign of the outcome is used below. Values
    // closer than that count as equal.
    const int32_t c = RValue_Compare(&args[0], &args[1], g_MathEpsilon);
    bool r;
    // Has two operations more than CompareWith: 3 is less or equal and 4 greater or equal. Unknown
    // numbers again mean equal.
    switch (operation) {
    case 1: r = c < 0; break;
    case 2: r = c > 0; break;
    case 3: r = c <= 0; break;
    case 4: r = c >= 0; break;
    default: r = c == 0; break;
    }
    Bool(result, r);
}

// ------------------------------------------------------------ game control

ACTION(F_ActionShowInfo) {
    UNUSED_ACTION_ARGS;
    (void)self;
    IO_Clear();
}
ACTION(F_ActionEndGame) {
    UNUSED_ACTION_ARGS;
    (void)self;
    GameEndRequest();
}
ACTION(F_ActionRestartGame) {
    UNUSED_ACTION_ARGS;
    (void)self;
    GameRestart();
}
ACTION(F_ActionSaveGame) {
    UNUSED_ACTION_ARGS;
    (void)self;
    GameSave(ZRGetString(args, 0));
}
ACTION(F_ActionLoadGame) {
    UNUSED_ACTION_ARGS;
    (void)self;
    GameLoad(ZRGetString(args, 0));
}
ACTION(F_ActionWebpage) {
    UNUSED_ACTION_ARGS;
    (void)self;
    const char* address = ZRGetString(args, 0);
    // A missing address is reported like a failed opening; the order of the tests keeps null from
    // reaching ShellExecuteDocument.
    if (address == nullptr || !ShellExecuteDocument(address)) Error_Show_Action("Failed to open the webpage.", false);
}
// A fixed answer that looks at no drive, as is the false of F_ActionCdPlaying.
ACTION(F_ActionCdPresent) {
    (void)self;
    (void)other;
    (void)argc;
    (void)args;
    Bool(result, true);
}

ACTION(F_ActionCdPlaying) {
    (void)self;
    (void)other;
    (void)argc;
    (void)args;
    Bool(result, false);
}

// ------------------------------------------------------------ score, lives, health

ACTION(F_ActionSetScore) {
    UNUSED_ACTION_ARGS;
    (void)self;
    const int32_t v = ZRGetInt32(args, 0);
    // Summed in 64 bits and clamped: adding 1 to a score of 2147483647 leaves it there instead of
    // wrapping to a negative one.
    if (GameScoreState* s = Score())
        s->score = static_cast<int32_t>(std::clamp<int64_t>(int64_t(v) + (Relative() ? s->score : 0), INT32_MIN,
                                                            INT32_MAX));
}

ACTION(F_ActionIfScore) {
    (void)self;
    (void)other;
    (void)argc;
    const double v = ZRGetReal(args, 0);
    const int32_t op = ZRGetInt32(args, 1);
    const GameScoreState* s = Score();
    Bool(result, CompareWith(s != nullptr ? s->score : 0, v, op));
}

ACTION(F_ActionDrawScore) {
    UNUSED_ACTION_ARGS;
    const float x = ZRGetFloat(args, 0), y = ZRGetFloat(args, 1);
    CInstance* s = Self(self);
    const GameScoreState* state = Score();
    DrawCaptioned(&args[2], state != nullptr ? state->score : 0, x + (s ? RelX(s) : 0.0f), y + (s ? RelY(s) : 0.0f));
}

ACTION(F_ActionHighscoreShow) {
    UNUSED_ACTION_ARGS;
    (void)self;
    if (g_pCurrentRoom == nullptr) return;
    // The table gets a box of 200 by 200 around the room's centre. In a room of 640 by 480 it runs
    // from 220, 140 to 420, 340.
    const int32_t w = g_pCurrentRoom->m_width / 2, h = g_pCurrentRoom->m_height / 2;
    DrawHighscore(w - 100, h - 100, w + 100, h + 100);
}

ACTION(F_ActionHighscoreClear) {
    UNUSED_ACTION_ARGS;
    (void)self;
    HighscoreClear();
}

ACTION(F_ActionSetLife) {
    UNUSED_ACTION_ARGS;
    (void)self;
    const int32_t v = ZRGetInt32(args, 0);
    GameScoreState* s = Score();
    if (s == nullptr) return;
    const int32_t old = s->lives;
    s->lives = static_cast<int32_t>(std::clamp<int64_t>(int64_t(v) + (Relative() ? old : 0), INT32_MIN, INT32_MAX));
    // Fires only on the way down from above zero: going from 1 to 0 does, from 0 to -1 does not.
    // The new count is stored before the event, so code run by it sees that count and may set
    // another.
    if (old > 0 && s->lives <= 0) PerformEventAll(EVENT_OTHER, kOtherNoMoreLives);
}

ACTION(F_ActionIfLife) {
    (void)self;
    (void)other;
    (void)argc;
    const int32_t v = ZRGetInt32(args, 0);
    const int32_t op = ZRGetInt32(args, 1);
    const GameScoreState* s = Score();
    Bool(result, CompareWith(s != nullptr ? s->lives : -1, v, op));
}

ACTION(F_ActionDrawLife) {
    UNUSED_ACTION_ARGS;
    const float x = ZRGetFloat(args, 0), y = ZRGetFloat(args, 1);
    CInstance* s = Self(self);
    const GameScoreState* state = Score();
    DrawCaptioned(&args[2], state != nullptr ? state->lives : -1, x + (s ? RelX(s) : 0.0f), y + (s ? RelY(s) : 0.0f));
}

ACTION(F_ActionSetHealth) {
    UNUSED_ACTION_ARGS;
    (void)self;
    const double v = ZRGetReal(args, 0);
    GameScoreState* s = Score();
    if (s == nullptr) return;
    const double old = s->health;
    // Not limited in either direction here: 80 with a relative 30 becomes 110.
    s->health = v + (Relative() ? old : 0.0);
    // The same crossing rule as for lives, so health that is already at or below zero does not
    // raise the event again.
    if (old > 0 && s->health <= 0) PerformEventAll(EVENT_OTHER, kOtherNoMoreHealth);
}

ACTION(F_ActionIfHealth) {
    (void)self;
    (void)other;
    (void)argc;
    const double v = ZRGetReal(args, 0);
    const int32_t op = ZRGetInt32(args, 1);
    const GameScoreState* s = Score();
    // Without a score state health counts as full, at 100, so a test for low health fails.
    Bool(result, CompareWith(s != nullptr ? s->health : 100.0, v, op));
}

ACTION(F_ActionSetCaption) {
    UNUSED_ACTION_ARGS;
    (void)self;
    GameScoreState* s = Score();
    const bool showScore = ZRGetBool(args, 0);
    const char* scoreCaption = ZRGetString(args, 1);
    const bool showLives = ZRGetBool(args, 2);
    const char* livesCaption = ZRGetString(args, 3);
    const bool showHealth = ZRGetBool(args, 4);
    const char* healthCaption = ZRGetString(args, 5);
    if (s == nullptr) return;
    auto replace = [](RefString** slot, const char* text) {
        RValue v{};
        v.kind = KIND_UNDEFINED;
        // A null text becomes an empty caption. The new string is made before the old one is
        // released, so a text taken from the old caption is still readable here. The slot then
        // takes over the string's reference, which is why v is not freed.
        RValue_MakeString(&v, text != nullptr ? text : "");
        if (*slot != nullptr) RefStringRelease(*slot);
        *slot = v.pRefString;
    };
    s->captionSet = true;
    s->showScore = showScore;
    replace(&s->captionScore, scoreCaption);
    s->showLives = showLives;
    replace(&s->captionLives, livesCaption);
    s->showHealth = showHealth;
    replace(&s->captionHealth, healthCaption);
}
