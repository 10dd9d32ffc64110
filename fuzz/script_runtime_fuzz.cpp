// libFuzzer target for the script object runtime's readers of untrusted text:
// ToNumber, parseInt and parseFloat, the String methods that count UTF-16
// units, RegExp patterns and the pattern methods, Date.parse, JSON.parse and
// JSON.stringify of what it made, and the sizes a script can ask for. The
// first byte picks the reader, the second is a small number (a radix, a
// position, a size), the rest is one text, or two texts split at the first
// zero byte.
//   script_runtime_fuzz CORPUS_DIR   (seeds: tests/data/fuzz/script_runtime/)
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "runner/script_runtime_links.h"
#include "value/abi/runtime_error.h"
#include "value/abi/variable_names.h"
#include "value/garbage_collector.h"
#include "value/script/array_object.h"
#include "value/script/conversions.h"
#include "value/script/exceptions.h"
#include "value/script/properties.h"
#include "value/script/runtime_state.h"
#include "value/script/script_values.h"
#include "value/script_object.h"
#include "value/rvalue_convert.h"
#include "value/script/json_object.h"
#include "world/instance/instance_links.h"
#include "silent_consoles.h"

namespace {

void Start()
{
    SilenceConsoles();
    g_SwitchHeadless = true;
    // An uncaught exception is reported as a run-time error; caught, the
    // report only sets the error flag.
    Error_SetCaughtMode(true);
    g_ScriptObjectRuntime = true;
    g_GCEnabled = true;
    g_pGlobalObject = AllocateObject(static_cast<uint32_t>(g_GameInstanceVariableCount), KIND_UNSET, false);
    g_pGlobalScope = g_pGlobalObject;
    ScriptRuntime_Install();
    JS_LinkConversions(g_ValueConvertLinks);
    ScriptRuntime_LinkRuntime(g_JSLinks);
    ScriptRuntime_LinkJson(g_JSJsonLinks);
    ScriptRuntime_LinkInstances(g_InstanceLinks);
    JS_Init();
}

RValue Get(ZRObjectBase* obj, const char* name)
{
    RValue v = JSV_Unset();
    JS_Get(obj, &v, name);
    return v;
}

// receiver.name(args...), the receiver wrapped as ToObject wraps it. The
// arguments stay the caller's; the result is released.
void Call(const RValue& receiver, const char* name, std::initializer_list<RValue> args, RValue* keep = nullptr)
{
    RValue self = JSV_Undefined();
    if (F_JS_ToObject(&self, receiver) != JS_OK || !JSV_IsObject(self)) return;
    GCRoots_Push(self.pObj);
    RValue method = Get(self.pObj, name);
    std::vector<RValue> list(args);
    RValue result = JSV_Undefined();
    if (CScriptRef* fn = JS_FunctionOf(method)) {
        JS_CallFunction(self.pObj, &result, fn, static_cast<int>(list.size()), list.data());
    }
    JSV_Release(&method);
    GCRoots_Pop();
    if (keep != nullptr) {
        *keep = result;
    } else {
        JSV_Release(&result);
    }
}

void Text(const RValue& v)
{
    RValue t = JSV_Undefined();
    JS_ToString(&t, v);
    JSV_Release(&t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    if (size < 2) return 0;
    const uint8_t op = data[0];
    const uint8_t small = data[1];
    const char* rest = reinterpret_cast<const char*>(data + 2);
    const size_t restSize = size - 2;
    const void* zero = std::memchr(rest, 0, restSize);
    const size_t firstSize = zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - rest) : restSize;
    RValue a = JSV_StringN(rest, static_cast<int32_t>(firstSize));
    RValue b = zero != nullptr ? JSV_StringN(rest + firstSize + 1, static_cast<int32_t>(restSize - firstSize - 1))
                               : JSV_String("");
    RValue global = JSV_Object(g_pGlobalObject);
    RValue n = JSV_Real(static_cast<int8_t>(small));
    switch (op % 8) {
    case 0: {
        RValue number = JSV_Real(0);
        JS_ToNumber(&number, a);
        Text(number);
        RValue radix = JSV_Real(small % 40);
        Call(global, "parseInt", {a, radix});
        Call(global, "parseFloat", {a});
        break;
    }
    case 1:
        for (const char* method : {"charAt", "charCodeAt", "indexOf", "lastIndexOf", "slice", "substring", "concat"}) {
            Call(a, method, {n, b});
            Call(a, method, {b, n});
        }
        Call(a, "toUpperCase", {});
        Call(a, "toLowerCase", {});
        Call(a, "trim", {});
        Call(a, "split", {b, n});
        Call(a, "replace", {b, a});
        break;
    case 2: {
        RValue pattern = JSV_Undefined();
        RValue flags = JSV_String((small & 1) != 0 ? "g" : ((small & 2) != 0 ? "gi" : ""));
        RValue ctor = Get(g_pGlobalObject, "RegExp");
        if (CScriptRef* fn = JS_FunctionOf(ctor)) {
            RValue args[2] = {a, flags};
            fn->m_pConstruct(pattern, JS_AsInstance(fn), nullptr, 2, args);
        }
        if (JSV_IsObject(pattern)) {
            GCRoots_Push(pattern.pObj);
            Call(pattern, "exec", {b});
            Call(pattern, "test", {b});
            Call(b, "match", {pattern});
            Call(b, "replace", {pattern, a});
            Call(b, "split", {pattern, n});
            Call(b, "search", {pattern});
            GCRoots_Pop();
        }
        JSV_Release(&flags);
        break;
    }
    case 3: {
        RValue json = Get(g_pGlobalObject, "JSON");
        RValue parsed = JSV_Undefined();
        Call(json, "parse", {a}, &parsed);
        if (!g_JSUnwinding) Call(json, "stringify", {parsed});
        JSV_Release(&parsed);
        break;
    }
    case 4: {
        RValue date = Get(g_pGlobalObject, "Date");
        Call(date, "parse", {a});
        Call(date, "UTC", {n, b, n});
        break;
    }
    case 5: {
        // Sizes a script chooses: the constructor, "length", far indices.
        RValue array = JSV_Undefined();
        RValue size = JSV_Real(JS_StringToNumber(JSV_Text(a)));
        // Sizes the store could hold are kept small enough to walk quickly;
        // larger ones go beyond the limit, where the runtime must refuse.
        if (size.val > 65536 && size.val <= JS_MAX_ARRAY_ELEMENTS) size.val += JS_MAX_ARRAY_ELEMENTS;
        JS_Array_Construct(array, nullptr, nullptr, 1, &size);
        if (JSV_IsObject(array)) {
            GCRoots_Push(array.pObj);
            JS_Put(array.pObj, size, "length", false);
            JS_Put(array.pObj, b, JSV_Text(a), false);
            Call(array, "join", {b});
            Call(array, "slice", {n, size});
            Call(array, "splice", {n, n, b});
            GCRoots_Pop();
        }
        break;
    }
    case 6: {
        RValue number = JSV_Real(JS_StringToNumber(JSV_Text(a)));
        RValue wrapper = JSV_Undefined();
        F_JS_ToObject(&wrapper, number);
        if (JSV_IsObject(wrapper)) {
            RValue digits = JSV_Real(small % 24);
            Call(wrapper, "toString", {digits});
            Call(wrapper, "toFixed", {digits});
            Call(wrapper, "toExponential", {digits});
            Call(wrapper, "toPrecision", {digits});
        }
        break;
    }
    default: {
        RValue r = JSV_Undefined();
        JS_LooseEquals(&r, a, b);
        JS_LessThan(&r, a, b, true);
        Call(a, "localeCompare", {b});
        break;
    }
    }
    JS_ClearException();
    JSV_Release(&a);
    JSV_Release(&b);
    GC_Collect();
    return 0;
}
