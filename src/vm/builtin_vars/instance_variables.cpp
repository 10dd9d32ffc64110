// The instance group: position and motion, alarms, flags, depth, bounding
// box, sprite and image state, mask, path and timeline state, and layer.
// Setters with side effects go through the instance's own setters.
#include "vm/builtin_vars/builtin_var_links.h"
#include "vm/builtin_vars/builtin_var_values.h"
#include "world/instance/change_lists.h"
#include "world/instance/instance.h"

using namespace builtin_vars;

namespace {

// Code may hand the global object to a variable access as its self; only a
// real instance has these fields.
CInstance* Self(CInstance* instance) {
    return instance != nullptr && instance->m_kind == OBJECT_KIND_INSTANCE ? instance : nullptr;
}

// Getter and setter of a float field stored as it is.
template <float CInstance::*Field>
bool GetFloat(CInstance* instance, int, RValue* result) {
    CInstance* self = Self(instance);
    if (self == nullptr) return false;
    SetResultReal(result, self->*Field);
    return true;
}
template <float CInstance::*Field>
bool SetFloat(CInstance* instance, int, RValue* value) {
    CInstance* self = Self(instance);
    if (self == nullptr) return false;
    self->*Field = ValueAsFloat(value);
    return true;
}

template <int32_t CInstance::*Field>
bool GetInt(CInstance* instance, int, RValue* result) {
    CInstance* self = Self(instance);
    if (self == nullptr) return false;
    SetResultReal(result, self->*Field);
    return true;
}
// Integer fields take the value rounded after narrowing.
template <int32_t CInstance::*Field>
bool SetIntRounded(CInstance* instance, int, RValue* value) {
    CInstance* self = Self(instance);
    if (self == nullptr) return false;
    self->*Field = ValueRoundedNarrowed(value);
    return true;
}

template <bool CInstance::*Field>
bool GetFlag(CInstance* instance, int, RValue* result) {
    CInstance* self = Self(instance);
    if (self == nullptr) return false;
    SetResultReal(result, self->*Field ? 1.0 : 0.0);
    return true;
}
// Set by any non-zero rounded value, negative ones included.
template <bool CInstance::*Field>
bool SetFlagNonZero(CInstance* instance, int, RValue* value) {
    CInstance* self = Self(instance);
    if (self == nullptr) return false;
    self->*Field = ValueRoundedNarrowed(value) != 0;
    return true;
}
// Set only by a rounded value above 0.
template <bool CInstance::*Field>
bool SetFlagPositive(CInstance* instance, int, RValue* value) {
    CInstance* self = Self(instance);
    if (self == nullptr) return false;
    self->*Field = ValueRounded(value) > 0;
    return true;
}

// A setter of the instance class taking a float.
template <void (CInstance::*Setter)(float)>
bool SetThrough(CInstance* instance, int, RValue* value) {
    CInstance* self = Self(instance);
    if (self == nullptr) return false;
    (self->*Setter)(ValueAsFloat(value));
    return true;
}

bool SetX(CInstance* instance, int, RValue* value) {
    CInstance* self = Self(instance);
    if (self == nullptr) return false;
    self->SetPosition(ValueAsFloat(value), self->i_y);
    return true;
}

bool SetY(CInstance* instance, int, RValue* value) {
    CInstance* self = Self(instance);
    if (self == nullptr) return false;
    self->SetPosition(self->i_x, ValueAsFloat(value));
    return true;
}

// Alarms 0..11; any other index, and no index, is alarm 0.
int32_t AlarmSlot(int index) {
    return static_cast<uint32_t>(index) < static_cast<uint32_t>(INSTANCE_ALARM_COUNT) ? index : 0;
}

bool GetAlarm(CInstance* instance, int index, RValue* result) {
    CInstance* self = Self(instance);
    if (self == nullptr) return false;
    SetResultReal(result, self->GetAlarm(AlarmSlot(index)));
    return true;
}

bool SetAlarm(CInstance* instance, int index, RValue* value) {
    CInstance* self = Self(instance);
    if (self == nullptr) return false;
    self->SetAlarm(AlarmSlot(index), ValueRoundedNarrowed(value));
    return true;
}

bool SetDepth(CInstance* instance, int, RValue* value) {
    CInstance* self = Self(instance);
    if (self == nullptr) return false;
    const float depth = ValueAsFloat(value);
    if (depth == self->i_depth) return true;
    self->i_depth = depth;
    if (self->i_onlayer && g_BuiltinVariableLinks.layerDepthChanged != nullptr) {
        g_BuiltinVariableLinks.layerDepthChanged(self);
    }
    ChangeList_Add(&g_DepthChangeList, self);
    return true;
}

// The box as it is now: a dirty one is recomputed first.
const InstanceBBox* BBox(CInstance* self) {
    if (self->i_bboxdirty && g_BuiltinVariableLinks.computeBBox != nullptr) g_BuiltinVariableLinks.computeBBox(self);
    return &self->i_bbox;
}

template <int32_t InstanceBBox::*Edge>
bool GetBBoxEdge(CInstance* instance, int, RValue* result) {
    CInstance* self = Self(instance);
    if (self == nullptr) return false;
    SetResultReal(result, BBox(self)->*Edge);
    return true;
}

bool SetSpriteIndex(CInstance* instance, int, RValue* value) {
    CInstance* self = Self(instance);
    if (self == nullptr) return false;
    self->SetSpriteIndex(RValue_ToInt32(value));
    return true;
}

bool GetImageSingle(CInstance* instance, int, RValue* result) {
    CInstance* self = Self(instance);
    if (self == nullptr) return false;
    SetResultReal(result, self->i_imagespeed != 0.0f ? -1.0 : static_cast<double>(self->i_imageindex));
    return true;
}

bool SetImageSingle(CInstance* instance, int, RValue* value) {
    CInstance* self = Self(instance);
    if (self == nullptr) return false;
    const double v = ValueAsReal(value);
    if (v >= 0) {
        self->i_imageindex = static_cast<float>(v);
        self->i_imagespeed = 0.0f;
    } else if (v < 0) {
        self->i_imagespeed = 1.0f;
    }
    return true;
}

bool GetImageNumber(CInstance* instance, int, RValue* result) {
    CInstance* self = Self(instance);
    if (self == nullptr) return false;
    SetResultReal(result, self->GetImageNumber());
    return true;
}

enum class SpriteMeasure { Width, Height, XOffset, YOffset };

// The sprite's size or origin scaled by the instance, in single precision;
// 0 when the sprite index names no sprite.
template <SpriteMeasure M>
bool GetSpriteMeasure(CInstance* instance, int, RValue* result) {
    CInstance* self = Self(instance);
    if (self == nullptr) return false;
    int32_t width = 0, height = 0, xorigin = 0, yorigin = 0;
    const auto geometry = g_BuiltinVariableLinks.spriteGeometry;
    float v = 0.0f;
    if (geometry != nullptr && geometry(self->i_spriteindex, &width, &height, &xorigin, &yorigin)) {
        switch (M) {
        case SpriteMeasure::Width: v = static_cast<float>(width) * self->i_imagescalex; break;
        case SpriteMeasure::Height: v = static_cast<float>(height) * self->i_imagescaley; break;
        case SpriteMeasure::XOffset: v = static_cast<float>(xorigin) * self->i_imagescalex; break;
        case SpriteMeasure::YOffset: v = static_cast<float>(yorigin) * self->i_imagescaley; break;
        }
    }
    SetResultReal(result, v);
    return true;
}

bool GetImageBlend(CInstance* instance, int, RValue* result) {
    CInstance* self = Self(instance);
    if (self == nullptr) return false;
    SetResultReal(result, self->i_imageblend);
    return true;
}

bool SetImageBlend(CInstance* instance, int, RValue* value) {
    CInstance* self = Self(instance);
    if (self == nullptr) return false;
    self->i_imageblend = static_cast<uint32_t>(RealToInt64(ValueAsReal(value)));
    return true;
}

bool SetMaskIndex(CInstance* instance, int, RValue* value) {
    CInstance* self = Self(instance);
    if (self == nullptr) return false;
    self->SetMaskIndex(ValueRoundedNarrowed(value));
    return true;
}

// The layer the instance is on, as game code may name it: -1 for none, for
// an id the room has no layer of, and for the room's own depth layers.
bool GetLayer(CInstance* instance, int, RValue* result) {
    CInstance* self = Self(instance);
    if (self == nullptr) return false;
    int32_t layer = -1;
    const auto kind = g_BuiltinVariableLinks.layerKind;
    if (self->i_onlayer && kind != nullptr && kind(self->i_layer) == 0) layer = self->i_layer;
    SetResultReal(result, layer);
    return true;
}

bool SetLayer(CInstance* instance, int, RValue* value) {
    CInstance* self = Self(instance);
    if (self == nullptr) return false;
    if (g_BuiltinVariableLinks.layerDetachInstance != nullptr) g_BuiltinVariableLinks.layerDetachInstance(self);
    self->i_onlayer = false;
    self->i_layer = RealToInt32(ValueAsReal(value));
    const auto add = g_BuiltinVariableLinks.layerAddInstance;
    if (add != nullptr && add(self->i_layer, self)) self->i_onlayer = true;
    return true;
}

}  // namespace

