// The interpreter's frames, shared by the execution loop and the threaded
// loop (which enters and leaves scripts inline): positions on the stack,
// entering a code buffer, the call-stack records of script frames, entering
// a script and leaving its frame. Internal to the interpreter.
#pragma once
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/profile_sections.h"
#include "value/abi/call_stack.h"
#include "value/rvalue.h"
#include "vm/code_object.h"
#include "value/rvalue_array.h"
#include "vm/interpreter/vm_context.h"
#include "vm/interpreter/vm_elements.h"
#include "vm/interpreter/vm_prepared.h"
#include "vm/interpreter/vm_stack_ops.h"
#include "vm/interpreter/vm_locals.h"
#include "vm/script.h"
#include "vm/variable_access.h"
#include "world/running_game.h"
#include "value/script_object.h"

// Locals slot 0 holds the arguments object while the collector runs.
void VM_SetArgumentsObject(ZRObjectBase* locals, ZRObjectBase* argumentsObject);

inline uint8_t* StackEnd(const VMExecContext* ctx) { return ctx->stackBlock + ctx->stackSize; }

inline int32_t PositionOf(const VMExecContext* ctx, const void* p) {
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(StackEnd(ctx)) - reinterpret_cast<uintptr_t>(p));
}

// Points the context at a buffer's code and prepared tables, at offset pc.
// `hint`, when not negative, is the instruction index believed to start at
// pc (a return's saved one); it is taken when its record says so.
inline void EnterBuffer(VMExecContext* ctx, VMBuffer* buffer, int64_t pc, int32_t hint = -1) {
    ctx->buffer = buffer;
    if (buffer->m_pHandlers == nullptr) [[unlikely]] VMBuffer_Prepare(buffer);
    ctx->code = buffer->m_pBuffer;
    ctx->handlers = VMBuffer_Handlers(buffer);
    ctx->offsetMap = buffer->m_pOffsetMap;
    const VMPreparedCode* prepared = VMPrepared_Of(buffer);
    int64_t index;
    if (prepared != nullptr) [[likely]] {
        ctx->codeLength = prepared->length;
        // The common entry, offset 0, is instruction 0 of code that has one;
        // a hint's record starts before the end.
        index = pc == 0 && prepared->count > 0                                           ? 0
                : hint >= 0 && hint < prepared->count && prepared->insns[hint].offset == pc ? hint
                : pc >= ctx->codeLength                                                  ? -1
                                                                                       : VMBuffer_IndexAt(buffer, pc);
    } else {
        ctx->codeLength = buffer->m_pBuffer != nullptr && buffer->m_size > 0 ? buffer->m_size : 0;
        index = pc >= ctx->codeLength ? -1 : VMBuffer_IndexAt(buffer, pc);
    }
    if (index < 0) {
        // Past the end, or no instruction there: the code runs nothing.
        ctx->pc = ctx->codeLength;
        ctx->nextIndex = 0;
    } else {
        ctx->pc = static_cast<int32_t>(pc);
        ctx->nextIndex = static_cast<int32_t>(index);
    }
}

// Call-stack records of script frames come from a free list of this
// thread's own: a call takes no allocator lock. The list head is a plain
// thread-local (no initialisation check on each call); the owner that frees
// the records when the thread ends is set up with the first record made.
inline thread_local CallStackFrame* t_freeChainRecords = nullptr;
struct ChainRecordOwner {
    bool armed = false;
    ~ChainRecordOwner() {
        while (CallStackFrame* r = t_freeChainRecords) {
            t_freeChainRecords = r->previous;
            MM_FREE(r);
        }
    }
};
inline thread_local ChainRecordOwner t_chainRecordOwner;

inline CallStackFrame* NewChainRecord() {
    CallStackFrame* r = t_freeChainRecords;
    if (r == nullptr) [[unlikely]] {
        t_chainRecordOwner.armed = true;
        return static_cast<CallStackFrame*>(MM_ALLOC(sizeof(CallStackFrame)));
    }
    t_freeChainRecords = r->previous;
    return r;
}

inline void FreeChainRecord(CallStackFrame* r) {
    r->previous = t_freeChainRecords;
    t_freeChainRecords = r;
}

