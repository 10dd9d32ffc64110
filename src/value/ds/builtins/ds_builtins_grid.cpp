// The priority queue and grid built-ins, the checked and unchecked grid cell
// accessors, and the two built-ins that concern every kind.
#include "foundation/console.h"
#include "value/ds/builtins/ds_builtin_args.h"
#include "value/ds/builtins/ds_builtin_routines.h"
#include "value/ds/builtins/ds_builtins.h"
#include "value/ds/ds_grid.h"
#include "value/ds/ds_priority.h"
#include "value/ds/value_compare.h"

// ---- Every kind -------------------------------------------------------------

DS_BUILTIN(F_DsSetPrecision) { DsSetPrecision(ZRGetReal(args, 0)); }

// The kind is a run-time argument here, so the index may be a map's. Other threads create maps,
// hence "DsMutex" is held from before the arguments are read until the answer is written.
DS_BUILTIN(F_DsExists)
{
    DsMutexLockScoped lock;
    const int32_t index = DsIntArg(args, 0);
    const int32_t type = DsIntArg(args, 1);
    DsResultReal(result, DsExists(index, type) ? 1.0 : 0.0);
}

namespace {

// Null means that the argument names no live structure. Each caller tests for it and then skips
// its work, which leaves the result as it came in unless the caller wrote a default first.
CDS_Priority* PriorityArg(RValue* args, int i) { return DsArgFrom(DsPriorityGet, args, i); }
CDS_Grid* GridArg(RValue* args, int i) { return DsArgFrom(DsGridGet, args, i); }

// Any outcome other than DS_DESTROYED is reported, so destroying the same index twice reports the
// second time. This is stricter than F_DsMapDestroy, which reports DS_OUT_OF_RANGE alone.
void DestroyReporting(int32_t type, RValue* args)
{
    if (DsPoolDestroy(type, DsIntArg(args, 0)) != DS_DESTROYED) DsReportMissing();
}

// Turns the "null when there is nothing" answer of the finders and of Cell into a script value.
// The result is written on both paths, so a caller needs no default of its own.
void CopyOrUndefined(RValue& result, const RValue* value)
{
    if (value != nullptr) DsResultCopy(result, value);
    else DsResultUndefined(result);
}

}  // namespace

// ---- Priority queues --------------------------------------------------------

DS_BUILTIN(F_DsPriorityCreate) { DsResultReal(result, DsPriorityPoolCreate()); }

DS_BUILTIN(F_DsPriorityDestroy) { DestroyReporting(DS_TYPE_PRIORITY, args); }

DS_BUILTIN(F_DsPriorityClear)
{
    if (CDS_Priority* p = PriorityArg(args, 0)) p->Clear();
}

DS_BUILTIN(F_DsPriorityCopy)
{
    // The destination is resolved first, and a missing one ends the call before the source
    // argument is even converted. A call with two bad indices therefore stops at the first.
    CDS_Priority* dest = PriorityArg(args, 0);
    if (dest == nullptr) return;
    if (CDS_Priority* source = PriorityArg(args, 1)) dest->Copy(source);
}

DS_BUILTIN(F_DsPrioritySize)
{
    // With no such queue the result is not written at all. The grid's width and height differ:
    // they write 0 before the lookup.
    if (CDS_Priority* p = PriorityArg(args, 0)) DsResultReal(result, p->Size());
}

DS_BUILTIN(F_DsPriorityEmpty)
{
    if (CDS_Priority* p = PriorityArg(args, 0)) DsResultReal(result, p->Empty() ? 1.0 : 0.0);
}

DS_BUILTIN(F_DsPriorityAdd)
{
    // Both arguments go to the queue by address with their kinds intact; nothing is converted to a
    // number at this level.
    if (CDS_Priority* p = PriorityArg(args, 0)) p->Add(&args[1], &args[2]);
}

DS_BUILTIN(F_DsPriorityChangePriority)
{
    if (CDS_Priority* p = PriorityArg(args, 0)) p->ChangePriority(&args[1], &args[2]);
}

DS_BUILTIN(F_DsPriorityFindPriority)
{
    // A value that is not in the queue comes back from FindPriority as null and so gives
    // undefined, which a script can tell apart from a priority of 0.
    if (CDS_Priority* p = PriorityArg(args, 0)) CopyOrUndefined(result, p->FindPriority(&args[1]));
}

