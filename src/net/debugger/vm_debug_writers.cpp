/*
 * Writes the state of the game into debugger replies: typed values, variables, globals, instances,
 * physics, graphics state and the call stack. The stopped and running state functions at the end
 * call the section writers in a fixed order. Sections carry no tags, so the reader keeps its place
 * by order, field widths and counts alone, and the section writers here still put down a marker
 * word when the flags leave them out. Where a length is not known beforehand, a placeholder count
 * is written first and patched afterwards. Variables and arguments all pass through
 * VMDebug_WriteRValue.
 */
#include "net/debugger/vm_debug_writers.h"

#include <cstring>

#include "foundation/console.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/gpu_state.h"
#include "graphics/gl/matrices.h"
#include "net/debugger/debug_io.h"
#include "net/debugger/debug_link.h"
#include "net/debugger/debug_read_commands.h"
#include "physics/physics_object.h"
#include "sprite/sprite.h"
#include "value/abi/variable_names.h"
#include "value/buffer/buffer.h"
#include "value/ds/ds_pool.h"
#include "value/script_object.h"
#include "value/variable_map.h"
#include "vm/builtin_variables.h"
#include "vm/builtin_vars/builtin_var_links.h"
#include "vm/interpreter/vm_context.h"
#include "vm/script.h"
#include "vm/variable_access.h"
#include "world/header_chunk.h"
#include "world/instance/instance.h"
#include "world/instance/room_instance_lists.h"

