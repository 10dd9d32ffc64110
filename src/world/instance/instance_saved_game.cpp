/*
 * Writes an instance to a buffer and reads it back: id, deactivated flag, object index, the fixed
 * fields and then the variable slots. One template, Fields, sets the field order for both
 * directions and takes a visitor that does the actual reading or writing. Buffers without padding
 * or wrapping use Packer and Unpacker on one block of bytes, while others go value by value
 * through TypedWriter and TypedReader. Both routes must give the same layout. The typed values
 * share the buffer's scratch value, so each one replaces the last.
 */
#include "world/instance/instance_saved_game.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "foundation/console.h"
#include "value/buffer/buffer.h"
#include "value/rvalue_buffer.h"
#include "value/rvalue_convert.h"
#include "world/instance/instance.h"
#include "world/instance/instance_set_stamp.h"

namespace {

void Put(IBuffer* b, int32_t type, double d) {
    RValue& r = b->m_Scratch;
    // The scratch may still own something from an earlier value, such as a slot's string, which
    // would be lost if it were overwritten. A double holds every int32_t, uint32_t and float
    // exactly, so numbers pass through it unchanged.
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

    // After a failure it gives 0 without touching the buffer, so callers can read many values and
    // test ok once. The pointer is to the shared scratch and holds its value only until the next
    // call.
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

// The record's fields after the object index, in order, for one of the
// field visitors below.
template <typename Io>
void Fields(CInstance* in, Io& io) {
    // The order here is the saved format: moving, adding or removing a line makes existing saves
    // read wrongly.
    io.S32(in->i_spriteindex);
    for (float* f : {&in->i_imageindex, &in->i_imagespeed, &in->i_imagescalex, &in->i_imagescaley,
                     &in->i_imageangle, &in->i_imagealpha})
        io.F32(*f);
    io.U32(in->i_imageblend);
    io.S32(in->i_maskindex);
    io.F32(in->i_depth);
    io.Flag(in->i_precise);
    for (float* f : {&in->i_x, &in->i_y, &in->i_xstart, &in->i_ystart, &in->i_xprevious, &in->i_yprevious,
                     &in->i_direction, &in->i_speed, &in->i_friction, &in->i_gravitydir, &in->i_gravity,
                     &in->i_hspeed, &in->i_vspeed})
        io.F32(*f);
    io.S32(in->i_bbox.left);
    io.S32(in->i_bbox.right);
    io.S32(in->i_bbox.top);
    io.S32(in->i_bbox.bottom);
    io.Flag(in->i_visible);
    io.Flag(in->i_solid);
    io.Flag(in->i_persistent);
    // With the three values before Fields, the record has 52 values besides the timers, so the 64
    // of kInstanceRecordBytes call for twelve timers. Packer and Unpacker check no bounds, so that
    // constant has to change along with the fields.
    for (int32_t& t : in->i_timer) io.S32(t);
    io.Flag(in->i_marked);
    io.S32(in->i_pathindex);
    for (float* f : {&in->i_pathposition, &in->i_pathpositionprevious, &in->i_pathspeed, &in->i_pathscale,
                     &in->i_pathorientation})
        io.F32(*f);
    io.S32(in->i_pathend);
    io.F32(in->i_pathxstart);
    io.F32(in->i_pathystart);
    io.S32(in->i_timelineindex);
    io.F32(in->i_timelinepositionprevious);
    io.F32(in->i_timelineposition);
    io.F32(in->i_timelinespeed);
    io.Flag(in->i_timelinerunning);
    io.Flag(in->i_timelineloop);
    io.Flag(in->i_outsideroom);
    io.S32(in->i_layer);
}

// Packs into a block of little-endian words (the typed writes' bytes).
struct Packer {
    uint8_t* at;
    void Word(const void* v) {
        std::memcpy(at, v, 4);
        at += 4;
    }
    void S32(int32_t& v) { Word(&v); }
    void U32(uint32_t& v) { Word(&v); }
    void F32(float& v) { Word(&v); }
    void Flag(bool& v) {
        // A bool is widened first, since Word copies four bytes and would read past it.
        const int32_t w = v ? 1 : 0;
        Word(&w);
    }
};
struct Unpacker {
    const uint8_t* at;
    template <typename T>
    T Word() {
        T v;
        // T must be a four-byte type. Copying avoids any need for the block to be aligned.
        std::memcpy(&v, at, 4);
        at += 4;
        return v;
    }
    void S32(int32_t& v) { v = Word<int32_t>(); }
    void U32(uint32_t& v) { v = Word<uint32_t>(); }
    // A stored NaN is read back as the typed reads give it.
    void F32(float& v) { v = Word<float>(); }
    // Only a positive word is true: 1 gives true, 0 and negative words give false.
    void Flag(bool& v) { v = Word<int32_t>() > 0; }
};
// The typed writes and reads, for buffers whose alignment or wrapping the
// plain block does not match.
struct TypedWriter {
    IBuffer* b;
    // The :: is needed because the member hides the free function of the same name and would call
    // itself.
    void S32(int32_t& v) { ::S32(b, v); }
    void U32(uint32_t& v) { Put(b, eBuffer_U32, v); }
    void F32(float& v) { ::F32(b, v); }
    void Flag(bool& v) { ::Flag(b, v); }
};
struct TypedReader {
    // A reference, so that a failed read shows in the caller's own ok.
    Reader& r;
    void S32(int32_t& v) { v = r.S32(); }
    void U32(uint32_t& v) { v = r.U32(); }
    void F32(float& v) { v = r.F32(); }
    void Flag(bool& v) { v = r.Flag(); }
};

bool PlainBlock(const IBuffer* b) { return b->m_Alignment <= 1 && !b->Wraps(); }

int64_t BytesLeft(const IBuffer* b) {
    // Falls back to the whole size when no used size is recorded. With 300 bytes used and position
    // 44, 256 are left, just enough for one record.
    const int64_t end = b->m_UsedSize > 0 ? b->m_UsedSize : b->m_Size;
    return end > b->m_Position ? end - b->m_Position : 0;
}

void WriteBlock(IBuffer* b, const uint8_t* data, int32_t length) {
    const int64_t end = int64_t(b->m_Position > 0 ? b->m_Position : 0) + length;
    if (b->Grows() && end > b->m_Size) {
        // Doubling, as the typed writes grow: no copy per record.
        int64_t size = b->m_Size > 0 ? b->m_Size : 1;
        while (size < end) size *= 2;
        b->Resize(static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX)));
    }
    b->WriteBytes(data, 1, length);
}

}  // namespace

