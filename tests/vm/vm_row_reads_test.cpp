// Rows of arrays read into a local (`var row = rows[i]`), which the
// threaded loop moves straight into the local: through both loops, for each
// form user code compiles a read in, the arrays of rows held in a local, in
// self's variable and in a global, and every value the local held before.
// Reference counts and owners against the store's own move; the owner a
// read gives an array without one; the two-index read's index test.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "vm/interpreter/vm_elements.h"
#include "vm/interpreter/vm_stack_ops.h"
#include "vm_both_loops.h"

namespace vm_fast_paths {
namespace {

// Where the array of rows lives: the target pushed and the element's name.
struct Holder {
    const char* name;
    std::string target;
    std::string element;  // as push.v / pop.v.v name it
};
const Holder kLocal = {"local", "-7", "stack.local:rows[]"};
const Holder kSelf = {"self", "-1", "stack.arr[]"};
const Holder kGlobal = {"global", "-5", "stack.glob:garr[]"};

// rows[index] as each form reads it: `at` is the index's local.
struct Form {
    const char* name;
    std::string (*read)(const Holder& h, const std::string& at);
};
const std::vector<Form> kForms = {
    {"checked", [](const Holder& h, const std::string& at) {
         return "pushi.e " + h.target + "\npush.v local." + at + "\nconv.v.i\nbreak -1\npush.v " + h.element + "\n";
     }},
    {"unchecked", [](const Holder& h, const std::string& at) {
         return "pushi.e " + h.target + "\npush.v local." + at + "\nconv.v.i\npush.v " + h.element + "\n";
     }},
    {"computed in the register", [](const Holder& h, const std::string& at) {
         return "pushi.e " + h.target + "\npush.v local." + at + "\npushi.e 0\nadd.i.v\nconv.v.i\nbreak -1\npush.v " +
                h.element + "\n";
     }},
    {"computed on the stack", [](const Holder& h, const std::string& at) {
         return "pushi.e " + h.target + "\npush.v local." + at + "\ncall.i real(argc=1)\nconv.v.i\nbreak -1\npush.v " +
                h.element + "\n";
     }},
    // rows[z, at] with z 0: the rows of a two-dimensional array's first row
    {"two indexes", [](const Holder& h, const std::string& at) {
         return "pushi.e " + h.target + "\npush.v local.z\nconv.v.i\nbreak -1\npush.i 32000\nmul.i.i\npush.v local." + at +
                "\nconv.v.i\nbreak -1\nadd.i.i\npush.v " + h.element + "\n";
     }},
};

// Constant-index element access of a local or of the holder.
std::string Put(const Holder& h, int k) {
    return "pushi.e " + h.target + "\npushi.e " + std::to_string(k) + "\nbreak -1\npop.v.v " + h.element + "\n";
}
std::string Get(const Holder& h, int k) {
    return "pushi.e " + h.target + "\npushi.e " + std::to_string(k) + "\nbreak -1\npush.v " + h.element + "\n";
}
Holder LocalArray(const std::string& name) { return {"", "-7", "stack.local:" + name + "[]"}; }

const std::string kLocals = ".local rows\n.local row\n.local r0\n.local r1\n.local r2\n.local i\n.local z\n.local s\n";

// Rows 0..2 (row k: 100k + 1, 100k + 2, 100k + 3) made in r0..r2 and
// stored into the holder's array.
std::string MakeRows(const Holder& h) {
    std::string code = SetLocal("z", 0);
    for (int k = 0; k < 3; ++k) {
        const Holder r = LocalArray("r" + std::to_string(k));
        for (int c = 0; c < 3; ++c) code += Num(100 * k + c + 1) + Put(r, c);
    }
    for (int k = 0; k < 3; ++k) code += "push.v local.r" + std::to_string(k) + "\n" + Put(h, k);
    return code;
}

// row = rows[i] for i 0..2, summing row[1]: 2 + 102 + 202.
std::string SumOfRows(const Holder& h, const Form& f) {
    return kLocals + MakeRows(h) + SetLocal("s", 0) + SetLocal("i", 0) + "top:\n" + f.read(h, "i") +
           "pop.v.v local.row\npush.v local.s\n" + Get(LocalArray("row"), 1) + "add.v.v\npop.v.v local.s\n" +
           "push.v local.i\npushi.e 1\nadd.i.v\npop.v.v local.i\npush.v local.i\npushi.e 3\ncmp.i.v lt\nbt top\n"
           "push.v local.s\nret.v";
}

Program Named(const std::string& name, const std::string& code) {
    static std::vector<std::string> names;  // (the programs keep their names' text)
    names.push_back(name);
    return {names.back().c_str(), code, {}, {"garr"}};
}

TEST_F(VMFastPathsTest, RowsReadIntoALocalInEveryFormAndHolder) {
    for (const Holder* h : {&kLocal, &kSelf, &kGlobal}) {
        for (const Form& f : kForms) {
            const std::string name = std::string(h->name) + " " + f.name;
            const Outcome o = Both(Named(name, SumOfRows(*h, f)));
            EXPECT_EQ(o.error, "") << name;
            EXPECT_EQ(o.value, 2 + 102 + 202) << name;
        }
    }
}

TEST_F(VMFastPathsTest, RowsReadIntoALocalOverWhatItHeld) {
    const Holder& h = kLocal;
    const Form& f = kForms[0];
    const Holder row = LocalArray("row");
    const std::string rows = kLocals + MakeRows(h);
    const std::string readRow1 = SetLocal("i", 1) + f.read(h, "i") + "pop.v.v local.row\n";
    // rows[1][0] read again through a second local, and row[0]: the two
    // make one number (rows[1][0] * 1000 + row[0])
    const std::string both = SetLocal("i", 1) + f.read(h, "i") + "pop.v.v local.r0\n" + Get(LocalArray("r0"), 0) +
                             "pushi.e 1000\nmul.i.v\n" + Get(row, 0) + "add.v.v\nret.v";
    struct Case {
        const char* name;
        std::string code;
        double expected;
        const char* error;  // a part of the report, or null
    };
    const std::vector<Case> cases = {
        {"a real before", rows + SetLocal("row", 4) + readRow1 + Get(row, 2) + "ret.v", 103, nullptr},
        {"a string before", rows + "push.s \"x\"\nconv.s.v\npop.v.v local.row\n" + readRow1 + Get(row, 2) + "ret.v",
         103, nullptr},
        {"the same row before", rows + readRow1 + readRow1 + Get(row, 1) + "ret.v", 102, nullptr},
        {"another row before", rows + SetLocal("i", 2) + f.read(h, "i") + "pop.v.v local.row\n" + readRow1 +
                                   Get(row, 0) + "ret.v",
         101, nullptr},
        // row held the only reference to an array of its own
        {"an array only the local held", rows + Num(7) + Put(row, 0) + readRow1 + Get(row, 0) + "ret.v", 101, nullptr},
        // the row written through the local is a copy: rows[1] keeps 101
        {"the row written after", rows + readRow1 + Num(99) + Put(row, 0) + both, 101 * 1000 + 99, nullptr},
        {"the row written after the same row", rows + readRow1 + readRow1 + Num(98) + Put(row, 0) + both,
         101 * 1000 + 98, nullptr},
        {"the row written after another row", rows + SetLocal("i", 0) + f.read(h, "i") + "pop.v.v local.row\n" +
                                                  readRow1 + Num(97) + Put(row, 0) + both,
         101 * 1000 + 97, nullptr},
        // the holder replaced by its own row (the local read is the one written)
        {"the rows replaced by a row", rows + SetLocal("i", 2) + f.read(h, "i") + "pop.v.v local.rows\n" +
                                           Get(LocalArray("rows"), 1) + "ret.v",
         202, nullptr},
        // the row's other holders let go first: the local holds it alone
        {"the row outlives its holders", rows + readRow1 + SetLocal("rows", 0) + SetLocal("r1", 0) + Get(row, 2) +
                                             "ret.v",
         103, nullptr},
        // elements that are no rows go through the store
        {"a real element", rows + Num(5) + Put(h, 1) + readRow1 + "push.v local.row\nret.v", 5, nullptr},
        {"a string element", rows + "push.s \"t\"\nconv.s.v\n" + Put(h, 1) + readRow1 + "push.v local.row\nret.v", 0,
         nullptr},
        {"an undefined element", rows + Num(0) + Num(0) + "call.i array_get(argc=2)\n" + Put(h, 1) + readRow1 +
                                     "push.v local.row\nret.v",
         0, nullptr},
        {"past the rows", rows + SetLocal("i", 3) + f.read(h, "i") + "pop.v.v local.row\npush.v local.row\nret.v", 0,
         "out of range"},
        {"not an array", kLocals + SetLocal("rows", 4) + readRow1 + "push.v local.row\nret.v", 0, ""},
        {"a negative index", rows + SetLocal("i", -1) + f.read(h, "i") + "pop.v.v local.row\npush.v local.row\nret.v",
         0, ""},
    };
    for (const Case& c : cases) {
        const Outcome o = Both(Named(c.name, c.code));
        if (c.error == nullptr) {
            EXPECT_EQ(o.error, "") << c.name;
            if (o.kind == KIND_REAL) {
                EXPECT_EQ(o.value, c.expected) << c.name;
            }
        } else {
            EXPECT_NE(o.error, "") << c.name;
            EXPECT_NE(o.error.find(c.error), std::string::npos) << c.name << ": " << o.error;
        }
    }
}

// An array that lost its owner (a, its owner, let go; b and c share it):
// every read of b, a real's too, makes b its owner, so that b's write goes
// in place and c sees it, as the handlers leave it.
TEST_F(VMFastPathsTest, AReadMakesTheVariableTheOwnerOfAnArrayWithoutOne) {
    const Holder b = LocalArray("b");
    for (const Form& f : kForms) {
        const std::string code = ".local a\n.local b\n.local c\n.local i\n.local z\n.local s\n" + SetLocal("z", 0) +
                                 SetLocal("i", 0) + Num(4) + Put(LocalArray("a"), 0) +
                                 "push.v local.a\npop.v.v local.b\npush.v local.a\npop.v.v local.c\n" +
                                 SetLocal("a", 0) + f.read(b, "i") + "pop.v.v local.s\n" + Num(9) + Put(b, 0) +
                                 Get(LocalArray("c"), 0) + "push.v local.s\nadd.v.v\nret.v";
        const Outcome o = Both(Named(f.name, code));
        EXPECT_EQ(o.error, "") << f.name;
        EXPECT_EQ(o.value, 9 + 4) << f.name;
    }
}

// The read before a plain store into a local is marked for the move; a read
// whose value goes anywhere else is not.
TEST_F(VMFastPathsTest, OnlyReadsStoredIntoALocalAreMoved) {
    datafile::GameDataWriter w;
    const int code = w.addCode("vmtest", kLocals + MakeRows(kLocal) + SetLocal("i", 1) + kForms[0].read(kLocal, "i") +
                                             "pop.v.v local.row\n" + kForms[0].read(kLocal, "i") +
                                             "pop.v.v self.q\n" + Get(LocalArray("row"), 0) + "ret.v");
    LoadGame(w);
    RValue r = Run(code);
    EXPECT_EQ(r.val, 101) << LastError();
    const VMPreparedCode* p = VMPrepared_Of(codes.back()->m_pVM);
    ASSERT_NE(p, nullptr);
    std::vector<int> marks;
    for (int32_t i = 0; i < p->count; ++i)
        if (p->insns[i].op == VFO_ELEMENT_AT_CHECKED) marks.push_back(p->insns[i].sense);
    EXPECT_EQ(marks, (std::vector<int>{1, 0}));
}

RValue Undefined() {
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.kind = KIND_UNDEFINED;
    return v;
}

// What the loop's move of a row read leaves against the store's own move
// (VM_MoveIntoLocal): the same values, reference counts and owners.
struct MoveWorld {
    RValue rows = Undefined(), local = Undefined(), other = Undefined();
    RValueArray* row = nullptr;
    RValue read = Undefined();

