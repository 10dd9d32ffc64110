#include "value/script/exceptions.h"

#include <cstdio>
#include <cstring>

#include "value/abi/runtime_error.h"
#include "value/rvalue_convert.h"
#include "value/script/conversions.h"
#include "value/script/error_objects.h"
#include "value/script/runtime_state.h"
#include "value/script/script_values.h"
#include "value/script_object.h"

RValue g_JSPendingException = {{0}, 0, KIND_UNDEFINED};
bool g_JSExceptionPending = false;
bool g_JSUnwinding = false;
JSExceptionLinks g_JSExceptionLinks = {};

namespace {

// Set while an uncaught exception is being turned into its report: a throw
// from inside that conversion is not reported again.
bool s_reporting = false;

void ThrowError(JSErrorType type, const char* message)
{
    RValue text = JSV_String(message);
    RValue error = JSV_Undefined();
    CreateErrorObject(type, &error, 1, &text);
    JSV_Release(&text);
    JS_Throw(error);
    JSV_Release(&error);
}

// The text of an uncaught exception: ToString, or when that fails or throws,
// a description that cannot fail.
void ExceptionText(const RValue& exception, char* out, size_t size)
{
    RValue text = JSV_Undefined();
    const int status = JS_ToString(&text, exception);
    if (status == JS_OK && RValue_Kind(text) == KIND_STRING) {
        std::snprintf(out, size, "%s", JSV_Text(text));
    } else if (JSV_IsObject(exception)) {
        // An error object whose prototype cannot print it (the runtime's own
        // throws outside object mode) still names its type and message.
        const RValue* name = FindVariableByName(exception.pObj, "name");
        const RValue* message = FindVariableByName(exception.pObj, "message");
        const char* cls = exception.pObj->m_pClassName;
        if (JS_HasClass(exception.pObj, "Error") && name != nullptr && message != nullptr) {
            std::snprintf(out, size, "%s: %s", JSV_Text(*name), JSV_Text(*message));
        } else {
            std::snprintf(out, size, "[object %s]", cls != nullptr ? cls : "Object");
        }
    } else {
        std::snprintf(out, size, "[[%s]]", RValue_KindName(&exception));
    }
    JSV_Release(&text);
}

void ReportUncaught()
{
    RValue exception;
    ValueCopy(&exception, &g_JSPendingException);
    const bool unwinding = g_JSUnwinding;
    g_JSUnwinding = false;
    g_JSExceptionPending = false;
    s_reporting = true;
    char text[2048];
    ExceptionText(exception, text, sizeof text);
    const char* callstack = "NO CALLSTACK";
    if (JSV_IsObject(exception) && HasOwnVariable(exception.pObj, "callstack")) {
        const RValue* cs = FindVariableByName(exception.pObj, "callstack");
        if (cs != nullptr && RValue_Kind(*cs) == KIND_STRING) callstack = JSV_Text(*cs);
    }
    // The callstack text lives in the object, which this copy keeps.
    char stack[2048];
    std::snprintf(stack, sizeof stack, "%s", callstack);
    s_reporting = false;
    // A throw inside the conversion left its own state: the reported
    // exception is the one that stays pending.
    ValueAssign(&g_JSPendingException, &exception);
    JSV_Release(&exception);
    g_JSExceptionPending = true;
    g_JSUnwinding = unwinding;
    RuntimeError("Unable to find a handler for exception %s\n%s\n", text, stack);
}

}  // namespace

void JS_Throw(const RValue& value)
{
    ValueAssign(&g_JSPendingException, &value);
    g_JSPendingException.flags &= ~RVALUE_FLAG_OWNED;
    g_JSExceptionPending = true;
    JS_FindHandler();
}

void JS_ThrowTypeError(const char* message) { ThrowError(JS_TYPE_ERROR, message); }
void JS_ThrowReferenceError(const char* message) { ThrowError(JS_REFERENCE_ERROR, message); }
void JS_ThrowSyntaxError(const char* message) { ThrowError(JS_SYNTAX_ERROR, message); }
void JS_ThrowRangeError(const char* message) { ThrowError(JS_RANGE_ERROR, message); }

void JS_FindHandler()
{
    const int found = g_JSExceptionLinks.findHandler != nullptr ? g_JSExceptionLinks.findHandler() : -1;
    if (found == 1) {
        g_JSUnwinding = true;
        return;
    }
    if (s_reporting) {
        // Inside the report's own conversion: that conversion fails.
        g_JSUnwinding = found == 0;
        return;
    }
    // No handler: the runs on the way are abandoned (the outermost run forgets
    // the exception when it ends); without any run nothing is left to unwind.
    g_JSUnwinding = found == 0;
    ReportUncaught();
    if (found != 0) {
        g_JSUnwinding = false;
        g_JSExceptionPending = false;
    }
}

void JS_ForgetAbandonedException()
{
    g_JSUnwinding = false;
    g_JSExceptionPending = false;
}

void JS_ClearException()
{
    JSV_Release(&g_JSPendingException);
    g_JSExceptionPending = false;
    g_JSUnwinding = false;
}

// ------------------------------------------------------------- hooks

void F_JS_Throw(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    (void)result;
    JS_Throw(JSV_Arg(argc, args, 0));
}

void F_JS_TryHook(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    (void)result;
    const int32_t catchTarget = argc > 0 ? ZRGetInt32(args, 0) : -1;
    const int32_t finallyTarget = argc > 1 ? ZRGetInt32(args, 1) : -1;
    if (g_JSExceptionLinks.tryHook != nullptr) g_JSExceptionLinks.tryHook(catchTarget, finallyTarget);
}

void F_JS_TryUnhook(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    (void)result;
    if (g_JSExceptionLinks.tryUnhook != nullptr) g_JSExceptionLinks.tryUnhook();
}

void F_JS_FinishCatch(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    (void)result;
    g_JSExceptionPending = false;
    if (g_JSExceptionLinks.forgetCatch != nullptr) g_JSExceptionLinks.forgetCatch();
}

void F_JS_FinishFinally(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    if (!g_JSExceptionPending) return;
    JS_FindHandler();
    JSV_Release(&result);
    ValueCopy(&result, &g_JSPendingException);
}
