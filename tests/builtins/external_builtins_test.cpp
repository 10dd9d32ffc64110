// External calls on a shared library the tests build (tests/helpers), libm
// and libc: every call shape, where libraries are looked for, releasing a
// library by the name it was defined with, the callback registration that
// posts an asynchronous event, "-ext", and the built-ins' reports.
#include <cstdarg>
#include <filesystem>
#include <string>

#include "builtin_call_support.h"
#include "support/save_area_sandbox.h"
#include "value/async/request_context.h"
#include "value/ds/builtins/ds_builtins.h"
#include "vm/extension/external_call.h"
#include "vm/extension/native_shapes.h"

namespace {

// Type codes of external_define, for arguments and results alike. They are doubles because the
// built-in receives them as real arguments.
constexpr double kReal = 0, kText = 1;

// Lines written to a console while it is captured.
struct ConsoleCapture : tagIConsole {
    // Puts itself in the console's place for as long as it lives and restores the previous one on
    // destruction. Nested captures must therefore end in reverse order, as scopes do.
    explicit ConsoleCapture(ConsoleRef& console) : m_console(console), m_saved(console.obj) { console.obj = this; }
    ~ConsoleCapture() override { m_console.obj = m_saved; }
    bool Init() override { return true; }
    void Output(const char* fmt, ...) override
    {
        // A single call keeps at most 2047 characters; vsnprintf cuts the rest and still ends the
        // line with a zero byte.
        char line[2048];
        va_list args;
        va_start(args, fmt);
        vsnprintf(line, sizeof line, fmt, args);
        va_end(args);
        text += line;
    }
    int Count(const std::string& what) const
    {
        int n = 0;
        // Advances by one character after each hit, so overlapping matches count separately: "aa"
        // is found twice in "aaa".
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    std::string text;

private:
    ConsoleRef& m_console;
    tagIConsole* m_saved;
};

// Defines and calls functions through the registered built-ins, as a game would. Define gives the
// id that Native and its two typed forms take as their first argument.
class ExternalCalls : public ::testing::Test {
protected:
    // copy_file throws if the target already exists, so this counts on a save area that does not
    // hold the library yet.
    void SetUp() override
    {
        // The library goes where a game's own files go: its save area.
        std::filesystem::copy_file(TEST_NATIVE_LIBRARY, sandbox.save() + "libtestnative.so");
    }
    // The switch is global. Resetting it here also covers a test that leaves early while calls are
    // disabled.
    void TearDown() override { External_SetCallsDisabled(false); }

    // external_define with its general layout.
    double Define(const char* function, double result, std::initializer_list<double> types,
                  const char* library = "libtestnative.so")
    {
        // The order is library, function, call type, result type, argument count, then one type
        // per argument. tn_add with two reals becomes seven values: two strings, then 0, 0, 2, 0,
        // 0.
        std::vector<RValue> args{MakeString(library), MakeString(function), MakeReal(0), MakeReal(result),
                                 MakeReal(double(types.size()))};
        for (double t : types) args.push_back(MakeReal(t));
        RValue r = MakeReal(0);
        RoutineOf("external_define")(r, nullptr, nullptr, int(args.size()), args.data());
        for (RValue& a : args) Release(a);
        // The id of the new definition, or -1 when it could not be made.
        return r.val;
    }
    // Takes over the arguments and releases them after the call, so a string passed in must not be
    // used again by the caller. A text result is not released here; that is up to whoever receives
    // it.
    RValue Native(double id, std::vector<RValue> args)
    {
        args.insert(args.begin(), MakeReal(id));
        RValue r = MakeReal(0);
        RoutineOf("external_call")(r, nullptr, nullptr, int(args.size()), args.data());
        for (RValue& a : args) Release(a);
        return r;
    }
    double NativeReal(double id, std::vector<RValue> args)
    {
        RValue r = Native(id, std::move(args));
        // The check does not stop the test: with another kind the failure is recorded and the
        // value returned means nothing.
        EXPECT_EQ(r.kind, uint32_t(KIND_REAL));
        return r.val;
    }
    std::string NativeText(double id, std::vector<RValue> args)
    {
        RValue r = Native(id, std::move(args));
        EXPECT_EQ(r.kind, uint32_t(KIND_STRING));
        // Copied out before the release, because the characters belong to the result value.
        std::string t = TextOf(r);
        Release(r);
        return t;
    }

