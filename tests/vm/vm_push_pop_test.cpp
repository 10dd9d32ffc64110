// Push and pop: constants, variables of every scope, arrays through an
// index, the store conversions, the swap form and their errors.
#include <string>

#include "vm/builtin_variables.h"
#include "world/code_chunks.h"
#include "vm_test_util.h"

using vm_test::Real;
using vm_test::Release;
using vm_test::Text;
using vm_test::Undefined;
using vm_test::VMTest;

namespace {

class VMPushPopTest : public VMTest {};

struct Expect {
    const char* code;
    uint32_t kind;
    double real;        // real, bool and int32 results
    const char* error;  // substring of the report, or null for none
};

// Runs each program on a fresh game with a self instance; checks kind,
// value and error.
void RunTable(VMTest* t, const Expect* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const Expect& c = cases[i];
        datafile::GameDataWriter w;
        const int code = w.addCode("vmtest", c.code);
        t->LoadGame(w);
        RValue r = t->Run(code, t->NewSelf(), t->NewSelf());
        if (c.error != nullptr) {
            EXPECT_TRUE(t->ErrorHas(c.error)) << c.code << "\n" << t->LastError();
            continue;
        }
        EXPECT_FALSE(g_ErrorOccurred) << c.code << "\n" << t->LastError();
        EXPECT_EQ(RValue_Kind(r), c.kind) << c.code;
        if (c.kind == KIND_REAL || c.kind == KIND_BOOL) {
            EXPECT_EQ(r.val, c.real) << c.code;
        } else if (c.kind == KIND_INT32) {
            EXPECT_EQ(r.v32, c.real) << c.code;
        } else if (c.kind == KIND_INT64) {
            EXPECT_EQ(static_cast<double>(r.v64), c.real) << c.code;
        }
        Release(r);
    }
}

TEST_F(VMPushPopTest, Constants) {
    const Expect cases[] = {
        {"push.d 1.5\nconv.d.v\nret.v", KIND_REAL, 1.5, nullptr},
        {"push.f 0.5\nconv.f.v\nret.v", KIND_REAL, 0.5, nullptr},
        {"push.i -7\nconv.i.v\nret.v", KIND_REAL, -7, nullptr},
        {"push.l 1234567890123\nconv.l.v\nret.v", KIND_INT64, 1234567890123.0, nullptr},
        {"push.b true\nconv.b.v\nret.v", KIND_BOOL, 1, nullptr},
        {"push.e -3\nconv.i.v\nret.v", KIND_REAL, -3, nullptr},
        {"pushi.e 12\nconv.i.v\nret.v", KIND_REAL, 12, nullptr},
        {"pushi.e -32768\nconv.i.v\nret.v", KIND_REAL, -32768, nullptr},
    };
    RunTable(this, cases, std::size(cases));
}

// A constant of the file's table is one record, held by the table and by
// each value made from it: dropped pushes give their reference back, a later
// run of the code gets the same record, another game file its own texts, and
// while a debugger expression's table is current its texts are pushed.
TEST_F(VMPushPopTest, StringConstantsShareTheirTablesRecord) {
    // (the push alone, and the push with the conversion right after it, which
    // the loop takes as one)
    for (const char* assembly : {"push.s \"abc\"\npush.s \"abc\"\npopz.s\nconv.s.v\nret.v",
                                 "push.s \"abc\"\nconv.s.v\npush.s \"abc\"\nconv.s.v\npopz.v\nret.v"}) {
        SCOPED_TRACE(assembly);
        datafile::GameDataWriter w;
        const int code = w.addCode("vmtest", assembly);
        LoadGame(w);
        RValue first = Run(code);
        EXPECT_EQ(Text(first), "abc");
        EXPECT_EQ(first.pRefString->refCount, 2);  // the result and the table
        RValue second = Run(code);
        EXPECT_EQ(second.pRefString, first.pRefString);
        EXPECT_EQ(first.pRefString->refCount, 3);
        Release(second);

        // An expression's table current for a while takes the place of the
        // file's, whose record comes back after it.
        const char* const meanwhile[] = {"meanwhile"};
        Strings_SetCurrentTable(meanwhile, 1);
        RValue during = Run(code);
        Strings_SetCurrentTable(nullptr, 0);
        EXPECT_EQ(Text(during), "meanwhile");
        RValue after = Run(code);
        EXPECT_EQ(after.pRefString, first.pRefString);
        Release(during);
        Release(after);

        // The held first result outlives its table.
        RValue other = RunAsm("push.s \"xyz\"\nconv.s.v\nret.v");
        EXPECT_EQ(Text(other), "xyz");
        EXPECT_EQ(Text(first), "abc");
        EXPECT_EQ(first.pRefString->refCount, 1);
        Release(first);

        const char* const watch[] = {"from the expression"};
        Strings_SetCurrentTable(watch, 1);
        RValue pushed = Run(code);
        Strings_SetCurrentTable(nullptr, 0);
        EXPECT_EQ(Text(pushed), "from the expression");
        EXPECT_EQ(pushed.pRefString->refCount, 1);
        Release(pushed);
        Release(other);
    }
}

