/*
 * Moves the game's globals and their set flags between memory and a saved-game buffer in two
 * stages. Reading fills a GlobalBlock and leaves the live globals alone; applying then moves the
 * block's values into the global object, so a damaged save is refused before anything changes.
 * Globals beyond the game's own count travel in a separate named section, which has to be read
 * into the same block before it is applied. The set flags are one shared vector that applying
 * replaces as a whole.
 */
#include "vm/global_saved_game.h"

#include "value/abi/runtime_error.h"
#include "value/abi/variable_names.h"
#include "value/buffer/buffer.h"
#include "value/rvalue_buffer.h"
#include "value/rvalue_convert.h"
#include "value/script_object.h"
#include "value/variable_map.h"
#include "vm/variable_access.h"
#include "world/code_chunks.h"

namespace {

constexpr int32_t kSetFlagCount = 10000;
// A variable id is its slot plus this base: id 100007 is slot 7.
constexpr int32_t kUserVariableBase = 100000;
// Marks the named globals after the saved game's input block.
constexpr int32_t kNamedGlobalsMarker = 852;

std::vector<uint8_t> s_setFlags;

int32_t GlobalCount() { return g_VariGlobalCount > 0 ? g_VariGlobalCount : 0; }

void WriteS32(IBuffer* b, int32_t v) {
    RValue& r = b->m_Scratch;
    // The buffer's scratch value is reused between calls, so whatever it still holds is released
    // before being overwritten. The integer travels as a double, which holds every int32 exactly.
    if (RValue_NeedsFree(r)) RValue_Free(&r);
    r.val = v;
    r.flags = 0;
    r.kind = KIND_REAL;
    b->Write(eBuffer_S32, &r);
}

bool ReadS32(IBuffer* b, int32_t* out) {
    RValue& r = b->m_Scratch;
    if (RValue_NeedsFree(r)) RValue_Free(&r);
    RValue_SetUndefined(&r);
    if (b->Read(eBuffer_S32, &r) != 0) return false;
    *out = ZRGetInt32(&r, 0);
    return true;
}

int64_t BytesLeft(const IBuffer* b) {
    // A buffer with no used size recorded is measured by its full size instead.
    const int64_t end = b->m_UsedSize > 0 ? b->m_UsedSize : b->m_Size;
    return end > b->m_Position ? end - b->m_Position : 0;
}

// The global's value without making a cell for it; null when it has none.
RValue* GlobalSlotIfAny(int32_t slot) {
    ZRObjectBase* g = g_pGlobalObject;
    if (g == nullptr || slot < 0) return nullptr;
    if (RValue* cell = g->DenseSlot(slot)) return cell;
    return g->m_pVariableMap != nullptr ? g->m_pVariableMap->Find(slot) : nullptr;
}

int32_t GlobalIdOf(const char* name) {
    if (g_pGlobalObject == nullptr) return -1;
    const int32_t slot = Code_Variable_FindSlot(g_pGlobalObject, name);
    return slot >= 0 ? kUserVariableBase + slot : -1;
}

const VariableNaming kGlobalNaming{nullptr, GlobalIdOf};

}  // namespace

void Variable_Global_PrepareSetFlags() { s_setFlags.assign(kSetFlagCount, 0); }

bool Variable_Global_IsSet(int32_t id) {
    // Subtracting in 64 bits keeps a very negative id from overflowing; it becomes a negative slot
    // and is rejected.
    const int64_t slot = int64_t(id) - kUserVariableBase;
    return slot >= 0 && slot < int64_t(s_setFlags.size()) && s_setFlags[size_t(slot)] != 0;
}

void Variable_Global_SetFlag(int32_t id, bool set) {
    const int64_t slot = int64_t(id) - kUserVariableBase;
    if (slot >= 0 && slot < int64_t(s_setFlags.size())) s_setFlags[size_t(slot)] = set ? 1 : 0;
}

int32_t Variable_Global_SetFlagCount() { return static_cast<int32_t>(s_setFlags.size()); }

// Swapping with an empty temporary gives the storage back, which clear() would not do.
void Variable_Global_FreeSetFlags() { std::vector<uint8_t>().swap(s_setFlags); }

// Frees the values of a block that was never applied, such as one whose read stopped halfway.
// Applying empties the list first, so nothing is freed twice.
GlobalBlock::~GlobalBlock() {
    for (RValue& v : values)
        if (RValue_NeedsFree(v)) RValue_Free(&v);
}

