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

// The getter of a float, int or flag field: its value as a real.
template <auto Field>
bool GetField(CInstance* instance, int, RValue* result) {
    CInstance* self = Self(instance);
    if (self == nullptr) return false;
    SetResultReal(result, static_cast<double>(self->*Field));
    return true;
}

// The row of a variable that is a plain field: the interpreter may read the
// field itself (the row names it); writes go through the setter.
template <auto Field>
constexpr BuiltinVariableDef FieldRow(const char* name, BuiltinVariableSetter setter) {
    return {name, GetField<Field>, setter, BuiltinVariableField(Field)};
}

// The same for a float field whose setter's write the row describes (the
// interpreter may then write it itself).
template <float CInstance::*Field>
constexpr BuiltinVariableDef FieldRow(const char* name, BuiltinVariableSetter setter,
                                      BuiltinVariableField::Write write) {
    return {name, GetField<Field>, setter, BuiltinVariableField(Field, write)};
}

// The setter of a float field stored as it is.
template <float CInstance::*Field>
bool SetFloat(CInstance* instance, int, RValue* value) {
    CInstance* self = Self(instance);
    if (self == nullptr) return false;
    self->*Field = ValueAsFloat(value);
    return true;
}

// A float field its setter stores as it is.
template <float CInstance::*Field>
constexpr BuiltinVariableDef FloatRow(const char* name) {
    return FieldRow<Field>(name, SetFloat<Field>, BuiltinVariableField::STORE);
}

// Integer fields take the value rounded after narrowing.
template <int32_t CInstance::*Field>
bool SetIntRounded(CInstance* instance, int, RValue* value) {
    CInstance* self = Self(instance);
    if (self == nullptr) return false;
    self->*Field = ValueRoundedNarrowed(value);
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
    FieldRow<&CInstance::i_x>("x", SetX, BuiltinVariableField::POSITION_X),
    FieldRow<&CInstance::i_y>("y", SetY, BuiltinVariableField::POSITION_Y),
    FloatRow<&CInstance::i_xprevious>("xprevious"),
    FloatRow<&CInstance::i_yprevious>("yprevious"),
    FloatRow<&CInstance::i_xstart>("xstart"),
    FloatRow<&CInstance::i_ystart>("ystart"),
    FieldRow<&CInstance::i_hspeed>("hspeed", SetThrough<&CInstance::SetHSpeed>),
    FieldRow<&CInstance::i_vspeed>("vspeed", SetThrough<&CInstance::SetVSpeed>),
    FieldRow<&CInstance::i_direction>("direction", SetThrough<&CInstance::SetDirection>),
    FieldRow<&CInstance::i_speed>("speed", SetThrough<&CInstance::SetSpeed>),
    FloatRow<&CInstance::i_friction>("friction"),
    FloatRow<&CInstance::i_gravity>("gravity"),
    FloatRow<&CInstance::i_gravitydir>("gravity_direction"),
    FieldRow<&CInstance::i_objindex>("object_index", nullptr),
    FieldRow<&CInstance::i_id>("id", nullptr),
    {"alarm", GetAlarm, SetAlarm},
    FieldRow<&CInstance::i_solid>("solid", SetFlagNonZero<&CInstance::i_solid>),
    FieldRow<&CInstance::i_visible>("visible", SetFlagNonZero<&CInstance::i_visible>),
    FieldRow<&CInstance::i_persistent>("persistent", SetFlagNonZero<&CInstance::i_persistent>),
    FieldRow<&CInstance::i_depth>("depth", SetDepth),
    {"bbox_left", GetBBoxEdge<&InstanceBBox::left>, nullptr},
    {"bbox_right", GetBBoxEdge<&InstanceBBox::right>, nullptr},
    {"bbox_top", GetBBoxEdge<&InstanceBBox::top>, nullptr},
    {"bbox_bottom", GetBBoxEdge<&InstanceBBox::bottom>, nullptr},
    FieldRow<&CInstance::i_spriteindex>("sprite_index", SetSpriteIndex),
    FloatRow<&CInstance::i_imageindex>("image_index"),
    {"image_single", GetImageSingle, SetImageSingle},
    {"image_number", GetImageNumber, nullptr},
    {"sprite_width", GetSpriteMeasure<SpriteMeasure::Width>, nullptr},
    {"sprite_height", GetSpriteMeasure<SpriteMeasure::Height>, nullptr},
    {"sprite_xoffset", GetSpriteMeasure<SpriteMeasure::XOffset>, nullptr},
    {"sprite_yoffset", GetSpriteMeasure<SpriteMeasure::YOffset>, nullptr},
    FieldRow<&CInstance::i_imagescalex>("image_xscale", SetThrough<&CInstance::SetImageXScale>,
             BuiltinVariableField::SHAPE),
    FieldRow<&CInstance::i_imagescaley>("image_yscale", SetThrough<&CInstance::SetImageYScale>,
             BuiltinVariableField::SHAPE),
    FieldRow<&CInstance::i_imageangle>("image_angle", SetThrough<&CInstance::SetImageAngle>,
             BuiltinVariableField::SHAPE),
    FloatRow<&CInstance::i_imagealpha>("image_alpha"),
    {"image_blend", GetImageBlend, SetImageBlend},
    FloatRow<&CInstance::i_imagespeed>("image_speed"),
    FieldRow<&CInstance::i_maskindex>("mask_index", SetMaskIndex),
    FieldRow<&CInstance::i_pathindex>("path_index", nullptr),
    FieldRow<&CInstance::i_pathposition>("path_position", SetThrough<&CInstance::SetPathPosition>),
    FieldRow<&CInstance::i_pathpositionprevious>("path_positionprevious",
                                                 SetThrough<&CInstance::SetPathPositionPrevious>),
    FieldRow<&CInstance::i_pathspeed>("path_speed", SetThrough<&CInstance::SetPathSpeed>),
    FloatRow<&CInstance::i_pathscale>("path_scale"),
    FloatRow<&CInstance::i_pathorientation>("path_orientation"),
    FieldRow<&CInstance::i_pathend>("path_endaction", SetIntRounded<&CInstance::i_pathend>),
    FieldRow<&CInstance::i_timelineindex>("timeline_index", SetIntRounded<&CInstance::i_timelineindex>),
    FloatRow<&CInstance::i_timelineposition>("timeline_position"),
    FloatRow<&CInstance::i_timelinespeed>("timeline_speed"),
    FieldRow<&CInstance::i_timelinerunning>("timeline_running", SetFlagPositive<&CInstance::i_timelinerunning>),
    FieldRow<&CInstance::i_timelineloop>("timeline_loop", SetFlagPositive<&CInstance::i_timelineloop>),
};
const int g_InstanceVariableRowCount = sizeof(g_InstanceVariableRows) / sizeof(g_InstanceVariableRows[0]);

const BuiltinVariableDef g_InstanceLayerRow = {"layer", GetLayer, SetLayer};