// A string constant stored into a local or into self's or other's variable
// (pop.v.s) moves the entry's reference there, over whatever the variable
// held: it then holds the constant's record once, and a text it held before
// gets its reference back.
TEST_F(VMPushPopTest, StringConstantsStoredIntoVariables) {
    const char* const before[] = {
        "",                                        // nothing yet
        "push.d 1.5\nconv.d.v\npop.v.v @\n",      // a real
        "push.s \"old\"\nconv.s.v\npop.v.v @\n",  // another constant
        "push.s \"new\"\nconv.s.v\npop.v.v @\n",  // the same constant
        "push.s \"old\"\npop.v.s @\n",             // another one, stored the same way
    };
    for (const char* place : {"local.s", "self.s", "other.s"}) {
        for (const char* b : before) {
            std::string code = std::string(".local s\n") + b + "push.s \"new\"\npop.v.s @\npush.v @\nret.v";
            for (size_t at; (at = code.find('@')) != std::string::npos;) code.replace(at, 1, place);
            datafile::GameDataWriter w;
            const int store = w.addCode("store", code);
            const int old = w.addCode("old", "push.s \"old\"\nconv.s.v\nret.v");
            LoadGame(w);
            RValue r = Run(store, NewSelf(), NewSelf());
            EXPECT_FALSE(g_ErrorOccurred) << code << LastError();
            EXPECT_EQ(Text(r), "new") << code;
            // the result and the table, and the instance's variable (a local went with the run)
            EXPECT_EQ(r.pRefString->refCount, place[0] == 'l' ? 2 : 3) << code;
            Release(r);
            RValue o = Run(old);
            EXPECT_EQ(o.pRefString->refCount, 2) << code;
            Release(o);
        }
    }
}

TEST_F(VMPushPopTest, VariablesOfEachScope) {
    const Expect cases[] = {
        {"push.i 3\npop.v.i self.x\npush.v self.x\nret.v", KIND_REAL, 3, nullptr},
        {"push.i 4\npop.v.i other.x\npush.v other.x\nret.v", KIND_REAL, 4, nullptr},
        {"push.i 5\npop.v.i global.g\npushglb.v g\nret.v", KIND_REAL, 5, nullptr},
        {"push.i 6\npop.v.i global.g\npush.v global.g\nret.v", KIND_REAL, 6, nullptr},
        {".local a\npush.i 7\npop.v.i local.a\npushloc.v a\nret.v", KIND_REAL, 7, nullptr},
        {".local a\npush.i 8\npop.v.i local.a\npush.v local.a\nret.v", KIND_REAL, 8, nullptr},
        // -6 without global marks and -8 without a Locals value fall back to self.
        {"push.i 9\npop.v.i gself.x\npush.v self.x\nret.v", KIND_REAL, 9, nullptr},
        {"push.i 10\npop.v.i self.x\npush.v lself.x\nret.v", KIND_REAL, 10, nullptr},
        {".local x\npush.i 11\npop.v.i local.x\npush.i 12\npop.v.i self.x\npush.v lself.x\nret.v", KIND_REAL, 11,
         nullptr},
        // Stores convert by the value's type: a long under an int first type is a real.
        {"push.l 5\npop.i.l self.x\npush.v self.x\nret.v", KIND_REAL, 5, nullptr},
        {"push.l 5\npop.v.l self.x\npush.v self.x\nret.v", KIND_INT64, 5, nullptr},
        {"push.b true\npop.v.b self.x\npush.v self.x\nret.v", KIND_BOOL, 1, nullptr},
        {"push.d 2.5\npop.v.d self.x\npush.v self.x\nret.v", KIND_REAL, 2.5, nullptr},
        {"push.i 2\nconv.i.v\npop.v.v self.x\npush.v self.x\nret.v", KIND_REAL, 2, nullptr},
        // The target from the stack, with 100000 added when the reference says so.
        {"push.i 13\npush.e -1\npop.v.i stack.x\npush.v self.x\nret.v", KIND_REAL, 13, nullptr},
    };
    RunTable(this, cases, std::size(cases));
}