namespace {

// Applies to each execution context separately, so nested contexts can together send more: three
// contexts 150 calls deep give 300 frames.
constexpr int32_t kCallStackFrameLimit = 100;

// A built-in variable of the instance as a number; 0 when it has no getter
// or its getter yields none.
float BuiltinVariableAsFloat(CInstance* instance, const char* name) {
    const int id = Variable_BuiltIn_Find(name);
    if (id < 0 || id >= BUILTIN_VARIABLE_MAX || g_BuiltinVariables[id].getter == nullptr) return 0.0f;
    RValue value;
    // Starts as undefined so that the kind check and the release below have a definite value to
    // look at even if the getter leaves it untouched.
    value.v64 = 0;
    value.flags = 0;
    value.kind = KIND_UNDEFINED;
    float result = 0.0f;
    if (g_BuiltinVariables[id].getter(instance, VARIABLE_NO_INDEX, &value) &&
        (value.kind & KIND_MASK) == KIND_REAL) {
        result = static_cast<float>(value.val);
    }
    // A getter may yield a string or another value that owns memory; it is released even though
    // its content is not used as a number.
    if (RValue_NeedsFree(value)) RValue_Free(&value);
    return result;
}

uint32_t InstanceId(const CInstance* instance) {
    return instance != nullptr ? static_cast<uint32_t>(instance->i_id) : 0u;
}

// The section that starts with its item count: placeholder now, count later.
struct CountedSection {
    // The position is taken before the placeholder is written, so Finish patches the placeholder
    // itself. Without Finish the reply would keep a count of 0 in front of real entries. Sections
    // may nest, since each one remembers its own position.
    explicit CountedSection(IBuffer* b) : buffer(b), at(DebugPosition(b)) { DebugWriteU32(b, 0); }
    void Finish() { DebugPatchU32(buffer, at, count); }
    IBuffer* buffer;
    int32_t at;
    uint32_t count = 0;
};

// Visits an object's set variables as (key, value): its variable map when it
// has one, else its slot array (slot n is key n).
template <typename Visit>
void ForEachVariable(ZRObjectBase* object, bool includeUnset, Visit visit) {
    if (object->m_pVariableMap != nullptr) {
        const CHashMap* map = object->m_pVariableMap;
        int32_t seen = 0;
        // Used entries are scattered over the capacity and have a hash above 0. The scan stops
        // once m_count of them have been seen; an entry with a null value counts as seen but is
        // not visited.
        for (int32_t i = 0; i < map->m_capacity && seen < map->m_count; ++i) {
            const CHashMapEntry& e = map->m_elements[i];
            if (e.m_hash <= 0) continue;
            ++seen;
            if (e.m_pValue == nullptr) continue;
            if (!includeUnset && RValue_Kind(*e.m_pValue) == KIND_UNSET) continue;
            visit(e.m_key, e.m_pValue);
        }
        return;
    }
    if (object->m_slots == nullptr) return;
    for (uint32_t i = 0; i < object->m_slotCount; ++i) {
        RValue* v = &object->m_slots[i];
        // includeUnset has no effect on the slot array: unset slots are passed over for every
        // caller. The slot number travels as the key, so the gaps do not confuse the reader.
        if (RValue_Kind(*v) == KIND_UNSET) continue;
        visit(static_cast<int32_t>(i), v);
    }
}

void WriteArgumentBlock(IBuffer* buffer, const RValue* args, int32_t count) {
    DebugWriteU32(buffer, static_cast<uint32_t>(count > 0 ? count : 0));
    // With null args and a positive count, that many undefined values are written, so the entries
    // still match the count already sent.
    for (int32_t i = 0; i < count; ++i) VMDebug_WriteRValue(args != nullptr ? &args[i] : nullptr, buffer);
}

uint8_t* StackEnd(const VMExecContext* ctx) { return ctx->stackBlock + ctx->stackSize; }

// A position the frames keep (stack end minus an address), checked to lie
// inside the context's stack.
const uint8_t* InStack(const VMExecContext* ctx, int32_t position, int64_t bytes) {
    // Positions count back from the end of the stack. In a 1000-byte stack, position 160 with 32
    // bytes covers offsets 840 to 871, while position 16 with 32 bytes would run past the end and
    // gives null.
    if (position < 0 || ctx->stackBlock == nullptr || position > ctx->stackSize) return nullptr;
    const uint8_t* p = StackEnd(ctx) - position;
    if (p < ctx->stackBlock || p + bytes > StackEnd(ctx)) return nullptr;
    return p;
}

// Writes the saved callers of one context, innermost first, and adds them to the caller's section.
// The walk ends at the call depth or the limit, at a frame without a saved buffer, or at a link
// that InStack rejects, so a bad link cannot lead it outside the stack.
void WriteFrames(IBuffer* buffer, VMExecContext* ctx, CountedSection& section) {
    const int32_t limit = ctx->callDepth < kCallStackFrameLimit ? ctx->callDepth : kCallStackFrameLimit;
    const VMCallFrame* f = ctx->frame;
    for (int32_t n = 0; n < limit && f != nullptr && f->savedBuffer != nullptr; ++n) {
        DebugWriteU64(buffer, reinterpret_cast<uintptr_t>(f->savedBuffer->m_pBuffer));
        DebugWriteU32(buffer, static_cast<uint32_t>(f->savedPc));
        DebugWriteU32(buffer, InstanceId(f->savedSelf));
        DebugWriteU32(buffer, InstanceId(f->savedOther));
        const int32_t count = f->savedArgCount > 0 ? f->savedArgCount : 0;
        // One argument takes 16 bytes, so 3 arguments need 48. If the block does not lie wholly
        // inside the stack, the frame is sent with no arguments instead of reading beyond it.
        const auto* args =
            reinterpret_cast<const RValue*>(InStack(ctx, f->callerArgsPos, int64_t(16) * count));
        WriteArgumentBlock(buffer, args, args != nullptr ? count : 0);
        VMDebug_WriteObjectVariables(buffer, f->savedLocals, true);
        ++section.count;
        f = reinterpret_cast<const VMCallFrame*>(InStack(ctx, f->prevFramePos, sizeof(VMCallFrame)));
    }
}

}  // namespace

// Writes the kind word, then a payload whose width depends on the kind: 8 bytes for reals, bools,
// pointers, objects, arrays and int64, 4 for int32, a counted string, or nothing for other kinds.
// The reader needs the kind to find the next value. A null pointer is sent as a plain undefined.
void VMDebug_WriteRValue(const RValue* value, IBuffer* buffer) {
    if (value == nullptr) {
        DebugWriteU32(buffer, KIND_UNDEFINED);
        return;
    }
    DebugWriteU32(buffer, value->kind);
    switch (RValue_Kind(*value)) {
    case KIND_REAL:
    case KIND_BOOL:
        DebugWriteF64(buffer, value->val);
        break;
    case KIND_STRING:
        DebugWriteCountedString(buffer, value->pRefString != nullptr ? RValue_StringText(*value) : nullptr);
        break;
    case KIND_ARRAY:
        // Arrays go out under an id from Debug_ArrayId, because a later request may name only
        // arrays that a reply has shown.
        DebugWriteU64(buffer, Debug_ArrayId(value->pArray));
        break;
    case KIND_PTR:
    case KIND_OBJECT:
    case KIND_INT64:
        DebugWriteU64(buffer, static_cast<uint64_t>(value->v64));
        break;
    case KIND_INT32: {
        int32_t v;
        // An int32 occupies just the first four bytes of the 8-byte payload, so only those are
        // copied and sent.
        std::memcpy(&v, &value->v64, 4);
        DebugWriteS32(buffer, v);
        break;
    }
    default:
        break;
    }
}

