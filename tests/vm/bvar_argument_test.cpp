// The argument variables inside a script call: argument_count, argument0 to
// argument15 and argument[] by index, their errors, and writes that stay
// inside the argument block the call was given.
#include <functional>

#include "bvar_test_support.h"
#include "value/abi/runtime_error.h"
#include "vm/script.h"

using namespace bvar_test;

namespace {

// The probe is reached as a plain function pointer in the code table, so it cannot carry a lambda.
// Each test hands its body over here before Call. SetUp and TearDown reset it because the lambdas
// capture locals of the test by reference.
std::function<void(CInstance*)> s_body;

// Runs the test's body while the script call is in progress, so names like argument0 resolve
// against that call's block. Its own count and argument parameters stay unnamed because the tests
// go through the variables. With no body set it just returns 0.
RValue& ScrProbe(CInstance* self, CInstance*, RValue& result, int, RValue**) {
    if (s_body) s_body(self);
    result = Real(0);
    return result;
}

class ArgumentVarTest : public BuiltinVarFixture {
protected:
    void SetUp() override {
        BuiltinVarFixture::SetUp();
        s_body = nullptr;
        writer.addObject(Obj("caller"));
        const int code = writer.addCode("scr_probe", "exit.i");
        // The probe's code index must equal kUnitCount, since its function sits in that slot of
        // the table. Any other index would pair the script with a different function.
        ASSERT_EQ(code, object_test::kUnitCount);
        writer.addScript("scr_probe", code);
        bytes = writer.build();
        // The logging units, then the probe script.
        CompiledCodeEntry* units = object_test::UnitTable(std::make_integer_sequence<int, object_test::kUnitCount>());
        for (int i = 0; i < object_test::kUnitCount; ++i) table[i] = units[i];
        table[object_test::kUnitCount] = {"scr_probe", reinterpret_cast<void (*)()>(ScrProbe)};
        // Cleared memory leaves the record's fields that are not set below at zero.
        auto* record = static_cast<CompiledCodeRecord*>(MM_ALLOC_CLEAR(sizeof(CompiledCodeRecord)));
        // One more than the logging units, so the probe's slot counts as part of the table.
        record->codeCount = object_test::kUnitCount + 1;
        record->codeTable = table;
        g_pCompiledCodeRecord = record;
        g_CompiledCodePresent = true;
        ASSERT_TRUE(Load(bytes)) << log.text;
        ASSERT_TRUE(Script_Prepare()) << log.text;
        // Text logged while loading is dropped, because tests compare the log with an empty
        // string.
        log.text.clear();
        self = Create(0);
    }
    // The flags reset here are globals that the fatal error and caught error tests change.
    // Resetting them in TearDown also covers a test that stops early at a failed assertion.
    void TearDown() override {
        s_body = nullptr;
        g_ErrorAborted = false;
        g_PendingRoomCode = ROOM_NONE;
        Error_SetCaughtMode(false);
        g_LaunchedByGame = false;
        BuiltinVarFixture::TearDown();
    }
    // Calls the probe script with the first count values of block.
    void Call(RValue* block, int32_t count) {
        // The arguments point at the caller's array instead of a copy, so a test can look at its
        // own block after the call to see what the script wrote.
        ScriptArguments arguments{count, block};
        RValue result = Real(0);
        ASSERT_TRUE(Script_Perform(Script_Find("scr_probe"), self, self, count, &result, &arguments));
        Drop(result);
    }