// A raw entry of a typed return as a value: numbers become reals (long an
// int64, bool a bool), a string entry hands its reference over.
inline RValue RawEntryAsValue(uint32_t type, const uint8_t* p) {
    RValue v = VMS_MakeUndefined();
    switch (type) {
    case VMT_DOUBLE:
        v = VMS_MakeReal(VMS_Read<double>(p));
        break;
    case VMT_FLOAT:
        v = VMS_MakeReal(VMS_Read<float>(p));
        break;
    case VMT_INT:
        v = VMS_MakeReal(VMS_Read<int32_t>(p));
        break;
    case VMT_LONG:
        v.v64 = VMS_Read<int64_t>(p);
        v.kind = KIND_INT64;
        break;
    case VMT_BOOL:
        v = VMS_MakeReal(VMS_Read<int32_t>(p) != 0 ? 1.0 : 0.0);
        v.kind = KIND_BOOL;
        break;
    case VMT_STRING:
        v.pRefString = VMS_Read<RefString*>(p);
        v.kind = KIND_STRING;
        break;
    default:
        break;
    }
    return v;
}

// The value a Ret of this type finds on top: a variable entry when its kind
// is one the value layer knows (else undefined, so no wild pointer is ever
// released), a raw entry converted, undefined for the rest. `room` is the
// number of bytes between sp and the frame.
inline RValue ReturnedValue(uint32_t type, const uint8_t* sp, int64_t room) {
    if (type == VMT_VARIABLE) {
        if (room < 16) return VMS_MakeUndefined();
        RValue v = VMS_Read<RValue>(sp);
        return VMS_KindIsValid(v.kind) ? v : VMS_MakeUndefined();
    }
    if (type == VMT_SHORT || g_VMStackSize[type] == 0 || room < g_VMStackSize[type]) return VMS_MakeUndefined();
    return RawEntryAsValue(type, sp);
}

inline int64_t RoomAboveSp(const VMExecContext* ctx, const uint8_t* sp) {
    return static_cast<int64_t>(reinterpret_cast<uintptr_t>(ctx->frame) - reinterpret_cast<uintptr_t>(sp));
}

// Bit 0 of the spare word marks a compact frame, bit 2 an argument block
// moved for alignment (AlignArgumentBlock), bit 1 a compact frame whose
// variables are its arguments (VM_EnterCompactScript); the rest is the code
// or record.
constexpr uint64_t kFrameArgsMoved = 4;
constexpr uint64_t kFrameArgumentsAreLocals = 2;
constexpr uint64_t kFrameSpareBits = 7;

// Calls between prepared bytecode (VM_EnterCompactScript) write a compact
// frame: only what their return restores. Their code's names, line table and
// code pointers stay out of the context and of the caller's frame fields,
// and they link no record on the call-stack chain; the frame's spare word
// holds the frame's own code with bit 0 set instead of a record. Whatever may
// read or extend any of that (a setter, another script call, the general
// return, the loop's exits, try records, the debugger's stop, a variable's
// name for a message, the chain's readers through CallStack_UpdateLines, the
// error location) first has the compact frames completed (VM_RecordFrames).
// A handler of the general path and a built-in run inside compact frames:
// the handler with the code pointers of the code it runs in (VM_SyncCode),
// and records either links in front of the chain meanwhile keep their place
// when the frames are completed later (their records go in below them).
// Only the innermost frames of a context are ever compact, so the innermost
// tells whether any are.
inline bool HasUnrecordedFrames(const VMExecContext* ctx) {
    const VMCallFrame* f = ctx->frame;
    return f != nullptr && (f->spare & 1) != 0;
}
// Completes the compact frames and the context, and links their records,
// innermost first on the chain.
void VM_RecordFramesNow(VMExecContext* ctx);
inline void VM_RecordFrames(VMExecContext* ctx) {
    if (HasUnrecordedFrames(ctx)) [[unlikely]] VM_RecordFramesNow(ctx);
}
// The running code's pointers, which compact calls leave behind: what the
// loop's general path and its handlers read of the code they run in.
inline void VM_SyncCode(VMExecContext* ctx) {
    VMBuffer* const buffer = ctx->buffer;
    ctx->code = buffer->m_pBuffer;
    ctx->handlers = VMBuffer_Handlers(buffer);
    ctx->offsetMap = buffer->m_pOffsetMap;
    ctx->codeLength = VMPrepared_Of(buffer)->length;
}
// The code a compact frame runs.
inline CCode* CompactFrameCode(const VMCallFrame* f) { return reinterpret_cast<CCode*>(f->spare & ~kFrameSpareBits); }

// A caller's stack may stand 4 bytes off 8-byte alignment (a 4-byte entry
// under the arguments, as a repeat's count): its argument block then moves 4
// bytes down, so that the block and the frame below it are aligned, and the
// frame's spare word keeps the 4 (kFrameArgsMoved) for the return, which
// leaves the caller's stack where it was. Returns the block's new start.
uint8_t* VM_AlignArgumentBlock(uint8_t* sp, int32_t argCount);
inline uint8_t* AlignArgumentBlock(uint8_t* sp, int32_t argCount) {
    if ((reinterpret_cast<uintptr_t>(sp) & kFrameArgsMoved) != 0) [[unlikely]]
        return VM_AlignArgumentBlock(sp, argCount);
    return sp;
}