void VMDebug_WriteObjectVariables(IBuffer* buffer, ZRObjectBase* object, bool wanted) {
    if (!wanted || object == nullptr || (object->m_pVariableMap == nullptr && object->m_slots == nullptr)) {
        DebugWriteU32(buffer, 0);
        return;
    }
    CountedSection section(buffer);
    // Unset entries of a variable map are sent and counted too, unlike in
    // VMDebug_WriteInstanceVariables, and keys go out unshifted.
    ForEachVariable(object, true, [&](int32_t key, const RValue* v) {
        DebugWriteS32(buffer, key);
        VMDebug_WriteRValue(v, buffer);
        ++section.count;
    });
    section.Finish();
}

// Leaves out unset values and adds idOffset to each key, so slot 3 sent with VARIABLE_ID_USER_BASE
// arrives as that base plus 3, a variable id instead of a slot number.
void VMDebug_WriteInstanceVariables(IBuffer* buffer, ZRObjectBase* object, bool wanted, int32_t idOffset) {
    if (!wanted || object == nullptr || (object->m_pVariableMap == nullptr && object->m_slots == nullptr)) {
        DebugWriteU32(buffer, 0);
        return;
    }
    CountedSection section(buffer);
    ForEachVariable(object, false, [&](int32_t key, const RValue* v) {
        DebugWriteS32(buffer, key + idOffset);
        VMDebug_WriteRValue(v, buffer);
        ++section.count;
    });
    section.Finish();
}

void VMDebug_WriteObject(IBuffer* buffer, ZRObjectBase* object, bool contents) {
    VMDebug_WriteObjectVariables(buffer, object, contents);
}

void VMDebug_WriteGlobals(IBuffer* buffer, bool wanted) {
    // The global object comes from a hook that may not be installed; without it the section is a
    // bare count of 0.
    ZRObjectBase* global = g_DebugRunnerHooks.globalObject != nullptr ? g_DebugRunnerHooks.globalObject() : nullptr;
    if (!wanted || global == nullptr || (global->m_pVariableMap == nullptr && global->m_slots == nullptr)) {
        DebugWriteU32(buffer, 0);
        return;
    }
    CountedSection section(buffer);
    ForEachVariable(global, false, [&](int32_t slot, const RValue* v) {
        DebugWriteS32(buffer, slot);
        // The new runtime has a name field between slot and value. The name is sent when
        // Debug_MarkSent returns true for the slot; otherwise a zero holds the field's place, so
        // the layout does not shift. The name is looked up by variable id, the base plus the slot,
        // while the reply carries the bare slot.
        if (g_NewRuntime) {
            if (Debug_MarkSent(slot)) {
                const char* name = Code_Variable_GetName(nullptr, TARGET_GLOBAL, VARIABLE_ID_USER_BASE + slot);
                DebugWriteCountedString(buffer, name);
                DebugConsole->Output("Sending global name: varind:%d name:%s\n", slot, name != nullptr ? name : "<null>");
            } else {
                DebugWriteU32(buffer, 0);
            }
        }
        VMDebug_WriteRValue(v, buffer);
        ++section.count;
    });
    section.Finish();
}

void VMDebug_WriteDsCounts(IBuffer* buffer) {
    // This order is part of the reply and differs from the kind numbers used for paging: stack
    // comes before map here, while there map is 1 and stack is 2.
    const int32_t kinds[6] = {DS_TYPE_LIST, DS_TYPE_STACK, DS_TYPE_MAP, DS_TYPE_QUEUE, DS_TYPE_PRIORITY, DS_TYPE_GRID};
    for (int32_t kind : kinds) DebugWriteU32(buffer, static_cast<uint32_t>(DsPoolCount(kind)));
}

void VMDebug_WriteInstanceList(IBuffer* buffer, bool wanted) {
    if (!wanted) {
        DebugWriteU32(buffer, 0);
        return;
    }
    CountedSection section(buffer);
    // Walks only the current room's active list. Without room lists the section still finishes,
    // with a count of 0.
    if (g_pCurrentRoomLists != nullptr) {
        for (CInstance* i = g_pCurrentRoomLists->activeFirst; i != nullptr; i = i->m_pNext) {
            DebugWriteU32(buffer, static_cast<uint32_t>(i->i_id));
            DebugWriteU32(buffer, static_cast<uint32_t>(i->i_objindex));
            ++section.count;
        }
    }
    section.Finish();
}

