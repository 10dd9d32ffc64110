// Every two-operand operator over every pair of raw number entries (double,
// int, long): the declared pair decides the result entry's width, the
// classes the computation; and a variable next to each raw type.
#include <string>
#include <vector>

#include "vm_test_util.h"

using vm_test::Release;
using vm_test::VMTest;

namespace {

class VMOperandPairsTest : public VMTest {};

// The operands: a double 7.5 or an integer 7 on the left, a double 2.5 or an
// integer 2 on the right.
struct Operand {
    char type;
    const char* left;
    const char* right;
};
const Operand kOperands[] = {{'d', "7.5", "2.5"}, {'i', "7", "2"}, {'l', "7", "2"}};

enum Class { REAL, I32, I64 };

struct OpRow {
    const char* op;
    // Results by (left, right) in kOperands order; the classes follow kNumber
    // (kRem for rem).
    double value[3][3];
};

// Number classes: a double makes a real, two ints an int32, else an int64.
constexpr Class kNumber[3][3] = {{REAL, REAL, REAL}, {REAL, I32, I64}, {REAL, I64, I64}};
// Rem truncates a real left operand and divides it by a long as a long.
constexpr Class kRem[3][3] = {{REAL, REAL, I64}, {REAL, I32, I64}, {REAL, I64, I64}};

const OpRow kRows[] = {
    {"add", {{10, 9.5, 9.5}, {9.5, 9, 9}, {9.5, 9, 9}}},
    {"sub", {{5, 5.5, 5.5}, {4.5, 5, 5}, {4.5, 5, 5}}},
    {"mul", {{18.75, 15, 15}, {17.5, 14, 14}, {17.5, 14, 14}}},
    {"div", {{3, 3.75, 3.75}, {2.8, 3, 3}, {2.8, 3, 3}}},
    {"rem", {{3, 3, 3}, {3, 3, 3}, {3, 3, 3}}},  // the truncated quotient 7 / 2
    {"mod", {{0, 1.5, 1.5}, {2, 1, 1}, {2, 1, 1}}},
    {"and", {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}}},  // reals are truncated: 7 and 2
    {"or", {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}}},
    {"xor", {{5, 5, 5}, {5, 5, 5}, {5, 5, 5}}},
    {"shl", {{28, 28, 28}, {28, 28, 28}, {28, 28, 28}}},
    {"shr", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}},
};

TEST_F(VMOperandPairsTest, EveryOperatorOverEveryRawNumberPair) {
    struct Expected {
        std::string code;
        int index;
        Class cls;
        double value;
    };
    std::vector<Expected> all;
    datafile::GameDataWriter w;
    for (const OpRow& row : kRows) {
        for (int l = 0; l < 3; ++l) {
            for (int r = 0; r < 3; ++r) {
                const Operand& left = kOperands[l];
                const Operand& right = kOperands[r];
                const Class cls = std::string(row.op) == "rem" ? kRem[l][r] : kNumber[l][r];
                // (int, int) gives an int entry; the rest an 8-byte double or long.
                const char entry = (left.type == 'i' && right.type == 'i') ? 'i' : cls == I64 ? 'l' : 'd';
                const std::string code = std::string("push.") + left.type + " " + left.left + "\npush." +
                                         right.type + " " + right.right + "\n" + row.op + "." + right.type + "." +
                                         left.type + "\nconv." + entry + ".v\nret.v";
                const int index = w.addCode("pair" + std::to_string(all.size()), code);
                all.push_back({code, index, cls, row.value[l][r]});
            }
        }
    }
    LoadGame(w);
    for (const Expected& e : all) {
        RValue result = Run(e.index);
        EXPECT_FALSE(g_ErrorOccurred) << e.code << LastError();
        if (e.cls == I64) {
            EXPECT_EQ(RValue_Kind(result), KIND_INT64) << e.code;
            EXPECT_EQ(result.v64, static_cast<int64_t>(e.value)) << e.code;
        } else {
            EXPECT_EQ(RValue_Kind(result), KIND_REAL) << e.code;
            EXPECT_EQ(result.val, e.value) << e.code;
        }
        Release(result);
    }
}

TEST_F(VMOperandPairsTest, AVariableWithEachRawTypeGivesAVariable) {
    struct Case {
        const char* code;
        uint32_t kind;
        double value;
    } cases[] = {
        {"push.d 7.5\nconv.d.v\npush.i 2\nsub.i.v\nret.v", KIND_REAL, 5.5},
        {"push.i 7\npush.d 2.5\nconv.d.v\nsub.v.i\nret.v", KIND_REAL, 4.5},
        {"push.d 7.5\nconv.d.v\npush.l 2\nmul.l.v\nret.v", KIND_REAL, 15},
        {"push.l 7\npush.d 2\nconv.d.v\nmul.v.l\nret.v", KIND_REAL, 14},
        {"push.l 7\nconv.l.v\npush.i 2\ndiv.i.v\nret.v", KIND_INT64, 3},
        {"push.i 7\npush.l 2\nconv.l.v\nrem.v.i\nret.v", KIND_INT64, 3},
        {"push.d 7\nconv.d.v\npush.d 2.5\nmod.d.v\nret.v", KIND_REAL, 2},
        {"push.d 7.5\npush.d 2\nconv.d.v\nand.v.d\nret.v", KIND_REAL, 2},
        {"push.b true\npush.d 3\nconv.d.v\nor.v.b\nret.v", KIND_REAL, 3},
        {"push.l 1\nconv.l.v\npush.i 40\nshl.i.v\nret.v", KIND_INT64, 1099511627776.0},
    };
    for (const Case& c : cases) {
        RValue result = RunAsm(c.code);
        EXPECT_FALSE(g_ErrorOccurred) << c.code << LastError();
        EXPECT_EQ(RValue_Kind(result), c.kind) << c.code;
        if (c.kind == KIND_INT64) {
            EXPECT_EQ(result.v64, static_cast<int64_t>(c.value)) << c.code;
        } else {
            EXPECT_EQ(result.val, c.value) << c.code;
        }
        Release(result);
    }
}

}  // namespace