TEST_F(VMPushPopTest, ArraysThroughAnIndex) {
    const Expect cases[] = {
        {"push.i 42\npush.i 3\npop.v.i self.a[]\npush.i 3\npush.v self.a[]\nret.v", KIND_REAL, 42, nullptr},
        // Row 1, column 2 is 32002.
        {"push.i 7\npush.i 32002\npop.v.i self.a[]\npush.i 32002\npush.v self.a[]\nret.v", KIND_REAL, 7, nullptr},
        {".local a\npush.i 5\npush.i 1\npop.v.i local.a[]\npush.i 1\npush.v local.a[]\nret.v", KIND_REAL, 5,
         nullptr},
        {"push.i 5\npush.i 1\npop.v.i global.a[]\npush.i 1\npush.v global.a[]\nret.v", KIND_REAL, 5, nullptr},
        {"push.i 1\npush.i 0\npop.v.i self.a[]\npush.i 5\npush.v self.a[]\nret.v", 0, 0,
         "Push :: Execution Error - Variable Index [0,5] out of range [1,1] - -1.a("},
        {"push.i 1\npush.i -1\npop.v.i self.a[]\nexit.i", 0, 0, "Pop :: Execution Error - Variable Index"},
    };
    RunTable(this, cases, std::size(cases));
}

TEST_F(VMPushPopTest, ReadErrors) {
    const Expect cases[] = {
        {"push.v self.nope\nret.v", 0, 0, "Variable <unknown_object>.nope(100000, -2147483648) not set before reading it."},
        {"push.v noone.x\nret.v", 0, 0, "Unable to find any instance for object index '-4' name '<unknown_object>'"},
        {"push.v 3.x\nret.v", 0, 0, "Unable to find any instance for object index '3'"},
        {"push.v -20.x\nret.v", 0, 0, "Push :: Execution Error - Variable Get -20.x"},
        {".local a\npushloc.v a\nret.v", 0, 0, "local variable a(100000, -2147483648) not set before reading it."},
        {"pushglb.v g\nret.v", 0, 0, "global variable name 'g' index (100000) not set before reading it."},
        {"pushbltn.v #5\nret.v", 0, 0, "DoPushBuiltin :: variable index is out of range 5 max is 0"},
        {"push.v arg.0\nret.v", 0, 0, "Push :: Execution Error - Variable Get -13"},
        // The index is popped first, then the target, which the reference
        // may move into the instance ids.
        {"push.i 5\npush.i 0\npush.v stack.x[] idoffset\nret.v", 0, 0,
         "Unable to find any instance for object index '100005'"},
    };
    RunTable(this, cases, std::size(cases));
}

// Options bit 22: an instance or global variable read before it was set is
// the number 12345678.9, without an error; a local one is still an error.
TEST_F(VMPushPopTest, UnsetVariablesReadAsANumberWithTheOption) {
    const Expect cases[] = {
        {"push.v self.nope\nret.v", KIND_REAL, 12345678.9, nullptr},
        {"pushglb.v g\nret.v", KIND_REAL, 12345678.9, nullptr},
        {".local a\npushloc.v a\nret.v", 0, 0, "local variable a(100000, -2147483648) not set before reading it."},
    };
    for (const Expect& c : cases) {
        datafile::GameDataWriter w;
        datafile::GameOptions options;
        options.flags = 1ull << 22;
        w.setOptions(options);
        const int code = w.addCode("vmtest", c.code);
        LoadGame(w);
        RValue r = Run(code, NewSelf(), NewSelf());
        if (c.error != nullptr) {
            EXPECT_TRUE(ErrorHas(c.error)) << c.code << "\n" << LastError();
            continue;
        }
        EXPECT_FALSE(g_ErrorOccurred) << c.code << "\n" << LastError();
        EXPECT_EQ(RValue_Kind(r), c.kind) << c.code;
        EXPECT_EQ(r.val, c.real) << c.code;
        Release(r);
    }
}