// Bit 8 asks for the globals and bit 1 for the instance list; the six structure counts between
// them are sent whatever the flags say.
void VMDebug_WriteGameState(IBuffer* buffer, int32_t flags) {
    VMDebug_WriteGlobals(buffer, (flags & 8) != 0);
    VMDebug_WriteDsCounts(buffer);
    VMDebug_WriteInstanceList(buffer, (flags & 1) != 0);
}

void VMDebug_WriteGraphicsState(IBuffer* buffer, bool wanted) {
    if (!wanted) {
        DebugWriteU32(buffer, 0);
        return;
    }
    DebugWriteU32(buffer, 38);
    GPUWriteStateToBuffer(&g_GPUState, buffer);
    // Alpha is turned into a byte once and sent twice, packed into the colour and as a word of its
    // own.
    const uint32_t alpha = AlphaToByte(DrawGetAlpha());
    DebugWriteU32(buffer, ColourWithAlpha(DrawGetColour(), alpha));
    DebugWriteU32(buffer, alpha);
    DebugWriteU32(buffer, Get3DMode() ? 1u : 0u);
}

// Takes 18 four-byte fields with or without a body, so what VMDebug_WriteInstance writes next
// stays at the same distance. A field added below needs one more zero in the empty case. The
// instance must not be null.
void VMDebug_WritePhysicsBlock(IBuffer* buffer, CInstance* instance) {
    const auto* object = static_cast<const CPhysicsObject*>(instance->m_pPhysicsBody);
    const b2Body* body = object != nullptr ? object->m_pBody : nullptr;
    if (body == nullptr) {
        for (int k = 0; k < 18; ++k) DebugWriteU32(buffer, 0);
        return;
    }
    // Single precision, as the game's variables are.
    constexpr float kDegrees = 57.29578f;
    DebugWriteU32(buffer, body->IsEnabled() ? 1u : 0u);
    DebugWriteU32(buffer, body->IsFixedRotation() ? 1u : 0u);
    // The physics library works in radians and the debugger gets degrees: 1.5708 becomes about 90.
    DebugWriteF32(buffer, body->GetAngularVelocity() * kDegrees);
    // These six are read through the built-in variables' getters and not from the body, so they
    // match what scripts see. One without a getter or with a non-real result is sent as 0.
    for (const char* name : {"phy_linear_velocity_x", "phy_linear_velocity_y", "phy_speed_x", "phy_speed_y",
                             "phy_position_x", "phy_position_y"}) {
        DebugWriteF32(buffer, BuiltinVariableAsFloat(instance, name));
    }
    DebugWriteF32(buffer, body->GetAngle() * kDegrees);
    DebugWriteU32(buffer, body->IsBullet() ? 1u : 0u);
    DebugWriteF32(buffer, BuiltinVariableAsFloat(instance, "phy_com_x"));
    DebugWriteF32(buffer, BuiltinVariableAsFloat(instance, "phy_com_y"));
    // Two flags cover three body types: a static body has both at 0.
    DebugWriteU32(buffer, body->GetType() == b2_dynamicBody ? 1u : 0u);
    DebugWriteU32(buffer, body->GetType() == b2_kinematicBody ? 1u : 0u);
    // About the body's origin: the library adds mass x |local centre|^2 to
    // the inertia about the centre of mass.
    DebugWriteF32(buffer, body->GetInertia());
    DebugWriteF32(buffer, body->GetMass());
    // Reversed on purpose of the field: 1 means the body is asleep.
    DebugWriteU32(buffer, body->IsAwake() ? 0u : 1u);
}