DS_BUILTIN(F_DsPriorityDeleteValue)
{
    if (CDS_Priority* p = PriorityArg(args, 0)) p->DeleteValue(&args[1]);
}

// The class overwrites its result without releasing it, so the caller's
// payload is released here first.
DS_BUILTIN(F_DsPriorityDeleteMin)
{
    if (CDS_Priority* p = PriorityArg(args, 0)) {
        // A real has no payload to release, so DeleteMin can overwrite it without losing anything.
        // The order matters: written afterwards, the 0 would replace the value just removed. It
        // sits inside the test so that a missing queue leaves the result alone.
        DsResultReal(result, 0.0);
        p->DeleteMin(&result);
    }
}

DS_BUILTIN(F_DsPriorityDeleteMax)
{
    if (CDS_Priority* p = PriorityArg(args, 0)) {
        // The result is reset before DeleteMax for the same reason as in F_DsPriorityDeleteMin.
        DsResultReal(result, 0.0);
        p->DeleteMax(&result);
    }
}

DS_BUILTIN(F_DsPriorityFindMin)
{
    if (CDS_Priority* p = PriorityArg(args, 0)) CopyOrUndefined(result, p->FindMin());
}

DS_BUILTIN(F_DsPriorityFindMax)
{
    if (CDS_Priority* p = PriorityArg(args, 0)) CopyOrUndefined(result, p->FindMax());
}

DS_BUILTIN(F_DsPriorityWrite)
{
    if (CDS_Priority* p = PriorityArg(args, 0)) DsResultTakeText(result, p->WriteToString());
}

DS_BUILTIN(F_DsPriorityRead)
{
    const char* text = ZRGetString(args, 1);
    // The count is tested first, so args[2] is not touched when two arguments were passed; the
    // flag is then false.
    const bool legacy = argc == 3 && ZRGetBool(args, 2);
    CDS_Priority* p = PriorityArg(args, 0);
    // Null text skips the read, so the queue keeps its present content.
    if (p != nullptr && text != nullptr) p->ReadFromString(text, legacy);
}

// ---- Grids ------------------------------------------------------------------

DS_BUILTIN(F_DsGridCreate)
{
    const int32_t width = DsIntArg(args, 0);
    const int32_t height = DsIntArg(args, 1);
    DsResultReal(result, DsGridCreate(width, height));
}

DS_BUILTIN(F_DsGridDestroy) { DestroyReporting(DS_TYPE_GRID, args); }

DS_BUILTIN(F_DsGridCopy)
{
    // Both indices are converted before either grid is looked up, so the source argument is read
    // even when the destination turns out to be missing.
    const int32_t destIndex = DsIntArg(args, 0);
    const int32_t sourceIndex = DsIntArg(args, 1);
    CDS_Grid* dest = DsIndexFrom(DsGridGet, destIndex);
    if (dest == nullptr) return;
    if (CDS_Grid* source = DsIndexFrom(DsGridGet, sourceIndex)) dest->Copy(source);
}

DS_BUILTIN(F_DsGridResize)
{
    const int32_t width = DsIntArg(args, 1);
    const int32_t height = DsIntArg(args, 2);
    if (CDS_Grid* g = GridArg(args, 0)) g->Resize(width, height);
}

DS_BUILTIN(F_DsGridWidth)
{
    // Writing a real 0 first does two jobs: it is the answer for a missing grid, and it sets the
    // result's kind, so the next line needs to assign no more than val.
    DsResultReal(result, 0.0);
    if (CDS_Grid* g = GridArg(args, 0)) result.val = g->m_width;
}

DS_BUILTIN(F_DsGridHeight)
{
    DsResultReal(result, 0.0);
    if (CDS_Grid* g = GridArg(args, 0)) result.val = g->m_height;
}

DS_BUILTIN(F_DsGridClear)
{
    if (CDS_Grid* g = GridArg(args, 0)) g->SetAll(&args[1]);
}