// The call frame of a script call below its `argCount` arguments at sp,
// with the frame's record on the call-stack chain, and the context's
// argument block the callee's. Every field of the frame is written.
inline VMCallFrame* PushCallFrame(VMExecContext* ctx, CCode* code, int32_t argCount, uint8_t* sp) {
    VM_RecordFrames(ctx);
    const uint64_t moved = reinterpret_cast<uintptr_t>(sp) & kFrameArgsMoved;
    sp = AlignArgumentBlock(sp, argCount);
    auto* frame = reinterpret_cast<VMCallFrame*>(sp - sizeof(VMCallFrame));
    frame->savedPc = ctx->pc;
    frame->savedIndex = ctx->nextIndex;
    frame->savedReserved = ctx->reserved;
    frame->savedArgCount = ctx->argCount;
    frame->prevFramePos = ctx->frame != nullptr ? PositionOf(ctx, ctx->frame) : -1;
    frame->savedSelf = ctx->self;
    frame->savedOther = ctx->other;
    frame->savedBuffer = ctx->buffer;
    frame->savedLineTable = ctx->lineTable;
    frame->savedSource = ctx->source;
    frame->savedName = ctx->name;
    frame->handlers = nullptr;
    frame->savedLocalsKeep = ctx->localsKeep;
    frame->savedLocals = ctx->locals;
    frame->savedLazyLocals = ctx->lazyLocals;
    ctx->lazyLocals = -1;
    frame->callerArgsPos = ctx->args != nullptr ? PositionOf(ctx, ctx->args) : -1;

    CallStackFrame* r = NewChainRecord();
    r->previous = ctx->callFrame;
    r->name = code->m_pName;
    r->line = -1;
    frame->spare = reinterpret_cast<uintptr_t>(r) | moved;
    ctx->callFrame = r;
    if (g_ppCallStackAnchor != nullptr) *g_ppCallStackAnchor = r;

    ctx->args = reinterpret_cast<RValue*>(sp);
    ctx->argCount = argCount;
    g_pArguments = ctx->args;
    g_ArgumentCount = argCount;

    ctx->reserved = 0;
    ctx->frame = frame;
    ctx->lineTable = code->m_pLineTable;
    ctx->source = code->m_pSource;
    ctx->name = code->m_pName;
    ++ctx->callDepth;
    // The flag only drops inside a frame (a pause), so the frame's return
    // closes what is opened here or finds the section list already reset.
    if (g_ProfilingActive) [[unlikely]] Profile_Open(kProfileCode, code->m_index);
    return frame;
}

// The code of a script the loop may enter without the general call's tests,
// as far as the code itself tells: prepared bytecode that starts at its first
// instruction and runs with a Locals object of its own (or none). Null for
// any other script. What it looks at changes only with g_VMCodeGeneration.
inline CCode* PlainCalleeCode(const CScript* script) {
    CCode* const code = script != nullptr ? script->GetCode() : nullptr;
    const VMBuffer* const buffer = code != nullptr ? code->m_pVM : nullptr;
    const VMPreparedCode* const prepared = buffer != nullptr ? VMPrepared_Of(buffer) : nullptr;
    if (prepared == nullptr || buffer->m_pHandlers == nullptr || prepared->count <= 0 ||
        code->m_entryOffset != 0 || (code->m_argFlags & 4) != 0)
        return nullptr;
    return code;
}

// The stack a compact call of the code needs below its arguments: a frame,
// the code's variables and a move of the arguments to alignment, above the
// margin (a call site keeps it beside the callee it keeps).
inline int64_t CompactCallRoom(const CCode* code) {
    return int64_t(sizeof(VMCallFrame) + kFrameArgsMoved) + 16 * int64_t(code->m_pVM->m_numLocals) + VM_STACK_MARGIN;
}
// A script's PlainCalleeCode and its CompactCallRoom (in *room), kept in the
// script until any code is replaced or freed: a call site that goes from
// one script to another (script_execute of a table of them) finds them
// there.
inline CCode* EnterableCode(CScript* script, int64_t* room) {
    if (script == nullptr) return nullptr;
    if (script->m_enterGeneration != g_VMCodeGeneration) [[unlikely]] {
        CCode* const code = PlainCalleeCode(script);
        script->m_enterCode = code;
        script->m_enterRoom = code != nullptr ? CompactCallRoom(code) : 0;
        script->m_enterGeneration = g_VMCodeGeneration;
    }
    *room = script->m_enterRoom;
    return script->m_enterCode;
}
// What a call to such code needs of the moment, its CompactCallRoom known:
// no tracing, its arguments inside the stack and that room below them.
inline bool CompactCallFitsIn(int64_t room, int32_t argCount, const uint8_t* sp, const VMExecContext* ctx) {
    return !g_CommandLine.trace && argCount >= 0 &&
           int64_t(reinterpret_cast<uintptr_t>(sp) - reinterpret_cast<uintptr_t>(ctx->stackBlock)) >= room &&
           16 * int64_t(argCount) <= StackEnd(ctx) - sp;
}