    // A member and not a local of SetUp, because the code record keeps a pointer to it for the
    // whole test.
    CompiledCodeEntry table[object_test::kUnitCount + 1];
    CInstance* self = nullptr;
};

TEST_F(ArgumentVarTest, ReadsInsideACallWithTwoArguments) {
    RValue block[2] = {Real(1), Str("two")};
    // Shows that the body ran. Without it, a call that never reached the probe would pass with
    // none of the checks made.
    bool ran = false;
    s_body = [&](CInstance* i) {
        ran = true;
        EXPECT_EQ(GetNum(i, "argument_count"), 2);
        EXPECT_EQ(GetNum(i, "argument0"), 1);
        EXPECT_EQ(GetText(i, "argument1"), "two");
        // A numbered variable past the given count reads as undefined and logs nothing, while
        // argument[] with such an index is an error, as a later test shows.
        for (int n = 2; n < 16; ++n) {
            RValue r = Get(i, "argument" + std::to_string(n));
            EXPECT_EQ(RValue_Kind(r), KIND_UNDEFINED) << n;
        }
        RValue byIndex = Get(i, "argument", 1);
        EXPECT_EQ(TextOf(byIndex), "two");
        // The read shares the string with the argument block.
        EXPECT_EQ(byIndex.pRefString, g_pArguments[1].pRefString);
        // Gives back the reference the read took; the block keeps its own.
        Drop(byIndex);
        EXPECT_EQ(log.text, "");
    };
    Call(block, 2);
    EXPECT_TRUE(ran);
    // Back outside the call: no arguments.
    EXPECT_EQ(GetNum(self, "argument_count"), 0);
    RValue r = Get(self, "argument0");
    EXPECT_EQ(RValue_Kind(r), KIND_UNDEFINED);
}

TEST_F(ArgumentVarTest, AllSixteenArguments) {
    RValue block[16];
    // Each slot gets a different value, so a mixed-up slot shows: slot 7 must read 70 both as
    // argument7 and as argument[7].
    for (int n = 0; n < 16; ++n) block[n] = Real(n * 10);
    s_body = [&](CInstance* i) {
        EXPECT_EQ(GetNum(i, "argument_count"), 16);
        for (int n = 0; n < 16; ++n) {
            EXPECT_EQ(GetNum(i, "argument" + std::to_string(n)), n * 10) << n;
            EXPECT_EQ(GetNum(i, "argument", n), n * 10) << n;
        }
    };
    Call(block, 16);
}

TEST_F(ArgumentVarTest, IndexOutsideTheArgumentsIsTheFatalError) {
    g_LaunchedByGame = true;  // a fatal run-time error ends the game, not the test
    RValue block[2] = {Real(1), Real(2)};
    // With two arguments given, 2 is the first index past them and 15 is a slot number that exists
    // but was not filled. VARIABLE_NO_INDEX is argument used without an index, which fails on
    // reading although writing takes it as slot 0.
    const int32_t indices[] = {2, -1, 15, VARIABLE_NO_INDEX};
    for (int32_t index : indices) {
        log.text.clear();
        // Log and flag are reset in each round, so every index has to raise the error itself.
        g_ErrorAborted = false;
        s_body = [&](CInstance* i) {
            // The starting 77 proves that the failed read still overwrites the result with
            // undefined, and the read still returns true.
            RValue r = Real(77);
            EXPECT_TRUE(Variable_GetValue_Direct(i, Id("argument"), index, &r));
            EXPECT_EQ(RValue_Kind(r), KIND_UNDEFINED);
        };
        Call(block, 2);
        EXPECT_TRUE(log.has("illegal access of argument, argument is not provided to script")) << index << log.text;
        EXPECT_TRUE(g_ErrorAborted) << index;
    }

    // While errors are caught the error only flags.
    log.text.clear();
    g_ErrorAborted = false;
    g_CodeErrorFlag = false;
    s_body = [&](CInstance* i) {
        // Caught mode is switched on only inside the body and then put back. In this mode the
        // error raises g_CodeErrorFlag and leaves g_ErrorAborted alone.
        const bool was = Error_SetCaughtMode(true);
        RValue r = Real(77);
        Variable_GetValue_Direct(i, Id("argument"), 5, &r);
        EXPECT_EQ(RValue_Kind(r), KIND_UNDEFINED);
        EXPECT_TRUE(g_CodeErrorFlag);
        Error_SetCaughtMode(was);
    };
    Call(block, 2);
    EXPECT_FALSE(g_ErrorAborted);
}

TEST_F(ArgumentVarTest, WritesLandInTheBlockAndNeverPastIt) {
    // The call is given the first two values; the third is the caller's own.
    RValue values[3] = {Real(1), Real(2), Str("caller's")};
    // Remembered so the check after the call can tell the very same string object from an equal
    // copy.
    RefString* callers = values[2].pRefString;
    s_body = [&](CInstance* i) {
        EXPECT_TRUE(Set(i, "argument", Real(5), 20));  // out of 0..15: argument 0
        EXPECT_EQ(GetNum(i, "argument0"), 5);
        EXPECT_TRUE(Set(i, "argument", Str("b"), VARIABLE_NO_INDEX));
        EXPECT_EQ(GetText(i, "argument0"), "b");
        EXPECT_TRUE(Set(i, "argument1", Real(9)));
        EXPECT_EQ(GetNum(i, "argument", 1), 9);

        // Slots 2..15 are outside this call's block: the writes are dropped.
        EXPECT_TRUE(Set(i, "argument2", Real(3)));
        EXPECT_TRUE(Set(i, "argument15", Real(3)));
        EXPECT_TRUE(Set(i, "argument", Real(3), 2));
        EXPECT_TRUE(Set(i, "argument", Real(3), 15));
        // A dropped write returns true like a stored one, so only reading back shows the
        // difference. The count stays 2: writing past the end does not lengthen the block.
        RValue r = Get(i, "argument2");
        EXPECT_EQ(RValue_Kind(r), KIND_UNDEFINED);
        EXPECT_EQ(GetNum(i, "argument_count"), 2);
    };
    Call(values, 2);
    EXPECT_EQ(RValue_Kind(values[2]), KIND_STRING);
    EXPECT_EQ(values[2].pRefString, callers);
    EXPECT_EQ(TextOf(values[2]), "caller's");
    // The third value was never part of the call, so its string is still the test's to release.
    Drop(values[2]);
    EXPECT_EQ(log.text, "");

    // Outside any call there is no block at all.
    EXPECT_TRUE(Set(self, "argument0", Real(1)));
    EXPECT_TRUE(Set(self, "argument", Real(1), 0));
}

TEST_F(ArgumentVarTest, NumberedArgumentsTakeAnArrayIndex) {
    RValue block[1] = {Real(4)};
    s_body = [&](CInstance* i) {
        EXPECT_TRUE(Set(i, "argument0", Real(7), 3));  // the argument becomes an array
        EXPECT_EQ(GetNum(i, "argument0", 3), 7);
        RValue whole = Get(i, "argument0");
        EXPECT_EQ(RValue_Kind(whole), KIND_ARRAY);
        Drop(whole);
        // argument[] assigns the whole argument, ignoring arrays.
        EXPECT_TRUE(Set(i, "argument", Real(8), 0));
        // The array made above is gone, replaced by the plain number 8.
        EXPECT_EQ(GetNum(i, "argument0"), 8);
    };
    Call(block, 1);
}

TEST_F(ArgumentVarTest, ArgumentCountAndRelativeAreReadOnly) {
    RValue block[1] = {Real(4)};
    s_body = [&](CInstance* i) {
        // A refused write returns false, unlike the dropped writes to unused slots, which return
        // true.
        EXPECT_FALSE(Set(i, "argument_count", Real(9)));
        EXPECT_EQ(GetNum(i, "argument_count"), 1);
    };
    Call(block, 1);
    EXPECT_FALSE(Set(self, "argument_relative", Real(1)));
    // argument_relative has no storage of its own and follows this global. It is set back below so
    // that it does not carry over into later tests.
    g_ActionRelative = true;
    EXPECT_EQ(GetNum(self, "argument_relative"), 1);
    g_ActionRelative = false;
    EXPECT_EQ(GetNum(self, "argument_relative"), 0);
    EXPECT_EQ(log.text, "");
}

}  // namespace
