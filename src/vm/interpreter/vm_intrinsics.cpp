#include "vm/interpreter/vm_intrinsics.h"

#include <cstring>

VMIntrinsicLinks g_VMIntrinsicLinks;


bool VM_AccessorStoreSlow(RValue* cell, int32_t index, const uint8_t* valueAt, RValue* owner) {
    RValueArray* const a = cell->pArray;
    const int32_t row = Array_IndexRow(index);
    const int32_t column = Array_IndexColumn(index);
    if (row < a->rowCount && column < a->rows[row].length) {
        const RValue& e = a->rows[row].values[column];
        if (!VM_ReleasesQuietly(e)) return false;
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
