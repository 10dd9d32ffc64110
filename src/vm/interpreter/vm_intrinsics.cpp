#include "vm/interpreter/vm_intrinsics.h"

#include <cstring>

#include "vm/interpreter/vm_elements.h"


VMIntrinsicLinks g_VMIntrinsicLinks;


bool VM_AccessorStoreSlow(RValue* cell, int32_t index, const uint8_t* valueAt, RValue* owner) {
    RValueArray* const a = cell->pArray;
    const int32_t row = Array_IndexRow(index);
    const int32_t column = Array_IndexColumn(index);
    RValue v;
    std::memcpy(static_cast<void*>(&v), valueAt, sizeof v);
    if (row < a->rowCount && column < a->rows[row].length) {
        RValue* const e = &a->rows[row].values[column];
        if (!VM_ReleasesQuietly(*e)) return false;
        const uint32_t kind = v.kind;
        if (kind == KIND_REAL || (kind == KIND_ARRAY && v.pArray != nullptr) ||
            (kind == KIND_STRING && v.pRefString != nullptr)) {
            // An existing element: the argument's reference moves into it
            // (the routine's copy and the argument's release, less the
            // count going up and down).
            if (a->owner == nullptr) a->owner = owner;
            if (RValue_NeedsFree(*e)) RValue_Free(e);
            *e = v;
            if (kind == KIND_ARRAY && v.pArray->owner == nullptr) v.pArray->owner = e;
            return true;
        }
    }
    if (a->owner == nullptr) a->owner = owner;
    // The routine's own write (the element grown to, the old one released,
    // the value copied in), then the argument released.
    Array_SetElement(cell, &v, index);
    if (RValue_NeedsFree(v)) RValue_Free(&v);
    return true;
}
