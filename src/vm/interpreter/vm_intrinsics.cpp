#include "vm/interpreter/vm_intrinsics.h"

#include <cstring>


VMIntrinsicLinks g_VMIntrinsicLinks;

namespace {

// An element whose release frees memory and nothing more: a string, or an
// array someone else still holds. (The last reference to an array, or an
// owned pointer, may end in code of the game's: a struct's dispose.)
bool ReleasesQuietly(const RValue& e) {
    switch (RValue_Kind(e)) {
    case KIND_STRING: return true;
    case KIND_ARRAY: return e.pArray == nullptr || e.pArray->refCount > 1;
    default: return false;
    }
}

}  // namespace

bool VM_AccessorStoreSlow(RValue* cell, int32_t index, const uint8_t* valueAt, RValue* owner) {
    RValueArray* const a = cell->pArray;
    const int32_t row = Array_IndexRow(index);
    const int32_t column = Array_IndexColumn(index);
    if (row < a->rowCount && column < a->rows[row].length) {
        const RValue& e = a->rows[row].values[column];
        if (RValue_NeedsFree(e) && !ReleasesQuietly(e)) return false;
    }
    if (a->owner == nullptr) a->owner = owner;
    RValue v;
    std::memcpy(static_cast<void*>(&v), valueAt, sizeof v);
    // The routine's own write (the element grown to, the old one released,
    // the value copied in), then the argument released.
    Array_SetElement(cell, &v, index);
    if (RValue_NeedsFree(v)) RValue_Free(&v);
    return true;
}
