// Tile element built-ins.
#include <cstdio>

#include "foundation/console.h"
#include "room/layers/builtins/layer_builtin_helpers.h"
#include "room/layers/builtins/layer_builtins.h"
#include "room/layers/layer_manager.h"
#include "room/room.h"
#include "sprite/shapes/result_arrays.h"
#include "value/rvalue_convert.h"

namespace {

// Resolves the first script argument to a tile element. The downcast relies on the lookup having
// been restricted to the Tile kind, and callers test the result for null before they touch a
// field.
CLayerTileElement* TileArg(RValue* args) {
    return static_cast<CLayerTileElement*>(LB_FindElementOfKind(args, 0, eLayerElementType_Tile));
}

// Setters and getters report a wrong count with the name in double quotes.
bool CheckQuoted(int argc, int need, const char* name) {
    // On success nothing is reported, so callers can go straight on. On a mismatch the message is
    // cut to fit the 160-byte buffer, since snprintf never writes past the given size.
    if (argc == need) return true;
    char text[160];
    snprintf(text, sizeof text, "\"%s\"() - wrong number of arguments", name);
    LB_Error(text);
    return false;
}

// Answers 0 until a match proves otherwise, so a wrong count or a missing room also reads as "does
// not exist". With one argument the id is looked up across the target room; with two, the layer is
// resolved first and the id is looked up there.
void F_TileExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, 0.0);
    if (argc != 1 && argc != 2) {
        LB_Error("layer_tile_exists() - takes one or two parameters");
        return;
    }
    CRoom* room = LayerGetTargetRoom();
    if (room == nullptr) return;
    if (argc == 1) {
        if (LayerFindElement(room, ZRGetInt32(args, 0)) != nullptr) LB_SetReal(result, 1.0);
        return;
    }
    // Only the first element with this id is examined. If it is of another type, the answer stays
    // 0.
    CLayerElementBase* e = LB_FirstWithId(LB_FindLayer(room, args, 0), ZRGetInt32(args, 1));
    if (e != nullptr && e->m_type == eLayerElementType_Tile) LB_SetReal(result, 1.0);
}

// Takes layer, x, y, sprite, left, top, width and height. The element is made only after the layer
// is found, so the early returns leave nothing to free. Scale, blend and alpha are not set here
// and keep what LayerNewTileElement gave them.
void F_TileCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 8, "layer_tile_create")) return;
    CRoom* room = LayerGetTargetRoom();
    CLayer* layer = LB_FindLayer(room, args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_tile_create() - could not find specified layer in current room\n");
        return;
    }
    CLayerTileElement* e = LayerNewTileElement();
    e->m_x = ZRGetFloat(args, 1);
    e->m_y = ZRGetFloat(args, 2);
    e->m_sprite = ZRGetInt32(args, 3);
    e->m_left = ZRGetInt32(args, 4);
    e->m_top = ZRGetInt32(args, 5);
    e->m_width = ZRGetInt32(args, 6);
    e->m_height = ZRGetInt32(args, 7);
    e->m_visible = true;
    // The fields are filled in before the element is handed to the layer. The script receives the
    // value returned by LayerAddElement in place of the preset -1.
    LB_SetReal(result, LayerAddElement(room, layer, e, LB_TargetIsCurrent(room)));
}

// The script result is -1 whether or not an element was removed, so it can't be used to detect
// success.
void F_TileDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 1, "layer_tile_destroy")) return;
    CRoom* room = LayerGetTargetRoom();
    if (room != nullptr) LayerRemoveElement(room, ZRGetInt32(args, 0), true, false);
}

// Selects the tile member for SetTile and GetTile, so one body of each serves every single-field
// built-in. A new value needs a case in both switches.
enum class TlField { Sprite, XScale, YScale, Blend, Alpha, X, Y, Visible };