const BuiltinVariableDef g_InstanceVariableRows[] = {
    {"x", GetFloat<&CInstance::i_x>, SetX},
    {"y", GetFloat<&CInstance::i_y>, SetY},
    {"xprevious", GetFloat<&CInstance::i_xprevious>, SetFloat<&CInstance::i_xprevious>},
    {"yprevious", GetFloat<&CInstance::i_yprevious>, SetFloat<&CInstance::i_yprevious>},
    {"xstart", GetFloat<&CInstance::i_xstart>, SetFloat<&CInstance::i_xstart>},
    {"ystart", GetFloat<&CInstance::i_ystart>, SetFloat<&CInstance::i_ystart>},
    {"hspeed", GetFloat<&CInstance::i_hspeed>, SetThrough<&CInstance::SetHSpeed>},
    {"vspeed", GetFloat<&CInstance::i_vspeed>, SetThrough<&CInstance::SetVSpeed>},
    {"direction", GetFloat<&CInstance::i_direction>, SetThrough<&CInstance::SetDirection>},
    {"speed", GetFloat<&CInstance::i_speed>, SetThrough<&CInstance::SetSpeed>},
    {"friction", GetFloat<&CInstance::i_friction>, SetFloat<&CInstance::i_friction>},
    {"gravity", GetFloat<&CInstance::i_gravity>, SetFloat<&CInstance::i_gravity>},
    {"gravity_direction", GetFloat<&CInstance::i_gravitydir>, SetFloat<&CInstance::i_gravitydir>},
    {"object_index", GetInt<&CInstance::i_objindex>, nullptr},
    {"id", GetInt<&CInstance::i_id>, nullptr},
    {"alarm", GetAlarm, SetAlarm},
    {"solid", GetFlag<&CInstance::i_solid>, SetFlagNonZero<&CInstance::i_solid>},
    {"visible", GetFlag<&CInstance::i_visible>, SetFlagNonZero<&CInstance::i_visible>},
    {"persistent", GetFlag<&CInstance::i_persistent>, SetFlagNonZero<&CInstance::i_persistent>},
    {"depth", GetFloat<&CInstance::i_depth>, SetDepth},
    {"bbox_left", GetBBoxEdge<&InstanceBBox::left>, nullptr},
    {"bbox_right", GetBBoxEdge<&InstanceBBox::right>, nullptr},
    {"bbox_top", GetBBoxEdge<&InstanceBBox::top>, nullptr},
    {"bbox_bottom", GetBBoxEdge<&InstanceBBox::bottom>, nullptr},
    {"sprite_index", GetInt<&CInstance::i_spriteindex>, SetSpriteIndex},
    {"image_index", GetFloat<&CInstance::i_imageindex>, SetFloat<&CInstance::i_imageindex>},
    {"image_single", GetImageSingle, SetImageSingle},
    {"image_number", GetImageNumber, nullptr},
    {"sprite_width", GetSpriteMeasure<SpriteMeasure::Width>, nullptr},
    {"sprite_height", GetSpriteMeasure<SpriteMeasure::Height>, nullptr},
    {"sprite_xoffset", GetSpriteMeasure<SpriteMeasure::XOffset>, nullptr},
    {"sprite_yoffset", GetSpriteMeasure<SpriteMeasure::YOffset>, nullptr},
    {"image_xscale", GetFloat<&CInstance::i_imagescalex>, SetThrough<&CInstance::SetImageXScale>},
    {"image_yscale", GetFloat<&CInstance::i_imagescaley>, SetThrough<&CInstance::SetImageYScale>},
    {"image_angle", GetFloat<&CInstance::i_imageangle>, SetThrough<&CInstance::SetImageAngle>},
    {"image_alpha", GetFloat<&CInstance::i_imagealpha>, SetFloat<&CInstance::i_imagealpha>},
    {"image_blend", GetImageBlend, SetImageBlend},
    {"image_speed", GetFloat<&CInstance::i_imagespeed>, SetFloat<&CInstance::i_imagespeed>},
    {"mask_index", GetInt<&CInstance::i_maskindex>, SetMaskIndex},
    {"path_index", GetInt<&CInstance::i_pathindex>, nullptr},
    {"path_position", GetFloat<&CInstance::i_pathposition>, SetThrough<&CInstance::SetPathPosition>},
    {"path_positionprevious", GetFloat<&CInstance::i_pathpositionprevious>,
     SetThrough<&CInstance::SetPathPositionPrevious>},
    {"path_speed", GetFloat<&CInstance::i_pathspeed>, SetThrough<&CInstance::SetPathSpeed>},
    {"path_scale", GetFloat<&CInstance::i_pathscale>, SetFloat<&CInstance::i_pathscale>},
    {"path_orientation", GetFloat<&CInstance::i_pathorientation>, SetFloat<&CInstance::i_pathorientation>},
    {"path_endaction", GetInt<&CInstance::i_pathend>, SetIntRounded<&CInstance::i_pathend>},
    {"timeline_index", GetInt<&CInstance::i_timelineindex>, SetIntRounded<&CInstance::i_timelineindex>},
    {"timeline_position", GetFloat<&CInstance::i_timelineposition>, SetFloat<&CInstance::i_timelineposition>},
    {"timeline_speed", GetFloat<&CInstance::i_timelinespeed>, SetFloat<&CInstance::i_timelinespeed>},
    {"timeline_running", GetFlag<&CInstance::i_timelinerunning>, SetFlagPositive<&CInstance::i_timelinerunning>},
    {"timeline_loop", GetFlag<&CInstance::i_timelineloop>, SetFlagPositive<&CInstance::i_timelineloop>},
};
const int g_InstanceVariableRowCount = sizeof(g_InstanceVariableRows) / sizeof(g_InstanceVariableRows[0]);

const BuiltinVariableDef g_InstanceLayerRow = {"layer", GetLayer, SetLayer};