void Variable_Global_Save(IBuffer* b) {
    const int32_t count = GlobalCount();
    WriteS32(b, count);
    for (int32_t i = 0; i < count; ++i) {
        // Without a global object each slot is written as unset, so the number of values still
        // matches the count written before them.
        const RValue* v = g_pGlobalObject != nullptr ? Variable_SlotRef(g_pGlobalObject, i) : nullptr;
        RValue unset;
        unset.v64 = 0;
        unset.flags = 0;
        unset.kind = KIND_UNSET;
        RValue_WriteToBuffer(v != nullptr ? v : &unset, b);
    }
    WriteS32(b, static_cast<int32_t>(s_setFlags.size()));
    for (uint8_t f : s_setFlags) WriteS32(b, f != 0 ? 1 : 0);
}

bool Variable_Global_Read(IBuffer* b, GlobalBlock* block) {
    int32_t count = 0;
    if (!ReadS32(b, &count)) return false;
    if (count != GlobalCount()) {
        // Reading another game's number of values would take the rest of the
        // buffer out of step: the load stops here.
        Error_Show_Action("Save game format has changed", false);
        return false;
    }
    block->values.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        RValue v;
        RValue_SetUndefined(&v);
        const bool ok = RValue_ReadFromBufferChecked(&v, b);
        // Stored before the result is checked, so that the block owns even a partly read value and
        // frees it.
        block->values.push_back(v);
        if (!ok) return false;
    }
    int32_t flags = 0;
    if (!ReadS32(b, &flags)) return false;
    // Each flag takes at least 4 bytes here, so 40 bytes left allow at most 10 flags. Checking
    // before the resize keeps a damaged count from causing a huge allocation.
    if (flags < 0 || int64_t(flags) * 4 > BytesLeft(b)) return false;
    block->flags.resize(size_t(flags));
    for (int32_t i = 0; i < flags; ++i) {
        int32_t f = 0;
        if (!ReadS32(b, &f)) return false;
        block->flags[size_t(i)] = f > 0 ? 1 : 0;
    }
    return true;
}

void Variable_Global_Apply(GlobalBlock* block) {
    for (size_t i = 0; i < block->values.size(); ++i) {
        RValue& v = block->values[i];
        if (g_pGlobalObject != nullptr) {
            RValue* slot = Variable_SlotRef(g_pGlobalObject, static_cast<int32_t>(i));
            if (RValue_NeedsFree(*slot)) RValue_Free(slot);
            *slot = v;
        } else if (RValue_NeedsFree(v)) {
            RValue_Free(&v);
        }
        // The slot owns the value now; the block must not free it as well.
        RValue_SetUndefined(&v);
    }
    block->values.clear();
    // The flag count becomes the saved one, which need not be 10000; the previous flags leave with
    // the block.
    s_setFlags.swap(block->flags);
    if (!block->hasNamed || g_pGlobalObject == nullptr) return;
    // The globals made since the save go; those saved come back.
    Code_Variable_ForEachGlobalName(
        [](const char*, int32_t slot, void*) {
            // Slots below the count were already filled by the loop above.
            if (slot < GlobalCount()) return;
            if (RValue* v = GlobalSlotIfAny(slot)) {
                if (RValue_NeedsFree(*v)) RValue_Free(v);
                v->v64 = 0;
                v->kind = KIND_UNSET;
            }
        },
        nullptr);
    for (SVariableRecord* r = block->named.First(); r != nullptr; r = r->listNext) {
        RValue* slot = Variable_SlotRef(g_pGlobalObject, r->key.v32 - kUserVariableBase);
        if (RValue_NeedsFree(*slot)) RValue_Free(slot);
        *slot = r->value;
        RValue_SetUndefined(&r->value);
    }
    block->named.Clear();
}

void Variable_Global_SaveNamed(IBuffer* b) {
    WriteS32(b, kNamedGlobalsMarker);
    CVariableList list;
    Code_Variable_ForEachGlobalName(
        [](const char* name, int32_t slot, void* data) {
            if (slot < GlobalCount()) return;
            const RValue* v = GlobalSlotIfAny(slot);
            // Unset globals are left out; applying unsets every run-time global first, so they
            // come back unset.
            if (v == nullptr || RValue_Kind(*v) == KIND_UNSET) return;
            ValueCopy(&static_cast<CVariableList*>(data)->InsertName(name)->value, v);
        },
        &list);
    list.WriteToBuffer(b, kGlobalNaming);
}

bool Variable_Global_ReadNamed(IBuffer* b, GlobalBlock* block) {
    // Turns true only after the whole list is read, so applying ignores a partial one.
    block->hasNamed = false;
    int32_t marker = 0;
    if (!ReadS32(b, &marker) || marker != kNamedGlobalsMarker) return false;
    if (!block->named.ReadFromBuffer(b, kGlobalNaming)) return false;
    block->hasNamed = true;
    return true;
}

// Never reads the named section, so run-time globals keep their current values.
bool Variable_Global_Load(IBuffer* b) {
    GlobalBlock block;
    if (!Variable_Global_Read(b, &block)) return false;
    Variable_Global_Apply(&block);
    return true;
}
