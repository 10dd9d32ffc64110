// The path built-ins: following a path (path_start, path_end, in the game
// group) and reading, building and transforming path assets (the resource
// group's path_* functions).
#pragma once

#include "value/abi/builtin.h"

// Declares handlers that all share one signature, so that they can be registered in the same kind
// of built-in table. The script's values arrive in args, and a handler that answers something
// writes it to result, while the others leave result alone. All but the two path-following
// handlers ignore the calling instance and work on a path named by its index in the arguments.
void F_PathStart(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathEnd(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Answers 1 or 0 and raises no error for an unknown index, so scripts can use it as a guard before
// the functions that do report one.
void F_PathExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathGetName(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Queries from here to F_PathGetSpeed answer -1 for a missing path, except F_PathGetClosed, which
// answers 0.
void F_PathGetLength(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathGetTime(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathGetKind(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathGetClosed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathGetPrecision(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathGetNumber(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathGetPointX(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathGetPointY(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathGetPointSpeed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathGetX(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathGetY(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathGetSpeed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The three setters read the path index first and the new value second, and skip a missing path
// without a report.
void F_PathSetKind(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathSetClosed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathSetPrecision(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes no arguments and answers the number that Path_Add gives for the new path.
void F_PathAdd(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathDuplicate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathAssign(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Adds the points of the path in argument 1 to the one in argument 0; either one missing is an
// error.
void F_PathAppend(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathDelete(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathAddPoint(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathInsertPoint(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Needs five arguments: path, point index, x, y and speed, the same layout as F_PathInsertPoint.
void F_PathChangePoint(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathDeletePoint(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathClearPoints(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The transforms from here on change the stored path itself, so every user of that path index sees
// the result; duplicate the path first to keep the original.
void F_PathReverse(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathMirror(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathFlip(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathRotate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathRescale(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PathShift(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
