// The unit form: frames on the call-stack chain and their lines, the chain
// restored on every way out, results of scripts, with-blocks, and the error
// report's call-stack lines.
#include <cmath>
#include <stdexcept>

#include "game/gamepad_fake.h"
#include "value/abi/runtime_error.h"

using namespace game_test;

namespace {

// Checks what compiled scripts must do around their own code: link a frame while they run, unlink
// it on every way out, and give well-defined results. The call-stack tests replace a built-in that
// is reached through three nested scripts, so the replacement runs while all three frames are
// linked. There it copies the chain, throws, or reports an error. Chain holds that copy, because
// the replacement and the test body need a place they both can reach. The remaining tests call
// scripts and value helpers directly.
std::vector<std::pair<std::string, int>>& Chain() {
    static std::vector<std::pair<std::string, int>> c;
    return c;
}

// Follows the previous links from the innermost frame outwards. Names and lines are copied because
// the frames are gone once the scripts return, so this must be called while they run.
void SnapshotChain() {
    Chain().clear();
    for (const CallStackFrame* f = *g_ppCallStackAnchor; f != nullptr; f = f->previous) {
        Chain().emplace_back(f->name, f->line);
    }
}

class GameUnitFormTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        Start();
        InstallGamepadFake(*this);
        self = Make(8);
    }
    CInstance* self = nullptr;
};

TEST_F(GameUnitFormTest, NestedUnitsLinkTheirFramesWithTheirLines) {
    Replace("gamepad_get_device_count", [](RValue& r, CInstance*, CInstance*, int, RValue*) {
        SnapshotChain();
        r = RValue_Real(0);
    });
    ASSERT_EQ(*g_ppCallStackAnchor, nullptr);
    RunNum(qnl_Script_scr_set_gamepad_count, self);
    // Innermost first. Each number is the line its unit had reached when it called onwards; the
    // built-in has no frame of its own.
    const std::vector<std::pair<std::string, int>> expected = {{"qnl_Script_gamepad_get_device_count_2", 2},
                                                               {"qnl_Script_device_gamepad_last", 1},
                                                               {"qnl_Script_scr_set_gamepad_count", 1}};
    EXPECT_EQ(Chain(), expected);
    EXPECT_EQ(*g_ppCallStackAnchor, nullptr);
}

TEST_F(GameUnitFormTest, AnExceptionLeavesTheChainAsItWas) {
    Replace("gamepad_get_device_count",
            [](RValue&, CInstance*, CInstance*, int, RValue*) { throw std::runtime_error("from a built-in"); });
    // A frame linked by hand makes the starting chain non-empty, so code that merely cleared the
    // anchor would be caught. It lives on this function's stack, so the anchor must be reset
    // before the test ends.
    CallStackFrame outer{nullptr, "outer", 7};
    *g_ppCallStackAnchor = &outer;
    EXPECT_THROW(RunNum(qnl_Script_scr_set_gamepad_count, self), std::runtime_error);
    EXPECT_EQ(*g_ppCallStackAnchor, &outer);
    *g_ppCallStackAnchor = nullptr;
}

// The error report walks the chain: below the innermost unit, one line per
// further unit, outermost last. (Reported here without ending the game, so
// that the test keeps running.)
TEST_F(GameUnitFormTest, AnErrorThreeUnitsDeepReportsTheOuterUnits) {
    Replace("gamepad_get_device_count",
            [](RValue&, CInstance*, CInstance*, int, RValue*) { Error_Show_Action("no devices today", false); });
    RunNum(qnl_Script_scr_set_gamepad_count, self);
    // The search for the outer units starts at the message, so earlier log text cannot satisfy it.
    const size_t at = log.text.find("no devices today");
    ASSERT_NE(at, std::string::npos) << log.text;
    EXPECT_NE(log.text.find("called from - qnl_Script_device_gamepad_last (line 1)\n"
                            "called from - qnl_Script_scr_set_gamepad_count (line 1)\n",
                            at),
              std::string::npos)
        << log.text.substr(at);
}

TEST_F(GameUnitFormTest, AScriptWithoutReturnGivesZero) {
    RValue r = Run(qnl_Script_keep_screen_on, self, {RValue_Real(1)});
    EXPECT_EQ(r.kind, static_cast<uint32_t>(KIND_REAL));
    EXPECT_EQ(r.val, 0.0);
    // This result is a string, so it has to be freed below; the real number it overwrites owns
    // nothing.
    r = Run(qnl_Script_keyboard_get_description_2, self, {RValue_Real(-1)});
    EXPECT_EQ(TextOf(&r), "");
    RValue_Free(&r);
}

struct EpsilonCase {
    double value;
    int32_t n;
    bool equal, greaterThanZero, truth;
};

TEST_F(GameUnitFormTest, ComparisonsUseTheEpsilon) {
    // 1e-11 lies within the epsilon, so it equals 0 and is not greater than it. Truth has its own
    // limit at one half: 0.5 is still false, 0.5000001 is true.
    const EpsilonCase cases[] = {
        {1e-11, 0, true, false, false},
        {0.5, 0, false, true, false},
        {0.5000001, 1, false, true, true},
        {3 + 1e-11, 3, true, true, true},
    };
    for (const EpsilonCase& c : cases) {
        RValue v = RValue_Real(c.value);
        EXPECT_EQ(EqI(&v, c.n), c.equal) << c.value;
        EXPECT_EQ(Gt(&v, 0), c.greaterThanZero) << c.value;
        EXPECT_EQ(Truth(&v), c.truth) << c.value;
    }
    UValue text;
    SetString(&text, "3");
    EXPECT_FALSE(EqI(&text, 3)) << "a string is unequal to every number";
    UValue undefined;
    // A fresh UValue is undefined, which must not pass for zero.
    EXPECT_FALSE(EqI(&undefined, 0));
}

TEST_F(GameUnitFormTest, AWithOverNoInstancesRunsNothingAndRestoresSelf) {
    // WITH works on the names self and other in scope. Inside the body, other is the instance that
    // was self before; afterwards both have their old values again.
    CInstance* other = nullptr;
    CInstance* before = self;
    int runs = 0;
    WITH(6) { ++runs; }
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(self, before);
    Make(6);
    Make(6);
    WITH(6) {
        ++runs;
        EXPECT_EQ(other, before);
    }
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(self, before);
    EXPECT_EQ(other, nullptr);
}

// keyboard_check_2 hands the key on as a saturated whole number: with no key
// held, key 0 ("no key") is true and every other code false.
TEST_F(GameUnitFormTest, KeyIndicesSaturate) {
    struct KeyCase {
        double key;
        double answer;
    };
    // Fractions are cut towards zero, so 0.5 and -0.9 become key 0, as does nan, and the answer is
    // true. 32.9 becomes 32, which is not held, and 1e300 stops at the end of the integer range
    // instead of wrapping round to 0.
    const KeyCase cases[] = {{0.5, 1}, {std::nan(""), 1}, {32.9, 0}, {1e300, 0}, {-1e300, 0}, {-0.9, 1}};
    for (const KeyCase& c : cases) {
        EXPECT_EQ(RunNum(qnl_Script_keyboard_check_2, self, {RValue_Real(-1), RValue_Real(c.key)}), c.answer) << c.key;
    }
}

}  // namespace