// Global initialisation runs with the global object as self, and a struct
// may be self too: neither is an instance, and the report names the global
// object as such.
TEST_F(VMPushPopTest, ReadErrorsOfSelvesThatAreNoInstances) {
    datafile::GameDataWriter w;
    const int code = w.addCode("vmtest", "push.v self.nope\nret.v");
    LoadGame(w);
    ZRObjectBase* structure = AllocateObject(4, KIND_UNSET, false);
    objects.push_back(structure);
    const struct {
        ZRObjectBase* self;
        const char* error;
    } cases[] = {
        {g_pGlobalObject, "Variable global.nope(100000, -2147483648) not set before reading it."},
        {structure, "Variable <unknown_object>.nope(100000, -2147483648) not set before reading it."},
    };
    for (const auto& c : cases) {
        RValue r = Run(code, AsInstance(c.self), AsInstance(c.self));
        EXPECT_TRUE(ErrorHas(c.error)) << LastError();
        Release(r);
    }
}

TEST_F(VMPushPopTest, StoreErrors) {
    const Expect cases[] = {
        {"push.i 1\npop.v.i all.x\nexit.i", 0, 0, "Pop :: Execution Error - Variable references invalid object (-3).x"},
        {"push.i 1\npop.v.i noone.x\nexit.i", 0, 0, "Pop :: Execution Error - Variable references invalid object (-4).x"},
        {"push.i 1\npop.v.i -20.x\nexit.i", 0, 0, "Pop :: Execution Error - Variable references invalid object (-20).x"},
        {"push.i 1\npop.v.i 3.x\nexit.i", 0, 0, "Unable to find any instance for object index '3'"},
        {"push.i 1\n.word 0x0520FFFF\nexit.i", 0, 0, "Pop :: Execution Error - Instruction malformed"},
        {"push.i 1\npop.v.f self.x\nexit.i", 0, 0, "Pop :: Execution Engine"},
    };
    RunTable(this, cases, std::size(cases));
}

TEST_F(VMPushPopTest, BuiltinVariablesReadWithoutAnInstance) {
    static int calls = 0;
    Variable_BuiltIn_SetGroups(nullptr, nullptr);
    Variable_BuiltIn_Init();
    Variable_BuiltIn_Add("vm_test_var", [](CInstance* inst, int index, RValue* out) {
        ++calls;
        *out = Real(inst == nullptr && index == INT32_MIN ? 77 : -1);
        return true;
    }, nullptr);
    datafile::GameDataWriter w;
    w.declareBuiltinVariable("vm_test_var");
    const int code = w.addCode("vmtest", "pushbltn.v vm_test_var\nret.v");
    const int store = w.addCode("store", "push.i 1\npop.v.i self.vm_test_var\nexit.i");
    LoadGame(w);
    RValue r = Run(code);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(r.val, 77);
    EXPECT_EQ(calls, 1);
    Run(store, NewSelf());
    EXPECT_TRUE(ErrorHas("Pop :: Execution Error - Variable set failed vm_test_var - read only variable?")) << LastError();
    Variable_BuiltIn_Free();
}

TEST_F(VMPushPopTest, SwapFormExchangesTheTopEntries) {
    // 1 - 2 before the swap, 2 - 1 after it.
    RValue r = RunAsm("push.i 1\nconv.i.v\npush.i 2\nconv.i.v\npop.e.v 4 0\nsub.v.v\nret.v");
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(r.val, 1);
    // The high byte moves the stack pointer: after the swap (1 on top of 2)
    // four words are dropped, leaving 2 on top of 5.
    r = RunAsm("push.i 5\nconv.i.v\npush.i 1\nconv.i.v\npush.i 2\nconv.i.v\npop.e.v 4 4\nret.v");
    EXPECT_EQ(r.val, 2);
}

