// Background and sprite element built-ins, and the layer activation built-ins.
#include <strings.h>

#include "foundation/console.h"
#include "room/layers/builtins/layer_builtin_helpers.h"
#include "room/layers/builtins/layer_builtins.h"
#include "room/layers/layer_manager.h"
#include "room/room.h"
#include "world/instance/change_lists.h"
#include "world/instance/instance.h"
#include "value/rvalue_convert.h"

namespace {

// Null means either that args[0] names no background element in the target room or that the
// element has no background data. The getters and setters treat both the same way.
SLayerBackground* BackgroundArg(RValue* args) {
    CLayerElementBase* e = LB_FindElementOfKind(args, 0, eLayerElementType_Background);
    return e != nullptr ? static_cast<CLayerBackgroundElement*>(e)->m_pBackground : nullptr;
}

// The cast is valid because the kind was compared in the lookup, and a static_cast of null stays
// null, so no test is needed here.
CLayerSpriteElement* SpriteArg(RValue* args) {
    return static_cast<CLayerSpriteElement*>(LB_FindElementOfKind(args, 0, eLayerElementType_Sprite));
}

// Removal of any element kind by id, destroying an automatic layer it empties.
void RemoveElementRoutine(RValue& result, int argc, RValue* args, const char* name) {
    // The result is -1 whether or not an element was removed. The kind is not compared, so the
    // caller's name matters only for the error text: layer_background_destroy given the id of a
    // sprite element passes that id on just the same.
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 1, name)) return;
    CRoom* room = LayerGetTargetRoom();
    if (room != nullptr) LayerRemoveElement(room, ZRGetInt32(args, 0), true, false);
}

// The first element on the layer whose name matches; -1 unless it is of the kind.
double FindNamedElement(const CLayer* layer, const char* name, int32_t kind) {
    // The search stops at the first element with the name, whatever its kind. If a sprite element
    // called "sky" lies in front of a background called "sky", asking for the background gives -1.
    // Case is ignored, and elements without a name are passed over.
    if (layer == nullptr || name == nullptr) return -1.0;
    for (CLayerElementBase* e = layer->m_pFront; e != nullptr; e = e->m_pNext) {
        if (e->m_pName != nullptr && strcasecmp(e->m_pName, name) == 0) return e->m_type == kind ? e->m_id : -1.0;
    }
    return -1.0;
}

// Backgrounds.

void F_BackgroundGetId(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 1, "layer_background_get_id")) return;
    CLayer* layer = LB_FindLayer(LayerGetTargetRoom(), args, 0);
    // The background is looked up under the layer's own name, so it is found only if the element
    // is named like its layer. A layer without a name gives -1.
    if (layer != nullptr) LB_SetReal(result, FindNamedElement(layer, layer->m_pName, eLayerElementType_Background));
}

void F_BackgroundExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, 0.0);
    if (!LB_CheckCount(argc, 2, "layer_background_exists")) return;
    CLayer* layer = LB_FindLayer(LayerGetTargetRoom(), args, 0);
    // No test for a null layer is needed, since LB_FirstWithId accepts one and returns null. The
    // element must be on the named layer, not just somewhere in the room, to count as existing.
    CLayerElementBase* e = LB_FirstWithId(layer, ZRGetInt32(args, 1));
    if (e != nullptr && e->m_type == eLayerElementType_Background) LB_SetReal(result, 1.0);
}

void F_BackgroundCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 2, "layer_background_create")) return;
    CRoom* room = LayerGetTargetRoom();
    CLayer* layer = LB_FindLayer(room, args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_background_create() - could not find specified layer in current room");
        return;
    }
    // Defaults are written before the sprite, so they cannot overwrite the sprite the script asked
    // for. Nothing is allocated until the layer is known, so the early return above leaves no
    // element behind.
    CLayerBackgroundElement* e = LayerNewBackgroundElement();
    LayerBackgroundDefaults(e->m_pBackground);
    e->m_pBackground->sprite = ZRGetInt32(args, 1);
    // The last argument is true only when the target room is the current one, which has the
    // element set up at once. The number that comes back becomes the script's result.
    LB_SetReal(result, LayerAddElement(room, layer, e, LB_TargetIsCurrent(room)));
}

