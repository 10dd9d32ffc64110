/*
 * Implements the script functions that start and stop path following and that read, build and
 * transform path assets. Each handler converts its script arguments, looks the path up by index
 * and passes the work to CPath or to the path table. Queries share one helper that answers a fixed
 * number for a missing path, while setters and transforms silently do nothing in that case.
 * Duplicating, assigning, appending and deleting report an error instead, and operations that need
 * more points also report when the path could not grow.
 */
#include "builtins/path/path_builtins.h"

#include <cstdio>

#include "value/abi/builtin_result.h"
#include "value/abi/runtime_error.h"
#include "world/instance/instance.h"
#include "world/path/path.h"
#include "world/path/path_table.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

// Resolves the path index in argument 0. Callers test the pointer for null, which stands for a
// path that does not exist.
CPath* PathArg(RValue* args) { return Path_Get(ZRGetInt32(args, 0)); }

// Points memory cannot hold are refused: the path stays as it was.
void ReportOutOfMemory(int64_t points) {
    // The fixed text and a 64-bit number fit in 80 bytes; snprintf would cut a longer message
    // rather than write past the buffer.
    char message[80];
    std::snprintf(message, sizeof message, "Out of memory: a path could not grow to %lld points.",
                  static_cast<long long>(points));
    Error_Show_Action(message, false);
}

// A query answering `missing` when the path does not exist.
template <typename Get>
void Query(RValue& result, RValue* args, double missing, Get get) {
    // The getter runs only for a path that was found, so the lambdas passed in use their pointer
    // without a test of their own. Their results are converted to the type of `missing`, a double.
    CPath* p = PathArg(args);
    Result_SetNumber(result, p != nullptr ? get(p) : missing);
}

}  // namespace

// Without a calling instance nothing happens. The path index is passed on without an existence
// check here, so StartPath receives whatever number the script gave.
void F_PathStart(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const int32_t path = ZRGetInt32(args, 0);
    const float speed = ZRGetFloat(args, 1);
    const int32_t end = ZRGetInt32(args, 2);
    const bool absolute = ZRGetBool(args, 3);
    // The script's last argument means "absolute" while StartPath takes the opposite sense, hence
    // the negation: true from the script arrives as false. The order changes too, as the script
    // gives speed before the end action and StartPath wants the end action first.
    if (CInstance* caller = Instance_OrNull(self)) caller->StartPath(path, !absolute, end, speed, 1.0f, 0.0f);
}

// Stopping goes through the same StartPath call as starting, with -1 as the path index and a speed
// of 0.
void F_PathEnd(RValue&, CInstance* self, CInstance*, int, RValue*) {
    if (CInstance* caller = Instance_OrNull(self)) caller->StartPath(-1, false, 0, 0.0f, 1.0f, 0.0f);
}

// Asks the path table directly instead of going through Query, because a missing path is a normal
// answer here.
void F_PathExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Result_SetNumber(result, Path_Exists(ZRGetInt32(args, 0)) ? 1.0 : 0.0);
}

// The index goes straight to Path_GetName, so the text for a missing path is decided there and not
// by this handler.
void F_PathGetName(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetString(&result, Path_GetName(ZRGetInt32(args, 0)));
}

void F_PathGetLength(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Query(result, args, -1, [](CPath* p) { return p->GetLength(); });
}

// Multiplies the path's own time by the second argument: a time of 2.5 and an argument of 4 give
// 10. A missing path gives a plain -1, which is not multiplied.
void F_PathGetTime(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const float value = ZRGetFloat(args, 1);
    Query(result, args, -1, [value](CPath* p) { return p->GetTime() * value; });
}

void F_PathGetKind(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Query(result, args, -1, [](CPath* p) { return p->GetKind(); });
}

// A missing path answers 0 here, unlike the -1 of the other queries, so a script cannot tell it
// from an open path without path_exists.
void F_PathGetClosed(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Query(result, args, 0, [](CPath* p) { return p->GetClosed() ? 1.0 : 0.0; });
}

void F_PathGetPrecision(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Query(result, args, -1, [](CPath* p) { return p->GetPrecision(); });
}

void F_PathGetNumber(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Query(result, args, -1, [](CPath* p) { return p->GetCount(); });
}

// The point index is passed on as given; what an index outside the path yields is decided by
// CPath::GetPoint. The y and speed queries work the same way.
void F_PathGetPointX(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t n = ZRGetInt32(args, 1);
    Query(result, args, -1, [n](CPath* p) { return p->GetPoint(n).x; });
}

void F_PathGetPointY(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t n = ZRGetInt32(args, 1);
    Query(result, args, -1, [n](CPath* p) { return p->GetPoint(n).y; });
}

void F_PathGetPointSpeed(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t n = ZRGetInt32(args, 1);
    Query(result, args, -1, [n](CPath* p) { return p->GetPoint(n).speed; });
}

// Takes a position along the path as a float, not a point index; the y and speed versions below do
// likewise.
void F_PathGetX(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const float t = ZRGetFloat(args, 1);
    Query(result, args, -1, [t](CPath* p) { return p->GetX(t); });
}

void F_PathGetY(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const float t = ZRGetFloat(args, 1);
    Query(result, args, -1, [t](CPath* p) { return p->GetY(t); });
}

void F_PathGetSpeed(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const float t = ZRGetFloat(args, 1);
    Query(result, args, -1, [t](CPath* p) { return p->GetSpeed(t); });
}