void Instance_WriteToBuffer(CInstance* in, IBuffer* b) {
    if (in->i_bboxdirty) in->ComputeBBox(true);
    int32_t id = in->i_id, object = in->i_objindex;
    bool deactivated = in->i_deactivated;
    if (PlainBlock(b)) {
        uint8_t record[kInstanceRecordBytes];
        Packer p{record};
        p.S32(id);
        p.Flag(deactivated);
        p.S32(object);
        Fields(in, p);
        WriteBlock(b, record, kInstanceRecordBytes);
    } else {
        TypedWriter w{b};
        w.S32(id);
        w.Flag(deactivated);
        w.S32(object);
        Fields(in, w);
    }
    // No count is written for an instance without slots, and the reader decides by its own
    // instance's slots. Both sides must agree on this, or the next record is read from the wrong
    // place.
    if (in->m_slots != nullptr) {
        S32(b, static_cast<int32_t>(in->m_slotCount));
        for (uint32_t i = 0; i < in->m_slotCount; ++i) RValue_WriteToBuffer(&in->m_slots[i], b);
    }
    // Leaves the scratch empty, so the buffer does not hold on to the last slot's value.
    if (RValue_NeedsFree(b->m_Scratch)) RValue_Free(&b->m_Scratch);
    RValue_SetUndefined(&b->m_Scratch);
}

bool Instance_ReadFromBuffer(CInstance* in, IBuffer* b, bool link) {
    Reader r{b};
    // A buffer with less than a full record left takes the typed route, which keeps the values
    // that are there and fails at the first one absent.
    if (PlainBlock(b) && BytesLeft(b) >= kInstanceRecordBytes) {
        uint8_t record[kInstanceRecordBytes];
        b->ReadBytes(record, 1, kInstanceRecordBytes);
        Unpacker u{record};
        u.S32(in->i_id);
        u.Flag(in->i_deactivated);
        int32_t object = 0;
        u.S32(object);
        // The deactivated flag has to be read before this call, as it decides whether the instance
        // is linked.
        in->SetObjectIndex(object, link && !in->i_deactivated);
        Fields(in, u);
    } else {
        in->i_id = r.S32();
        in->i_deactivated = r.Flag();
        InstanceSet_Changed();
        const int32_t object = r.S32();
        // Stops before linking, because a failed read gives object index 0, which would look like
        // a real object.
        if (!r.ok) return false;
        in->SetObjectIndex(object, link && !in->i_deactivated);
        TypedReader t{r};
        Fields(in, t);
        if (!r.ok) return false;
    }
    // A record saved between its destruction and its removal is removed at
    // the next removal, which runs only while some instance is marked.
    if (in->i_marked) ++g_MarkedInstanceCount;
    if (in->m_slots == nullptr) return true;
    const int32_t stored = r.S32();
    // Counts at least four bytes for each slot, so a false count is refused before the loop: 1000
    // slots with 100 bytes left would need 4000. The 64-bit product cannot overflow.
    if (!r.ok || stored < 0 || int64_t(stored) * 4 > BytesLeft(b)) return false;
    if (static_cast<uint32_t>(stored) != in->m_slotCount)
        DebugConsole->Output("WARNING! game_load variable mismatch - unpredictable results!\n");
    // Runs over the stored count so that the buffer ends up past this record. With 5 stored and 3
    // slots, the last two values are read and freed; with 2 stored, the third slot keeps its
    // value.
    for (int32_t i = 0; i < stored; ++i) {
        RValue v;
        RValue_SetUndefined(&v);
        const bool read = RValue_ReadFromBufferChecked(&v, b);
        if (read && static_cast<uint32_t>(i) < in->m_slotCount) {
            RValue& slot = in->m_slots[i];
            if (RValue_NeedsFree(slot)) RValue_Free(&slot);
            // The slot takes over what v holds, so v is freed only on the other branch.
            slot = v;
        } else if (RValue_NeedsFree(v)) {
            RValue_Free(&v);
        }
        if (!read) return false;
    }
    return true;
}

