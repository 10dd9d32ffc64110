// Property attributes and the define, delete, get and put rules; accessor
// properties; the Object functions; Function.prototype; the set-up's global
// object and built-ins object.
#include <string>

#include "script_runtime_fixture.h"
#include "value/abi/builtin.h"
#include "value/script/for_in_iterator.h"

using namespace script_runtime_test;

namespace {

// Exercises the property rules at two levels: directly through the runtime's define, get, put and
// descriptor functions, and through the script-visible methods of Object and Function.prototype.
// Objects are built by the helpers, changed, and read back, since a refused change often raises
// nothing and shows only in what is stored. Native callbacks leave their this and arguments in
// file-level variables, which the tests inspect after the call. The later tests cover the dispose
// hook, the global objects and prototype enumeration.
class ScriptPropertiesTest : public ScriptRuntimeTest {
protected:
    // A data descriptor value with attribute flags.
    static RValue Data(double value, uint32_t flags)
    {
        RValue d = JSV_Real(value);
        d.flags = flags;
        return d;
    }
    RValue Object() { return JSV_Object(JS_NewPlainObject()); }
    // Returns -999 for a missing property or one that is not a real, a number no test here stores,
    // so absence can be checked like a value.
    double Read(const RValue& o, const char* name)
    {
        RValue v = JSV_Unset();
        JS_Get(o.pObj, &v, name);
        const double d = RValue_Kind(v) == KIND_REAL ? v.val : -999;
        JSV_Release(&v);
        return d;
    }
    // Joins the elements with commas, reading the element store's slots directly; it expects an
    // array whose store covers its whole length.
    std::string Names(const RValue& array)
    {
        std::string out;
        for (uint32_t i = 0; i < JS_ArrayLength(array.pObj); ++i) {
            if (i > 0) out += ",";
            out += ToText(JS_ElementStore(array.pObj)->m_slots[i]);
        }
        return out;
    }
};

TEST_F(ScriptPropertiesTest, DefineRules)
{
    // As the case names show, flag 4 is writable and 2 is configurable. A fixed property accepts
    // only a repeat of itself: 3 over 3 passes, 4 over 3 is refused and leaves 3. An undefined one
    // still takes a first value, even without flags.
    struct Case {
        const char* what;
        RValue current;  // unset: none
        RValue next;
        int expected;  // 1 accepted, 0 rejected
        double valueAfter;
    } cases[] = {
        {"new property", JSV_Unset(), Data(1, 7), 1, 1},
        {"over undefined, fixed", JSV_Make(KIND_UNDEFINED, 0, 0), Data(2, 0), 1, 2},
        {"same value, fixed", Data(3, 0), Data(3, 0), 1, 3},
        {"other value, fixed", Data(3, 0), Data(4, 0), 0, 3},
        {"writable onto fixed", Data(3, 0), Data(3, 4), 0, 3},
        {"configurable onto fixed", Data(3, 1), Data(3, 3), 0, 3},
        {"writable property", Data(3, 4), Data(5, 4), 1, 5},
    };
    for (Case& c : cases) {
        RValue o = Object();
        if (JSV_IsPresent(c.current)) {
            // The starting value goes straight into the cell, past the rules under test, so that a
            // fixed property can be set up at all.
            RValue* cell = FindOrAddVariableByName(o.pObj, "p");
            *cell = c.current;
        }
        // With false as the last argument a refusal is reported only by the returned 0, and
        // nothing is thrown.
        EXPECT_EQ(JS_DefineOwnPropertyDefault(o.pObj, "p", &c.next, false), c.expected) << c.what;
        EXPECT_EQ(Read(o, "p"), c.valueAfter) << c.what;
    }
}

TEST_F(ScriptPropertiesTest, AccessorOverDataProperty)
{
    // Any function will do as the getter; only its identity matters in this test.
    RValue getter = JSV_Object(MakeNativeFunction(NewPlainObjectConstruct, 0, false));
    RValue descriptorObject = Object();
    JS_Put(descriptorObject.pObj, getter, "get", true);
    JS_Put(descriptorObject.pObj, JSV_Bool(true), "enumerable", true);
    RValue accessor = JSV_Undefined();
    // Here 0 means success, whereas the define function returns 1 when it accepts.
    ASSERT_EQ(JS_ToPropertyDescriptor(&accessor, descriptorObject), 0);

    RValue fixed = Object();
    // Enumerable but not configurable, so turning it into an accessor must be refused.
    RValue d = Data(1, JS_ENUMERABLE);
    JS_DefineOwnPropertyDefault(fixed.pObj, "p", &d, false);
    EXPECT_EQ(JS_DefineOwnPropertyDefault(fixed.pObj, "p", &accessor, false), 0);

    RValue loose = Object();
    // The old property is only configurable and the accessor only enumerable. They share no flag,
    // which is why 0 is expected below.
    d = Data(1, JS_CONFIGURABLE);
    JS_DefineOwnPropertyDefault(loose.pObj, "p", &d, false);
    EXPECT_EQ(JS_DefineOwnPropertyDefault(loose.pObj, "p", &accessor, false), 1);
    RValue now = JSV_Unset();
    JS_GetOwnProperty(loose.pObj, &now, "p");
    EXPECT_TRUE(JS_IsAccessorPair(now));
    EXPECT_EQ(now.flags, 0u);  // enumerable and configurable only where both had them
    JSV_Release(&now);

    // An accessor over a fixed accessor: only the same getter and setter pass.
    RValue lockedAccessor = accessor;
    // Only this copy loses its flags; it still refers to the same getter and setter pair as
    // accessor.
    lockedAccessor.flags = 0;
    RValue locked = Object();
    JS_DefineOwnPropertyDefault(locked.pObj, "q", &lockedAccessor, false);
    EXPECT_EQ(JS_DefineOwnPropertyDefault(locked.pObj, "q", &lockedAccessor, false), 1);
    RValue otherObject = Object();
    // The routine is the same but the function object is new, and that alone makes it a different
    // getter.
    JS_Put(otherObject.pObj, JSV_Object(MakeNativeFunction(NewPlainObjectConstruct, 0, false)), "get", true);
    RValue other = JSV_Undefined();
    JS_ToPropertyDescriptor(&other, otherObject);
    EXPECT_EQ(JS_DefineOwnPropertyDefault(locked.pObj, "q", &other, false), 0);
    EXPECT_FALSE(g_ErrorOccurred) << Uncaught();
}

TEST_F(ScriptPropertiesTest, DescriptorsWithoutFunctionsLeaveSlotsUnset)
{
    RValue both = Object();
    JS_Put(both.pObj, JSV_Real(1), "value", true);
    JS_Put(both.pObj, JSV_Object(MakeNativeFunction(NewPlainObjectConstruct, 0, false)), "get", true);
    RValue d = JSV_Undefined();
    // A value and a getter exclude each other, so the conversion reports failure with 1.
    EXPECT_EQ(JS_ToPropertyDescriptor(&d, both), 1);
    RValue undefinedGetter = Object();
    JS_Put(undefinedGetter.pObj, JSV_Undefined(), "get", true);
    ASSERT_EQ(JS_ToPropertyDescriptor(&d, undefinedGetter), 0);
    ASSERT_TRUE(JS_IsAccessorPair(d));
    // Slot 0 holds the getter. An undefined getter is a valid descriptor and leaves the slot null
    // instead of storing undefined in it.
    EXPECT_EQ(JS_InternalSlot(d.pObj, 0), nullptr);
    RValue o = Object();
    JS_DefineOwnPropertyDefault(o.pObj, "p", &d, false);
    // Starts unset, so finding undefined afterwards shows that the read wrote a result.
    RValue v = JSV_Unset();
    JS_Get(o.pObj, &v, "p");
    EXPECT_EQ(RValue_Kind(v), KIND_UNDEFINED);
    JS_Put(o.pObj, JSV_Real(2), "p", false);  // no setter: nothing happens
    EXPECT_FALSE(g_ErrorOccurred) << Uncaught();
}

TEST_F(ScriptPropertiesTest, PutRules)
{
    RValue o = Object();
    o.pObj->m_flags = 0;  // not extensible
    // A quiet put returns JS_OK even though nothing is stored; the same put with true throws.
    EXPECT_EQ(JS_Put(o.pObj, JSV_Real(1), "x", false), JS_OK);
    EXPECT_EQ(Read(o, "x"), -999);
    JS_Put(o.pObj, JSV_Real(1), "x", true);
    EXPECT_TRUE(Threw("TypeError: NoMessage")) << Uncaught();
    RValue w = Object();
    RValue d = Data(1, JS_WRITABLE);
    JS_DefineOwnPropertyDefault(w.pObj, "k", &d, false);
    JS_Put(w.pObj, JSV_Real(2), "k", true);
    RValue k = JSV_Unset();
    JS_GetOwnProperty(w.pObj, &k, "k");
    EXPECT_EQ(k.val, 2);
    EXPECT_EQ(k.flags, JS_WRITABLE);  // the attributes stay
}

TEST_F(ScriptPropertiesTest, ObjectFunctions)
{
    RValue o = Object();
    JS_Put(o.pObj, JSV_Real(1), "a", true);
    JS_Put(o.pObj, JSV_Real(2), "b", true);
    RValue hidden = Data(3, JS_CONFIGURABLE);
    JS_DefineOwnPropertyDefault(o.pObj, "h", &hidden, false);
    // Names come in the variable map's storage order.
    const std::string keys = Names(CallOn("Object", "keys", {o}));
    EXPECT_TRUE(keys == "a,b" || keys == "b,a") << keys;
    const std::string all = Names(CallOn("Object", "getOwnPropertyNames", {o}));
    // Three one-letter names and two commas make five characters in whatever order the map gives
    // them.
    EXPECT_EQ(all.size(), 5u) << all;
    EXPECT_NE(all.find('h'), std::string::npos) << all;
    // The root of the prototype chain answers null, not undefined.
    EXPECT_EQ(RValue_Kind(CallOn("Object", "getPrototypeOf", {JSV_Object(g_JS.objectPrototype)})), KIND_NULL);
    RValue bare = CallOn("Object", "create", {JSV_Null()});
    EXPECT_EQ(bare.pObj->m_pPrototype, nullptr);
    CallOn("Object", "create", {Num(5)});
    EXPECT_TRUE(Threw("TypeError")) << Uncaught();
    // A bad descriptor among good ones defines nothing.
    RValue target = Object();
    // One descriptor is the number 1 and the other is valid. Storage order decides which is met
    // first, so the valid one stays out for certain only if both are checked before anything is
    // defined.
    RValue properties = Object();
    JS_Put(properties.pObj, JSV_Real(1), "bad", true);
    RValue good = Object();
    JS_Put(good.pObj, JSV_Real(2), "value", true);
    JS_Put(properties.pObj, good, "good", true);
    CallOn("Object", "defineProperties", {target, properties});
    EXPECT_TRUE(Threw("TypeError")) << Uncaught();
    EXPECT_EQ(Read(target, "good"), -999);
    CallOn("Object", "freeze", {o});
    EXPECT_EQ(ToText(CallOn("Object", "isFrozen", {o})), "true");
    RValue p = Object();
    RValue quiet = Data(1, JS_CONFIGURABLE);
    JS_DefineOwnPropertyDefault(p.pObj, "q", &quiet, false);
    CallOn("Object", "preventExtensions", {p});
    EXPECT_EQ(ToText(CallOn("Object", "isSealed", {p})), "true");
    EXPECT_EQ(RValue_Kind(Call(o, "isPrototypeOf", {Num(5)})), KIND_REAL);
    // This method answers with the number 1, while hasOwnProperty below answers with a bool.
    EXPECT_EQ(ToText(Call(o, "propertyIsEnumerable", {Str("a")})), "1");
    EXPECT_EQ(ToText(Call(o, "hasOwnProperty", {Str("h")})), "true");
    RValue array = Construct("Array", {Num(1), Num(2)});
    RValue toString = JSV_Unset();
    JS_Get(g_JS.objectPrototype, &toString, "toString");
    RValue text = JSV_Undefined();
    // Object.prototype's toString is called directly with the array as this, because a lookup on
    // the array could find a toString nearer to it.
    JS_CallFunction(array.pObj, &text, JS_FunctionOf(toString), 0, nullptr);
    EXPECT_EQ(Text(text), "[object Array]");
    JSV_Release(&text);
    JSV_Release(&toString);
}

// Starts at -1, which tells a function that never ran from one that ran without arguments.
int g_seenArgc = -1;
ZRObjectBase* g_seenThis = nullptr;
double g_seenFirst = 0;

// Stores what it was called with for the test to read and returns the argument count. The first
// argument is kept only if it is a real; otherwise -1 stands in.
void Record(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    g_seenArgc = argc;
    g_seenThis = JS_Self(self);
    g_seenFirst = argc > 0 && RValue_Kind(args[0]) == KIND_REAL ? args[0].val : -1;
    result = JSV_Real(argc);
}

TEST_F(ScriptPropertiesTest, FunctionPrototype)
{
    // The 3 is the declared parameter count, from which the lengths of the bound functions below
    // are derived.
    RValue f = JSV_Object(MakeNativeFunction(Record, 3, false));
    Call(f, "apply", {JSV_Null()});
    EXPECT_EQ(g_seenArgc, 0);
    // A null this is replaced by the global object.
    EXPECT_EQ(g_seenThis, g_pGlobalObject);
    Call(f, "apply", {JSV_Null(), Num(5)});
    EXPECT_TRUE(Threw("TypeError: Second argument to Function.prototype.apply is not an object")) << Uncaught();
    Call(f, "apply", {JSV_Null(), Construct("Array", {Num(7), Num(8), Num(9)})});
    EXPECT_EQ(g_seenArgc, 3);
    EXPECT_EQ(g_seenFirst, 7);
    // An array-like whose length asks for more than any store holds.
    RValue huge = Object();
    JS_Put(huge.pObj, JSV_Real(3e9), "length", true);
    Call(f, "apply", {JSV_Null(), huge});
    EXPECT_TRUE(Threw("RangeError")) << Uncaught();
    // The first argument becomes this and is wrapped in a Number object, so only the 4 is counted.
    Call(f, "call", {Num(2), Num(4)});
    EXPECT_EQ(g_seenArgc, 1);
    EXPECT_TRUE(JS_HasClass(g_seenThis, "Number"));

    RValue o = Object();
    RValue bound = Call(f, "bind", {o, Num(7)});
    ASSERT_TRUE(JSV_IsObject(bound));
    // Three declared parameters less the one bound; the second binding takes the remaining two and
    // leaves 0.
    EXPECT_EQ(Read(bound, "length"), 2);
    RValue twice = Call(bound, "bind", {Object(), Num(8), Num(9)});
    EXPECT_EQ(Read(twice, "length"), 0);
    EXPECT_EQ(static_cast<CScriptRef*>(twice.pObj)->m_boundSelf.pObj, o.pObj);  // the first binding's this
    RValue boundArgs = JSV_Unset();
    JS_Get(twice.pObj, &boundArgs, "[[BoundArgs]]");
    EXPECT_EQ(JS_ArrayLength(boundArgs.pObj), 3u);  // 7, then 8 and 9
    JS_Get(bound.pObj, &boundArgs, "caller");
    EXPECT_TRUE(Threw("TypeError: NoMessage")) << Uncaught();

    const std::string text = ToText(Call(f, "toString", {}));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("function ", 0), 0u);
    RValue toString = JSV_Unset();
    JS_Get(g_JS.functionPrototype, &toString, "toString");
    RValue r = JSV_Undefined();
    JS_CallFunction(g_JS.functionPrototype, &r, JS_FunctionOf(toString), 0, nullptr);
    EXPECT_TRUE(Threw("TypeError: NoMessage")) << Uncaught();
    JSV_Release(&toString);
}