// A compact call's variables are kept in its frame: the slots between the
// frame and its arguments, unset on entry (VM_EnterCompactScript). Something
// that needs them as an object has them moved into one (VM_MaterialiseLocals,
// and VM_RecordFramesNow for every compact frame), the slots then left unset.
inline RValue* FrameSlots(const VMCallFrame* f) {
    return reinterpret_cast<RValue*>(reinterpret_cast<uint8_t*>(const_cast<VMCallFrame*>(f)) + sizeof(VMCallFrame));
}
// Writes `count` slots as unset, 16 bytes a store.
inline void SetSlotsUnset(RValue* slots, int32_t count) {
    using Pair = uint64_t __attribute__((vector_size(16)));
    const Pair unset = {0, uint64_t(KIND_UNSET) << 32};
    auto* p = reinterpret_cast<uint8_t*>(slots);
    uint8_t* const end = p + 16 * int64_t(count & ~1);
    for (; p != end; p += 32) {
        std::memcpy(p, &unset, 16);
        std::memcpy(p + 16, &unset, 16);
    }
    if ((count & 1) != 0) std::memcpy(p, &unset, 16);
}
// Whether a compact frame's arguments are its variables (its slots unused).
inline bool FrameArgumentsAreLocals(const VMCallFrame* f) { return (f->spare & kFrameArgumentsAreLocals) != 0; }
// Where a compact frame's variables lie, its arguments starting at `args`.
inline RValue* FrameVariables(const VMCallFrame* f, const void* args) {
    return FrameArgumentsAreLocals(f) ? static_cast<RValue*>(const_cast<void*>(args)) : FrameSlots(f);
}
// The number of variables a compact frame keeps there.
inline int32_t FrameSlotCount(const VMCallFrame* f, const void* args) {
    if (args == nullptr) return 0;
    if (FrameArgumentsAreLocals(f)) return CompactFrameCode(f)->m_pVM->m_numLocals;
    return static_cast<int32_t>((static_cast<const uint8_t*>(args) - reinterpret_cast<const uint8_t*>(FrameSlots(f))) / 16);
}

// The copies of arguments into the frame's fresh slots that the code starts
// with, made here when every argument they read is there and a real, a
// string or an owned array (what the records' own fast path copies): the
// copy that could not be made, or null when all were.
[[gnu::always_inline]] inline const VMEntryBind* CopyEntryArguments(const VMPreparedCode* prepared, const RValue* args,
                                                                    RValue* slots) {
    const auto* const from = reinterpret_cast<const uint8_t*>(args);
    auto* const to = reinterpret_cast<uint8_t*>(slots);
    const VMEntryBind* const end = prepared->entryBinds + prepared->entryBindCount;
    for (const VMEntryBind* e = prepared->entryBinds; e != end; ++e) {
        const uint8_t* const src = from + e->argOffset;
        uint8_t* const dst = to + e->slotOffset;
        uint32_t kind;
        std::memcpy(&kind, src + 12, 4);
        if (kind == KIND_REAL) [[likely]] {
            std::memcpy(dst, src, 16);
            uint32_t flags;
            std::memcpy(&flags, src + 8, 4);
            flags &= 0xFFFF0000u | e->keepFlags;
            std::memcpy(dst + 8, &flags, 4);
        } else if (!VM_CopyReference(reinterpret_cast<const RValue*>(src), reinterpret_cast<RValue*>(dst))) {
            return e;
        }
    }
    return nullptr;
}