// The blend setter goes through single precision and keeps the low 32 bits.
int32_t BlendFromReal(double value) {
    // Whole numbers above 16777216 may be rounded here: 16777217 becomes 16777216. A value of -1
    // survives as all 32 bits set.
    const float f = static_cast<float>(value);
    // Written as a negated range test so that NaN, which fails every comparison, also returns 0.
    // Converting NaN or a value beyond the int64 range to an integer would be undefined behaviour.
    if (!(f > -9.2e18f && f < 9.2e18f)) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(f)));
}

// Shared body of the one-value setters. The result is -1 even when the field was written; a
// missing tile leaves quietly, while a wrong count is reported through CheckQuoted.
void SetTile(RValue& result, int argc, RValue* args, const char* name, TlField field) {
    LB_SetReal(result, -1.0);
    if (!CheckQuoted(argc, 2, name)) return;
    CLayerTileElement* t = TileArg(args);
    if (t == nullptr) return;
    switch (field) {
    case TlField::Sprite: t->m_sprite = ZRGetInt32(args, 1); break;
    case TlField::XScale: t->m_xscale = ZRGetFloat(args, 1); break;
    case TlField::YScale: t->m_yscale = ZRGetFloat(args, 1); break;
    case TlField::Blend: t->m_blend = BlendFromReal(ZRGetReal(args, 1)); break;
    case TlField::Alpha: t->m_alpha = ZRGetFloat(args, 1); break;
    case TlField::X: t->m_x = ZRGetFloat(args, 1); break;
    case TlField::Y: t->m_y = ZRGetFloat(args, 1); break;
    // The number is narrowed to float before the test, so any value still non-zero counts as
    // visible, negatives included, whereas 1e-50 becomes 0.0f and hides the tile.
    case TlField::Visible: t->m_visible = static_cast<float>(ZRGetReal(args, 1)) != 0.0f; break;
    }
}

// Shared body of the one-value getters. There are two failure results: -1 for a wrong argument
// count, and the caller's fallback when no tile is found. For layer_tile_get_xscale that means -1
// and 1 respectively.
void GetTile(RValue& result, int argc, RValue* args, const char* name, TlField field, double fallback) {
    LB_SetReal(result, -1.0);
    if (!CheckQuoted(argc, 1, name)) return;
    LB_SetReal(result, fallback);
    const CLayerTileElement* t = TileArg(args);
    if (t == nullptr) return;
    double v = 0.0;
    switch (field) {
    case TlField::Sprite: v = t->m_sprite; break;
    case TlField::XScale: v = t->m_xscale; break;
    case TlField::YScale: v = t->m_yscale; break;
    // Read back as unsigned, so a stored blend of -1 is reported as 4294967295 and not as a
    // negative number.
    case TlField::Blend: v = static_cast<uint32_t>(t->m_blend); break;
    case TlField::Alpha: v = t->m_alpha; break;
    case TlField::X: v = t->m_x; break;
    case TlField::Y: v = t->m_y; break;
    case TlField::Visible: v = t->m_visible ? 1.0 : 0.0; break;
    }
    LB_SetReal(result, v);
}