    // rows[0] is a row; the local holds `before`.
    explicit MoveWorld(int before) {
        RValue r = Undefined();
        Set(&r, 0, RValue_Real(1));
        RValue_SetIndexed(&rows, &r, 0);
        Release(r);
        row = rows.pArray->rows[0].values[0].pArray;
        switch (before) {
        case 0: break;
        case 1: local = RValue_Real(3); break;
        case 2: local = RValue_String("s"); break;
        case 3: Set(&local, 0, RValue_Real(4)); break;  // its own array
        case 4:                                     // an array `other` shares
            Set(&other, 0, RValue_Real(5));
            RValue_SetIndexed(&local, &other, ARRAY_NO_INDEX);
            break;
        case 5: VM_ReadElement(&rows, 0, &local); break;  // the same row
        }
        // (the read the loop made: one more reference, an owner set)
        EXPECT_TRUE(VM_ReadElement(&rows, 0, &read));
    }
    ~MoveWorld() {
        Release(rows);
        Release(local);
        Release(other);
    }
    static void Set(RValue* var, int32_t index, RValue value) {
        RValue_SetIndexed(var, &value, index);
        Release(value);
    }
    std::string Summary() const {
        std::string s = "row refs " + std::to_string(row->refCount) + " owner ";
        const RValue* o = row->owner;
        s += o == &g_VMNoVariable ? "no variable" : o == &local ? "local" : o == &rows.pArray->rows[0].values[0] ? "rows[0]" : "other";
        s += "; local kind " + std::to_string(local.kind & KIND_MASK) + (local.pArray == row ? " the row" : "");
        if ((other.kind & KIND_MASK) == KIND_ARRAY) s += "; other refs " + std::to_string(other.pArray->refCount);
        return s;
    }
};

TEST(VMRowMove, TheLoopsMoveLeavesWhatTheStoresMoveLeaves) {
    const char* befores[] = {"unset", "a real", "a string", "its own array", "a shared array", "the same row"};
    for (int before = 0; before < 6; ++before) {
        MoveWorld loop(before);
        MoveWorld store(before);
        const bool moved = VM_MoveReadIntoLocal(&loop.local, loop.read);
        if (!moved) {
            EXPECT_TRUE(VM_MoveIntoLocal(&loop.local, loop.read)) << befores[before];
        }
        EXPECT_TRUE(VM_MoveIntoLocal(&store.local, store.read)) << befores[before];
        EXPECT_EQ(loop.Summary(), store.Summary()) << befores[before];
        // (the move is the loop's unless the old value needs the general release)
        EXPECT_EQ(moved, before != 2) << befores[before];
    }
}

// The two-index read's test of each index against conv.v.i and the index
// check after it: the same indexes taken, every other value left to them.
TEST(VMRowIndex, TakesWhatTheConversionAndTheCheckTake) {
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {0,    -0.0,    0.5,     -0.5,   -0.999, -1,          -1.5,       1,   2.9,
                             31999, 31999.9, 32000,   32000.5, -32000, 2147483648.0, -2147483649.0,
                             inf,   -inf,    std::nan("")};
    for (const double d : values) {
        const int32_t converted = VM_TruncToInt32(d);
        const bool checked = static_cast<uint32_t>(converted) < static_cast<uint32_t>(ARRAY_ROW_STRIDE);
        int32_t index = -12345;
        EXPECT_EQ(VM_IndexInRow(d, &index), checked) << d;
        if (checked) {
            EXPECT_EQ(index, converted) << d;
        }
    }
}

}  // namespace
}  // namespace vm_fast_paths