namespace {

// The checked write's steps: index, x and y read first; a bad index is
// reported, a cell outside the grid is a line on the error console. The cell
// to write, or null.
RValue* CheckedCellForWrite(RValue* args)
{
    const int32_t index = DsIntArg(args, 0);
    const int32_t x = DsIntArg(args, 1);
    const int32_t y = DsIntArg(args, 2);
    CDS_Grid* g = DsIndexFrom(DsGridGet, index);
    if (g == nullptr) return nullptr;
    // Cell answers null for a position outside the grid, and that is the sole bounds test on this
    // path.
    RValue* cell = g->Cell(x, y);
    if (cell == nullptr)
        ErrorConsole->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", index, x, y,
                             g->m_width, g->m_height);
    // Null covers both failures, the missing grid and the outside cell. Each has been dealt with
    // by now, so callers just skip the store.
    return cell;
}

}  // namespace

DS_BUILTIN(F_DsGridSet)
{
    if (RValue* cell = CheckedCellForWrite(args)) DsStoreSlot(cell, &args[3]);
}

// The result is the value being stored. With 5 in the cell and 8 passed, the cell becomes 8 and
// the call returns 8. If there is no cell to write, the result is left alone.
DS_BUILTIN(F_DsGridSetPre)
{
    if (RValue* cell = CheckedCellForWrite(args)) {
        DsStoreSlot(cell, &args[3]);
        DsResultCopy(result, &args[3]);
    }
}

DS_BUILTIN(F_DsGridSetPost)
{
    if (RValue* cell = CheckedCellForWrite(args)) {
        // The old value must be copied out before the store replaces it. With 5 in the cell and 8
        // passed, the cell becomes 8 and the call returns 5.
        DsResultCopy(result, cell);
        DsStoreSlot(cell, &args[3]);
    }
}

namespace {

void OperateCell(RValue* args, int32_t op)
{
    const int32_t index = DsIntArg(args, 0);
    const int32_t x = DsIntArg(args, 1);
    const int32_t y = DsIntArg(args, 2);
    // OperateChecked takes the index as well as the grid, so the index is kept in a local instead
    // of going through GridArg.
    if (CDS_Grid* g = DsIndexFrom(DsGridGet, index)) g->OperateChecked(index, op, x, y, &args[3]);
}

// Arguments are the grid, two corners and then the operand at args[5]. The corners are passed on
// in the order given, with no swapping here.
void OperateRegion(RValue* args, int32_t op)
{
    const int32_t x1 = DsIntArg(args, 1);
    const int32_t y1 = DsIntArg(args, 2);
    const int32_t x2 = DsIntArg(args, 3);
    const int32_t y2 = DsIntArg(args, 4);
    if (CDS_Grid* g = GridArg(args, 0)) g->OperateRegion(op, x1, y1, x2, y2, &args[5]);
}

// Centre and radius stay doubles, so a centre of 2.5 is not cut to a whole cell here. With three
// numbers in place of four, the operand is at args[4], not args[5].
void OperateDisk(RValue* args, int32_t op)
{
    const double xm = ZRGetReal(args, 1);
    const double ym = ZRGetReal(args, 2);
    const double r = ZRGetReal(args, 3);
    if (CDS_Grid* g = GridArg(args, 0)) g->OperateDisk(op, &args[4], xm, ym, r);
}

void OperateGridRegion(RValue* args, int32_t op)
{
    const int32_t destIndex = DsIntArg(args, 0);
    const int32_t sourceIndex = DsIntArg(args, 1);
    const int32_t x1 = DsIntArg(args, 2);
    const int32_t y1 = DsIntArg(args, 3);
    const int32_t x2 = DsIntArg(args, 4);
    const int32_t y2 = DsIntArg(args, 5);
    const int32_t xpos = DsIntArg(args, 6);
    const int32_t ypos = DsIntArg(args, 7);
    // The two indices may name the same grid, in which case OperateGridRegion receives its own
    // object as the source.
    CDS_Grid* dest = DsIndexFrom(DsGridGet, destIndex);
    if (dest == nullptr) return;
    if (CDS_Grid* source = DsIndexFrom(DsGridGet, sourceIndex))
        dest->OperateGridRegion(op, source, x1, y1, x2, y2, xpos, ypos);
}

}  // namespace