void F_BackgroundDestroy(RValue& r, CInstance*, CInstance*, int argc, RValue* a) {
    RemoveElementRoutine(r, argc, a, "layer_background_destroy");
}

// Selects a field in SetBackground and GetBackground, which lets one pair of functions carry the
// checks for all of these built-ins. A new value needs a case in both switches: without one the
// setter changes nothing and the getter returns 0.
enum class BgField { Visible, HTiled, VTiled, Stretch, XScale, YScale, Blend, Alpha, Index, Speed, Sprite };

// The first argument is the id of the element, not of its layer, and it is looked up in the target
// room. The result is -1 on success too. The new value is converted inside each case because
// flags, whole numbers and fractions use different ZRGet calls.
void SetBackground(RValue& result, int argc, RValue* args, const char* name, BgField field) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 2, name)) return;
    SLayerBackground* b = BackgroundArg(args);
    if (b == nullptr) return;
    switch (field) {
    case BgField::Visible: b->visible = ZRGetBool(args, 1); break;
    case BgField::HTiled: b->htiled = ZRGetBool(args, 1); break;
    case BgField::VTiled: b->vtiled = ZRGetBool(args, 1); break;
    case BgField::Stretch: b->stretch = ZRGetBool(args, 1); break;
    case BgField::XScale: b->xscale = ZRGetFloat(args, 1); break;
    case BgField::YScale: b->yscale = ZRGetFloat(args, 1); break;
    case BgField::Blend: b->blend = ZRGetInt32(args, 1); break;
    case BgField::Alpha: b->alpha = ZRGetFloat(args, 1); break;
    case BgField::Index: b->imageIndex = ZRGetFloat(args, 1); break;
    case BgField::Speed: b->imageSpeed = ZRGetFloat(args, 1); break;
    case BgField::Sprite: b->sprite = ZRGetInt32(args, 1); break;
    }
}

void GetBackground(RValue& result, int argc, RValue* args, const char* name, BgField field, double fallback) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 1, name)) return;
    // There are three outcomes: a bad count leaves -1, a missing background gives the fallback,
    // and otherwise the field is returned. For layer_background_get_xscale with an unknown id that
    // means 1, so scripts cannot tell it from a real scale of 1. The order matters: the fallback
    // may replace -1 only after the count has passed.
    LB_SetReal(result, fallback);
    const SLayerBackground* b = BackgroundArg(args);
    if (b == nullptr) return;
    double v = 0.0;
    // The fields have different types, and flags become 1 or 0 as they are assigned to the double.
    switch (field) {
    case BgField::Visible: v = b->visible; break;
    case BgField::HTiled: v = b->htiled; break;
    case BgField::VTiled: v = b->vtiled; break;
    case BgField::Stretch: v = b->stretch; break;
    case BgField::XScale: v = b->xscale; break;
    case BgField::YScale: v = b->yscale; break;
    case BgField::Blend: v = b->blend; break;
    case BgField::Alpha: v = b->alpha; break;
    case BgField::Index: v = b->imageIndex; break;
    case BgField::Speed: v = b->imageSpeed; break;
    case BgField::Sprite: v = b->sprite; break;
    }
    LB_SetReal(result, v);
}

