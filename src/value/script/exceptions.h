// Script exceptions: the pending exception, the throw operations the
// runtime's routines use, the try/throw/catch/finally hooks that bytecode
// calls, and the search for a handler (done by the interpreter, which owns
// the frames and their handler records).
#pragma once
#include <cstdint>

#include "value/abi/builtin.h"
#include "value/rvalue.h"

// The value last thrown (it holds its own references).
extern RValue g_JSPendingException;
// Set by a throw, cleared when a catch block finishes.
extern bool g_JSExceptionPending;
// Set while a thrown exception travels to its handler: every run and call on
// the way ends and hands it on. The catching run clears it; when no handler
// exists it stays set until the outermost run has ended.
extern bool g_JSUnwinding;

// What the interpreter provides.
struct JSExceptionLinks {
    // Looks for the handler of the pending exception from the innermost run
    // outward and records where it resumes. 1 found; 0 none (the runs on the
    // way are abandoned); -1 no run is active.
    int (*findHandler)();
    // Pushes a handler record {catch, finally} on the running frame.
    void (*tryHook)(int32_t catchTarget, int32_t finallyTarget);
    // Pops the running frame's top handler record.
    void (*tryUnhook)();
    // Forgets the run that caught the last exception.
    void (*forgetCatch)();
};
extern JSExceptionLinks g_JSExceptionLinks;

// Throws a value: stores a counted copy, sets the pending flag and finds the
// handler. The caller returns at once afterwards.
void JS_Throw(const RValue& value);
void JS_ThrowTypeError(const char* message);
void JS_ThrowReferenceError(const char* message);
void JS_ThrowSyntaxError(const char* message);
void JS_ThrowRangeError(const char* message);
// Runs the handler search for the pending exception; reports the uncaught
// error when there is no handler.
void JS_FindHandler();
// Called by the interpreter when the outermost run has ended while an
// exception was left without a handler.
void JS_ForgetAbandonedException();
// Drops the pending exception (game end).
void JS_ClearException();

// The hooks, as registered built-ins.
void F_JS_Throw(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_TryHook(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_TryUnhook(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_FinishCatch(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_FinishFinally(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
