// The motion-planning built-ins: step and path planners for the calling
// instance, and the motion-planning grids.
#include "value/abi/builtin_result.h"
#include "builtins/game/collision_builtins.h"
#include "room/motion/mp_grid.h"
#include "room/motion/mp_planning.h"
#include "value/abi/runtime_error.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"
#include "world/instance/instance.h"
#include "world/instance/instance_iterator.h"
#include "world/path/path.h"
#include "world/path/path_table.h"

namespace {

// Scripts receive truth values as the reals 1.0 and 0.0.
void SetBool(RValue& result, bool b) { Result_SetNumber(result, b ? 1.0 : 0.0); }

// The path named by the first argument read, or null after the report.
CPath* PathArgument(RValue* args, int index) {
    const int32_t path = ZRGetInt32(args, index);
    // The existence test comes before Path_Get, so an index that names no path is reported instead
    // of looked up.
    if (!Path_Exists(path)) {
        Error_Show_Action("Trying to assign to a non-existing path.", false);
        return nullptr;
    }
    return Path_Get(path);
}

using StepPlanner = bool (*)(CInstance*, int32_t, bool, float, float, float);

// xgoal, ygoal, stepsize, then checkall or the object.
void Step(RValue& result, CInstance* self, RValue* args, StepPlanner plan, bool byObject) {
    // These three are converted before self is tested, so a bad argument is met by the conversion
    // even when there is no calling instance.
    const float xg = ZRGetFloat(args, 0), yg = ZRGetFloat(args, 1), step = ZRGetFloat(args, 2);
    // The defaults describe the plain form: the target is everything, and checkAll is then
    // overwritten by argument 3. In the object form the same argument is the target instead, and
    // checkAll stays true.
    int32_t target = TARGET_ALL;
    bool checkAll = true;
    if (byObject) {
        target = ZRGetInt32(args, 3);
    } else {
        checkAll = ZRGetBool(args, 3);
    }
    // Without a calling instance no step is taken and result keeps whatever it held on entry. The
    // path planners below differ: they write 0 in that case.
    if (self == nullptr) return;
    SetBool(result, plan(self, target, checkAll, xg, yg, step));
}

}  // namespace

void F_MpLinearStep(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    // The last argument decides how Step reads argument 3: false takes it as the checkall flag,
    // true as the object to avoid. The planner itself is the same function for both forms.
    Step(result, self, args, MpLinearStep, false);
}

void F_MpLinearStepObject(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    Step(result, self, args, MpLinearStep, true);
}

void F_MpPotentialStep(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    Step(result, self, args, MpPotentialStep, false);
}

void F_MpPotentialStepObject(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    Step(result, self, args, MpPotentialStep, true);
}

void F_MpPotentialSettings(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const float maxRotation = ZRGetFloat(args, 0), rotationStep = ZRGetFloat(args, 1), ahead = ZRGetFloat(args, 2);
    // The fourth setting is a flag, read as a bool, while the first three are single-precision
    // numbers. No instance is handed on, so self plays no part in the call.
    MpPotentialSettings(maxRotation, rotationStep, ahead, ZRGetBool(args, 3));
}

namespace {

// Takes the same choice between checkall and object as Step, but the path in argument 0 moves the
// goal, the step size and the target up by one place.
void LinearPath(RValue& result, CInstance* self, RValue* args, bool byObject) {
    // The path is resolved before the other arguments are read; when it does not exist the planner
    // is never called and result stays unset.
    CPath* path = PathArgument(args, 0);
    if (path == nullptr) return;
    const float xg = ZRGetFloat(args, 1), yg = ZRGetFloat(args, 2), step = ZRGetFloat(args, 3);
    int32_t target = TARGET_ALL;
    bool checkAll = true;
    if (byObject) {
        target = ZRGetInt32(args, 4);
    } else {
        checkAll = ZRGetBool(args, 4);
    }
    // The && keeps a null self away from the planner and turns that case into a result of 0.
    SetBool(result, self != nullptr && MpLinearPath(self, path, target, checkAll, xg, yg, step));
}

// Differs from LinearPath by one more number, the factor in argument 4, which pushes the object or
// checkall flag to argument 5.
void PotentialPath(RValue& result, CInstance* self, RValue* args, bool byObject) {
    CPath* path = PathArgument(args, 0);
    if (path == nullptr) return;
    const float xg = ZRGetFloat(args, 1), yg = ZRGetFloat(args, 2), step = ZRGetFloat(args, 3);
    const float factor = ZRGetFloat(args, 4);
    int32_t target = TARGET_ALL;
    bool checkAll = true;
    if (byObject) {
        target = ZRGetInt32(args, 5);
    } else {
        checkAll = ZRGetBool(args, 5);
    }
    // The factor goes last in the planner's parameter list, although scripts pass it before the
    // object or flag; keep the two orders apart when changing either.
    SetBool(result, self != nullptr && MpPotentialPath(self, path, target, checkAll, xg, yg, step, factor));
}

}  // namespace

