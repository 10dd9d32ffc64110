#include "world/instance/instance_saved_game.h"

#include <initializer_list>

#include "foundation/console.h"
#include "value/buffer/buffer.h"
#include "value/rvalue_buffer.h"
#include "value/rvalue_convert.h"
#include "world/instance/instance.h"

namespace {

void Put(IBuffer* b, int32_t type, double d) {
    RValue& r = b->m_Scratch;
    if (RValue_NeedsFree(r)) RValue_Free(&r);
    r.val = d;
    r.flags = 0;
    r.kind = KIND_REAL;
    b->Write(type, &r);
}
void S32(IBuffer* b, int32_t v) { Put(b, eBuffer_S32, v); }
void Flag(IBuffer* b, bool v) { Put(b, eBuffer_S32, v ? 1 : 0); }
void F32(IBuffer* b, float v) { Put(b, eBuffer_F32, v); }

// Reads stop for good at the first value the buffer cannot supply.
struct Reader {
    IBuffer* b;
    bool ok = true;

    RValue* Next(int32_t type) {
        RValue& r = b->m_Scratch;
        if (RValue_NeedsFree(r)) RValue_Free(&r);
        RValue_SetUndefined(&r);
        if (ok && b->Read(type, &r) != 0) ok = false;
        if (!ok) {
            r.kind = KIND_REAL;
            r.val = 0.0;
        }
        return &r;
    }
    int32_t S32() { return ZRGetInt32(Next(eBuffer_S32), 0); }
    uint32_t U32() { return ZRGetUint32(Next(eBuffer_U32), 0); }
    bool Flag() { return ZRGetBool(Next(eBuffer_S32), 0); }
    float F32() { return static_cast<float>(RValue_ToReal(Next(eBuffer_F32))); }
};

}  // namespace

void Instance_WriteToBuffer(CInstance* in, IBuffer* b) {
    if (in->i_bboxdirty) in->ComputeBBox(true);
    S32(b, in->i_id);
    Flag(b, in->i_deactivated);
    S32(b, in->i_objindex);
    S32(b, in->i_spriteindex);
    for (float f : {in->i_imageindex, in->i_imagespeed, in->i_imagescalex, in->i_imagescaley, in->i_imageangle,
                    in->i_imagealpha})
        F32(b, f);
    Put(b, eBuffer_U32, in->i_imageblend);
    S32(b, in->i_maskindex);
    F32(b, in->i_depth);
    Flag(b, in->i_precise);
    for (float f : {in->i_x, in->i_y, in->i_xstart, in->i_ystart, in->i_xprevious, in->i_yprevious, in->i_direction,
                    in->i_speed, in->i_friction, in->i_gravitydir, in->i_gravity, in->i_hspeed, in->i_vspeed})
        F32(b, f);
    for (int32_t v : {in->i_bbox.left, in->i_bbox.right, in->i_bbox.top, in->i_bbox.bottom}) S32(b, v);
    Flag(b, in->i_visible);
    Flag(b, in->i_solid);
    Flag(b, in->i_persistent);
    for (int32_t t : in->i_timer) S32(b, t);
    Flag(b, in->i_marked);
    S32(b, in->i_pathindex);
    for (float f : {in->i_pathposition, in->i_pathpositionprevious, in->i_pathspeed, in->i_pathscale,
                    in->i_pathorientation})
        F32(b, f);
    S32(b, in->i_pathend);
    F32(b, in->i_pathxstart);
    F32(b, in->i_pathystart);
    S32(b, in->i_timelineindex);
    F32(b, in->i_timelinepositionprevious);
    F32(b, in->i_timelineposition);
    F32(b, in->i_timelinespeed);
    Flag(b, in->i_timelinerunning);
    Flag(b, in->i_timelineloop);
    Flag(b, in->i_outsideroom);
    S32(b, in->i_layer);
    if (in->m_slots != nullptr) {
        S32(b, static_cast<int32_t>(in->m_slotCount));
        for (uint32_t i = 0; i < in->m_slotCount; ++i) RValue_WriteToBuffer(&in->m_slots[i], b);
    }
    if (RValue_NeedsFree(b->m_Scratch)) RValue_Free(&b->m_Scratch);
    RValue_SetUndefined(&b->m_Scratch);
}

bool Instance_ReadFromBuffer(CInstance* in, IBuffer* b, bool link) {
    Reader r{b};
    in->i_id = r.S32();
    in->i_deactivated = r.Flag();
    const int32_t object = r.S32();
    if (!r.ok) return false;
    in->SetObjectIndex(object, link && !in->i_deactivated);
    in->i_spriteindex = r.S32();
    in->i_imageindex = r.F32();
    in->i_imagespeed = r.F32();
    in->i_imagescalex = r.F32();
    in->i_imagescaley = r.F32();
    in->i_imageangle = r.F32();
    in->i_imagealpha = r.F32();
    in->i_imageblend = r.U32();
    in->i_maskindex = r.S32();
    in->i_depth = r.F32();
    in->i_precise = r.Flag();
    for (float* f : {&in->i_x, &in->i_y, &in->i_xstart, &in->i_ystart, &in->i_xprevious, &in->i_yprevious,
                     &in->i_direction, &in->i_speed, &in->i_friction, &in->i_gravitydir, &in->i_gravity,
                     &in->i_hspeed, &in->i_vspeed})
        *f = r.F32();
    in->i_bbox.left = r.S32();
    in->i_bbox.right = r.S32();
    in->i_bbox.top = r.S32();
    in->i_bbox.bottom = r.S32();
    in->i_visible = r.Flag();
    in->i_solid = r.Flag();
    in->i_persistent = r.Flag();
    for (int32_t& t : in->i_timer) t = r.S32();
    in->i_marked = r.Flag();
    in->i_pathindex = r.S32();
    for (float* f : {&in->i_pathposition, &in->i_pathpositionprevious, &in->i_pathspeed, &in->i_pathscale,
                     &in->i_pathorientation})
        *f = r.F32();
    in->i_pathend = r.S32();
    in->i_pathxstart = r.F32();
    in->i_pathystart = r.F32();
    in->i_timelineindex = r.S32();
    in->i_timelinepositionprevious = r.F32();
    in->i_timelineposition = r.F32();
    in->i_timelinespeed = r.F32();
    in->i_timelinerunning = r.Flag();
    in->i_timelineloop = r.Flag();
    in->i_outsideroom = r.Flag();
    in->i_layer = r.S32();
    if (!r.ok) return false;
    if (in->m_slots == nullptr) return true;
    const int32_t stored = r.S32();
    if (!r.ok || stored < 0 || int64_t(stored) * 4 > int64_t(b->m_Size) - b->m_Position) return false;
    if (static_cast<uint32_t>(stored) != in->m_slotCount)
        DebugConsole->Output("WARNING! game_load variable mismatch - unpredictable results!\n");
    for (int32_t i = 0; i < stored; ++i) {
        RValue v;
        RValue_SetUndefined(&v);
        const bool read = RValue_ReadFromBufferChecked(&v, b);
        if (read && static_cast<uint32_t>(i) < in->m_slotCount) {
            RValue& slot = in->m_slots[i];
            if (RValue_NeedsFree(slot)) RValue_Free(&slot);
            slot = v;
        } else if (RValue_NeedsFree(v)) {
            RValue_Free(&v);
        }
        if (!read) return false;
    }
    return true;
}