TEST_F(VMPushPopTest, UnsetValuesWithTheCollector) {
    collector = true;
    RValue r = RunAsm("push.v self.nope\nret.v", NewSelf());
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(RValue_Kind(r), KIND_UNSET);
    r = RunAsm("push.v unset.x\nret.v");
    EXPECT_EQ(RValue_Kind(r), KIND_UNSET);
    RunAsm("push.v self.nope\npopz.v\nexit.i", NewSelf());
    EXPECT_TRUE(ErrorHas("DoPopNull : Could not find variable")) << LastError();
    RunAsm("push.v self.nope\npop.v.v self.x\nexit.i", NewSelf());
    EXPECT_TRUE(ErrorHas("Attempting to set variable x to an invalid value")) << LastError();
}

TEST_F(VMPushPopTest, LocalDeleteAndDeclare) {
    const Expect cases[] = {
        {".local a\npush.i 1\npop.v.i local.a\npop.v.del local.a\nret.v", KIND_BOOL, 0, nullptr},
        {".local a\npush.i 1\npop.v.i local.a\npop.v.u lscope.a\npop.v.del local.a\nret.v", KIND_BOOL, 0, nullptr},
        {".local z\n.local a\npush.i 1\npop.v.i local.a\npop.v.u lscope.a\npush.v local.a\nret.v", KIND_UNDEFINED, 0,
         nullptr},
        {".local z\n.local a\npush.i 1\npop.v.i local.a\npop.v.u lscope.a\npop.v.del local.a\nret.v", KIND_BOOL, 1,
         nullptr},
    };
    RunTable(this, cases, std::size(cases));
}

TEST_F(VMPushPopTest, ObjectPropertiesAndMembers) {
    datafile::GameDataWriter w;
    const int set = w.addCode("setprop", "push.i 7\npush.v arg.0\npop.v.i obj.p\npush.v arg.0\npush.v obj.p\nret.v");
    const int missing = w.addCode("missing", "push.v arg.0\npush.v obj.q\nret.v");
    const int element = w.addCode("element",
                                  "push.i 9\npush.i 2\nconv.i.v\npush.v arg.0\npop.v.i member.x\n"
                                  "push.i 2\nconv.i.v\npush.v arg.0\npush.v member.x\nret.v");
    const int undefinedContainer = w.addCode("undef", "push.v arg.0\npush.v obj.p\nret.v");
    LoadGame(w);

    RValue object = Undefined();
    object.kind = KIND_OBJECT;
    object.pObj = AllocateObject(0, KIND_UNSET, false);
    objects.push_back(object.pObj);
    RValue r = Run(set, nullptr, nullptr, 1, &object);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(r.val, 7);
    r = Run(missing, nullptr, nullptr, 1, &object);
    EXPECT_EQ(RValue_Kind(r), KIND_UNDEFINED);

    RValue array = Undefined();
    RValue one = Real(1);
    RValue_SetIndexed(&array, &one, 0);
    r = Run(element, nullptr, nullptr, 1, &array);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(r.val, 9);
    Release(array);

    RValue undef = Undefined();
    Run(undefinedContainer, nullptr, nullptr, 1, &undef);
    EXPECT_TRUE(ErrorHas("cannot be resolved.")) << LastError();
    g_VMBadRefsIgnore = true;
    r = Run(undefinedContainer, nullptr, nullptr, 1, &undef);
    EXPECT_FALSE(g_ErrorOccurred);
    EXPECT_EQ(RValue_Kind(r), KIND_UNDEFINED);
}

TEST_F(VMPushPopTest, PopzDropsEachEntryType) {
    RValue r = RunAsm(
        "push.i 99\nconv.i.v\n"
        "push.d 1\npopz.d\npush.l 1\npopz.l\npush.i 1\npopz.i\npush.b true\npopz.b\n"
        "push.s \"x\"\npopz.s\npush.i 1\nconv.i.v\npopz.v\npush.s \"y\"\nconv.s.v\npopz31.v\nret.v");
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(r.val, 99);
}

}  // namespace
