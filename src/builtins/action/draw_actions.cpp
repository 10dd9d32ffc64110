// The drawing actions: thin layers over the device's shapes, sprites,
// backgrounds and text. Relative adds self's position to every x and y.
#include "builtins/action/action_builtins.h"

#include "foundation/memory_manager.h"
#include "foundation/text_helpers.h"
#include "graphics/gl/gl_device.h"
#include "graphics/shapes.h"
#include "room/room.h"
#include "sprite/background.h"
#include "sprite/drawing_builtins.h"
#include "sprite/sprite.h"
#include "sprite/text.h"
#include "value/abi/runtime_error.h"
#include "value/code_main.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"
#include "vm/builtin_vars/builtin_var_links.h"
#include "world/header_chunk.h"
#include "world/instance/instance.h"

#define ACTION(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

// Self's position when the action is relative, else the origin.
struct Offset {
    float x = 0.0f, y = 0.0f;
};
Offset RelativeOffset(CInstance* self) {
    CInstance* s = Instance_OrNull(self);
    if (!g_ActionRelative || s == nullptr) return {};
    return {s->i_x, s->i_y};
}

uint32_t Colour(RValue* args, int i) { return static_cast<uint32_t>(ZRGetInt32(args, i)); }

// The four coordinates of a box or line action, moved by the offset.
struct Box {
    float x1, y1, x2, y2;
};
Box ReadBox(CInstance* self, RValue* args) {
    const Offset o = RelativeOffset(self);
    return {ZRGetFloat(args, 0) + o.x, ZRGetFloat(args, 1) + o.y, ZRGetFloat(args, 2) + o.x,
            ZRGetFloat(args, 3) + o.y};
}

// The first argument as text for the text actions: '#' breaks lines (the
// older convention), converted here once before the drawing converts again.
char* ActionText(RValue* args) {
    char* text = ValueToNewText(&args[0], 1024);
    if (!g_NewRuntime) HashToNewlineInPlace(text);
    return text;
}

// The health bar's colours by index, in two lists: the back (index 0 has
// none; the switch keeps it from being drawn) and the bar at 0, 50 and 100
// health. 24-bit colours, red in the low byte. An index outside its list,
// negative ones included, is black.
constexpr uint32_t kHealthBacks[] = {
    0x000000, 0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x000080, 0x008000, 0x008080, 0x800000,
    0x800080, 0x808000, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00,
};
struct HealthBar {
    uint32_t at0, at50, at100;
};
constexpr int32_t kHealthBackCount = static_cast<int32_t>(sizeof kHealthBacks / sizeof kHealthBacks[0]);

uint32_t HealthBack(int32_t index) {
    return index >= 0 && index < kHealthBackCount ? kHealthBacks[index] : 0x000000;
}

HealthBar HealthBarColours(int32_t index) {
    if (index == 0) return {0x0000FF, 0x00FFFF, 0x00FF00};
    if (index == 1) return {0x000000, 0x808080, 0xFFFFFF};
    // From index 2 on one colour at every health: the back list shifted by one.
    const uint32_t c = index >= 2 ? HealthBack(index - 1) : 0x000000;
    return {c, c, c};
}

}  // namespace

ACTION(F_ActionDrawVariable) {
    (void)result;
    (void)other;
    (void)argc;
    // The value's printable form as it is: the drawing itself breaks lines at '#'.
    char* text = ValueToNewText(&args[0], 1024);
    const Offset o = RelativeOffset(self);
    DrawText(text, -1, -1, ZRGetFloat(args, 1) + o.x, ZRGetFloat(args, 2) + o.y);
    MM_FREE(text);
}

ACTION(F_ActionDrawLifeImages) {
    (void)result;
    (void)other;
    (void)argc;
    const Offset o = RelativeOffset(self);
    const float x = ZRGetFloat(args, 0) + o.x, y = ZRGetFloat(args, 1) + o.y;
    const int32_t index = ZRGetInt32(args, 2);
    const GameScoreState* state = g_BuiltinVariableLinks.scoreState;
    if (!Sprite_Exists(index) || state == nullptr || state->lives <= 0) return;
    CSprite* sprite = Sprite_Data(index);
    const float w = static_cast<float>(sprite->m_width);
    for (int32_t i = 0; i < state->lives; ++i)
        sprite->Draw(0, kWhite, x + static_cast<float>(i) * w, y, 1.0f, 1.0f, 0.0f, 1.0f);
}

ACTION(F_ActionDrawHealth) {
    (void)result;
    (void)other;
    (void)argc;
    const Box b = ReadBox(self, args);
    const uint32_t back = HealthBack(ZRGetInt32(args, 4));
    const HealthBar bar = HealthBarColours(ZRGetInt32(args, 5));
    const bool showBack = ZRGetBool(args, 4);
    const GameScoreState* state = g_BuiltinVariableLinks.scoreState;
    const float amount = state != nullptr ? static_cast<float>(state->health) : 0.0f;
    DrawHealthbar(b.x1, b.y1, b.x2, b.y2, amount, back, bar.at0, bar.at50, bar.at100, 0, showBack, true);
}