    SaveAreaSandbox sandbox;
    ErrorCapture errors;
};

TEST(NativeShapes, EverySignatureHasItsOwnShape)
{
    // 62 mixed shapes for up to 4 arguments, counted in the loop below, plus 24 for longer lists:
    // 12 lengths from 5 to 16, each with a real and a text result.
    EXPECT_EQ(Native_ShapeCount(), 86);
    int mixed = 0;
    for (int n = 0; n <= 4; ++n) {
        // One bit per argument, set for text. n arguments have 2^n masks, so n = 0 to 4 gives 1 +
        // 2 + 4 + 8 + 16 = 31, doubled by the two result kinds to 62.
        for (uint32_t mask = 0; mask < (1u << n); ++mask) {
            for (bool text : {false, true}) {
                EXPECT_NE(Native_FindShape(n, mask, text), nullptr);
                ++mixed;
            }
        }
    }
    EXPECT_EQ(mixed, 62);
    // Beyond four arguments there are shapes for real arguments only. Bit 4 marks the fifth
    // argument as text, an argument that exists at each of these lengths, and is refused.
    for (int n = 5; n <= 16; ++n) {
        EXPECT_NE(Native_FindShape(n, 0, false), nullptr);
        EXPECT_NE(Native_FindShape(n, 0, true), nullptr);
        EXPECT_EQ(Native_FindShape(n, 1u << 4, false), nullptr);
    }
    // One past the largest length and one below the smallest: both must give null and not index
    // outside the table.
    EXPECT_EQ(Native_FindShape(17, 0, false), nullptr);
    EXPECT_EQ(Native_FindShape(-1, 0, false), nullptr);
    EXPECT_EQ(Native_SignatureCode(0, 0, false), 1);
    // Decimal digits, 1 for real and 2 for text, with the result in the units and the arguments
    // above it. Here a text result gives 2, a text first argument 20 and a real second argument
    // 100.
    EXPECT_EQ(Native_SignatureCode(2, 0b01, true), 2 + 20 + 100);
    EXPECT_EQ(Native_SignatureCode(4, 0b1111, true), 22222);
}

TEST_F(ExternalCalls, MixedAndAllRealSignaturesArriveInPlace)
{
    EXPECT_EQ(NativeReal(Define("tn_pi", kReal, {}), {}), 3.25);
    EXPECT_EQ(NativeText(Define("tn_version", kText, {}), {}), "tn 1");
    EXPECT_EQ(NativeReal(Define("tn_add", kReal, {kReal, kReal}), {MakeReal(2.5), MakeReal(4)}), 6.5);
    EXPECT_EQ(NativeText(Define("tn_greet", kText, {kText}), {MakeString("you")}), "hello you");
    EXPECT_EQ(NativeReal(Define("tn_len_plus", kReal, {kText, kReal}), {MakeString("four"), MakeReal(0.5)}), 4.5);
    // Joining with separators shows the position of each argument, so a text and a real that
    // changed places would be visible.
    EXPECT_EQ(NativeText(Define("tn_join3", kText, {kText, kReal, kText}), {MakeString("a"), MakeReal(7), MakeString("b")}),
              "a|7|b");
    EXPECT_EQ(NativeText(Define("tn_join4", kText, {kReal, kText, kReal, kText}),
                       {MakeReal(1), MakeString("x"), MakeReal(-2), MakeString("y")}),
              "1|x|-2|y");
    // The text lengths 1, 2 and 3 come back as the digits of 123 and the real adds 0.25, so each
    // argument can be recognised in the sum.
    EXPECT_EQ(NativeReal(Define("tn_mix4", kReal, {kText, kText, kText, kReal}),
                       {MakeString("a"), MakeString("bb"), MakeString("ccc"), MakeReal(0.25)}),
              123.25);
    // Each value is weighted by its position, so exchanged arguments change the total. For n = 5
    // the sum is 55 + 7.5 = 62.5.
    auto weighted = [](int n) {
        double sum = 0;
        for (int i = 1; i <= n; ++i) sum += i * (i + 0.5);
        return sum;
    };
    for (int n : {5, 8, 12, 16}) {
        std::vector<double> types(size_t(n), kReal);
        std::vector<RValue> args;
        for (int i = 1; i <= n; ++i) args.push_back(MakeReal(i + 0.5));
        const std::string name = "tn_sum" + std::to_string(n);
        // Five leading values plus at most 16 types, which fits the largest n in the list exactly.
        RValue def[21];
        int c = 0;
        def[c++] = MakeString("libtestnative.so");
        def[c++] = MakeString(name.c_str());
        def[c++] = MakeReal(0);
        def[c++] = MakeReal(kReal);
        def[c++] = MakeReal(n);
        for (int i = 0; i < n; ++i) def[c++] = MakeReal(kReal);
        RValue id = MakeReal(0);
        // Written out instead of going through Define, whose type list is an initializer_list and
        // cannot be built for a length known only at run time.
        RoutineOf("external_define")(id, nullptr, nullptr, c, def);
        for (int i = 0; i < c; ++i) Release(def[i]);
        EXPECT_EQ(NativeReal(id.val, args), weighted(n)) << n;
    }
    // The fixed-arity forms: real arguments and a text result.
    RValue six = CallWith("external_define6", {MakeString("libtestnative.so"), MakeString("tn_count6"), MakeReal(kText)});
    // The six numbers add up to 21, and the result arrives as text.
    EXPECT_EQ(NativeText(six.val, {MakeReal(1), MakeReal(2), MakeReal(3), MakeReal(4), MakeReal(5), MakeReal(6)}), "21");
    RValue two = CallWith("external_define2", {MakeString("libtestnative.so"), MakeString("tn_len_plus"), MakeReal(kText),
                                               MakeReal(kReal), MakeReal(kReal)});
    RValue r = CallWith("external_call2", {MakeReal(two.val), MakeString("abc"), MakeReal(1)});
    // "abc" has length 3, plus the real 1.
    EXPECT_EQ(r.val, 4.0);
}

TEST_F(ExternalCalls, ValuesOfOtherKindsAndNullTexts)
{
    // A string for a real parameter arrives as its reading as a number; a
    // pointer for a text parameter as the pointer itself.
    EXPECT_EQ(NativeReal(Define("tn_add", kReal, {kReal, kReal}), {MakeString("2.5"), MakeInt32(3)}), 5.5);
    // Static storage keeps the address valid throughout. It is also sent as a double to be
    // compared inside the library, which is exact for addresses below 2^53.
    static char marker[] = "m";
    EXPECT_EQ(NativeReal(Define("tn_pointer_is", kReal, {kText, kReal}),
                       {MakePtr(marker), MakeReal(double(reinterpret_cast<uintptr_t>(marker)))}),
              1.0);
    // A number, undefined or a boolean for a text parameter arrives as the
    // empty text, never as a null pointer (tn_len_plus reads null as -1).
    const double lenPlus = Define("tn_len_plus", kReal, {kText, kReal});
    for (RValue notText : {MakeReal(5), MakeInt32(7), MakeKind(KIND_UNDEFINED), MakeBool(true)})
        EXPECT_EQ(NativeReal(lenPlus, {notText, MakeReal(0.5)}), 0.5) << notText.kind;
    // The number 1 is given for the first text and arrives empty, so nothing stands before the
    // first separator. The 2 is for a real parameter and gets through.
    EXPECT_EQ(NativeText(Define("tn_join3", kText, {kText, kReal, kText}), {MakeReal(1), MakeReal(2), MakeString("b")}),
              "|2|b");
    // A text result that is null reads as the empty text.
    EXPECT_EQ(NativeText(Define("tn_null", kText, {}), {}), "");
}

TEST_F(ExternalCalls, SystemLibrariesLoadByTheLoadersOwnSearch)
{
    const double pow = Define("pow", kReal, {kReal, kReal}, "libm.so.6");
    // Stops here on failure, because the calls below would have no valid id to use.
    ASSERT_GE(pow, 0);
    EXPECT_EQ(NativeReal(pow, {MakeReal(2), MakeReal(10)}), 1024.0);
    // Set in this process, where the getenv reached through the library reads the same
    // environment.
    setenv("TN_PROBE", "yes", 1);
    const double getenv = Define("getenv", kText, {kText}, "libc.so.6");
    EXPECT_EQ(NativeText(getenv, {MakeString("TN_PROBE")}), "yes");
    // getenv returns null for a name that is not set, which has to read as the empty text.
    EXPECT_EQ(NativeText(getenv, {MakeString("TN_NOT_SET_ANYWHERE")}), "");
}

TEST_F(ExternalCalls, LibraryNamesAndTheirRetries)
{
    // ".dylib" reads as ".so"; a name that fails tries "<stem>.so" and
    // "lib<stem>.so", each through the save area, the bundle and beside the
    // program, one line per failed open.
    EXPECT_GE(Define("tn_pi", kReal, {}, "libtestnative.dylib"), 0);
    {
        // The inner scope limits the capture to one definition, so the counts of the two cases do
        // not add up.
        ConsoleCapture lines(ErrorConsole);
        EXPECT_GE(Define("tn_pi", kReal, {}, "testnative.dll"), 0);
        // testnative.dll and then testnative.so fail, with one line each. libtestnative.so opens,
        // so there is no third.
        EXPECT_EQ(lines.Count("error trying to load"), 2) << lines.text;
    }
    {
        ConsoleCapture lines(ErrorConsole);
        const std::string report = errors.Run([&] { Define("tn_pi", kReal, {}, "nolibraryhere"); });
        EXPECT_NE(report.find("Error defining an external function."), std::string::npos) << report;
        // A name without a suffix is expected to leave a single line, so no retries under other
        // names are logged for it.
        EXPECT_EQ(lines.Count("error trying to load"), 1) << lines.text;
        EXPECT_NE(lines.text.find("@loader_path/nolibraryhere"), std::string::npos) << lines.text;
    }
    // A symbol the library lacks; a name too long for the loader's buffers.
    EXPECT_EQ(Define("tn_missing", kReal, {}), -1.0);
    // Longer than the loader's buffers can take: the definition has to fail with -1 like other
    // failures.
    const std::string longName(1100, 'x');
    EXPECT_EQ(Define("tn_pi", kReal, {}, longName.c_str()), -1.0);
}

TEST_F(ExternalCalls, FreeTakesTheDefinedNameAndLaterDefinitionsOpenAgain)
{
    const double a = Define("tn_pi", kReal, {});
    const double b = Define("tn_add", kReal, {kReal, kReal});
    // One side is made a std::string so that the characters are compared and not the two pointers.
    EXPECT_EQ(External_ResolvedPath(int32_t(a)), std::string(External_ResolvedPath(int32_t(b))));
    // One call releases the library for both definitions. Their ids remain usable as arguments but
    // now give 0.
    CallVoid("external_free", {MakeString("libtestnative.so")});
    EXPECT_EQ(NativeReal(a, {}), 0.0);
    EXPECT_EQ(NativeReal(b, {MakeReal(1), MakeReal(2)}), 0.0);
    const double c = Define("tn_pi", kReal, {});
    EXPECT_EQ(NativeReal(c, {}), 3.25);
    // Opening the library again does not revive old ids: a stays dead while c, made afterwards,
    // works.
    EXPECT_EQ(NativeReal(a, {}), 0.0);
    // The resolved path frees it too.
    CallVoid("external_free", {MakeString(External_ResolvedPath(int32_t(c)))});
    EXPECT_EQ(NativeReal(c, {}), 0.0);
}

TEST_F(ExternalCalls, CallsThatCannotBeMadeGiveZero)
{
    const double add = Define("tn_add", kReal, {kReal, kReal});
    // -1 is what a failed definition returns. Calling it gives -1 back, unlike the other cases
    // here, which give 0.
    EXPECT_EQ(NativeReal(-1, {}), -1.0);
    // One and then three arguments for a function defined with two. The native code must not run
    // with a list of the wrong length.
    EXPECT_EQ(NativeReal(add, {MakeReal(1)}), 0.0);
    EXPECT_EQ(NativeReal(add, {MakeReal(1), MakeReal(2), MakeReal(3)}), 0.0);
    // An id far beyond the definitions made so far.
    EXPECT_EQ(NativeReal(add + 1000, {}), 0.0);
    std::vector<RValue> many;
    // Twenty arguments are more than the 16 that a definition can have.
    for (int i = 0; i < 20; ++i) many.push_back(MakeReal(i));
    EXPECT_EQ(NativeReal(add, many), 0.0);
    // A negative count defines but can never be called.
    int32_t none[16] = {};
    // Calls the function below the built-in directly, with a count of -1.
    const int32_t never = ExternalDefine("libtestnative.so", "tn_pi", 0, -1, none, 0);
    ASSERT_GE(never, 0);
    // Starts at 5, so that a 0 afterwards proves the result was written.
    RValue r = MakeReal(5);
    ExternalCall(never, -1, nullptr, &r);
    EXPECT_EQ(r.val, 0.0);
}

TEST_F(ExternalCalls, CallbacksPostAnAsyncEventWithTheirMap)
{
    // The map functions may already be registered in this process, so they are added only when the
    // lookup fails.
    if (int id; !Function_Find("ds_map_find_value", &id)) InitDataStructureFunctions();
    const double count = Define("tn_registrations", kReal, {});
    // The library keeps its count for as long as it stays loaded, perhaps across tests, so the
    // check is against this reading and not a fixed number.
    const double before = NativeReal(count, {});
    // Defining this function is enough to run the registration: the count rises by one although
    // the test makes no call with the id.
    EXPECT_GE(Define("tn_RegisterCallbacks", kReal, {}), 0);
    EXPECT_EQ(NativeReal(count, {}), before + 1);
    const double post = Define("tn_post_event", kReal, {kReal, kReal});
    // 7 is the value stored in the map and 70 the event's subtype. The map's id is returned, which
    // is how the posted event is found below.
    const double map = NativeReal(post, {MakeReal(7), MakeReal(70)});
    ASSERT_GE(map, 0);
    // The newest context carries the map and the subtype.
    HTTP_REQ_CONTEXT* posted = nullptr;
    for (HTTP_REQ_CONTEXT* c = g_pHttpHead; c != nullptr; c = c->m_pNext) {
        // The completion routine is compared first, because only contexts with that routine are
        // known to carry this kind of user data; the cast would be wrong for others.
        if (c->m_pComplete == AsyncEventData_Complete &&
            static_cast<SAsyncEventData*>(c->m_pUserData)->map == int32_t(map))
            posted = c;
    }
    ASSERT_NE(posted, nullptr);
    EXPECT_EQ(static_cast<SAsyncEventData*>(posted->m_pUserData)->subtype, 70);
    EXPECT_EQ(posted->m_Status, eHttpStatus_Complete);
    RValue value = CallWith("ds_map_find_value", {MakeReal(map), MakeString("value")});
    EXPECT_EQ(value.val, 7.0);
    EXPECT_EQ(CallText("ds_map_find_value", {MakeReal(map), MakeString("kind")}), "native");
    EXPECT_EQ(CallText("ds_map_find_value", {MakeReal(map), MakeString("made")}), "by create");
    // Taken out of the global list before it is deleted, otherwise the list would keep a pointer
    // to freed memory.
    HttpContext_Unlink(posted);
    delete posted;
}

TEST_F(ExternalCalls, ExtOptionMakesCallsGiveZeroButDefinitionsStillLoad)
{
    const double count = Define("tn_registrations", kReal, {});
    // Read while calls still work, as a disabled call would give 0 in place of the count.
    const double before = NativeReal(count, {});
    External_SetCallsDisabled(true);
    const double add = Define("tn_add", kReal, {kReal, kReal});
    EXPECT_GE(add, 0);
    EXPECT_GE(Define("tn_RegisterCallbacks", kReal, {}), 0);
    EXPECT_EQ(NativeReal(add, {MakeReal(1), MakeReal(2)}), 0.0);
    RValue text = Native(Define("tn_version", kText, {}), {});
    // A function with a text result also gives a real while calls are off, so there is no string
    // to release.
    EXPECT_EQ(text.kind, uint32_t(KIND_REAL));
    External_SetCallsDisabled(false);
    // The registration ran although calls were disabled. It can be confirmed only now that the
    // counter can be called again.
    EXPECT_EQ(NativeReal(count, {}), before + 1);
    // The definition made while calls were off is complete and needs no repeating.
    EXPECT_EQ(NativeReal(add, {MakeReal(1), MakeReal(2)}), 3.0);
}

TEST_F(ExternalCalls, DefineReportsItsMisuse)
{
    // The first case stops before the count, and the second announces two types but gives one. The
    // third has a full list of 17, one above the limit, and the fourth makes the third of five
    // arguments a text.
    const struct {
        std::vector<double> tail;  // call type, result type, count, types
        const char* expected;
    } cases[] = {
        {{0, 0}, "Wrong number of arguments to external_define()"},
        {{0, 0, 2, 0}, "Wrong number of arguments to external_define()"},
        {{0, 0, 17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "DLL functions can have at most 16 arguments"},
        {{0, 0, 5, 0, 0, 1, 0, 0}, "DLL functions with more than 4 arguments cannot have string arguments"},
    };
    for (const auto& c : cases) {
        std::vector<RValue> args{MakeString("libtestnative.so"), MakeString("tn_sum5")};
        for (double v : c.tail) args.push_back(MakeReal(v));
        // Starts at 0, so the -1 checked below must have been written by the built-in.
        RValue r = MakeReal(0);
        const std::string report =
            errors.Run([&] { RoutineOf("external_define")(r, nullptr, nullptr, int(args.size()), args.data()); });
        EXPECT_NE(report.find(c.expected), std::string::npos) << c.expected << " / " << report;
        EXPECT_EQ(r.val, -1.0);
        for (RValue& a : args) Release(a);
    }
}

}  // namespace