// Expands to a handler with the signature that the built-in tables need, fixing name and field.
// The two CInstance arguments go unused, since these calls depend only on the target room and the
// arguments.
#define BG_SETTER(fn, name, field) \
    void fn(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { SetBackground(r, argc, a, name, field); }
#define BG_GETTER(fn, name, field, fallback) \
    void fn(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { GetBackground(r, argc, a, name, field, fallback); }

// The name passed here goes into the argument-count error only. What scripts call is the name in
// the table further down, so change the two together.
BG_SETTER(F_BgVisible, "layer_background_visible", BgField::Visible)
BG_SETTER(F_BgHTiled, "layer_background_htiled", BgField::HTiled)
BG_SETTER(F_BgVTiled, "layer_background_vtiled", BgField::VTiled)
BG_SETTER(F_BgXScale, "layer_background_xscale", BgField::XScale)
BG_SETTER(F_BgYScale, "layer_background_yscale", BgField::YScale)
BG_SETTER(F_BgStretch, "layer_background_stretch", BgField::Stretch)
BG_SETTER(F_BgBlend, "layer_background_blend", BgField::Blend)
BG_SETTER(F_BgAlpha, "layer_background_alpha", BgField::Alpha)
BG_SETTER(F_BgIndex, "layer_background_index", BgField::Index)
BG_SETTER(F_BgSpeed, "layer_background_speed", BgField::Speed)
BG_SETTER(F_BgSprite, "layer_background_sprite", BgField::Sprite)
BG_GETTER(F_BgGetVisible, "layer_background_get_visible", BgField::Visible, 1.0)
BG_GETTER(F_BgGetSprite, "layer_background_get_sprite", BgField::Sprite, -1.0)
BG_GETTER(F_BgGetHTiled, "layer_background_get_htiled", BgField::HTiled, 0.0)
BG_GETTER(F_BgGetVTiled, "layer_background_get_vtiled", BgField::VTiled, 0.0)
BG_GETTER(F_BgGetXScale, "layer_background_get_xscale", BgField::XScale, 1.0)
BG_GETTER(F_BgGetYScale, "layer_background_get_yscale", BgField::YScale, 1.0)
BG_GETTER(F_BgGetStretch, "layer_background_get_stretch", BgField::Stretch, 0.0)
BG_GETTER(F_BgGetBlend, "layer_background_get_blend", BgField::Blend, 0.0)
BG_GETTER(F_BgGetAlpha, "layer_background_get_alpha", BgField::Alpha, 0.0)
BG_GETTER(F_BgGetIndex, "layer_background_get_index", BgField::Index, -1.0)
BG_GETTER(F_BgGetSpeed, "layer_background_get_speed", BgField::Speed, 0.0)

// Sprites.

void F_SpriteGetId(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 2, "layer_sprite_get_id")) return;
    CLayer* layer = LB_FindLayer(LayerGetTargetRoom(), args, 0);
    // Unlike the background lookup, which uses the layer's name, the element's name comes from the
    // script. The first match decides here too, so an element of another kind with that name in
    // front gives -1.
    if (layer != nullptr) LB_SetReal(result, FindNamedElement(layer, ZRGetString(args, 1), eLayerElementType_Sprite));
}

void F_SpriteExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, 0.0);
    if (!LB_CheckCount(argc, 2, "layer_sprite_exists")) return;
    CLayer* layer = LB_FindLayer(LayerGetTargetRoom(), args, 0);
    CLayerElementBase* e = LB_FirstWithId(layer, ZRGetInt32(args, 1));
    if (e != nullptr && e->m_type == eLayerElementType_Sprite) LB_SetReal(result, 1.0);
}

void F_SpriteCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 4, "layer_sprite_create")) return;
    CRoom* room = LayerGetTargetRoom();
    CLayer* layer = LB_FindLayer(room, args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_sprite_create() - could not find specified layer in current room\n");
        return;
    }
    // Position and sprite are filled in before LayerAddElement runs, because in the current room
    // the element is set up during that call. The other fields keep what LayerNewSpriteElement
    // gave them.
    CLayerSpriteElement* e = LayerNewSpriteElement();
    e->m_x = ZRGetFloat(args, 1);
    e->m_y = ZRGetFloat(args, 2);
    e->m_sprite = ZRGetInt32(args, 3);
    LB_SetReal(result, LayerAddElement(room, layer, e, LB_TargetIsCurrent(room)));
}

void F_SpriteDestroy(RValue& r, CInstance*, CInstance*, int argc, RValue* a) {
    RemoveElementRoutine(r, argc, a, "layer_sprite_destroy");
}

enum class SpField { Sprite, Index, Speed, XScale, YScale, Angle, Blend, Alpha, X, Y };