// These wrappers differ in the operation code and the shape alone. There is no single-cell
// DSGRID_SET among them, because F_DsGridSet stores through CheckedCellForWrite.
DS_BUILTIN(F_DsGridAdd) { OperateCell(args, DSGRID_ADD); }
DS_BUILTIN(F_DsGridMultiply) { OperateCell(args, DSGRID_MULTIPLY); }
DS_BUILTIN(F_DsGridSetRegion) { OperateRegion(args, DSGRID_SET); }
DS_BUILTIN(F_DsGridAddRegion) { OperateRegion(args, DSGRID_ADD); }
DS_BUILTIN(F_DsGridMultiplyRegion) { OperateRegion(args, DSGRID_MULTIPLY); }
DS_BUILTIN(F_DsGridSetDisk) { OperateDisk(args, DSGRID_SET); }
DS_BUILTIN(F_DsGridAddDisk) { OperateDisk(args, DSGRID_ADD); }
DS_BUILTIN(F_DsGridMultiplyDisk) { OperateDisk(args, DSGRID_MULTIPLY); }
DS_BUILTIN(F_DsGridSetGridRegion) { OperateGridRegion(args, DSGRID_SET); }
DS_BUILTIN(F_DsGridAddGridRegion) { OperateGridRegion(args, DSGRID_ADD); }
DS_BUILTIN(F_DsGridMultiplyGridRegion) { OperateGridRegion(args, DSGRID_MULTIPLY); }

DS_BUILTIN(F_DsGridGet)
{
    const int32_t index = DsIntArg(args, 0);
    const int32_t x = DsIntArg(args, 1);
    const int32_t y = DsIntArg(args, 2);
    CDS_Grid* g = DsIndexFrom(DsGridGet, index);
    // A missing grid leaves the result unwritten, whereas a cell outside an existing grid gives
    // undefined below.
    if (g == nullptr) return;
    RValue* cell = g->Cell(x, y);
    if (cell == nullptr) {
        ErrorConsole->Output("Grid %d, index out of bounds reading [%d,%d] - size is [%d,%d]\n", index, x, y,
                             g->m_width, g->m_height);
        DsResultUndefined(result);
        return;
    }
    DsResultCopy(result, cell);
}

namespace {

using RectQuery = void (CDS_Grid::*)(RValue*, int32_t, int32_t, int32_t, int32_t);
using DiskQuery = void (CDS_Grid::*)(RValue*, double, double, double);
using RectSearch = void (CDS_Grid::*)(RValue*, int32_t, int32_t, int32_t, int32_t, const RValue*);
using DiskSearch = void (CDS_Grid::*)(RValue*, const RValue*, double, double, double);

void QueryRect(RValue& result, RValue* args, RectQuery query)
{
    const int32_t index = DsIntArg(args, 0);
    const int32_t x1 = DsIntArg(args, 1);
    const int32_t y1 = DsIntArg(args, 2);
    const int32_t x2 = DsIntArg(args, 3);
    const int32_t y2 = DsIntArg(args, 4);
    // The member pointer picks the query, which writes its answer straight through the result
    // pointer. Nothing is stored there beforehand, so a missing grid leaves the result as it was.
    if (CDS_Grid* g = DsIndexFrom(DsGridGet, index)) (g->*query)(&result, x1, y1, x2, y2);
}

void QueryDisk(RValue& result, RValue* args, DiskQuery query)
{
    const int32_t index = DsIntArg(args, 0);
    const double xm = ZRGetReal(args, 1);
    const double ym = ZRGetReal(args, 2);
    const double r = ZRGetReal(args, 3);
    if (CDS_Grid* g = DsIndexFrom(DsGridGet, index)) (g->*query)(&result, xm, ym, r);
}

void SearchRect(RValue& result, RValue* args, RectSearch search)
{
    const int32_t index = DsIntArg(args, 0);
    const int32_t x1 = DsIntArg(args, 1);
    const int32_t y1 = DsIntArg(args, 2);
    const int32_t x2 = DsIntArg(args, 3);
    const int32_t y2 = DsIntArg(args, 4);
    if (CDS_Grid* g = DsIndexFrom(DsGridGet, index)) (g->*search)(&result, x1, y1, x2, y2, &args[5]);
}

void SearchDisk(RValue& result, RValue* args, DiskSearch search)
{
    const int32_t index = DsIntArg(args, 0);
    const double xm = ZRGetReal(args, 1);
    const double ym = ZRGetReal(args, 2);
    const double r = ZRGetReal(args, 3);
    // The sought value goes before the centre and radius here, but after the corners in
    // SearchRect; the two member pointer types fix these orders.
    if (CDS_Grid* g = DsIndexFrom(DsGridGet, index)) (g->*search)(&result, &args[4], xm, ym, r);
}

}  // namespace