// The fields are told apart by order and width alone, so adding, dropping or moving one shifts
// everything after it for the reader. The instance must not be null; its variables close the
// record because their number varies.
void VMDebug_WriteInstance(IBuffer* buffer, CInstance* i) {
    DebugWriteU32(buffer, static_cast<uint32_t>(i->i_id));
    DebugWriteU32(buffer, static_cast<uint32_t>(i->i_objindex));
    const float fields1[] = {i->i_x,        i->i_y,      i->i_direction, i->i_friction,  i->i_gravity,
                             i->i_gravitydir, i->i_hspeed, i->i_vspeed,   i->i_speed,     i->i_xprevious,
                             i->i_yprevious};
    for (float f : fields1) DebugWriteF32(buffer, f);
    DebugWriteU32(buffer, static_cast<uint32_t>(i->i_spriteindex));
    DebugWriteF32(buffer, i->i_imagealpha);
    DebugWriteF32(buffer, i->i_imageangle);
    DebugWriteU32(buffer, i->i_imageblend);
    DebugWriteF32(buffer, i->i_imageindex);
    DebugWriteU32(buffer, static_cast<uint32_t>(i->GetImageNumber()));
    DebugWriteF32(buffer, i->i_imagespeed);
    DebugWriteF32(buffer, i->i_imagescalex);
    DebugWriteF32(buffer, i->i_imagescaley);
    for (int32_t a = 0; a < INSTANCE_ALARM_COUNT; ++a) DebugWriteU32(buffer, static_cast<uint32_t>(i->GetAlarm(a)));
    DebugWriteU32(buffer, static_cast<uint32_t>(i->i_pathindex));
    DebugWriteF32(buffer, i->i_pathposition);
    DebugWriteF32(buffer, i->i_pathpositionprevious);
    DebugWriteU32(buffer, static_cast<uint32_t>(i->i_pathend));
    DebugWriteF32(buffer, i->i_pathscale);
    DebugWriteF32(buffer, i->i_pathspeed);
    DebugWriteF32(buffer, i->i_pathorientation);
    DebugWriteF32(buffer, i->i_xstart);
    DebugWriteF32(buffer, i->i_ystart);
    DebugWriteU32(buffer, i->i_persistent ? 1 : 0);
    DebugWriteF32(buffer, i->i_depth);
    DebugWriteU32(buffer, i->i_visible ? 1 : 0);
    DebugWriteS32(buffer, i->i_maskindex);
    DebugWriteU32(buffer, i->i_solid ? 1 : 0);
    // A box marked dirty is recomputed before its edges are sent, or they could describe an
    // earlier position. If no compute function is linked, the stored box goes out as it is.
    if (i->i_bboxdirty && g_BuiltinVariableLinks.computeBBox != nullptr) g_BuiltinVariableLinks.computeBBox(i);
    DebugWriteS32(buffer, i->i_bbox.top);
    DebugWriteS32(buffer, i->i_bbox.bottom);
    DebugWriteS32(buffer, i->i_bbox.left);
    DebugWriteS32(buffer, i->i_bbox.right);
    const CSprite* sprite = i->i_spriteindex >= 0 ? Sprite_Data(i->i_spriteindex) : nullptr;
    if (sprite != nullptr) {
        // Size and origin are sent scaled, with the sign kept: a 32-pixel-wide sprite at x scale
        // -2 gives -64. Without a sprite, four zeros fill the same space.
        DebugWriteF32(buffer, static_cast<float>(sprite->m_width) * i->i_imagescalex);
        DebugWriteF32(buffer, static_cast<float>(sprite->m_height) * i->i_imagescaley);
        DebugWriteF32(buffer, static_cast<float>(sprite->m_xorigin) * i->i_imagescalex);
        DebugWriteF32(buffer, static_cast<float>(sprite->m_yorigin) * i->i_imagescaley);
    } else {
        for (int k = 0; k < 4; ++k) DebugWriteF32(buffer, 0.0f);
    }
    VMDebug_WritePhysicsBlock(buffer, i);
    DebugWriteU32(buffer, static_cast<uint32_t>(i->i_timelineindex));
    DebugWriteU32(buffer, i->i_timelinerunning ? 1 : 0);
    DebugWriteF32(buffer, i->i_timelinespeed);
    DebugWriteF32(buffer, i->i_timelineposition);
    DebugWriteU32(buffer, i->i_timelineloop ? 1 : 0);
    // Present only in the new runtime, so the reader must know which runtime it talks to in order
    // to find the variable count that follows.
    if (g_NewRuntime) DebugWriteF32(buffer, static_cast<float>(i->i_layer));
    VMDebug_WriteInstanceVariables(buffer, i, true, VARIABLE_ID_USER_BASE);
}