// Works like SetBackground: args[0] is an element id in the target room, a missing element is
// ignored without a message, and -1 is the result in all cases.
void SetSprite(RValue& result, int argc, RValue* args, const char* name, SpField field) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 2, name)) return;
    CLayerSpriteElement* s = SpriteArg(args);
    if (s == nullptr) return;
    switch (field) {
    case SpField::Sprite: s->m_sprite = ZRGetInt32(args, 1); break;
    case SpField::Index: s->m_imageIndex = ZRGetFloat(args, 1); break;
    case SpField::Speed: s->m_imageSpeed = ZRGetFloat(args, 1); break;
    case SpField::XScale: s->m_xscale = ZRGetFloat(args, 1); break;
    case SpField::YScale: s->m_yscale = ZRGetFloat(args, 1); break;
    case SpField::Angle: s->m_angle = ZRGetFloat(args, 1); break;
    case SpField::Blend: s->m_blend = ZRGetInt32(args, 1); break;
    case SpField::Alpha: s->m_alpha = ZRGetFloat(args, 1); break;
    case SpField::X: s->m_x = ZRGetFloat(args, 1); break;
    case SpField::Y: s->m_y = ZRGetFloat(args, 1); break;
    }
}

void GetSprite(RValue& result, int argc, RValue* args, const char* name, SpField field, double fallback) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 1, name)) return;
    // The same three outcomes as in GetBackground. With an unknown id layer_sprite_get_xscale
    // gives 1 and layer_sprite_get_index gives -1, while a bad count gives -1 for both.
    LB_SetReal(result, fallback);
    const CLayerSpriteElement* s = SpriteArg(args);
    if (s == nullptr) return;
    double v = 0.0;
    switch (field) {
    case SpField::Sprite: v = s->m_sprite; break;
    case SpField::Index: v = s->m_imageIndex; break;
    case SpField::Speed: v = s->m_imageSpeed; break;
    case SpField::XScale: v = s->m_xscale; break;
    case SpField::YScale: v = s->m_yscale; break;
    case SpField::Angle: v = s->m_angle; break;
    // The setter stores the blend through a signed read, so a value with the top bit set would
    // come back negative. The cast prevents that: stored bits of 0xFFFFFFFF read as 4294967295,
    // not as -1.
    case SpField::Blend: v = static_cast<uint32_t>(s->m_blend); break;
    case SpField::Alpha: v = s->m_alpha; break;
    case SpField::X: v = s->m_x; break;
    case SpField::Y: v = s->m_y; break;
    }
    LB_SetReal(result, v);
}