void F_MpLinearPath(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    LinearPath(result, self, args, false);
}

void F_MpLinearPathObject(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    LinearPath(result, self, args, true);
}

void F_MpPotentialPath(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    PotentialPath(result, self, args, false);
}

void F_MpPotentialPathObject(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    PotentialPath(result, self, args, true);
}

void F_MpGridCreate(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // All six values become 32-bit integers here, so fractional positions or sizes do not reach
    // the grid.
    const int32_t left = ZRGetInt32(args, 0), top = ZRGetInt32(args, 1), h = ZRGetInt32(args, 2),
                  v = ZRGetInt32(args, 3), w = ZRGetInt32(args, 4), ht = ZRGetInt32(args, 5);
    // The number returned is the index that the other grid built-ins take to name this grid.
    Result_SetNumber(result, MpGridCreate(left, top, h, v, w, ht));
}

// The index is passed on without a test here, as in the other grid built-ins; this one leaves
// result alone.
void F_MpGridDestroy(RValue&, CInstance*, CInstance*, int, RValue* args) { MpGridDestroy(ZRGetInt32(args, 0)); }

void F_MpGridClearAll(RValue&, CInstance*, CInstance*, int, RValue* args) { MpGridClearAll(ZRGetInt32(args, 0)); }

void F_MpGridClearCell(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t grid = ZRGetInt32(args, 0), h = ZRGetInt32(args, 1), v = ZRGetInt32(args, 2);
    MpGridClearCell(grid, h, v);
}

void F_MpGridAddCell(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t grid = ZRGetInt32(args, 0), h = ZRGetInt32(args, 1), v = ZRGetInt32(args, 2);
    MpGridAddCell(grid, h, v);
}

void F_MpGridGetCell(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t grid = ZRGetInt32(args, 0), h = ZRGetInt32(args, 1), v = ZRGetInt32(args, 2);
    // The cell's value is passed through as a number, not reduced to 0 or 1 as SetBool would do.
    Result_SetNumber(result, MpGridGetCell(grid, h, v));
}

void F_MpGridClearRectangle(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t grid = ZRGetInt32(args, 0), x1 = ZRGetInt32(args, 1), y1 = ZRGetInt32(args, 2),
                  x2 = ZRGetInt32(args, 3), y2 = ZRGetInt32(args, 4);
    MpGridClearRectangle(grid, x1, y1, x2, y2);
}

void F_MpGridAddRectangle(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t grid = ZRGetInt32(args, 0), x1 = ZRGetInt32(args, 1), y1 = ZRGetInt32(args, 2),
                  x2 = ZRGetInt32(args, 3), y2 = ZRGetInt32(args, 4);
    MpGridAddRectangle(grid, x1, y1, x2, y2);
}

// Resolves the target to its instances and adds them to the grid one at a time, with the same
// precise flag for all. A target that matches nothing leaves the loop at once and adds nothing.
void F_MpGridAddInstances(RValue&, CInstance* self, CInstance* other, int, RValue* args) {
    const int32_t grid = ZRGetInt32(args, 0), target = ZRGetInt32(args, 1);
    const bool precise = ZRGetBool(args, 2);
    CInstanceIterator it;
    // The iterator gets self and other as well, since a script may name its target relative to the
    // caller.
    it.Init(target, self, other, false);
    // Stepping belongs in the loop header: the continue below still runs it.Next(), so a skipped
    // instance cannot hold the loop in place.
    for (CInstance* i; (i = it.Current()) != nullptr; it.Next()) {
        // Marked and deactivated instances can still come out of the iterator, so they are
        // filtered here and do not block cells.
        if (i->i_marked || i->i_deactivated) continue;
        MpGridAddInstance(grid, i, precise);
    }
}

void F_MpGridPath(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // Argument 0 is the grid, so the path is looked up from argument 1. It is still checked first,
    // and a path that does not exist ends the call before the grid is used.
    CPath* path = PathArgument(args, 1);
    if (path == nullptr) return;
    const int32_t grid = ZRGetInt32(args, 0), xs = ZRGetInt32(args, 2), ys = ZRGetInt32(args, 3),
                  xg = ZRGetInt32(args, 4), yg = ZRGetInt32(args, 5);
    const bool diagonal = ZRGetBool(args, 6);
    // Start and goal are integers here, unlike the float goals of the step and path planners. The
    // flag says whether diagonal moves are allowed, and result tells the script whether a path was
    // found.
    SetBool(result, MpGridPath(grid, path, xs, ys, xg, yg, diagonal));
}

void F_MpGridDraw(RValue&, CInstance*, CInstance*, int, RValue* args) { MpGridDraw(ZRGetInt32(args, 0)); }

void F_MpGridToDsGrid(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // The destination is named by the caller in argument 1, not created here, and nothing is
    // returned.
    const int32_t grid = ZRGetInt32(args, 0), dsGrid = ZRGetInt32(args, 1);
    MpGridToDsGrid(grid, dsGrid);
}
