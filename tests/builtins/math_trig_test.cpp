// Trigonometry and geometry: single-precision results, the snapping near
// whole numbers, directions on a y-down screen, dot products.
#include <cmath>

#include "builtin_call_support.h"
#include "builtins/math/trig_builtins.h"

namespace {

// Runs the trigonometry and geometry built-ins on plain reals and compares the results exactly,
// without a tolerance. That works because the expected values are either whole numbers reached by
// snapping or are worked out in float and then widened, as the routines' results are. Evaluate
// makes the call for the tables and the single checks, while the domain errors go through
// ErrorCapture, since those calls also report.
struct Case {
    const char* name;
    std::vector<double> args;
    double want;
};

// The result starts at -999 so that a routine that writes nothing cannot pass for one that gives
// 0. The kind check is an EXPECT because ASSERT macros return without a value and so need a void
// function.
double Evaluate(const Case& c)
{
    std::vector<RValue> argv;
    for (double d : c.args) argv.push_back(MakeReal(d));
    RValue result = MakeReal(-999);
    RoutineOf(c.name)(result, nullptr, nullptr, static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(result.kind, uint32_t(KIND_REAL)) << c.name;
    return result.val;
}

double Evaluate(const char* name, std::vector<double> args)
{
    return Evaluate(Case{name, std::move(args), 0});
}

}  // namespace

// Exact results: snapped values, directions and the single-precision ones.
TEST(MathTrig, ExactResults)
{
    // Angles run anticlockwise while y grows downwards, so a target at y -5 lies at 90 degrees and
    // lengthdir_y of 90 is negative. Angle differences fall in -180 up to but not including 180:
    // 10 - 350 = -340 becomes 20, and 180 - 0 becomes -180.
    const Case cases[] = {
        {"sin", {M_PI}, 0},
        {"dcos", {90}, 0},
        {"dsin", {30}, static_cast<double>(std::sin(30.0f * 0.017453292f))},
        {"dsin", {90}, 1},
        {"cos", {0}, 1},
        {"point_direction", {0, 0, 0, -5}, 90},
        {"point_direction", {0, 0, 0, 5}, 270},
        {"point_direction", {0, 0, -1, 0}, 180},
        {"point_direction", {0, 0, 1, 0}, 0},
        {"point_direction", {3, 3, 3, 3}, 0},
        {"point_direction", {0, 0, 1, -1}, 45},
        {"point_distance", {0, 0, 3, 4}, 5},
        {"point_distance", {2, 2, 2, 2}, 0},
        {"point_distance_3d", {0, 0, 0, 2, 3, 6}, 7},
        {"lengthdir_x", {10, 90}, 0},
        {"lengthdir_y", {10, 90}, -10},
        {"lengthdir_x", {10, 0}, 10},
        {"lengthdir_y", {10, 270}, 10},
        {"lengthdir_x", {10, 180}, -10},
        {"angle_difference", {10, 350}, 20},
        {"angle_difference", {350, 10}, -20},
        {"angle_difference", {180, 0}, -180},
        {"angle_difference", {0, 180}, -180},
        {"angle_difference", {720, 0}, 0},
        {"degtorad", {180}, 3.1415927410125732},
        {"radtodeg", {3.1415927410125732}, 180},
        {"dot_product", {1, 2, 3, 4}, 11},
        {"dot_product_3d", {1, 2, 3, 4, 5, 6}, 32},
        {"dot_product_normalised", {2, 0, 0, 3}, 0},
        {"dot_product_normalized", {2, 0, 5, 0}, 1},
        {"dot_product_3d_normalised", {0, 0, 2, 0, 0, -3}, -1},
        {"dot_product_3d_normalized", {1, 0, 0, 0, 4, 0}, 0},
        {"darctan2", {1, 1}, static_cast<double>(std::atan2(1.0f, 1.0f) * 57.295776f)},
        {"arctan2", {0, -1}, static_cast<double>(std::atan2(0.0f, -1.0f))},
        {"darcsin", {1}, static_cast<double>(std::asin(1.0f) * 57.295776f)},
        {"arccos", {1}, 0},
    };
    for (const Case& c : cases) {
        std::string args;
        for (double d : c.args) args += std::to_string(d) + " ";
        // Exact equality still treats -0.0 as 0, so the sign of a zero result is not tested here.
        EXPECT_EQ(Evaluate(c), c.want) << c.name << "(" << args << ")";
    }
}

// Results that lie a hair off a whole number stay, those just below are not
// snapped up, and tiny trigonometric results become 0.
TEST(MathTrig, SnappingRules)
{
    // 10.00005 has a fraction below 0.0001: snapped to 10.
    EXPECT_EQ(Evaluate("lengthdir_x", {10.00005, 0}), 10.0);
    // 9.99995 is just below a whole number: kept (as the float it is).
    EXPECT_EQ(Evaluate("lengthdir_x", {9.99995, 0}), static_cast<double>(9.99995f));
    // The fraction 0.5 is far above the 0.0001 limit, so nothing is snapped.
    EXPECT_EQ(Evaluate("lengthdir_x", {10.5, 0}), 10.5);
    // sin of 1e-6 is below 1e-5: 0; of 1e-4 it stays.
    EXPECT_EQ(Evaluate("sin", {1e-6}), 0.0);
    EXPECT_EQ(Evaluate("sin", {1e-4}), static_cast<double>(std::sin(1e-4f)));
}

TEST(MathTrig, ZeroLengthVectorsGiveNaN)
{
    // The dot product and the product of the lengths are both 0, and 0 / 0 is NaN.
    EXPECT_TRUE(std::isnan(Evaluate("dot_product_normalised", {0, 0, 1, 1})));
    EXPECT_TRUE(std::isnan(Evaluate("dot_product_3d_normalised", {0, 0, 0, 1, 1, 1})));
}

TEST(MathTrig, ArcFunctionsOutsideTheirDomainReportAndGiveZero)
{
    const std::pair<const char*, const char*> cases[] = {
        {"arcsin", "Error in function arcsin()."},
        {"arccos", "Error in function arccos()."},
        {"darcsin", "Error in function arcsin()."},
        {"darccos", "Error in function arccos()."},
    };
    for (const auto& [name, message] : cases) {
        // NaN needs a case of its own: it compares false with both -1 and 1, so a plain test for x
        // below or above the domain would let it through.
        for (double x : {2.0, -1.5, std::nan("")}) {
            ErrorCapture errors;
            // Starts at -1, so the 0 checked below must come from the call.
            double result = -1;
            const std::string report = errors.Run([&] { result = CallReal(name, {MakeReal(x)}); });
            EXPECT_NE(report.find(message), std::string::npos) << name << " " << x << ": " << report;
            EXPECT_EQ(result, 0.0);
        }
    }
}

TEST(MathTrig, DegToRadForOtherCode)
{
    // This is pi rounded to float and widened again, not the nearest double; other code must get
    // the same value that scripts get from degtorad.
    EXPECT_EQ(DegToRad(180), 3.1415927410125732);
    EXPECT_EQ(DegToRad(90), Evaluate("degtorad", {90}));
}