#define SP_SETTER(fn, name, field) \
    void fn(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { SetSprite(r, argc, a, name, field); }
// The fallback is what a script sees for an element that is missing or not a sprite, so it is
// chosen per field.
#define SP_GETTER(fn, name, field, fallback) \
    void fn(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { GetSprite(r, argc, a, name, field, fallback); }

SP_SETTER(F_SpChange, "layer_sprite_change", SpField::Sprite)
SP_SETTER(F_SpIndex, "layer_sprite_index", SpField::Index)
SP_SETTER(F_SpSpeed, "layer_sprite_speed", SpField::Speed)
SP_SETTER(F_SpXScale, "layer_sprite_xscale", SpField::XScale)
SP_SETTER(F_SpYScale, "layer_sprite_yscale", SpField::YScale)
SP_SETTER(F_SpAngle, "layer_sprite_angle", SpField::Angle)
SP_SETTER(F_SpBlend, "layer_sprite_blend", SpField::Blend)
SP_SETTER(F_SpAlpha, "layer_sprite_alpha", SpField::Alpha)
SP_SETTER(F_SpX, "layer_sprite_x", SpField::X)
SP_SETTER(F_SpY, "layer_sprite_y", SpField::Y)
SP_GETTER(F_SpGetSprite, "layer_sprite_get_sprite", SpField::Sprite, -1.0)
SP_GETTER(F_SpGetIndex, "layer_sprite_get_index", SpField::Index, -1.0)
SP_GETTER(F_SpGetSpeed, "layer_sprite_get_speed", SpField::Speed, 0.0)
SP_GETTER(F_SpGetXScale, "layer_sprite_get_xscale", SpField::XScale, 1.0)
SP_GETTER(F_SpGetYScale, "layer_sprite_get_yscale", SpField::YScale, 1.0)
SP_GETTER(F_SpGetAngle, "layer_sprite_get_angle", SpField::Angle, 0.0)
SP_GETTER(F_SpGetBlend, "layer_sprite_get_blend", SpField::Blend, 0.0)
SP_GETTER(F_SpGetAlpha, "layer_sprite_get_alpha", SpField::Alpha, 0.0)
SP_GETTER(F_SpGetX, "layer_sprite_get_x", SpField::X, 0.0)
SP_GETTER(F_SpGetY, "layer_sprite_get_y", SpField::Y, 0.0)

// Layer activation. Deactivated instances' elements sit at the back of every
// layer, so each walk stops at the first instance already in the wanted state.

void F_InstanceDeactivateLayer(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // The result stays 0 whatever happens, so a script learns nothing about how many instances
    // changed. A missing layer is ignored without a message.
    LB_SetReal(result, 0.0);
    if (!LB_CheckCount(argc, 1, "instance_deactivate_layer")) return;
    CLayer* layer = LB_FindLayer(LayerGetTargetRoom(), args, 0);
    if (layer == nullptr) return;
    int32_t budget = layer->m_elementCount;  // each element is visited at most once
    for (CLayerElementBase* e = layer->m_pFront; e != nullptr && budget-- > 0;) {
        // The neighbour is read before the instance changes state, so the walk goes on from the
        // old position even if the change moves this element within the list.
        CLayerElementBase* next = e->m_pNext;
        if (e->m_type == eLayerElementType_Instance) {
            CInstance* instance = static_cast<CLayerInstanceElement*>(e)->m_pInstance;
            if (instance != nullptr) {
                // With two active instances in front and a deactivated one behind them, the first
                // two are switched off and the third ends the walk. Elements of other kinds, or
                // without an instance pointer, do not end it.
                if (instance->i_deactivated) return;
                // The state is changed first and the instance then queued on
                // g_ActivationChangeList, so an entry in that list already shows the new state.
                instance->SetDeactivated(true);
                ChangeList_Add(&g_ActivationChangeList, instance);
            }
        }
        e = next;
    }
}

void F_InstanceActivateLayer(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, 0.0);
    if (!LB_CheckCount(argc, 1, "instance_activate_layer")) return;
    CLayer* layer = LB_FindLayer(LayerGetTargetRoom(), args, 0);
    if (layer == nullptr) return;
    // Taken once before the walk, so changes to the list cannot prolong it. With 3 elements the
    // test passes at 3, 2 and 1 and fails at 0.
    int32_t budget = layer->m_elementCount;
    // The mirror image of deactivation: it starts at the back, where the deactivated instances
    // are, and moves forward. Starting at the front would meet an active instance first and stop
    // before reaching them.
    for (CLayerElementBase* e = layer->m_pBack; e != nullptr && budget-- > 0;) {
        CLayerElementBase* prev = e->m_pPrev;
        if (e->m_type == eLayerElementType_Instance) {
            CInstance* instance = static_cast<CLayerInstanceElement*>(e)->m_pInstance;
            if (instance != nullptr) {
                // The first active instance ends the walk, since by the list order those in front
                // of it are active as well.
                if (!instance->i_deactivated) return;
                instance->SetDeactivated(false);
                ChangeList_Add(&g_ActivationChangeList, instance);
            }
        }
        e = prev;
    }
}

}  // namespace