// Each use defines a complete built-in with the common signature, which only forwards to SetTile.
// The name passed in is the one shown in the wrong-count message, so it should match the table
// entry.
#define TL_SETTER(fn, name, field) \
    void fn(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { SetTile(r, argc, a, name, field); }
// Same pattern for getters, with the extra value that GetTile returns when the tile can't be
// found.
#define TL_GETTER(fn, name, field, fallback) \
    void fn(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { GetTile(r, argc, a, name, field, fallback); }

TL_SETTER(F_TileChange, "layer_tile_change", TlField::Sprite)
TL_SETTER(F_TileXScale, "layer_tile_xscale", TlField::XScale)
TL_SETTER(F_TileYScale, "layer_tile_yscale", TlField::YScale)
TL_SETTER(F_TileBlend, "layer_tile_blend", TlField::Blend)
TL_SETTER(F_TileAlpha, "layer_tile_alpha", TlField::Alpha)
TL_SETTER(F_TileX, "layer_tile_x", TlField::X)
TL_SETTER(F_TileY, "layer_tile_y", TlField::Y)
TL_SETTER(F_TileVisible, "layer_tile_visible", TlField::Visible)
TL_GETTER(F_TileGetSprite, "layer_tile_get_sprite", TlField::Sprite, -1.0)
TL_GETTER(F_TileGetXScale, "layer_tile_get_xscale", TlField::XScale, 1.0)
TL_GETTER(F_TileGetYScale, "layer_tile_get_yscale", TlField::YScale, 1.0)
TL_GETTER(F_TileGetBlend, "layer_tile_get_blend", TlField::Blend, 0.0)
TL_GETTER(F_TileGetAlpha, "layer_tile_get_alpha", TlField::Alpha, 0.0)
TL_GETTER(F_TileGetX, "layer_tile_get_x", TlField::X, 0.0)
TL_GETTER(F_TileGetY, "layer_tile_get_y", TlField::Y, 0.0)
TL_GETTER(F_TileGetVisible, "layer_tile_get_visible", TlField::Visible, 0.0)

void F_TileRegion(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // Stays -1 on success as well. The four region members are replaced together, in the order
    // left, top, width, height.
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 5, "layer_tile_region")) return;
    CLayerTileElement* t = TileArg(args);
    if (t == nullptr) return;
    t->m_left = ZRGetInt32(args, 1);
    t->m_top = ZRGetInt32(args, 2);
    t->m_width = ZRGetInt32(args, 3);
    t->m_height = ZRGetInt32(args, 4);
}

// On success the result becomes an array of four reals in the order layer_tile_region takes them.
// On failure it remains the number -1, so a script must check what it got before indexing.
void F_TileGetRegion(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 1, "layer_tile_get_region")) return;
    const CLayerTileElement* t = TileArg(args);
    if (t == nullptr) return;
    const double region[4] = {static_cast<double>(t->m_left), static_cast<double>(t->m_top),
                              static_cast<double>(t->m_width), static_cast<double>(t->m_height)};
    CreateRealArray(&result, 4, region);
}

}  // namespace

// Binds each script name to its function. The macro-made functions appear here under the names
// given in their TL_SETTER and TL_GETTER lines.
const BuiltinEntry kLayerTileBuiltins[] = {
    {"layer_tile_exists", F_TileExists, 2, 1},
    {"layer_tile_create", F_TileCreate, 8, 1},
    {"layer_tile_destroy", F_TileDestroy, 1, 1},
    {"layer_tile_change", F_TileChange, 2, 1},
    {"layer_tile_xscale", F_TileXScale, 2, 1},
    {"layer_tile_yscale", F_TileYScale, 2, 1},
    {"layer_tile_blend", F_TileBlend, 2, 1},
    {"layer_tile_alpha", F_TileAlpha, 2, 1},
    {"layer_tile_x", F_TileX, 2, 1},
    {"layer_tile_y", F_TileY, 2, 1},
    {"layer_tile_region", F_TileRegion, 5, 1},
    {"layer_tile_visible", F_TileVisible, 2, 1},
    {"layer_tile_get_sprite", F_TileGetSprite, 1, 1},
    {"layer_tile_get_xscale", F_TileGetXScale, 1, 1},
    {"layer_tile_get_yscale", F_TileGetYScale, 1, 1},
    {"layer_tile_get_blend", F_TileGetBlend, 1, 1},
    {"layer_tile_get_alpha", F_TileGetAlpha, 1, 1},
    {"layer_tile_get_x", F_TileGetX, 1, 1},
    {"layer_tile_get_y", F_TileGetY, 1, 1},
    {"layer_tile_get_region", F_TileGetRegion, 1, 1},
    {"layer_tile_get_visible", F_TileGetVisible, 1, 1},
};
// Derived from the array itself, so adding or removing an entry needs no second edit.
const int32_t kLayerTileBuiltinCount = sizeof(kLayerTileBuiltins) / sizeof(kLayerTileBuiltins[0]);