ACTION(F_ActionDrawSprite) {
    (void)result;
    (void)other;
    (void)argc;
    const int32_t index = ZRGetInt32(args, 0);
    const Offset o = RelativeOffset(self);
    const float x = ZRGetFloat(args, 1) + o.x, y = ZRGetFloat(args, 2) + o.y;
    int32_t frame = ZRGetInt32(args, 3);
    if (!Sprite_Exists(index)) {
        Error_Show_Action("Trying to draw a non-existing sprite.", false);
        return;
    }
    if (frame < 0) {
        CInstance* s = Instance_OrNull(self);
        frame = s != nullptr ? static_cast<int32_t>(s->i_imageindex) : 0;
    }
    // Unblended and opaque, whatever the drawing colour and alpha.
    Sprite_Data(index)->Draw(frame, kWhite, x, y, 1.0f, 1.0f, 0.0f, 1.0f);
}

ACTION(F_ActionDrawBackground) {
    (void)result;
    (void)other;
    (void)argc;
    const int32_t index = ZRGetInt32(args, 0);
    const Offset o = RelativeOffset(self);
    const float x = ZRGetFloat(args, 1) + o.x, y = ZRGetFloat(args, 2) + o.y;
    const bool tiled = ZRGetInt32(args, 3) > 0;
    if (!Background_Exists(index)) {
        Error_Show_Action("Trying to draw a non-existing background.", false);
        return;
    }
    const CRoom* room = g_pCurrentRoom;
    const float w = room != nullptr ? static_cast<float>(room->m_width) : 0.0f;
    const float h = room != nullptr ? static_cast<float>(room->m_height) : 0.0f;
    Background_Data(index)->DrawTiled(tiled, tiled, kWhite, x, y, 1.0f, 1.0f, 0.0f, 0.0f, w, h, 1.0f);
}

ACTION(F_ActionDrawText) {
    (void)result;
    (void)other;
    (void)argc;
    char* text = ActionText(args);
    const Offset o = RelativeOffset(self);
    DrawText(text, -1, -1, ZRGetFloat(args, 1) + o.x, ZRGetFloat(args, 2) + o.y);
    MM_FREE(text);
}

ACTION(F_ActionDrawTextTransformed) {
    (void)result;
    (void)other;
    (void)argc;
    char* text = ActionText(args);
    const Offset o = RelativeOffset(self);
    DrawTextTransformed(text, -1, -1, ZRGetFloat(args, 1) + o.x, ZRGetFloat(args, 2) + o.y, ZRGetFloat(args, 3),
                        ZRGetFloat(args, 4), ZRGetFloat(args, 5));
    MM_FREE(text);
}

ACTION(F_ActionDrawRectangle) {
    (void)result;
    (void)other;
    (void)argc;
    const Box b = ReadBox(self, args);
    // The switch is truncated to an integer: 0.7 is filled.
    DrawRectangle(b.x1, b.y1, b.x2, b.y2, ZRGetInt32(args, 4) > 0);
}

ACTION(F_ActionDrawGradientHor) {
    (void)result;
    (void)other;
    (void)argc;
    const Box b = ReadBox(self, args);
    const uint32_t c1 = Colour(args, 4), c2 = Colour(args, 5);
    DrawRectangleColour(b.x1, b.y1, b.x2, b.y2, c1, c2, c2, c1, false);
}

ACTION(F_ActionDrawGradientVert) {
    (void)result;
    (void)other;
    (void)argc;
    const Box b = ReadBox(self, args);
    const uint32_t c1 = Colour(args, 4), c2 = Colour(args, 5);
    DrawRectangleColour(b.x1, b.y1, b.x2, b.y2, c1, c1, c2, c2, false);
}

ACTION(F_ActionDrawEllipse) {
    (void)result;
    (void)other;
    (void)argc;
    const Box b = ReadBox(self, args);
    // The switch is read as a boolean: 0.7 is an outline.
    DrawEllipse(b.x1, b.y1, b.x2, b.y2, ZRGetBool(args, 4));
}

ACTION(F_ActionDrawEllipseGradient) {
    (void)result;
    (void)other;
    (void)argc;
    const Box b = ReadBox(self, args);
    DrawEllipseColour(b.x1, b.y1, b.x2, b.y2, Colour(args, 4), Colour(args, 5), false);
}

ACTION(F_ActionDrawLine) {
    (void)result;
    (void)other;
    (void)argc;
    const Box b = ReadBox(self, args);
    DrawLine(b.x1, b.y1, b.x2, b.y2);
}

ACTION(F_ActionDrawArrow) {
    (void)result;
    (void)other;
    (void)argc;
    const Box b = ReadBox(self, args);
    DrawArrow(b.x1, b.y1, b.x2, b.y2, ZRGetFloat(args, 4));
}

ACTION(F_ActionColour) {
    (void)result;
    (void)self;
    (void)other;
    (void)argc;
    DrawSetColour(Colour(args, 0));
}

ACTION(F_ActionFont) {
    (void)result;
    (void)self;
    (void)other;
    (void)argc;
    Text_SetFont(ZRGetInt32(args, 0));
    const int32_t align = ZRGetInt32(args, 1);
    Text_SetHalign(align == 1 || align == 2 ? align : 0);
}