int g_disposeCalls = 0;
ZRObjectBase* g_disposedThis = nullptr;
void RecordDispose(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    ++g_disposeCalls;
    g_disposedThis = JS_Self(self);
}

// Freeing a plain object runs its "dispose" method, own or inherited, with
// the object as this; an object without one, or with a value that cannot be
// called there, is freed quietly.
TEST_F(ScriptPropertiesTest, FreeingAnObjectCallsItsDisposeMethod)
{
    // The hook is global, so it is installed just for this test and cleared at the end; left in
    // place it would run for objects freed by later tests.
    g_pObjectDispose = JS_CallDispose;
    const RValue dispose = JSV_Object(MakeNativeFunction(RecordDispose, 0, false));
    RValue own = Object();
    JS_Put(own.pObj, dispose, "dispose", true);
    RValue heir = Object();
    // The heir has no dispose of its own and finds one only through this link.
    heir.pObj->m_pPrototype = own.pObj;
    RValue plain = Object();
    RValue number = Object();
    JS_Put(number.pObj, JSV_Real(3), "dispose", true);
    // The heir goes before its prototype, since its dispose lookup still needs that object.
    const struct {
        ZRObjectBase* object;
        int calls;
    } cases[] = {{heir.pObj, 1}, {own.pObj, 1}, {plain.pObj, 0}, {number.pObj, 0}};
    for (const auto& c : cases) {
        g_disposeCalls = 0;
        g_disposedThis = nullptr;
        ZRObjectBase* object = c.object;
        FreeObject(object);
        EXPECT_EQ(g_disposeCalls, c.calls);
        // The object is gone by now, so its pointer is only compared, not followed.
        if (c.calls > 0) { EXPECT_EQ(g_disposedThis, object); }
    }
    EXPECT_FALSE(g_ErrorOccurred) << Uncaught();
    g_pObjectDispose = nullptr;
}

