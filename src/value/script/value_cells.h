// Moving values in and out of the property cells of script objects.
#pragma once
#include <cstdint>

#include "value/rvalue.h"
#include "value/script/script_values.h"

// A counted copy of a stored value; an owned pointer is handed out unowned
// (the object keeps the only owning copy).
inline void JS_CopyOut(RValue* out, const RValue* cell)
{
    ValueCopy(out, cell);
    out->flags &= ~RVALUE_FLAG_OWNED;
}

// Replaces a cell's value with a counted copy of v and the given attribute
// flags. v may live inside what the cell releases.
inline void JS_StoreCell(RValue* cell, const RValue& v, uint32_t flags)
{
    ValueAssign(cell, &v);
    cell->flags = flags & ~RVALUE_FLAG_OWNED;
}
