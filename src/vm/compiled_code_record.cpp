/*
 * Holds the single installed filler; it is null until one is set.
 */
#include "vm/compiled_code_record.h"

static FillCompiledCodeRecordFn s_fill = nullptr;

void CompiledCode_SetFiller(FillCompiledCodeRecordFn fill) { s_fill = fill; }
FillCompiledCodeRecordFn CompiledCode_GetFiller() { return s_fill; }