TEST_F(ScriptPropertiesTest, GlobalObjectAndBuiltins)
{
    const RValue global = Global("global");
    EXPECT_EQ(global.pObj, g_pGlobalObject);
    EXPECT_TRUE(JSV_IsObject(Global("qn")));
    EXPECT_EQ(RValue_Kind(Global("NaN")), KIND_REAL);
    RValue builtins = Global("qn");
    RValue g = JSV_Unset();
    JS_Get(builtins.pObj, &g, "global");
    EXPECT_EQ(RValue_Kind(g), KIND_UNSET);
    EXPECT_EQ(g_pGlobalScope->m_pScope, builtins.pObj);
    EXPECT_TRUE(IsGlobalBuiltinVariable("room_speed"));
    EXPECT_FALSE(IsGlobalBuiltinVariable("x"));
    // Record serves only as a getter address that is not null and is not called. The missing
    // setter must leave slot 1 null.
    ZRObjectBase* pair = MakeBuiltinVariableAccessor(reinterpret_cast<void*>(&Record), nullptr);
    EXPECT_EQ(JS_InternalSlot(pair, 1), nullptr);
}

TEST_F(ScriptPropertiesTest, EnumerationSkipsShadowedNames)
{
    RValue prototype = Object();
    JS_Put(prototype.pObj, JSV_Real(1), "a", true);
    JS_Put(prototype.pObj, JSV_Real(1), "c", true);
    RValue o = CallOn("Object", "create", {prototype});
    // The name is now on both objects and must be listed once, in the place of the own property.
    JS_Put(o.pObj, JSV_Real(2), "a", true);
    JS_Put(o.pObj, JSV_Real(2), "b", true);
    JSIterator it;
    JS_InitIterator(&it, o.pObj, 1);
    // Set between the initialisation and the first step, so that the walk goes on into the
    // prototype.
    it.walkPrototypes = true;
    std::string names;
    RValue name;
    while (JS_IteratorNext(&it, &name)) {
        names += ToText(name) + ",";
        JSV_Release(&name);
    }
    JS_IteratorRelease(&it);
    // Own names first (in storage order), then the prototype's that are not
    // shadowed.
    EXPECT_TRUE(names == "a,b,c," || names == "b,a,c,") << names;
}

}  // namespace