// The order of entries is the order of registration and is independent of the order of the macro
// lines above. layer_background_sprite and layer_background_change share one handler, so a count
// error from either is reported under the first name.
const BuiltinEntry kLayerBackgroundBuiltins[] = {
    {"layer_background_get_id", F_BackgroundGetId, 1, 1},
    {"layer_background_exists", F_BackgroundExists, 2, 1},
    {"layer_background_create", F_BackgroundCreate, 2, 1},
    {"layer_background_destroy", F_BackgroundDestroy, 1, 1},
    {"layer_background_visible", F_BgVisible, 2, 1},
    {"layer_background_htiled", F_BgHTiled, 2, 1},
    {"layer_background_vtiled", F_BgVTiled, 2, 1},
    {"layer_background_xscale", F_BgXScale, 2, 1},
    {"layer_background_yscale", F_BgYScale, 2, 1},
    {"layer_background_stretch", F_BgStretch, 2, 1},
    {"layer_background_blend", F_BgBlend, 2, 1},
    {"layer_background_alpha", F_BgAlpha, 2, 1},
    {"layer_background_index", F_BgIndex, 2, 1},
    {"layer_background_speed", F_BgSpeed, 2, 1},
    {"layer_background_sprite", F_BgSprite, 2, 1},
    {"layer_background_change", F_BgSprite, 2, 1},
    {"layer_background_get_visible", F_BgGetVisible, 1, 1},
    {"layer_background_get_sprite", F_BgGetSprite, 1, 1},
    {"layer_background_get_htiled", F_BgGetHTiled, 1, 1},
    {"layer_background_get_vtiled", F_BgGetVTiled, 1, 1},
    {"layer_background_get_xscale", F_BgGetXScale, 1, 1},
    {"layer_background_get_yscale", F_BgGetYScale, 1, 1},
    {"layer_background_get_stretch", F_BgGetStretch, 1, 1},
    {"layer_background_get_blend", F_BgGetBlend, 1, 1},
    {"layer_background_get_alpha", F_BgGetAlpha, 1, 1},
    {"layer_background_get_index", F_BgGetIndex, 1, 1},
    {"layer_background_get_speed", F_BgGetSpeed, 1, 1},
};
// Computed here because the header shows the array without a bound; InitLayerFunctions passes it
// on with the table.
const int32_t kLayerBackgroundBuiltinCount = sizeof(kLayerBackgroundBuiltins) / sizeof(kLayerBackgroundBuiltins[0]);

// The activation built-ins are part of this table although they work on whole layers, and they are
// registered together with the sprite group. layer_sprite_change is the setter for the sprite
// itself, handled through SpField::Sprite.
const BuiltinEntry kLayerSpriteBuiltins[] = {
    {"layer_sprite_get_id", F_SpriteGetId, 2, 1},
    {"layer_sprite_exists", F_SpriteExists, 2, 1},
    {"layer_sprite_create", F_SpriteCreate, 4, 1},
    {"layer_sprite_destroy", F_SpriteDestroy, 1, 1},
    {"layer_sprite_change", F_SpChange, 2, 1},
    {"layer_sprite_index", F_SpIndex, 2, 1},
    {"layer_sprite_speed", F_SpSpeed, 2, 1},
    {"layer_sprite_xscale", F_SpXScale, 2, 1},
    {"layer_sprite_yscale", F_SpYScale, 2, 1},
    {"layer_sprite_angle", F_SpAngle, 2, 1},
    {"layer_sprite_blend", F_SpBlend, 2, 1},
    {"layer_sprite_alpha", F_SpAlpha, 2, 1},
    {"layer_sprite_x", F_SpX, 2, 1},
    {"layer_sprite_y", F_SpY, 2, 1},
    {"layer_sprite_get_sprite", F_SpGetSprite, 1, 1},
    {"layer_sprite_get_index", F_SpGetIndex, 1, 1},
    {"layer_sprite_get_speed", F_SpGetSpeed, 1, 1},
    {"layer_sprite_get_xscale", F_SpGetXScale, 1, 1},
    {"layer_sprite_get_yscale", F_SpGetYScale, 1, 1},
    {"layer_sprite_get_angle", F_SpGetAngle, 1, 1},
    {"layer_sprite_get_blend", F_SpGetBlend, 1, 1},
    {"layer_sprite_get_alpha", F_SpGetAlpha, 1, 1},
    {"layer_sprite_get_x", F_SpGetX, 1, 1},
    {"layer_sprite_get_y", F_SpGetY, 1, 1},
    {"instance_activate_layer", F_InstanceActivateLayer, 1, 1},
    {"instance_deactivate_layer", F_InstanceDeactivateLayer, 1, 1},
};
const int32_t kLayerSpriteBuiltinCount = sizeof(kLayerSpriteBuiltins) / sizeof(kLayerSpriteBuiltins[0]);