// The result is left untouched, as in the other setters and transforms, and a missing path is
// ignored without a message.
void F_PathSetKind(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t kind = ZRGetInt32(args, 1);
    if (CPath* p = PathArg(args)) p->SetKind(kind);
}

void F_PathSetClosed(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const bool closed = ZRGetBool(args, 1);
    if (CPath* p = PathArg(args)) p->SetClosed(closed);
}

void F_PathSetPrecision(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t precision = ZRGetInt32(args, 1);
    if (CPath* p = PathArg(args)) p->SetPrecision(precision);
}

void F_PathAdd(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetNumber(result, Path_Add()); }

// Answers the new path's index. A missing source reports an error and answers 0, which is not a
// distinct failure code, so a caller has to rely on the report or check path_exists first.
void F_PathDuplicate(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t index = ZRGetInt32(args, 0);
    if (!Path_Exists(index)) {
        Error_Show_Action("Trying to duplicate non-existing path.", false);
        Result_SetNumber(result, 0);
        return;
    }
    const int32_t copy = Path_Duplicate(index);
    // A negative index means the copy could not be made; the source was checked above, so its
    // count can be read for the message. The negative number is still returned to the script.
    if (copy < 0) ReportOutOfMemory(Path_Get(index)->GetCount());
    Result_SetNumber(result, copy);
}

// Argument 0 is the path written to and argument 1 the one it is taken from, in the order
// Path_Assign receives them. Any failure gives the same message, whichever path caused it.
void F_PathAssign(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (!Path_Assign(ZRGetInt32(args, 0), ZRGetInt32(args, 1))) {
        Error_Show_Action("Error assigning a path.", false);
    }
}

// Both paths are looked up before anything changes, and each has its own message, with the
// destination tested first.
void F_PathAppend(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CPath* destination = PathArg(args);
    if (destination == nullptr) {
        Error_Show_Action("Appending to non-existing path.", false);
        return;
    }
    CPath* source = Path_Get(ZRGetInt32(args, 1));
    if (source == nullptr) {
        Error_Show_Action("Appending a non-existing path.", false);
        return;
    }
    // The total is taken before Append, while both counts are still the old ones, and widened
    // first: 2000000000 + 2000000000 would not fit in 32 bits.
    const int64_t points = int64_t(destination->GetCount()) + source->GetCount();
    if (!destination->Append(source)) ReportOutOfMemory(points);
}

// Answers 1 only when the table confirms the deletion; a missing path is reported and answers 0.
void F_PathDelete(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t index = ZRGetInt32(args, 0);
    if (!Path_Exists(index)) {
        Error_Show_Action("Trying to delete non-existing path.", false);
        Result_SetNumber(result, 0);
        return;
    }
    Result_SetNumber(result, Path_Delete(index) ? 1 : 0);
}

void F_PathAddPoint(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const float x = ZRGetFloat(args, 1), y = ZRGetFloat(args, 2), speed = ZRGetFloat(args, 3);
    CPath* p = PathArg(args);
    // AddPoint signals failure with a negative number. The path then keeps its old count, so the
    // size it failed to reach is that count plus one.
    if (p != nullptr && p->AddPoint(x, y, speed) < 0) ReportOutOfMemory(int64_t(p->GetCount()) + 1);
}

// Argument 1 is the position, which moves the coordinates and speed one place along compared with
// adding. InsertPoint answers false on failure, where AddPoint gives a negative number.
void F_PathInsertPoint(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t n = ZRGetInt32(args, 1);
    const float x = ZRGetFloat(args, 2), y = ZRGetFloat(args, 3), speed = ZRGetFloat(args, 4);
    CPath* p = PathArg(args);
    if (p != nullptr && !p->InsertPoint(n, x, y, speed)) ReportOutOfMemory(int64_t(p->GetCount()) + 1);
}

// Overwrites an existing point, so the path does not grow and there is no memory report as there
// is for adding and inserting.
void F_PathChangePoint(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t n = ZRGetInt32(args, 1);
    const float x = ZRGetFloat(args, 2), y = ZRGetFloat(args, 3), speed = ZRGetFloat(args, 4);
    if (CPath* p = PathArg(args)) p->ChangePoint(n, x, y, speed);
}

void F_PathDeletePoint(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t n = ZRGetInt32(args, 1);
    if (CPath* p = PathArg(args)) p->DeletePoint(n);
}

void F_PathClearPoints(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CPath* p = PathArg(args)) p->Clear();
}

void F_PathReverse(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CPath* p = PathArg(args)) p->Reverse();
}

void F_PathMirror(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CPath* p = PathArg(args)) p->Mirror();
}

void F_PathFlip(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CPath* p = PathArg(args)) p->Flip();
}

// The angle is handed over unconverted, in whatever unit CPath::Rotate expects.
void F_PathRotate(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const float angle = ZRGetFloat(args, 1);
    if (CPath* p = PathArg(args)) p->Rotate(angle);
}

// The two axes scale separately; the factors go to CPath::Scale as given, including 0 and negative
// values.
void F_PathRescale(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const float sx = ZRGetFloat(args, 1), sy = ZRGetFloat(args, 2);
    if (CPath* p = PathArg(args)) p->Scale(sx, sy);
}

void F_PathShift(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const float dx = ZRGetFloat(args, 1), dy = ZRGetFloat(args, 2);
    if (CPath* p = PathArg(args)) p->Shift(dx, dy);
}