// Whether a call's arguments can be the variables its code copies them into
// (VMPreparedCode::entryAliasable): every one is there and a real (without
// the flag the copy would clear). Such variables hold those reals until the
// frame is left (nothing the code runs stores into them), so the frame's
// return releases nothing of them.
[[gnu::always_inline]] inline bool ArgumentsAreLocals(const VMPreparedCode* prepared, const RValue* args,
                                                      int32_t argCount) {
    const int32_t n = prepared->entryBindCount;
    if (n > argCount) return false;
    // (kind KIND_REAL and no flag to clear: the word of flags and kind holds
    // no bit of the mask)
    const uint64_t mask = 0xFFFFFFFF00000000ull | prepared->entryAliasClear;
    const auto* const words = reinterpret_cast<const uint8_t*>(args) + 8;
    // (the words gathered first: one test, no branch an argument; two at a
    // time, as scripts mostly take two or more)
    uint64_t any = 0;
    int32_t k = 0;
    for (; k + 2 <= n; k += 2) {
        uint64_t first, second;
        std::memcpy(&first, words + 16 * k, 8);
        std::memcpy(&second, words + 16 * k + 16, 8);
        any |= first | second;
    }
    if (k < n) {
        uint64_t word;
        std::memcpy(&word, words + 16 * k, 8);
        any |= word;
    }
    return (any & mask) == 0;
}

// A compact frame's fresh slots: the copies its code starts with
// (CopyEntryArguments), every other slot unset; the record the code goes on
// at, or 0 to run the copies as records (which overwrite any copy made
// before one left to them, each releasing its own). Where the copies fill
// every slot, only the slots of those left to the records are unset.
[[gnu::always_inline]] inline int32_t EnterSlots(const VMPreparedCode* prepared, const RValue* args, int32_t argCount,
                                                 RValue* slots, int32_t slotCount) {
    const int32_t n = prepared->entryBindCount;
    if (n != slotCount || n == 0 || prepared->entryBindMaxArg >= argCount) {
        SetSlotsUnset(slots, slotCount);
        if (n == 0 || prepared->entryBindMaxArg >= argCount || CopyEntryArguments(prepared, args, slots) != nullptr)
            return 0;
    } else if (const VMEntryBind* e = CopyEntryArguments(prepared, args, slots)) [[unlikely]] {
        for (; e != prepared->entryBinds + n; ++e)
            SetSlotsUnset(reinterpret_cast<RValue*>(reinterpret_cast<uint8_t*>(slots) + e->slotOffset), 1);
        return 0;
    }
    return prepared->entryBindEnd;
}

[[gnu::noinline]] inline int32_t VM_EnterSlots(const VMPreparedCode* prepared, const RValue* args, int32_t argCount,
                                               RValue* slots, int32_t slotCount) {
    return EnterSlots(prepared, args, argCount, slots, slotCount);
}
// The same for code whose arguments can be its variables: where they are
// (ArgumentsAreLocals), the slots are left as they are and the record the
// code goes on at comes negated. Code called once with arguments that
// cannot be its variables (other than reals, or too few) is not asked again
// until it is prepared anew: a script mostly takes the same kinds.
[[gnu::noinline]] inline int32_t VM_EnterSlotsOrArguments(VMPreparedCode* prepared, const RValue* args,
                                                          int32_t argCount, RValue* slots, int32_t slotCount) {
    if (ArgumentsAreLocals(prepared, args, argCount)) {
        // (the copies are made: they are the arguments)
        return -prepared->entryBindEnd;
    }
    prepared->entryAliasable = false;
    return EnterSlots(prepared, args, argCount, slots, slotCount);
}