// The pointer types separate rectangle from disk methods and queries from searches, so pairing a
// method with the wrong helper does not compile.
DS_BUILTIN(F_DsGridGetSum) { QueryRect(result, args, &CDS_Grid::GetSum); }
DS_BUILTIN(F_DsGridGetMax) { QueryRect(result, args, &CDS_Grid::GetMax); }
DS_BUILTIN(F_DsGridGetMin) { QueryRect(result, args, &CDS_Grid::GetMin); }
DS_BUILTIN(F_DsGridGetMean) { QueryRect(result, args, &CDS_Grid::GetMean); }
DS_BUILTIN(F_DsGridGetDiskSum) { QueryDisk(result, args, &CDS_Grid::GetDiskSum); }
DS_BUILTIN(F_DsGridGetDiskMax) { QueryDisk(result, args, &CDS_Grid::GetDiskMax); }
DS_BUILTIN(F_DsGridGetDiskMin) { QueryDisk(result, args, &CDS_Grid::GetDiskMin); }
DS_BUILTIN(F_DsGridGetDiskMean) { QueryDisk(result, args, &CDS_Grid::GetDiskMean); }
DS_BUILTIN(F_DsGridValueExists) { SearchRect(result, args, &CDS_Grid::ValueExists); }
DS_BUILTIN(F_DsGridValueX) { SearchRect(result, args, &CDS_Grid::ValueX); }
DS_BUILTIN(F_DsGridValueY) { SearchRect(result, args, &CDS_Grid::ValueY); }
DS_BUILTIN(F_DsGridValueDiskExists) { SearchDisk(result, args, &CDS_Grid::ValueDiskExists); }
DS_BUILTIN(F_DsGridValueDiskX) { SearchDisk(result, args, &CDS_Grid::ValueDiskX); }
DS_BUILTIN(F_DsGridValueDiskY) { SearchDisk(result, args, &CDS_Grid::ValueDiskY); }

DS_BUILTIN(F_DsGridShuffle)
{
    if (CDS_Grid* g = GridArg(args, 0)) g->Shuffle();
}

DS_BUILTIN(F_DsGridWrite)
{
    if (CDS_Grid* g = GridArg(args, 0)) DsResultTakeText(result, g->WriteToString());
}

DS_BUILTIN(F_DsGridRead)
{
    const char* text = ZRGetString(args, 1);
    const bool legacy = DsLegacyFlagInt(argc, args);
    CDS_Grid* g = GridArg(args, 0);
    // As with queues, null text leaves the grid unchanged. The legacy flag differs in that it is
    // decoded by DsLegacyFlagInt.
    if (g != nullptr && text != nullptr) g->ReadFromString(text, legacy);
}

DS_BUILTIN(F_DsGridSort)
{
    const int32_t index = DsIntArg(args, 0);
    const int32_t column = DsIntArg(args, 1);
    const bool ascending = ZRGetBool(args, 2);
    // SortRows takes a direction as a sign: true becomes 1 and false becomes -1.
    if (CDS_Grid* g = DsIndexFrom(DsGridGet, index)) g->SortRows(column, ascending ? 1 : -1);
}

// ---- Unchecked accessors ----------------------------------------------------
// Valid calls pass no check that prints or reports; invalid ones are ignored
// rather than reaching outside the grid.

DS_BUILTIN(DsGridSetUnchecked)
{
    // DsGridGet is called directly, without DsIndexFrom, so a bad index ends the call with no
    // report.
    CDS_Grid* g = DsGridGet(DsIntArg(args, 0));
    if (g == nullptr) return;
    if (RValue* cell = g->Cell(DsIntArg(args, 1), DsIntArg(args, 2))) DsStoreSlot(cell, &args[3]);
}

DS_BUILTIN(DsGridGetUnchecked)
{
    CDS_Grid* g = DsGridGet(DsIntArg(args, 0));
    // A missing grid and an outside cell both end as null and so as undefined. F_DsGridGet, by
    // contrast, leaves the result unwritten for a missing grid. The coordinates are converted
    // after the grid is found.
    RValue* cell = g != nullptr ? g->Cell(DsIntArg(args, 1), DsIntArg(args, 2)) : nullptr;
    CopyOrUndefined(result, cell);
}