void VMDebug_WriteCallStack(IBuffer* buffer, VMExecContext* context, bool wanted) {
    if (!wanted) {
        // All ones stand where the argument count would be and mean that the call stack was not
        // asked for; an empty stack is a real argument block and a frame count of 0.
        DebugWriteU32(buffer, 0xFFFFFFFFu);
        return;
    }
    WriteArgumentBlock(buffer, g_pArguments, g_ArgumentCount);
    CountedSection section(buffer);
    for (VMExecContext* ctx = context; ctx != nullptr; ctx = ctx->outer) {
        // The first context's own position is left out because VMDebug_WriteFrameStatus has
        // already sent it. An outer context gets a record shaped like a saved frame, and both
        // kinds share one count: 2 frames here, plus an outer context with 1 frame, make 2 + 1 + 1
        // = 4.
        if (ctx != context) {
            DebugWriteU64(buffer, reinterpret_cast<uintptr_t>(ctx->code));
            DebugWriteU32(buffer, static_cast<uint32_t>(ctx->pc));
            DebugWriteU32(buffer, InstanceId(ctx->self));
            DebugWriteU32(buffer, InstanceId(ctx->other));
            WriteArgumentBlock(buffer, ctx->args, ctx->args != nullptr ? ctx->argCount : 0);
            VMDebug_WriteObjectVariables(buffer, ctx->locals, true);
            ++section.count;
        }
        if (ctx->stackBlock != nullptr) WriteFrames(buffer, ctx, section);
    }
    section.Finish();
}

// Bits of flags: 1 instance list, 2 graphics state, 4 instance ids, 8 globals, 16 locals, 32 the
// current instance, 64 call stack. The parts after the context block are written even when no code
// is running.
void VMDebug_WriteFrameStatus(IBuffer* buffer, int32_t flags) {
    VMExecContext* ctx = g_pCurrentExecContext;
    if (ctx != nullptr && ctx->stackBlock != nullptr) {
        DebugWriteU64(buffer, reinterpret_cast<uintptr_t>(ctx->code));
        DebugWriteU32(buffer, static_cast<uint32_t>(ctx->pc));
        // The width differs by runtime: self and other each take 12 bytes here, a kind word and an
        // object pointer, against a 4-byte instance id in the other branch.
        if (g_ScriptObjectRuntime) {
            DebugWriteU32(buffer, KIND_OBJECT);
            DebugWriteU64(buffer, reinterpret_cast<uintptr_t>(static_cast<ZRObjectBase*>(ctx->self)));
            DebugWriteU32(buffer, KIND_OBJECT);
            DebugWriteU64(buffer, reinterpret_cast<uintptr_t>(static_cast<ZRObjectBase*>(ctx->other)));
        } else {
            DebugWriteU32(buffer, InstanceId(ctx->self));
            DebugWriteU32(buffer, InstanceId(ctx->other));
        }
        VMDebug_WriteObjectVariables(buffer, ctx->locals, (flags & 16) != 0);
        // Self may be an object that is not an instance, so its kind is checked before instance
        // fields are read. The word 1 or 0 tells the reader whether an instance record follows.
        if ((flags & 32) != 0 && ctx->self != nullptr && ctx->self->m_kind == OBJECT_KIND_INSTANCE) {
            DebugWriteU32(buffer, 1);
            VMDebug_WriteInstance(buffer, ctx->self);
        } else {
            DebugWriteU32(buffer, 0);
        }
        VMDebug_WriteCallStack(buffer, ctx, (flags & 64) != 0);
    } else {
        // All ones where the code address would be mean that there is no context; pc, self, other,
        // locals, instance and call stack are then absent altogether, and the globals follow
        // directly.
        DebugWriteU64(buffer, 0xFFFFFFFFFFFFFFFFull);
    }
    VMDebug_WriteGlobals(buffer, (flags & 8) != 0);
    Debug_WriteOutputText(buffer);
    VMDebug_WriteDsCounts(buffer);
    VMDebug_WriteInstanceList(buffer, (flags & 1) != 0);
    VMDebug_WriteGraphicsState(buffer, (flags & 2) != 0);
    Debug_WriteInstanceIds(buffer, (flags & 4) != 0);
    Debug_WritePendingError(buffer);
}

// While the game runs there is no halted frame to show, so only globals, structure counts and
// instances are sent.
void VMDebug_WriteRunningState(IBuffer* buffer, int32_t flags) { VMDebug_WriteGameState(buffer, flags); }

// Bit 2 governs both the graphics state inside the frame status and the surface ids added after
// it.
void VMDebug_WriteStoppedState(IBuffer* buffer, int32_t flags) {
    VMDebug_WriteFrameStatus(buffer, flags);
    Debug_WriteSurfaceIds(buffer, (flags & 2) != 0);
}