// Enters a PlainCalleeCode's code (when CompactCallFitsIn) in a compact frame,
// at its first instruction or past the argument copies it starts with
// (*start, the record); the caller's next instruction is `nextIndex` of the
// running code.
inline uint8_t* VM_EnterCompactScript(CCode* code, int32_t argCount, uint8_t* sp, int32_t nextIndex,
                                      VMExecContext* ctx, int32_t* start) {
    const uint64_t moved = reinterpret_cast<uintptr_t>(sp) & kFrameArgsMoved;
    sp = AlignArgumentBlock(sp, argCount);
    VMBuffer* const buffer = code->m_pVM;
    const VMPreparedCode* const prepared = VMPrepared_Of(buffer);
    const bool usesLocals = prepared->usesLocals;
    const int32_t slotCount = usesLocals && buffer->m_numLocals > 0 ? buffer->m_numLocals : 0;
    auto* frame = reinterpret_cast<VMCallFrame*>(sp - sizeof(VMCallFrame) - 16 * int64_t(slotCount));
    uint8_t* const end = StackEnd(ctx);
    frame->savedIndex = nextIndex;
    // (a compact frame keeps the caller's variables in savedPc and
    // savedReserved, which only a completed frame uses: the position of the
    // slots they lie in, or 0, and their count)
    frame->savedPc =
        ctx->stackLocals != nullptr ? static_cast<int32_t>(end - reinterpret_cast<uint8_t*>(ctx->stackLocals)) : 0;
    frame->savedReserved = ctx->stackLocalCount;
    frame->savedArgCount = ctx->argCount;
    frame->prevFramePos = static_cast<int32_t>(end - reinterpret_cast<uint8_t*>(ctx->frame));
    frame->savedSelf = ctx->self;
    frame->savedOther = ctx->other;
    frame->savedBuffer = ctx->buffer;
    frame->handlers = nullptr;
    frame->savedLocalsKeep = ctx->localsKeep;
    frame->savedLocals = ctx->locals;
    frame->savedLazyLocals = ctx->lazyLocals;
    frame->callerArgsPos =
        ctx->args != nullptr ? static_cast<int32_t>(end - reinterpret_cast<uint8_t*>(ctx->args)) : -1;
    frame->spare = reinterpret_cast<uintptr_t>(code) | moved | 1;

    ctx->args = reinterpret_cast<RValue*>(sp);
    ctx->argCount = argCount;
    g_pArguments = ctx->args;
    g_ArgumentCount = argCount;
    ctx->frame = frame;
    ++ctx->callDepth;
    if (g_ProfilingActive) [[unlikely]] Profile_Open(kProfileCode, code->m_index);

    ctx->buffer = buffer;
    ctx->localsKeep = 0;
    *start = 0;
    if (slotCount > 0) {
        RValue* const slots = FrameSlots(frame);
        const auto* const args = reinterpret_cast<const RValue*>(sp);
        // (arguments that are the variables, the common case, tested here)
        const int32_t entered =
            !prepared->entryAliasable ? VM_EnterSlots(prepared, args, argCount, slots, slotCount)
            : ArgumentsAreLocals(prepared, args, argCount)
                ? -prepared->entryBindEnd
                : VM_EnterSlotsOrArguments(VMPrepared_Mutable(buffer), args, argCount, slots, slotCount);
        ctx->locals = nullptr;
        ctx->stackLocalCount = slotCount;
        ctx->lazyLocals = -1;
        if (entered >= 0) [[likely]] {
            ctx->stackLocals = slots;
            *start = entered;
        } else {
            // (the frame's slots stay unused)
            ctx->stackLocals = reinterpret_cast<RValue*>(sp);
            frame->spare |= kFrameArgumentsAreLocals;
            *start = -entered;
        }
    } else if (usesLocals) {
        ctx->locals = VM_TakeLocals(buffer->m_numLocals);
        ctx->stackLocals = nullptr;
        ctx->lazyLocals = -1;
    } else {
        ctx->locals = nullptr;
        ctx->stackLocals = nullptr;
        ctx->lazyLocals = buffer->m_numLocals * 2;
    }
    return reinterpret_cast<uint8_t*>(frame);
}

// Releases the values of the 16-byte slots from p up to end that hold a
// reference, where they lie (an array a slot owned is owned no longer): the
// kinds looked at first, the values only where one holds a reference.
inline void ReleaseEachSlot(uint8_t* p, uint8_t* const end) {
    for (; p < end; p += 16) {
        uint32_t kind;
        std::memcpy(&kind, p + 12, 4);
        if (RValue_KindNeedsFree(kind)) [[unlikely]] RValue_Free(reinterpret_cast<RValue*>(p));
    }
}
// The same for many slots, whose kinds are looked at four at a time: most
// slots of a frame hold reals.
[[gnu::noinline]] inline void VM_ReleaseSlots(uint8_t* p, uint8_t* const end) {
#if defined(__SSE2__)
    // (kinds 1 to 4, marks aside: kind - 1 has no bit of KIND_MASK above the lowest two)
    const __m128i one = _mm_set1_epi32(1), high = _mm_set1_epi32(int32_t(KIND_MASK & ~3u));
    for (; end - p >= 64; p += 64) {
        const __m128 ab = _mm_shuffle_ps(_mm_loadu_ps(reinterpret_cast<const float*>(p)),
                                         _mm_loadu_ps(reinterpret_cast<const float*>(p + 16)), _MM_SHUFFLE(3, 3, 3, 3));
        const __m128 cd = _mm_shuffle_ps(_mm_loadu_ps(reinterpret_cast<const float*>(p + 32)),
                                         _mm_loadu_ps(reinterpret_cast<const float*>(p + 48)), _MM_SHUFFLE(3, 3, 3, 3));
        const __m128i kinds = _mm_castps_si128(_mm_shuffle_ps(ab, cd, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i held =
            _mm_cmpeq_epi32(_mm_and_si128(_mm_sub_epi32(kinds, one), high), _mm_setzero_si128());
        if (_mm_movemask_epi8(held) != 0) [[unlikely]] ReleaseEachSlot(p, p + 64);
    }
#endif
    ReleaseEachSlot(p, end);
}

// The loop's Ret or Exit of a compact frame (which holds no try records and
// no chain record: making either completes the frame first): the caller's
// fields back, the variables its slots keep released (or its Locals freed
// unless kept), the arguments released, `value`
// pushed where the caller finds it. The loop goes on at the frame's saved
// index in ctx->buffer.
inline uint8_t* VM_LeaveCompactFrameWith(VMExecContext* ctx, const RValue value) {
    VMCallFrame* const f = ctx->frame;
    if (g_ProfilingActive) [[unlikely]] Profile_Close();
    --ctx->callDepth;
    uint8_t* const end = StackEnd(ctx);
    const int32_t calleeArgCount = ctx->argCount;
    uint8_t* const calleeArgs = reinterpret_cast<uint8_t*>(ctx->args);
    // (variables the frame keeps lie right below the arguments: one pass
    // releases both)
    uint8_t* releaseFrom = calleeArgs;
    if (ctx->stackLocals != nullptr) {
        releaseFrom = reinterpret_cast<uint8_t*>(ctx->stackLocals);
        // (arguments that are the variables hold the reals they came with:
        // only any arguments past them are looked at)
        if (FrameArgumentsAreLocals(f))
            releaseFrom = reinterpret_cast<uint8_t*>(ctx->stackLocals + ctx->stackLocalCount);
    } else if (ctx->localsKeep == 0 && ctx->locals != nullptr) {
        VM_FreeLocals(ctx->locals);
    }
    ctx->self = f->savedSelf;
    ctx->other = f->savedOther;
    ctx->frame = reinterpret_cast<VMCallFrame*>(end - f->prevFramePos);
    ctx->locals = f->savedLocals;
    ctx->localsKeep = f->savedLocalsKeep;
    ctx->lazyLocals = f->savedLazyLocals;
    ctx->buffer = f->savedBuffer;
    // A full frame finds its code's pointers as it left them, unless the
    // general path brought them to a compact frame's code meanwhile.
    if ((ctx->frame->spare & 1) == 0 && ctx->handlers != VMBuffer_Handlers(ctx->buffer)) [[unlikely]]
        VM_SyncCode(ctx);
    // (the arguments' slots end below the stack pointer or under the value)
    uint8_t* const releaseEnd = calleeArgs + 16 * int64_t(calleeArgCount);
    if (releaseEnd - releaseFrom >= 128) [[unlikely]]
        VM_ReleaseSlots(releaseFrom, releaseEnd);
    else
        ReleaseEachSlot(releaseFrom, releaseEnd);
    ctx->args = f->callerArgsPos < 0 ? nullptr : reinterpret_cast<RValue*>(end - f->callerArgsPos);
    ctx->argCount = f->savedArgCount;
    g_pArguments = ctx->args;
    g_ArgumentCount = ctx->argCount;
    // (the caller's variables where the call found them: a frame completed
    // meanwhile, its caller's with it, returns through the general path)
    ctx->stackLocals = f->savedPc != 0 ? reinterpret_cast<RValue*>(end - f->savedPc) : nullptr;
    ctx->stackLocalCount = f->savedReserved;
    uint8_t* const top = calleeArgs + 16 * int64_t(calleeArgCount) + (f->spare & kFrameArgsMoved) - 16;
    VMS_Write(top, value);
    return top;
}
// A Ret of this type: the value it finds on top.
inline uint8_t* VM_LeaveCompactFrame(VMExecContext* ctx, uint32_t type, uint8_t* sp) {
    return VM_LeaveCompactFrameWith(ctx, ReturnedValue(type, sp, reinterpret_cast<uint8_t*>(ctx->frame) - sp));
}

// VM_CallScript's body, inlined into the loop's own script calls.
inline uint8_t* VM_EnterScript(CScript* script, int argCount, uint8_t* sp, VMExecContext* ctx,
                                  ZRObjectBase* locals, ZRObjectBase* argumentsObject) {
    if (script == nullptr) {
        VM_Error(ctx, "call to non-existent script\n");
        return sp;
    }
    CCode* code = script->GetCode();
    if (code == nullptr || code->m_pVM == nullptr) return VMS_Push(sp, VMS_MakeReal(0.0));
    if (g_CommandLine.trace) DebugConsole->Output("script call = %s\n", script->m_pName != nullptr ? script->m_pName : "");
    if (argCount < 0) argCount = 0;

    if (reinterpret_cast<uintptr_t>(sp) - reinterpret_cast<uintptr_t>(ctx->stackBlock) <
        sizeof(VMCallFrame) + kFrameArgsMoved + VM_STACK_MARGIN) [[unlikely]] {
        sp = VM_EnsureStack(ctx, sp, sizeof(VMCallFrame) + kFrameArgsMoved);
        if (ctx->stopped) return sp;
    }

    VMCallFrame* const frame = PushCallFrame(ctx, code, argCount, sp);
    EnterBuffer(ctx, code->m_pVM, code->m_entryOffset);

    if ((code->m_argFlags & 4) != 0) {
        ctx->locals = nullptr;
        ctx->localsKeep = 1;
    } else if (locals != nullptr) {
        ctx->locals = locals;
        ctx->localsKeep = 1;
        VM_SetArgumentsObject(locals, argumentsObject);
    } else if (!VMPrepared_UsesLocals(code->m_pVM)) {
        ctx->locals = nullptr;
        ctx->localsKeep = 0;
        ctx->lazyLocals = code->m_pVM->m_numLocals * 2;
    } else {
        ctx->locals = VM_TakeLocals(code->m_pVM->m_numLocals);
        ctx->localsKeep = 0;
    }
    return reinterpret_cast<uint8_t*>(frame);
}

// VM_Return's body, inlined into the returns of values.
inline uint8_t* VM_LeaveFrame(VMExecContext* ctx) {
    VM_RecordFrames(ctx);
    --ctx->callDepth;
    VMCallFrame* f = ctx->frame;
    auto* fb = reinterpret_cast<uint8_t*>(f);
    if (f->savedBuffer == nullptr) return fb + sizeof(VMCallFrame);
    if (g_ProfilingActive) [[unlikely]] Profile_Close();

    const int32_t calleeArgCount = ctx->argCount;
    RValue* calleeArgs = ctx->args;

    ctx->self = f->savedSelf;
    ctx->other = f->savedOther;
    ctx->reserved = f->savedReserved;
    ctx->lineTable = f->savedLineTable;
    ctx->source = f->savedSource;
    ctx->name = f->savedName;
    ctx->frame = f->prevFramePos < 0 ? nullptr : reinterpret_cast<VMCallFrame*>(StackEnd(ctx) - f->prevFramePos);

    if (ctx->localsKeep == 0 && ctx->locals != nullptr) VM_FreeLocals(ctx->locals);
    ctx->locals = f->savedLocals;
    ctx->localsKeep = f->savedLocalsKeep;
    ctx->lazyLocals = f->savedLazyLocals;

    EnterBuffer(ctx, f->savedBuffer, f->savedPc, f->savedIndex);
    if (ctx->stopped) ctx->pc = ctx->codeLength;

    while (VMHandlerRecord* record = f->handlers) {
        f->handlers = record->next;
        MM_FREE(record);
    }
    // (where the caller's stack stood, above any move of the arguments and
    // any slots the frame kept)
    uint8_t* const callerSp =
        reinterpret_cast<uint8_t*>(calleeArgs) + 16 * int64_t(calleeArgCount) + (f->spare & kFrameArgsMoved);
    if (auto* record = reinterpret_cast<CallStackFrame*>(f->spare & ~kFrameSpareBits)) {
        ctx->callFrame = record->previous;
        if (g_ppCallStackAnchor != nullptr) *g_ppCallStackAnchor = record->previous;
        f->spare = 0;
        FreeChainRecord(record);
    }

    for (int32_t i = 0; i < calleeArgCount; ++i) VMS_ReleaseValueAt(reinterpret_cast<uint8_t*>(calleeArgs) + 16 * i);
    ctx->args = f->callerArgsPos < 0 ? nullptr : reinterpret_cast<RValue*>(StackEnd(ctx) - f->callerArgsPos);
    ctx->argCount = f->savedArgCount;
    g_pArguments = ctx->args;
    g_ArgumentCount = ctx->argCount;

    return callerSp;
}

// A Ret of this type in a script frame: the frame left and the value
// pushed where the caller finds it.
inline uint8_t* VM_LeaveFrameWithValue(VMExecContext* ctx, uint32_t type, uint8_t* sp) {
    const RValue value = ReturnedValue(type, sp, RoomAboveSp(ctx, sp));
    uint8_t* top = VM_LeaveFrame(ctx) - 16;
    VMS_Write(top, value);
    return top;
}
